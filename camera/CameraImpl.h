#pragma once

#include <memory>
#include <string>

#include "camera/CameraDriverTable.h"
#include "camera/CameraManager.h"
#include "camera/ExchangesInFlight.h"
#include "camera/FacadeLock.h"
#include "common/ConfigFile.h"
#include "common/ThreadAnnotations.h"
#include "vexlo/CameraApi.h"

// The plug-in's facade: resolves the host's identifiers through the manager
// and forwards to the channel's camera, its latest frame or the region.
// Exposure and capture answer 1 on a channel whose Module names no driver.
//
// Hosts may call one facade from several threads; docs/threads.md says what
// a host may rely on. Here, the locks: each operation holds the facade's
// lock (mutex_) from start to end, except the exchanges with a camera
// (captures and exposure times), which run under their channel's exchange
// lock (SensorChannel::ExchangeLock), and the getters of counts, widths and
// region statistics, which read under the lock's sequence count
// (FacadeLock::ReadUnlocked). The facade's lock is not recursive: an
// operation never calls another, nor a helper that takes it (those marked
// VEXLO_EXCLUDES below). No operation calls back into the host.
class CameraImpl : public CameraApi {
public:
    // What Start and ResetExposureTimes set every channel's exposure time to.
    static constexpr double kResetExposureMs = 10.0;

    CameraImpl(ConfigUtils* utils, CameraDriverTable drivers);
    ~CameraImpl() override;

    int SetConfigPath(std::string path) override;
    int FindConfigFile(std::string name) override;
    int SaveConfig() override;
    int SaveConfigAs(std::string path) override;
    int Start() override;
    int ResetExposureTimes() override;
    ConfigInfo GetConfigInfo() override;
    int GetChannelCount(int* count) override;
    int GetRegionCount(int* count) override;

    int GetExposureTime(int channel, double* ms) override;
    int SetExposureTime(int channel, double ms) override;
    int CaptureFrame(int channel) override;
    int GetPixelCount(int channel, int* count) override;
    int GetFramePixels(int channel, int* pixels) override;
    int GetSampleAverage(int channel, int* value) override;
    int GetLeadInValue(int channel, int* value) override;

    int RemoveRegion(int region) override;
    int AddRegion(int region, int channel, int start, int stop) override;
    int ClearRegions() override;
    int GetRegionExposureTime(int region, double* ms) override;
    int SetRegionExposureTime(int region, double ms) override;
    int GetRegionWidth(int region, int* width) override;
    int GetRegionPixelIndices(int region, int* indices) override;
    int GetRegionPixels(int region, int* values) override;
    int GetRegionSampleAverage(int region, int* value) override;
    int GetRegionMinimum(int region, int* value, int* position) override;
    int GetRegionMaximum(int region, int* value, int* position) override;
    int GetRegionAverage(int region, int* value) override;

    int AddKeyPoint(int region, int keyPoint, int offset) override;
    int RemoveKeyPoint(int region, int keyPoint) override;
    int SetKeyPoint(int region, int keyPoint, int offset) override;
    int ClearKeyPoints(int region) override;
    int GetKeyPointCount(int region, int* count) override;
    int GetKeyPointIndices(int region, int* indices) override;
    int GetKeyPointValues(int region, int* values) override;
    int GetKeyPointValue(int region, int keyPoint, int* value) override;
    int GetKeyPointIndex(int region, int keyPoint, int* index) override;

private:
    // Runs without the lock; each call it makes takes it.
    void ResetExposures() VEXLO_EXCLUDES(mutex_);
    // Resolves id with find under the lock, then lets go of it and runs
    // work(channel) under the channel's exchange lock; 1, doing nothing,
    // when there is no such channel or it has no camera.
    template <class Work>
    int OnCamera(SensorChannel* (CameraManager::*find)(int) const, int id, Work work) VEXLO_EXCLUDES(mutex_);

    // Runs under the lock that the calling operation holds.
    void Save(const std::string& target) VEXLO_REQUIRES(mutex_);
    // These take the lock themselves, for the whole call.
    int FromFrame(int channel, int position, int* value) VEXLO_EXCLUDES(mutex_);
    template <class Work>
    [[gnu::noinline]] int OnRegion(int region, Work work) VEXLO_EXCLUDES(mutex_);
    // Runs read(const CellRegion&) without the lock (FacadeLock::ReadUnlocked)
    // on the region that the identifier leads to, after the getter's own
    // first try; result is 1 when it leads to none.
    template <class Read>
    bool ReadRegionUnlocked(int region, int& result, Read read) const;
    // value and, unless null, position from the statistics that pick reads;
    // locked(cell, value, position) does the same under the lock. Neither
    // holds anything, so the inline read builds no closure.
    template <class Pick, class Locked>
    int ReadStatistic(int region, int* value, int* position, Pick pick, Locked locked);
    // After a first read without the lock that did not answer: the others,
    // then the lock.
    template <class Pick, class Locked>
    [[gnu::noinline]] int ReadStatisticAgain(int region, int* value, int* position, Pick pick, Locked locked);
    [[gnu::noinline]] int ReadWidthAgain(int region, int* width);

    ConfigFile file_ VEXLO_GUARDED_BY(mutex_);
    // Declared after the file, so the manager and its cameras go first.
    // Changed only under the lock; the getters above read it without, under
    // the sequence count, so the analysis is not told it is guarded.
    CameraManager manager_;
    // Whether the last Start failed; SaveConfig then refuses to write.
    bool startFailed_ VEXLO_GUARDED_BY(mutex_) = false;
    // Lock order: a thread may take this lock while it holds a channel's
    // exchange lock (a capture publishing its frame), but never waits for an
    // exchange lock while it holds this one; so Start's exposure pass runs
    // after Start lets go of it. exchanges_' lock comes after both.
    FacadeLock mutex_;
    ExchangesInFlight exchanges_;
};
