#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "camera/SharedField.h"

class CameraController;
class SensorChannel;
struct RegionSlot;

// Where one identifier of the host leads: the location the registry keeps
// (what the start wrote and a save describes) and what that location leads
// to now. The manager resolves the location again whenever what it leads to
// may have changed, so a request costs one look-up.
struct IdentifierTarget {
    int regionKey = 0;  // region identifiers only
    int channelIndex = 0;
    int controllerIndex = 0;

    CameraController* controller = nullptr;  // null while the location leads to no controller
    SensorChannel* channel = nullptr;        // null while it leads to no channel
    // Region identifiers: designated while not null. Getters read it without the lock.
    SharedField<RegionSlot*> slot = nullptr;
};

// The channel identifiers, or the region identifiers, of one manager: an
// open-addressing hash table with a power-of-two number of places, so that
// a look-up costs one multiplication and, mostly, one probe. (A node-based
// map with a prime number of buckets pays a division and a pointer chase on
// every request.) Insert and Erase may move targets: pointers to them last
// only until the next of those.
//
// Find may run without the facade's lock while a holder edits the table
// (FacadeLock::ReadUnlocked): what it reads are SharedFields, and a table
// outgrown by a larger one is kept until the table goes, so such a reader
// always reads live memory, at most twice the size of the table in use.
class IdentifierTable {
public:
    IdentifierTable();

    const IdentifierTarget* Find(int id) const {
        const Places& table = *current_.Load();
        const Place& place = table.places.data()[Position(table, id)];
        return place.used ? &place.target : nullptr;
    }
    IdentifierTarget* Find(int id) {
        Place& place = Current().places[Position(Current(), id)];
        return place.used ? &place.target : nullptr;
    }
    // The identifier's target, a new unresolved one if it had none.
    IdentifierTarget& Insert(int id);
    void Erase(int id);
    // Room for count identifiers in all, so that inserting up to that many
    // builds no table on the way.
    void Reserve(std::size_t count);

    int Count() const { return static_cast<int>(count_.Load()); }
    std::vector<int> AscendingIdentifiers() const;

    // Calls visit(id, target) for every identifier, in no particular order.
    template <class Visit>
    void ForEach(Visit visit) {
        for (Place& place : Current().places) {
            if (place.used) visit(place.id, place.target);
        }
    }
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const Place& place : current_.Load()->places) {
            if (place.used) visit(place.id, place.target);
        }
    }

private:
    struct Place {
        SharedField<bool> used = false;
        SharedField<int> id = 0;
        IdentifierTarget target;
    };
    // A power-of-two number of places; its size never changes.
    struct Places {
        explicit Places(int bits) : places(std::size_t{1} << bits), mask(places.size() - 1), shift(32 - bits) {}
        std::vector<Place> places;
        std::size_t mask;
        int shift;
    };

    // The top bits of the product with 2^32 / golden ratio spread consecutive
    // identifiers over the table.
    static std::size_t Home(const Places& table, int id) {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(id) * 0x9E3779B9u) >> table.shift);
    }
    static std::size_t Next(const Places& table, std::size_t place) { return (place + 1) & table.mask; }
    // Where id is, or the free place where it would go. A reader without the
    // lock may meet a table in the middle of an edit: it gives up after one
    // round, its answer then thrown away.
    static std::size_t Position(const Places& table, int id) {
        const Place* places = table.places.data();
        std::size_t place = Home(table, id);
        for (std::size_t probes = 0; probes <= table.mask; ++probes) {
            if (!places[place].used || places[place].id == id) break;
            place = Next(table, place);
        }
        return place;
    }
    Places& Current() { return *tables_.back(); }
    static int Bits(const Places& table) { return 32 - table.shift; }
    void Grow(int bits);

    // Every table this one has had, the one in use last.
    std::vector<std::unique_ptr<Places>> tables_;
    SharedField<const Places*> current_ = nullptr;
    SharedField<std::size_t> count_ = 0;
};
