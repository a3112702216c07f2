#include "camera/IdentifierTable.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kInitialBits = 4;

}  // namespace

IdentifierTable::IdentifierTable() : places_(std::size_t{1} << kInitialBits), shift_(32 - kInitialBits) {}

IdentifierTarget& IdentifierTable::Insert(int id) {
    std::size_t place = Position(id);
    if (places_[place].used) return places_[place].target;
    // At most three quarters full, so probes stay short and one place is always free.
    if (4 * (count_ + 1) > 3 * places_.size()) {
        Grow();
        place = Position(id);
    }
    places_[place] = Place{true, id, IdentifierTarget{}};
    ++count_;
    return places_[place].target;
}

// The places after the freed one move back where their probe allows, so
// that every identifier stays reachable from its home without markers.
void IdentifierTable::Erase(int id) {
    std::size_t hole = Position(id);
    if (!places_[hole].used) return;
    for (std::size_t next = Next(hole); places_[next].used; next = Next(next)) {
        const std::size_t home = Home(places_[next].id);
        const bool staysBehindHole = hole <= next ? hole < home && home <= next : hole < home || home <= next;
        if (staysBehindHole) continue;
        places_[hole] = places_[next];
        hole = next;
    }
    places_[hole] = Place{};
    --count_;
}

std::vector<int> IdentifierTable::AscendingIdentifiers() const {
    std::vector<int> ids;
    ids.reserve(count_);
    ForEach([&](int id, const IdentifierTarget&) { ids.push_back(id); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

void IdentifierTable::Grow() {
    std::vector<Place> old(places_.size() * 2);
    old.swap(places_);
    --shift_;
    for (Place& place : old) {
        if (place.used) places_[Position(place.id)] = place;
    }
}
