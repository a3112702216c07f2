#include "camera/IdentifierTable.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kInitialBits = 4;

}  // namespace

IdentifierTable::IdentifierTable() {
    tables_.push_back(std::make_unique<Places>(kInitialBits));
    current_ = tables_.back().get();
}

IdentifierTarget& IdentifierTable::Insert(int id) {
    std::size_t place = Position(Current(), id);
    if (Current().places[place].used) return Current().places[place].target;
    // At most three quarters full, so probes stay short and one place is always free.
    if (4 * (count_ + 1) > 3 * Current().places.size()) {
        Grow(Bits(Current()) + 1);
        place = Position(Current(), id);
    }
    Current().places[place] = Place{true, id, IdentifierTarget{}};
    count_ = count_ + 1;
    return Current().places[place].target;
}

// The places after the freed one move back where their probe allows, so
// that every identifier stays reachable from its home without markers.
void IdentifierTable::Erase(int id) {
    Places& table = Current();
    std::size_t hole = Position(table, id);
    if (!table.places[hole].used) return;
    for (std::size_t next = Next(table, hole); table.places[next].used; next = Next(table, next)) {
        const std::size_t home = Home(table, table.places[next].id);
        const bool staysBehindHole = hole <= next ? hole < home && home <= next : hole < home || home <= next;
        if (staysBehindHole) continue;
        table.places[hole] = table.places[next];
        hole = next;
    }
    table.places[hole] = Place{};
    count_ = count_ - 1;
}

std::vector<int> IdentifierTable::AscendingIdentifiers() const {
    std::vector<int> ids;
    ids.reserve(count_.Load());
    ForEach([&](int id, const IdentifierTarget&) { ids.push_back(id); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

void IdentifierTable::Reserve(std::size_t count) {
    int bits = Bits(Current());
    while (4 * count > 3 * (std::size_t{1} << bits)) ++bits;
    if (bits > Bits(Current())) Grow(bits);
}

// The new table is filled before readers can find it; the old one stays.
void IdentifierTable::Grow(int bits) {
    const Places& old = Current();
    auto grown = std::make_unique<Places>(bits);
    for (const Place& place : old.places) {
        if (place.used) grown->places[Position(*grown, place.id)] = place;
    }
    tables_.push_back(std::move(grown));
    current_ = tables_.back().get();
}
