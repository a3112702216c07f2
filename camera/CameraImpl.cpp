#include "camera/CameraImpl.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "camera/CameraConfigEntry.h"
#include "common/StartFailureReport.h"

namespace {

constexpr const char* kDefaultConfigName = "camera.cfg";
constexpr double kResetExposureMs = 10.0;

GenericCamera* CameraOf(const SensorChannel* channel) { return channel == nullptr ? nullptr : channel->Camera(); }

}  // namespace

CameraImpl::CameraImpl(ConfigUtils* utils, CameraDrivers drivers)
    : manager_(std::make_unique<CameraManager>(std::move(drivers))) {
    file_.utils = utils;
}

CameraImpl::~CameraImpl() = default;

int CameraImpl::SetConfigPath(std::string path) {
    file_.path = std::move(path);
    return 0;
}

int CameraImpl::FindConfigFile(std::string name) {
    std::string found = file_.FindFile(std::move(name));
    if (found.empty()) return 1;
    file_.path = std::move(found);
    return 0;
}

int CameraImpl::SaveConfig() {
    Save(file_.path);
    return 0;
}

int CameraImpl::SaveConfigAs(std::string path) {
    Save(std::move(path));
    return 0;
}

// A failed save raises to the host; it is never reported as done.
void CameraImpl::Save(std::string target) {
    const RecordList<ControllerConfig> records = manager_->ExportConfig();
    file_.Save(std::move(target), records, WriteControllerEntry);
}

int CameraImpl::Start() {
    int result = 0;
    try {
        if (file_.path.empty() && FindConfigFile(kDefaultConfigName) != 0) {
            throw std::runtime_error("Failed to find config file.\n");
        }
        manager_->Configure(file_.Load(file_.path, ReadControllerEntry));
    } catch (const std::exception& error) {
        ReportStartFailure("Failed to start Camera manager.\n", error);
        result = 1;
    }
    ResetExposureTimes();
    return result;
}

int CameraImpl::ResetExposureTimes() {
    const int count = manager_->ChannelCount();
    for (int channel = 1; channel <= count; ++channel) SetExposureTime(channel, kResetExposureMs);
    return 0;
}

ConfigInfo CameraImpl::GetConfigInfo() { return file_.GetConfigInfo(); }

int CameraImpl::GetChannelCount(int* count) {
    *count = manager_->ChannelCount();
    return 0;
}

int CameraImpl::GetRegionCount(int* count) {
    *count = manager_->RegionCount();
    return 0;
}

int CameraImpl::GetExposureTime(int channel, double* ms) {
    GenericCamera* camera = CameraOf(manager_->FindChannel(channel));
    if (camera == nullptr) return 1;
    camera->GetExposureTime(ms);
    return 0;
}

int CameraImpl::SetExposureTime(int channel, double ms) {
    GenericCamera* camera = CameraOf(manager_->FindChannel(channel));
    if (camera == nullptr) return 1;
    camera->SetExposureTime(ms);
    return 0;
}

// When no frame is waiting the channel keeps its previous frame and no region is touched.
int CameraImpl::CaptureFrame(int channel) {
    SensorChannel* sensor = manager_->FindChannel(channel);
    GenericCamera* camera = CameraOf(sensor);
    if (camera == nullptr) return 1;
    int waiting = 0;
    const int result = camera->GetFrameBufferCount(&waiting);
    if (result != 0) {
        std::printf("GetFrameBufferCount error in capture frame! (%d)\n", result);
    } else if (waiting >= 1) {
        const int framesResult = camera->GetNewFrames(sensor->Frames(), 1);
        if (framesResult != 0) std::printf("GetNewFrames error in CaptureFrame! (%d)\n", framesResult);
        sensor->OnFrameCaptured();
    }
    return 0;
}

int CameraImpl::FromFrame(int channel, int position, int* value) {
    const SensorChannel* sensor = manager_->FindChannel(channel);
    if (sensor == nullptr) return 1;
    *value = sensor->LatestFrame().values[static_cast<std::size_t>(position)];
    return 0;
}

int CameraImpl::GetPixelCount(int channel, int* count) {
    return FromFrame(channel, FrameRecord::kPixelCountPos, count);
}

int CameraImpl::GetFramePixels(int channel, int* pixels) {
    const SensorChannel* sensor = manager_->FindChannel(channel);
    if (sensor == nullptr) return 1;
    std::copy_n(sensor->LatestFrame().Pixels(), FrameRecord::kPixelCount, pixels);
    return 0;
}

int CameraImpl::GetSampleAverage(int channel, int* value) {
    return FromFrame(channel, FrameRecord::kSampleAverage, value);
}

int CameraImpl::GetLeadInValue(int channel, int* value) { return FromFrame(channel, FrameRecord::kLeadIn, value); }

int CameraImpl::RemoveRegion(int region) { return manager_->RemoveRegion(region) ? 0 : 1; }

int CameraImpl::AddRegion(int region, int channel, int start, int stop) {
    return manager_->AddRegion(region, channel, start, stop) ? 0 : 1;
}

int CameraImpl::ClearRegions() {
    manager_->ClearRegions();
    return 0;
}

int CameraImpl::GetRegionExposureTime(int region, double* ms) {
    GenericCamera* camera = CameraOf(manager_->FindRegionChannel(region));
    if (camera == nullptr) return 1;
    camera->GetExposureTime(ms);
    return 0;
}

int CameraImpl::SetRegionExposureTime(int region, double ms) {
    GenericCamera* camera = CameraOf(manager_->FindRegionChannel(region));
    if (camera == nullptr) return 1;
    camera->SetExposureTime(ms);
    return 0;
}

template <class Work>
int CameraImpl::OnRegion(int region, Work work) {
    CellRegion* cell = manager_->FindCellRegion(region);
    if (cell == nullptr) return 1;
    work(*cell);
    return 0;
}

int CameraImpl::GetRegionWidth(int region, int* width) {
    return OnRegion(region, [&](CellRegion& cell) { *width = cell.GetWidth(); });
}

int CameraImpl::GetRegionPixelIndices(int region, int* indices) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetPixelIndices(indices); });
}

int CameraImpl::GetRegionPixels(int region, int* values) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetPixels(values); });
}

int CameraImpl::GetRegionSampleAverage(int region, int* value) {
    if (manager_->FindCellRegion(region) == nullptr) return 1;
    *value = manager_->FindRegionChannel(region)->LatestFrame().values[FrameRecord::kSampleAverage];
    return 0;
}

int CameraImpl::GetRegionMinimum(int region, int* value, int* position) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetMinimum(*value, *position); });
}

int CameraImpl::GetRegionMaximum(int region, int* value, int* position) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetMaximum(*value, *position); });
}

int CameraImpl::GetRegionAverage(int region, int* value) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetAverage(*value); });
}

int CameraImpl::AddKeyPoint(int region, int keyPoint, int offset) { return SetKeyPoint(region, keyPoint, offset); }

int CameraImpl::RemoveKeyPoint(int region, int keyPoint) {
    return OnRegion(region, [&](CellRegion& cell) { cell.RemoveKeyPoint(keyPoint); });
}

// A key point off the line is refused with 1, like an unknown region.
int CameraImpl::SetKeyPoint(int region, int keyPoint, int offset) {
    CellRegion* cell = manager_->FindCellRegion(region);
    if (cell == nullptr) return 1;
    return cell->SetKeyPoint(keyPoint, offset) ? 0 : 1;
}

int CameraImpl::ClearKeyPoints(int region) {
    return OnRegion(region, [&](CellRegion& cell) { cell.ClearKeyPoints(); });
}

int CameraImpl::GetKeyPointCount(int region, int* count) {
    return OnRegion(region, [&](CellRegion& cell) { *count = cell.GetKeyPointCount(); });
}

int CameraImpl::GetKeyPointIndices(int region, int* indices) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetKeyPointIndices(indices); });
}

int CameraImpl::GetKeyPointValues(int region, int* values) {
    return OnRegion(region, [&](CellRegion& cell) { cell.GetKeyPointValues(values); });
}

int CameraImpl::GetKeyPointValue(int region, int keyPoint, int* value) {
    return OnRegion(region, [&](CellRegion& cell) { *value = cell.GetKeyPointValue(keyPoint); });
}

int CameraImpl::GetKeyPointIndex(int region, int keyPoint, int* index) {
    return OnRegion(region, [&](CellRegion& cell) { *index = cell.GetKeyPointIndex(keyPoint); });
}
