#pragma once

// Results of the camera drivers besides 0 (done), -1 (no open connection) and
// the device library's own codes, which are passed on unchanged.
namespace CameraResults {

// Frame operations: no open camera, a transfer that did not complete or a
// frame that could not be aligned. The records are left as they were.
inline constexpr int kNoFrames = 1;

// SetExposureTime: the camera cannot represent the time (negative, not a
// number, infinite, or beyond its exposure field). Nothing is sent and the
// stored exposure time stays.
inline constexpr int kExposureOutOfRange = 2;

// Mightex GetNewFrames: no frame came within 500 ms + 2 x the exposure time.
inline constexpr int kNoFrameInTime = 3;

}  // namespace CameraResults
