#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/DeviceModels/DeviceModel.h"
#include "platform/testing/usb/EmulatedUsbBus.h"

// The device models of the simulation behind emulated USB devices: the bytes
// of each transfer go to and come from the model, so the real transports meet
// the same devices as the simulated instrument does.
namespace vexlo::test {

// A device on native USB: every bulk transfer is one write or read of the model.
EmulatedUsbFunctions NativeUsbFunctions(models::DeviceModel& model);

// How long the device behind an FTDI channel is quiet after a request before
// its reply starts (a camera exposing).
using AnswerDelay = std::function<std::chrono::microseconds(std::span<const std::uint8_t> request)>;

// A channel of an FTDI chip: the model's serial bytes in 512-byte packets
// that each begin with the chip's two modem-status bytes, as the chip sends
// them; interface 0 uses endpoints 0x02 and 0x81, interface 1 0x04 and 0x83.
// The bytes come no faster than the line carries them at the baud rate the
// host last set for the channel (9600 Bd until it sets one, 10 bits a byte),
// and a purge of the chip's receive buffer drops what the model still had
// to send.
EmulatedUsbFunctions FtdiChannelFunctions(models::DeviceModel& model, int interface, AnswerDelay delay = {});

// The baud rate that a SIO_SET_BAUD_RATE request of an FT2232H sets; 0 for
// any other request.
int FtdiBaudRateOf(const EmulatedControlRequest& request);

// An FT2232H dual-channel chip with this serial number.
EmulatedUsbDescription DualChannelFtdiChip(const std::string& serialNumber, int address);

// A Mightex line camera with this serial number: its command, reply and
// frame endpoints on one interface.
EmulatedUsbDescription MightexCameraDevice(const std::string& serialNumber, int address);

// A Quintor controller: one HID interface with interrupt endpoints 0x81 and
// 0x01 of 64 bytes, vendor 1209 and this product.
inline constexpr std::uint16_t kQuintorVendor = 0x1209;
inline constexpr std::uint16_t kQuintorProduct = 0xC0DE;
EmulatedUsbDescription QuintorController(const std::string& serialNumber, int address,
                                         std::uint16_t product = kQuintorProduct);

}  // namespace vexlo::test
