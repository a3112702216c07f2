#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
    RegionSlot* slot = nullptr;              // region identifiers: designated while not null
};

// The channel identifiers, or the region identifiers, of one manager: an
// open-addressing hash table with a power-of-two number of places, so that
// a look-up costs one multiplication and, mostly, one probe. (A node-based
// map with a prime number of buckets pays a division and a pointer chase on
// every request.) Insert and Erase may move targets: pointers to them last
// only until the next of those.
class IdentifierTable {
public:
    IdentifierTable();

    const IdentifierTarget* Find(int id) const {
        const Place& place = places_[Position(id)];
        return place.used ? &place.target : nullptr;
    }
    IdentifierTarget* Find(int id) {
        Place& place = places_[Position(id)];
        return place.used ? &place.target : nullptr;
    }
    // The identifier's target, a new unresolved one if it had none.
    IdentifierTarget& Insert(int id);
    void Erase(int id);

    int Count() const { return static_cast<int>(count_); }
    std::vector<int> AscendingIdentifiers() const;

    // Calls visit(id, target) for every identifier, in no particular order.
    template <class Visit>
    void ForEach(Visit visit) {
        for (Place& place : places_) {
            if (place.used) visit(place.id, place.target);
        }
    }
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const Place& place : places_) {
            if (place.used) visit(place.id, place.target);
        }
    }

private:
    struct Place {
        bool used = false;
        int id = 0;
        IdentifierTarget target;
    };

    // The top bits of the product with 2^32 / golden ratio spread consecutive
    // identifiers over the table.
    std::size_t Home(int id) const {
        return static_cast<std::size_t>((static_cast<std::uint32_t>(id) * 0x9E3779B9u) >> shift_);
    }
    std::size_t Next(std::size_t place) const { return (place + 1) & (places_.size() - 1); }
    // Where id is, or the free place where it would go.
    std::size_t Position(int id) const {
        std::size_t place = Home(id);
        while (places_[place].used && places_[place].id != id) place = Next(place);
        return place;
    }
    void Grow();

    std::vector<Place> places_;
    std::size_t count_ = 0;
    int shift_ = 0;
};
