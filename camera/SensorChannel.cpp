/*
 * Keeps a channel's regions by integer key and brings them up to the captured frames. A map leads
 * from a key to a reusable entry with the region, its slot and a count of designators; an
 * unordered list of the entries that hold a region serves the captures. Exchange fetches into the
 * staging record, then PublishStaged converts samples handed over, swaps that record in as the
 * latest and refreshes the regions. The swap trades two pointers, so regions may point into a
 * record's line before it is published.
 */
#include "camera/SensorChannel.h"

#include <iterator>
#include <limits>
#include <utility>

#include "camera/FramePass.h"
#include "camera/drivers/FrameConversion.h"
#include "camera/drivers/VectorClones.h"

SensorChannel::SensorChannel(GenericCamera* camera, int index) : camera_(camera), index_(index) {}

SensorChannel::~SensorChannel() = default;

CellRegion* SensorChannel::FindRegion(int key) const {
    const auto entry = keys_.find(key);
    return entry == keys_.end() ? nullptr : entry->second->slot.region.Load();
}

// The key's entry, one waiting to be used again or a new one if it had none.
// A start registers its keys in ascending order and designates each one
// as it goes, so the last key is looked at before any search.
SensorChannel::KeyEntry& SensorChannel::EntryOf(int key) {
    auto place = keys_.end();
    if (!keys_.empty() && keys_.rbegin()->first >= key) {
        // The last key is at or above key here, so the result is a real entry: among 2, 5 and 9,
        // key 6 gives 9, the hint to insert before.
        place = keys_.rbegin()->first == key ? std::prev(keys_.end()) : keys_.lower_bound(key);
        if (place->first == key) return *place->second;
    }
    const auto entry = keys_.emplace_hint(place, key, nullptr);
    if (unused_.empty()) {
        // A deque grown at its end leaves its elements in place, so slot and region addresses
        // given out earlier stay valid.
        entry->second = &entries_.emplace_back();
    } else {
        entry->second = unused_.back();
        unused_.pop_back();
    }
    return *entry->second;
}

CellRegion& SensorChannel::Hold(KeyEntry& entry) {
    entry.holdsRegion = true;
    entry.slot.region = &entry.region;
    entry.walked = walked_.size();
    walked_.push_back(&entry);
    return entry.region;
}

CellRegion* SensorChannel::InsertRegion(int key, std::unique_ptr<CellRegion> region) {
    KeyEntry& entry = EntryOf(key);
    if (entry.holdsRegion || region == nullptr) return entry.slot.region;
    // Copied before Hold puts its address in the slot. The caller's object ends with the call, so
    // only the returned address stays usable.
    entry.region = *region;
    return &Hold(entry);
}

CellRegion& SensorChannel::RegionUnder(int key) {
    KeyEntry& entry = EntryOf(key);
    return entry.holdsRegion ? entry.region : Hold(entry);
}

void SensorChannel::RemoveRegion(int key) {
    const auto found = keys_.find(key);
    if (found == keys_.end() || !found->second->holdsRegion) return;
    KeyEntry& entry = *found->second;
    KeyEntry* last = walked_.back();
    // The last entry fills the gap: removing A from A, B, C leaves C, B, with C now at 0. For the
    // last entry itself this changes nothing.
    walked_[entry.walked] = last;
    last->walked = entry.walked;
    walked_.pop_back();
    entry.slot.region = nullptr;
    entry.region = CellRegion{};
    entry.holdsRegion = false;
    EraseIfUnused(found);
}

std::vector<int> SensorChannel::GetRegionKeys() const {
    std::vector<int> keys;
    keys.reserve(walked_.size());
    ForEachRegion([&](int key, const CellRegion&) { keys.push_back(key); });
    return keys;
}

RegionSlot* SensorChannel::Designate(int key) {
    KeyEntry& entry = EntryOf(key);
    ++entry.designators;
    return &entry.slot;
}

void SensorChannel::Undesignate(int key) {
    const auto entry = keys_.find(key);
    if (entry == keys_.end()) return;
    --entry->second->designators;
    EraseIfUnused(entry);
}

bool SensorChannel::Designated(int key) const {
    const auto entry = keys_.find(key);
    return entry != keys_.end() && entry->second->designators > 0;
}

// A key is in use while the map holds it, which it never does for every int.
int SensorChannel::FreeKeyFrom(int preferred) const {
    int key = preferred;
    // Adding 1 to the largest int would overflow, so the search goes on from the smallest.
    while (keys_.count(key) != 0)
        key = key == std::numeric_limits<int>::max() ? std::numeric_limits<int>::min() : key + 1;
    return key;
}

void SensorChannel::EraseIfUnused(Keys::iterator entry) {
    KeyEntry& unused = *entry->second;
    if (unused.holdsRegion || unused.designators > 0) return;
    unused.designators = 0;
    unused_.push_back(&unused);
    keys_.erase(entry);
}

CaptureOutcome SensorChannel::Exchange() {
    CaptureOutcome outcome;
    int waiting = 0;
    outcome.countResult = camera_->GetFrameBufferCount(&waiting);
    if (outcome.countResult == 0 && waiting >= 1) {
        staging_->handOverSamples = true;
        // Cleared so that a pointer found after the fetch comes from this fetch; PublishStaged
        // tells a hand-over by it.
        staging_->samples = nullptr;
        outcome.fetchResult = camera_->GetNewFrames(staging_, 1);
    }
    return outcome;
}

namespace {

// The regions in the order of the walk.
template <bool BigEndian, class Entry>
[[gnu::always_inline]] inline FramePass::Totals PassOver(const std::uint8_t* samples, std::int32_t* line,
                                                         Entry* const* entries, int count) {
    return FramePass::Pass<BigEndian>(
        samples, line, count,
        [&](int r) {
            CellRegion& region = entries[r]->region;
            const std::pair<int, int> range = region.PassRange();
            // Without pixels to summarise its statistics need none of the line.
            if (range.second <= 0) region.AttachPixels(line);
            return range;
        },
        [&](int r, PixelSummary summary) { entries[r]->region.AttachSummarised(line, summary); });
}

}  // namespace

VEXLO_VECTOR_CLONES
void SensorChannel::PassOverSamples(FrameRecord& record) {
    std::int32_t* line = record.Pixels();
    const int count = static_cast<int>(walked_.size());
    const FramePass::Totals totals = record.bigEndian ? PassOver<true>(record.samples, line, walked_.data(), count)
                                                      : PassOver<false>(record.samples, line, walked_.data(), count);
    record.SetLineTotals(totals.sum, totals.saturated);
    record.samples = nullptr;
}

void SensorChannel::PublishStaged(int fetchResult) {
    if (fetchResult != 0) return OnFrameCaptured();
    // A camera that converted the frame itself handed nothing over.
    const bool handedOver = staging_->samples != nullptr;
    // 32 regions still take the one pass; with 33 the line is converted first and summarised after
    // the swap.
    const bool onePass = handedOver && walked_.size() <= kOnePassRegions;
    if (onePass) {
        PassOverSamples(*staging_);
    } else if (handedOver) {
        FrameConversion::ConvertHandedOver(*staging_);
    }
    std::swap(latest_, staging_);
    // Has to follow the swap, since it reads latest_. After the one pass the regions already hold
    // this line and their summaries.
    if (!onePass) OnFrameCaptured();
}

void SensorChannel::OnFrameCaptured() {
    const std::int32_t* line = latest_->Pixels();
    for (KeyEntry* entry : walked_) entry->region.AttachPixels(line);
}
