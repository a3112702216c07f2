/*
 * Carries out the host's calls by one of three routes. Exchanges with a camera go through
 * OnCamera, which pins the channel and works outside the facade's lock; most work on a region goes
 * through OnRegion, under that lock; widths and statistics are first read without it and fall back
 * to OnRegion when no such read holds good. An identifier that leads nowhere generally gives 1 and
 * leaves the host's output untouched. Start and the saves pass records between the configuration
 * file and the manager.
 */
#include "camera/CameraImpl.h"

#include <algorithm>
#include <stdexcept>

#include "camera/CameraConfigEntry.h"
#include "common/Mutex.h"
#include "common/PluginMessages.h"
#include "common/StartSequence.h"

namespace {

constexpr const char* kDefaultConfigName = "camera.cfg";

using Lock = vexlo::ScopedLock<FacadeLock>;

// One null covers both an unknown channel and a channel whose controller has no camera, so
// OnCamera needs a single test.
GenericCamera* CameraOf(const SensorChannel* channel) { return channel == nullptr ? nullptr : channel->Camera(); }

}  // namespace

CameraImpl::CameraImpl(ConfigUtils* utils, CameraDriverTable drivers) : manager_(std::move(drivers)) {
    file_.utils = utils;
}

// A capture or exposure call in its exchange holds a channel and its camera.
CameraImpl::~CameraImpl() { exchanges_.AwaitNone(); }

// The path is only stored here, so a wrong one does not show in this call's answer.
int CameraImpl::SetConfigPath(std::string path) {
    const Lock lock(mutex_);
    file_.path = std::move(path);
    return 0;
}

int CameraImpl::FindConfigFile(std::string name) {
    const Lock lock(mutex_);
    return file_.Find(std::move(name)) ? 0 : 1;
}

int CameraImpl::SaveConfig() {
    const Lock lock(mutex_);
    // A failed start may have built only part of the file, or nothing of it:
    // writing that over the file would lose what the start never reached.
    if (startFailed_) {
        throw std::runtime_error("Cannot save configuration to \"" + file_.path +
                                 "\": the last start failed, so the running configuration may lack controllers or "
                                 "cells that the file holds; SaveConfigAs writes it to another file");
    }
    Save(file_.path);
    return 0;
}

// Does not look at startFailed_, so what a failed start did build can still be written elsewhere.
int CameraImpl::SaveConfigAs(std::string path) {
    const Lock lock(mutex_);
    Save(path);
    return 0;
}

// A failed save raises to the host; it is never reported as done.
void CameraImpl::Save(const std::string& target) {
    // The records hold copies of the running state. The caller's lock keeps regions from changing
    // between the export and the end of the write.
    const RecordList<ControllerConfig> records = manager_.ExportConfig();
    file_.Save(target, records, WriteControllerEntry);
}

int CameraImpl::Start() {
    int result = 0;
    {
        const Lock lock(mutex_);
        // The exposure pass follows, once the lock is let go.
        result = StartFromConfigFile(
            file_, kDefaultConfigName, "Failed to start Camera manager.\n", ReadControllerEntry,
            [this](const RecordList<ControllerConfig>& records) { manager_.Configure(records); }, [] {});
        // Set anew by each start that gets this far, so a later successful one lets SaveConfig
        // write again.
        startFailed_ = result != 0;
    }
    // Runs after a failed start too, for the channels that were set up before the failure. The
    // answer stays that of the configuration step.
    ResetExposures();
    return result;
}

int CameraImpl::ResetExposureTimes() {
    ResetExposures();
    return 0;
}

// Channel identifiers 1 to the channel count, others never, each set by a
// SetExposureTime of its own: a channel's setting waits for a capture in
// flight on it, which may need the facade's lock to end.
void CameraImpl::ResetExposures() {
    int count = 0;
    GetChannelCount(&count);
    // With a count of 3, identifiers 1, 2 and 3 are tried and a channel registered as 7 is left
    // alone. An answer of 1 is dropped, so a channel without a camera does not stop the pass.
    for (int channel = 1; channel <= count; ++channel) SetExposureTime(channel, kResetExposureMs);
}

ConfigInfo CameraImpl::GetConfigInfo() {
    const Lock lock(mutex_);
    return file_.GetConfigInfo();
}

int CameraImpl::GetChannelCount(int* count) {
    int read = 0;
    // The lambda stores the count and returns true, meaning that the read itself gave an answer.
    // The value stays in a local until it is known to be good, so the host never sees one that a
    // change has overtaken.
    if (!mutex_.ReadUnlocked([&] { return read = manager_.ChannelCount(), true; })) {
        const Lock lock(mutex_);
        read = manager_.ChannelCount();
    }
    *count = read;
    return 0;
}

int CameraImpl::GetRegionCount(int* count) {
    int read = 0;
    if (!mutex_.ReadUnlocked([&] { return read = manager_.RegionCount(), true; })) {
        const Lock lock(mutex_);
        read = manager_.RegionCount();
    }
    *count = read;
    return 0;
}

template <class Work>
int CameraImpl::OnCamera(SensorChannel* (CameraManager::*find)(int) const, int id, Work work) {
    SensorChannel* channel = nullptr;
    {
        const Lock lock(mutex_);
        channel = (manager_.*find)(id);
        // Leaves before Begin, so there is no exchange to end on this path.
        if (CameraOf(channel) == nullptr) return 1;
        // Counted while the lock is still held. From here the channel pointer is used without that
        // lock: Configure appends controllers and takes none away, and the destructor waits for
        // this count before the manager goes.
        exchanges_.Begin();
    }
    // Declared before the exchange lock and therefore destroyed after it. In the other order the
    // destructor could free the channel while its lock was still being released.
    const ExchangesInFlight::Ending ending(exchanges_);
    const vexlo::ScopedLock exchange(channel->ExchangeLock());
    work(*channel);
    return 0;
}

int CameraImpl::GetExposureTime(int channel, double* ms) {
    return OnCamera(&CameraManager::FindChannel, channel,
                    [ms](SensorChannel& sensor) { sensor.Camera()->GetExposureTime(ms); });
}

int CameraImpl::SetExposureTime(int channel, double ms) {
    return OnCamera(&CameraManager::FindChannel, channel,
                    [ms](SensorChannel& sensor) { sensor.Camera()->SetExposureTime(ms); });
}

// The camera's wait and transfer run under the channel's exchange lock only;
// the frame then reaches the regions under the facade's lock, whole.
int CameraImpl::CaptureFrame(int channel) {
    // Lives outside the callback so that the messages below are printed after both locks are
    // released.
    CaptureOutcome outcome;
    // OnCamera runs this under the channel's exchange lock, which the
    // analysis cannot follow into a callback.
    const int result =
        OnCamera(&CameraManager::FindChannel, channel, [&](SensorChannel& sensor) VEXLO_NO_THREAD_SAFETY_ANALYSIS {
            outcome = sensor.Exchange();
            // Without a fetch there is nothing to publish: the latest frame stays and the facade's
            // lock is not taken.
            if (!outcome.fetchResult.has_value()) return;
            const Lock lock(mutex_);
            sensor.PublishStaged(*outcome.fetchResult);
        });
    if (result != 0) return result;
    if (outcome.countResult != 0) {
        PrintMessage("GetFrameBufferCount error in capture frame! (%d)\n", outcome.countResult);
    }
    // An empty fetchResult counts as 0 here, as no fetch is not a failed fetch.
    if (outcome.fetchResult.value_or(0) != 0) {
        PrintMessage("GetNewFrames error in CaptureFrame! (%d)\n", *outcome.fetchResult);
    }
    // Driver errors are only printed; 1 is kept for a channel that is unknown or has no camera. So
    // 0 does not promise the host a new frame.
    return 0;
}

// Needs a channel but no camera, unlike OnCamera. position is used as an index unchecked, so
// callers must pass one of FrameRecord's positions.
int CameraImpl::FromFrame(int channel, int position, int* value) {
    const Lock lock(mutex_);
    const SensorChannel* sensor = manager_.FindChannel(channel);
    if (sensor == nullptr) return 1;
    *value = sensor->LatestFrame().values[static_cast<std::size_t>(position)];
    return 0;
}

int CameraImpl::GetPixelCount(int channel, int* count) {
    return FromFrame(channel, FrameRecord::kPixelCountPos, count);
}

int CameraImpl::GetFramePixels(int channel, int* pixels) {
    const Lock lock(mutex_);
    const SensorChannel* sensor = manager_.FindChannel(channel);
    if (sensor == nullptr) return 1;
    // Copies kPixelCount values whatever GetPixelCount reports, so the host's buffer must have
    // room for them all. The lock keeps a capture from publishing halfway through the copy.
    std::copy_n(sensor->LatestFrame().Pixels(), FrameRecord::kPixelCount, pixels);
    return 0;
}

int CameraImpl::GetSampleAverage(int channel, int* value) {
    return FromFrame(channel, FrameRecord::kSampleAverage, value);
}

int CameraImpl::GetLeadInValue(int channel, int* value) { return FromFrame(channel, FrameRecord::kLeadIn, value); }

// An identifier that is not registered changes nothing and is no error.
int CameraImpl::RemoveRegion(int region) {
    const Lock lock(mutex_);
    manager_.RemoveRegion(region);
    return 0;
}

int CameraImpl::AddRegion(int region, int channel, int start, int stop) {
    const Lock lock(mutex_);
    // 1 stands for several refusals: a channel that leads to no controller, a range off the line,
    // or a new negative identifier. For example, region -5 is refused unless it is already
    // registered.
    return manager_.AddRegion(region, channel, start, stop) ? 0 : 1;
}

int CameraImpl::ClearRegions() {
    const Lock lock(mutex_);
    manager_.ClearRegions();
    return 0;
}

int CameraImpl::GetRegionExposureTime(int region, double* ms) {
    return OnCamera(&CameraManager::FindRegionChannel, region,
                    [ms](SensorChannel& sensor) { sensor.Camera()->GetExposureTime(ms); });
}

// The exposure time belongs to the camera, so this changes it for every region on the same
// channel, and it waits for a capture in flight there.
int CameraImpl::SetRegionExposureTime(int region, double ms) {
    return OnCamera(&CameraManager::FindRegionChannel, region,
                    [ms](SensorChannel& sensor) { sensor.Camera()->SetExposureTime(ms); });
}

template <class Work>
int CameraImpl::OnRegion(int region, Work work) {
    const Lock lock(mutex_);
    CellRegion* cell = manager_.FindCellRegion(region);
    if (cell == nullptr) return 1;
    // work runs with the facade's lock held, so it must stay within the cell and call no operation
    // of the facade.
    work(*cell);
    return 0;
}

template <class Read>
bool CameraImpl::ReadRegionUnlocked(int region, int& result, Read read) const {
    // The region is looked up afresh on each attempt, as an edit may have replaced it. Finding
    // none is a complete answer, with result 1, while false from read means that the cell could
    // not answer. One attempt fewer is allowed because the getter has already spent the first.
    return mutex_.ReadUnlocked(
        [&] {
            const CellRegion* cell = manager_.FindCellRegion(region);
            result = cell == nullptr ? 1 : 0;
            return cell == nullptr || read(*cell);
        },
        FacadeLock::kReadAttempts - 1);
}

// One read without the lock inline, the rest out of line.
int CameraImpl::GetRegionWidth(int region, int* width) {
    const unsigned before = mutex_.ReadBegin();
    const CellRegion* cell = manager_.FindCellRegion(region);
    if (cell != nullptr) {
        const std::optional<int> value = cell->ReadWidth();
        // The host's variable is written only once the sequence count shows that nothing changed
        // since ReadBegin. A missing region is not reported from here either, but looked up again
        // in ReadWidthAgain.
        if (value.has_value() && mutex_.ReadKept(before)) {
            *width = *value;
            return 0;
        }
    }
    return ReadWidthAgain(region, width);
}

int CameraImpl::ReadWidthAgain(int region, int* width) {
    int result = 0, read = 0;
    const bool done = ReadRegionUnlocked(region, result, [&](const CellRegion& cell) {
        const std::optional<int> value = cell.ReadWidth();
        // The 0 is only a filler: returning false below keeps it from being used.
        read = value.value_or(0);
        return value.has_value();
    });
    if (!done) return OnRegion(region, [&](CellRegion& cell) { *width = cell.GetWidth(); });
    if (result == 0) *width = read;
    return result;
}

int CameraImpl::GetRegionPixelIndices(int region, int* indices) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetPixelIndices(indices); });
}

int CameraImpl::GetRegionPixels(int region, int* values) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetPixels(values); });
}

int CameraImpl::GetRegionSampleAverage(int region, int* value) {
    const Lock lock(mutex_);
    // Checked first because the next line follows the region's channel without a test. The value
    // comes from the whole frame of that channel, so all regions on it get the same one.
    if (manager_.FindCellRegion(region) == nullptr) return 1;
    *value = manager_.FindRegionChannel(region)->LatestFrame().values[FrameRecord::kSampleAverage];
    return 0;
}

// One read without the lock inline, the rest out of line.
template <class Pick, class Locked>
int CameraImpl::ReadStatistic(int region, int* value, int* position, Pick pick, Locked locked) {
    const unsigned before = mutex_.ReadBegin();
    const CellRegion* cell = manager_.FindCellRegion(region);
    if (cell != nullptr && cell->StatisticsFresh()) {
        int first = 0, second = 0;
        pick(cell->PublishedStatistics(), first, second);
        // Value and position are confirmed together. Otherwise a minimum of 12 from one frame
        // could be paired with position 340 from the next.
        if (mutex_.ReadKept(before)) {
            *value = first;
            if (position != nullptr) *position = second;
            return 0;
        }
    }
    return ReadStatisticAgain(region, value, position, pick, locked);
}

template <class Pick, class Locked>
int CameraImpl::ReadStatisticAgain(int region, int* value, int* position, Pick pick, Locked locked) {
    int result = 0, first = 0, second = 0;
    const bool done = ReadRegionUnlocked(region, result, [&](const CellRegion& cell) {
        // Stale statistics cannot be answered from here; if no attempt finds fresh ones, the
        // locked getter does the work.
        if (!cell.StatisticsFresh()) return false;
        pick(cell.PublishedStatistics(), first, second);
        return true;
    });
    if (!done) return OnRegion(region, [&](CellRegion& cell) { locked(cell, value, position); });
    if (result == 0) {
        *value = first;
        if (position != nullptr) *position = second;
    }
    return result;
}

int CameraImpl::GetRegionMinimum(int region, int* value, int* position) {
    return ReadStatistic(
        region, value, position,
        [](const CellRegion::SharedStatistics& s, int& v, int& p) { v = s.minimum, p = s.minimumPosition; },
        [](CellRegion& cell, int* v, int* p) { cell.GetMinimum(*v, *p); });
}

int CameraImpl::GetRegionMaximum(int region, int* value, int* position) {
    return ReadStatistic(
        region, value, position,
        [](const CellRegion::SharedStatistics& s, int& v, int& p) { v = s.maximum, p = s.maximumPosition; },
        [](CellRegion& cell, int* v, int* p) { cell.GetMaximum(*v, *p); });
}

int CameraImpl::GetRegionAverage(int region, int* value) {
    // No position is asked for: pick leaves the second number at 0, and the null pointer keeps it
    // from being written.
    return ReadStatistic(
        region, value, nullptr, [](const CellRegion::SharedStatistics& s, int& v, int&) { v = s.average; },
        [](CellRegion& cell, int* v, int*) { cell.GetAverage(*v); });
}

// Makes the same call as SetKeyPoint, so a key point number already in use is not refused here.
int CameraImpl::AddKeyPoint(int region, int keyPoint, int offset) {
    return OnRegion(region, [&](CellRegion& cell) { cell.SetKeyPoint(keyPoint, offset); });
}

int CameraImpl::RemoveKeyPoint(int region, int keyPoint) {
    return OnRegion(region, [&](CellRegion& cell) { cell.RemoveKeyPoint(keyPoint); });
}

int CameraImpl::SetKeyPoint(int region, int keyPoint, int offset) {
    return OnRegion(region, [&](CellRegion& cell) { cell.SetKeyPoint(keyPoint, offset); });
}

int CameraImpl::ClearKeyPoints(int region) {
    return OnRegion(region, [&](CellRegion& cell) { cell.ClearKeyPoints(); });
}

// Each call takes the lock for itself, so another thread may edit key points between this count
// and a later fetch of indices or values.
int CameraImpl::GetKeyPointCount(int region, int* count) {
    return OnRegion(region, [&](CellRegion& cell) { *count = cell.GetKeyPointCount(); });
}

int CameraImpl::GetKeyPointIndices(int region, int* indices) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetKeyPointIndices(indices); });
}

int CameraImpl::GetKeyPointValues(int region, int* values) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetKeyPointValues(values); });
}

// An answer of 1 speaks of the region only. The facade does not check keyPoint, and an unknown one
// is left to the cell.
int CameraImpl::GetKeyPointValue(int region, int keyPoint, int* value) {
    return OnRegion(region, [&](CellRegion& cell) { *value = cell.GetKeyPointValue(keyPoint); });
}

int CameraImpl::GetKeyPointIndex(int region, int keyPoint, int* index) {
    return OnRegion(region, [&](CellRegion& cell) { *index = cell.GetKeyPointIndex(keyPoint); });
}
