#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "camera/CellRegion.h"
#include "camera/SharedField.h"
#include "camera/drivers/FrameRecord.h"
#include "camera/drivers/GenericCamera.h"
#include "common/Mutex.h"

// A region key of a channel as the identifiers that designate it hold it:
// the region under the key, or none while the key holds no region. It stays
// in place while an identifier designates the key, so an identifier
// resolves in one step, and sees a region that a later edit puts there.
struct RegionSlot {
    SharedField<CellRegion*> region = nullptr;
};

// What one capture did: the camera's frame-count result and, when a frame
// was waiting, the result of fetching it.
struct CaptureOutcome {
    int countResult = 0;
    std::optional<int> fetchResult;
};

// One channel of a camera controller: the frames captured from the
// controller's camera and the regions of the line, by region key.
//
// Slots and regions are kept for the channel's life: one that a key gives
// up is reset and serves the next key that needs one, so a getter reading
// without the facade's lock, overtaken by an edit, still reads a slot and a
// region, never freed memory.
class SensorChannel {
public:
    SensorChannel(GenericCamera* camera, int index);
    ~SensorChannel();
    // Regions point into the frames.
    SensorChannel(const SensorChannel&) = delete;
    SensorChannel& operator=(const SensorChannel&) = delete;

    // Null when the controller's Module names no driver.
    GenericCamera* Camera() const { return camera_; }
    int Index() const { return index_; }

    CellRegion* FindRegion(int key) const;
    // Puts the region under key; a region already there stays instead.
    // Answers the key's region then, null if it has none.
    CellRegion* InsertRegion(int key, std::unique_ptr<CellRegion> region);
    void RemoveRegion(int key);
    // The keys that hold a region, ascending.
    std::vector<int> GetRegionKeys() const;
    // visit(key, region) for every key that holds a region, ascending.
    template <class Visit>
    void ForEachRegion(Visit visit) const {
        for (const auto& [key, entry] : keys_) {
            if (entry->holdsRegion) visit(key, static_cast<const CellRegion&>(entry->region));
        }
    }

    // An identifier starts or stops designating key; the slot lives while
    // one does.
    RegionSlot* Designate(int key);
    void Undesignate(int key);
    bool Designated(int key) const;
    // The first key from preferred on, wrapping past the largest int, that
    // holds no region and that no identifier designates.
    int FreeKeyFrom(int preferred) const;

    const FrameRecord& LatestFrame() const { return frames_.front(); }

    // Held through every call on the channel's camera, so that captures and
    // exposure changes on other channels of the facade run meanwhile. Lock
    // order: a thread holding it may take the facade's lock (to publish a
    // frame); one holding the facade's lock never waits for it.
    vexlo::Mutex& ExchangeLock() VEXLO_RETURN_CAPABILITY(exchange_) { return exchange_; }

    // Under the exchange lock: asks the camera how many frames wait and,
    // when one does, fetches it into the channel's staging record, which
    // holds the latest frame until then. Needs a camera.
    CaptureOutcome Exchange() VEXLO_REQUIRES(exchange_);
    // Under both locks, after an exchange that fetched: the staged frame
    // becomes the first record and every region takes it up, whatever the
    // fetch answered.
    void PublishStaged() VEXLO_REQUIRES(exchange_);
    // Points every region at the first record and works out the statistics
    // of all of them in one pass over the regions, before any query.
    void OnFrameCaptured();

private:
    // The region lives beside its slot, so that a request reaches both in one
    // step from the identifier.
    struct KeyEntry {
        RegionSlot slot;
        CellRegion region;
        bool holdsRegion = false;
        int designators = 0;
        std::size_t walked = 0;  // position in walked_ while there is a region
    };
    using Keys = std::map<int, KeyEntry*>;

    KeyEntry& EntryOf(int key);
    void EraseIfUnused(Keys::iterator entry);

    GenericCamera* camera_;  // owned by the controller
    Keys keys_;
    // Every entry the channel has had; those no key uses wait in unused_.
    std::deque<KeyEntry> entries_;
    std::vector<KeyEntry*> unused_;
    // The keys that hold a region, in no order, so that a capture reaches
    // every region without walking the map.
    std::vector<KeyEntry*> walked_;
    int index_;
    std::array<FrameRecord, 4> frames_{};
    vexlo::Mutex exchange_;
    // What the camera writes; a copy of the first record between captures,
    // so that a fetch that fails part way leaves what it did on the latest
    // frame, as a fetch straight into that record would.
    FrameRecord staging_ VEXLO_GUARDED_BY(exchange_){};
};
