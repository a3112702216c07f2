#pragma once

// Keys that only the camera configuration carries. The key-point keys are
// reserved: part of the vocabulary, but read and written by no code.
namespace CameraConfigKeys {
inline constexpr const char* ChannelId = "ChannelId";
inline constexpr const char* Regions = "Regions";
inline constexpr const char* Region = "Region";
inline constexpr const char* CellId = "CellId";
inline constexpr const char* RegionType = "RegionType";
inline constexpr const char* StartIndex = "StartIndex";
inline constexpr const char* StopIndex = "StopIndex";
inline constexpr const char* KeyPoints = "KeyPoints";
inline constexpr const char* KeyPoint = "KeyPoint";
inline constexpr const char* KeyPointId = "KeyPointId";
inline constexpr const char* Index = "Index";
}  // namespace CameraConfigKeys
