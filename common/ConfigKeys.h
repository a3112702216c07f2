#pragma once

// Keys of the configuration files that both plug-ins carry. Several are
// reserved: part of the vocabulary, but read and written by no code.
namespace ConfigKeys {
inline constexpr const char* Config = "Config";
inline constexpr const char* Controllers = "Controllers";
inline constexpr const char* Controller = "Controller";
inline constexpr const char* Module = "Module";
inline constexpr const char* Connection = "Connection";
inline constexpr const char* Sensors = "Sensors";
inline constexpr const char* Sensor = "Sensor";
inline constexpr const char* SensorId = "SensorId";
inline constexpr const char* SensorType = "SensorType";
inline constexpr const char* Drivers = "Drivers";
inline constexpr const char* Driver = "Driver";
inline constexpr const char* DriverId = "DriverId";
inline constexpr const char* Description = "Description";
inline constexpr const char* SystemSerial = "SystemSerial";
inline constexpr const char* FormatVersion = "FormatVersion";
inline constexpr const char* Pins = "Pins";
inline constexpr const char* Pin = "Pin";
inline constexpr const char* PinId = "PinId";
}  // namespace ConfigKeys
