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
    // The key's region; a new one without range when the key held none.
    CellRegion& RegionUnder(int key);
    // Room for count regions in all, so that a start adds them without
    // growing the capture's list of them on the way.
    void ReserveRegions(std::size_t count) { walked_.reserve(count); }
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

    const FrameRecord& LatestFrame() const { return *latest_; }

    // Held through every call on the channel's camera, so that captures and
    // exposure changes on other channels of the facade run meanwhile. Lock
    // order: a thread holding it may take the facade's lock (to publish a
    // frame); one holding the facade's lock never waits for it.
    vexlo::Mutex& ExchangeLock() VEXLO_RETURN_CAPABILITY(exchange_) { return exchange_; }

    // Under the exchange lock: asks the camera how many frames wait and,
    // when one does, fetches it into the channel's staging record, which no
    // reader looks at. Needs a camera.
    CaptureOutcome Exchange() VEXLO_REQUIRES(exchange_);
    // Under both locks, after an exchange that fetched: a fetch that
    // answered 0 filled the staging record, which becomes the latest frame
    // (the two records trade places, nothing is copied); after a failed one
    // the latest frame stays, so no frame is published part written. Every
    // region takes the latest frame up either way.
    void PublishStaged(int fetchResult) VEXLO_REQUIRES(exchange_);
    // Points every region at the latest frame and works out the statistics
    // of all of them in one pass over the regions, before any query.
    void OnFrameCaptured();

private:
    // The region lives beside its slot, so that a request reaches both in one
    // step from the identifier.
    struct KeyEntry {
        RegionSlot slot;
        CellRegion region;  // an empty one while the key holds none
        bool holdsRegion = false;
        int designators = 0;
        std::size_t walked = 0;  // position in walked_ while there is a region
    };
    using Keys = std::map<int, KeyEntry*>;

    // Up to this many regions a frame's samples are converted and its regions
    // summarised in one pass (FramePass); with more, the line is converted in
    // one vector pass and each region summarised from it, which measured
    // faster once regions are a few dozen pixels wide or less.
    static constexpr std::size_t kOnePassRegions = 32;

    KeyEntry& EntryOf(int key);
    // The entry, whose region is an empty one, starts holding it.
    CellRegion& Hold(KeyEntry& entry);
    // Converts the samples that the camera handed over into the record's
    // pixels and summarises every region in the same pass. Forgets the samples.
    void PassOverSamples(FrameRecord& record);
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
    vexlo::Mutex exchange_;
    // The latest frame and the one the camera writes next; each points at one
    // of the two records, and they change places only under both locks.
    std::array<FrameRecord, 2> records_{};
    FrameRecord* latest_ = &records_[0];
    FrameRecord* staging_ VEXLO_GUARDED_BY(exchange_) = &records_[1];
};
