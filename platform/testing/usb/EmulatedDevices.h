#pragma once

#include "platform/DeviceModels/DeviceModel.h"
#include "platform/testing/usb/EmulatedUsbBus.h"

// The device models of the simulation behind emulated USB devices: the bytes
// of each transfer go to and come from the model, so the real transports meet
// the same devices as the simulated instrument does.
namespace vexlo::test {

// A device on native USB: every bulk transfer is one write or read of the model.
EmulatedUsbFunctions NativeUsbFunctions(models::DeviceModel& model);

// A channel of an FTDI chip: the model's serial bytes in 512-byte packets
// that each begin with the chip's two modem-status bytes, as the chip sends
// them; interface 0 uses endpoints 0x02 and 0x81, interface 1 0x04 and 0x83.
EmulatedUsbFunctions FtdiChannelFunctions(models::DeviceModel& model, int interface);

// An FT2232H dual-channel chip with this serial number.
EmulatedUsbDescription DualChannelFtdiChip(const std::string& serialNumber, int address);

}  // namespace vexlo::test
