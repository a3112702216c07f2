#pragma once

#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "platform/VexloDeviceCommon/transports/Transport.h"

// A device whose every answer comes from the fuzzer's input. Each read takes
// one byte that decides its fate (kTimedOut for 0xFF, kIoError for 0xFE, else
// success) and on success as many bytes as were asked for. Once the input is
// used up every read times out, as a device that fell silent. Writes succeed.
class FuzzedTransport : public vexlo::platform::Transport {
public:
    static constexpr std::uint8_t kTimeOut = 0xFF;
    static constexpr std::uint8_t kFail = 0xFE;

    explicit FuzzedTransport(FuzzInput& input) : input_(input) {}

    int Write(int endpoint, const void* data, std::size_t length) override;
    int Read(int endpoint, void* data, std::size_t length) override;
    int Reset() override;

private:
    FuzzInput& input_;
};

// What every connection opened under it reaches: a FuzzedTransport on input.
vexlo::platform::TransportProvider FuzzedDevices(FuzzInput& input);
