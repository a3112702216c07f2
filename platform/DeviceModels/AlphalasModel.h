#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/DeviceModels/DeviceModel.h"
#include "platform/DeviceModels/LineScene.h"
#include "protocols/AlphalasProtocol.h"

namespace vexlo::models {

// Faults of an Alphalas camera besides those of its link.
struct AlphalasFaults {
    bool acknowledgeExposure = true;  // false: exposure commands are answered 0x15
    bool answerSerialQuery = true;    // false: the serial-number command gets no reply
    long long framesUntilStop = -1;   // after this many frames, frame commands get no reply
    // Bytes no request asked for (each kStrayByte), as from a disturbed
    // line: right ahead of the next frame or right behind it, once.
    int strayBeforeNextFrame = 0;
    int strayAfterNextFrame = 0;
    static constexpr std::uint8_t kStrayByte = 0xAA;
};

// An Alphalas line camera behind an FTDI serial link. What it sends waits in
// the link until read; a read asks for an exact number of bytes and times out
// when fewer wait, as on a serial line. It answers the serial-number command
// with its 8 serial bytes, the set-up commands with an acknowledge, the
// exposure command with 0x06, and the frame command with one frame of 3694
// big-endian values from its scene, or the frame a test set.
//
// It answers at once unless it is given a line rate: then it exposes for
// its exposure time before it sends a frame, and every byte it sends takes
// 10 bits on the line (start, 8 data, stop) at that rate, as the camera does.
class AlphalasModel : public DeviceModel {
public:
    static constexpr int kFrameBytes = AlphalasProtocol::kFrameBytes;
    static constexpr int kFrameValues = AlphalasProtocol::kFrameValues;
    using Serial = std::array<std::uint8_t, AlphalasProtocol::kSerialBytes>;

    // deviceText: the FTDI device text under which the camera is found.
    explicit AlphalasModel(std::string deviceText, Serial serial = {1, 2, 3, 4, 5, 6, 7, 8},
                           ModelClock clock = SteadyClock());

    // For tests: a provider that opens this camera for its device text.
    platform::TransportProvider Provider();

    const std::string& DeviceText() const { return deviceText_; }

    void SetScene(std::shared_ptr<const LineScene> scene) { scene_ = std::move(scene); }
    void SetFaults(const AlphalasFaults& faults) { faults_ = faults; }

    // The frame sent without a scene (zero at the start).
    void SetFrame(std::span<const std::uint8_t, kFrameBytes> raw);
    void SetValue(int index, std::uint16_t value);

    // Sends count stray bytes now, no request asking (a disturbed idle line).
    void SendStray(int count);

    // The baud of the serial line, from 1; 0 (the start): bytes take no time
    // and frames come without exposing.
    void SetLineRate(int baud) { baud_ = baud; }
    int LineRate() const { return baud_; }

    // The microseconds of the last exposure command (10000 at the start).
    std::uint32_t ExposureMicroseconds() const { return exposureMicroseconds_; }

protected:
    int Receive(int endpoint, std::span<const std::uint8_t> bytes) override;
    int Answer(int endpoint, std::span<std::uint8_t> buffer) override;
    void Restart() override;

private:
    // Puts bytes on the line, the first leaving no sooner than from (model time).
    void Send(std::span<const std::uint8_t> bytes, double from);
    void SendFrame();
    // The frame of the scene, or the one a test set, once exposed (model time).
    void SendSceneFrame(double exposed);
    void SendStray(int count, double from);
    // When the byte at index of output_ has arrived whole (model time).
    double ArrivalOf(std::size_t index) const;

    // A run of bytes on the line: those of output_ from first to before end,
    // the first starting on the line at start.
    struct LineRun {
        std::size_t first;
        std::size_t end;
        double start;
    };

    std::string deviceText_;
    Serial serial_;
    std::shared_ptr<const LineScene> scene_;
    AlphalasFaults faults_;
    std::uint32_t exposureMicroseconds_ = 10000;
    std::uint32_t frameNumber_ = 0;
    long long framesSent_ = 0;
    std::array<std::uint8_t, kFrameBytes> frame_{};
    std::vector<std::uint16_t> pixels_;
    std::vector<std::uint8_t> output_;  // sent, not yet read
    std::size_t read_ = 0;
    int baud_ = 0;
    std::vector<LineRun> runs_;  // of output_, while the line has a rate
    double lineFree_ = 0.0;      // when the last byte sent has arrived
};

}  // namespace vexlo::models
