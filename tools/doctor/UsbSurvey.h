#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the bus holds that the plug-ins could open, as this user sees it.
struct SurveyedDevice {
    enum class Kind { Mightex, Ftdi, Hid };
    Kind kind;
    std::uint16_t vendor;
    std::uint16_t product;
    int bus;
    int address;
    std::vector<int> ports;       // on the way from the root hub
    std::string serial;           // empty when it could not be read
    std::string productName;      // as the device reports it
    std::string channels;         // FTDI chips: "A", "AB" or "ABCD"
    std::vector<int> interfaces;  // the HID interfaces
    // Empty when this user may open the device and claim what a plug-in
    // claims; else why not and what to do.
    std::string problem;
};

// Mightex cameras, FTDI chips and HID devices on the bus, in the order of bus
// and address. Opening each to read its strings; a claim is tried and
// released at once, so a device in use shows as busy.
std::vector<SurveyedDevice> SurveyUsb();

// "04b4:0328 001/007".
std::string DeviceName(const SurveyedDevice& device);
