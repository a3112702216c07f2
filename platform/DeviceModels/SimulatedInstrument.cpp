/*
 * Turns a parsed instrument description into device models and hands out connections to them. The
 * constructor builds a model for each described device, sets up its link, faults and trace, and
 * lets the cameras share one scene. Open then picks the list for the request's transport kind,
 * looks for a device with the requested address or number, and returns its connection, or null.
 * Phidgets boards take another path: they are built and kept alive here, but Open does not hand
 * them out.
 */
#include "platform/DeviceModels/SimulatedInstrument.h"

#include <numeric>

#include "common/SerialNumbers.h"
#include "platform/VexloDeviceCommon/transports/FtdiLineSettings.h"
#include "platform/VexloDeviceCommon/transports/ReadTimeout.h"
#ifdef VEXLO_PHIDGETS_MODELS
#include "platform/phidget21/BoardModel.h"
#endif

namespace vexlo::models {

using namespace platform;

namespace {

// A frame's 512-byte blocks are read one at a time, each taking one USB 2.0
// microframe.
constexpr double kUsbBlockSeconds = 125e-6;

// The read wait is worked out once, when the instrument is built. A timeout variable changed later
// does not reach the model, and a ReadDeadline in force on the building thread shortens it.
template <class Model>
void Prepare(Model& model, TransportKind kind, const LinkFaults& link, const std::shared_ptr<TrafficTrace>& trace) {
    model.SetRecording(false);
    // A device with nothing to say costs the read timeout, as on the bus.
    model.SetReadWait(ReadTimeoutMs(kind));
    model.SetLinkFaults(link);
    model.SetTrace(trace);
}

// Takes the first usable match in description order. A match that is not usable does not end the
// search, so a later device with the same name still gets its turn. With claimed set the device
// must be Claimable, otherwise it is enough that it is Present.
template <class Models, class Matches>
std::shared_ptr<Transport> OpenFirst(Models& models, Matches matches, bool claimed) {
    for (auto& model : models) {
        if (matches(*model) && (claimed ? model->Claimable() : model->Present())) return model->Connect();
    }
    return nullptr;
}

}  // namespace

SimulatedInstrument::SimulatedInstrument(const InstrumentDescription& description,
                                         const std::shared_ptr<TrafficTrace>& trace)
    : scene_(std::make_shared<LineScene>(description.scene)) {
    // Incremented before use, so two described cameras get 1 and 2, the numbers that Open compares
    // with request.instance.
    int instance = 0;
    for (const auto& camera : description.mightex) {
        auto model = std::make_unique<MightexModel>(camera.serialNumber, camera.name, ++instance);
        Prepare(*model, TransportKind::UsbNative, camera.link, trace);
        model->SetScene(scene_);
        model->SetFaults(camera.faults);
        model->SetBlockTime(kUsbBlockSeconds);
        mightex_.push_back(std::move(model));
    }
    for (const auto& camera : description.alphalas) {
        auto model = std::make_unique<AlphalasModel>(camera.deviceText, camera.serialBytes);
        Prepare(*model, TransportKind::Ftdi, camera.link, trace);
        model->SetScene(scene_);
        model->SetFaults(camera.faults);
        // The rate is stored as given, perhaps empty, because an empty one is filled in from
        // FtdiBaudRate() at each open and not here.
        alphalas_.push_back({std::move(model), camera.baud});
    }
    // The scaled clock shortens ramps in real time: from rest to 3200 microsteps per second at an
    // acceleration of 6400 takes 0.5 s of model time, which is 0.05 s of real time with a
    // timeScale of 10.
    for (const auto& controller : description.quintor) {
        auto model = std::make_unique<QuintorModel>(controller.name, controller.acceleration,
                                                    ScaledClock(description.timeScale));
        Prepare(*model, TransportKind::UsbHid, controller.link, trace);
        model->SetFaults(controller.faults);
        quintor_.push_back(std::move(model));
    }
#ifdef VEXLO_PHIDGETS_MODELS
    for (const auto& board : description.phidgets) {
        phidget21::ChannelState state;
        state.positionMin = board.positionMin;
        state.positionMax = board.positionMax;
        // Without a position in the description the board starts halfway, so limits of 0 and 100
        // give 50. The target is set to the same value, so that no move is pending at the start.
        state.currentPosition = board.position ? *board.position : std::midpoint(board.positionMin, board.positionMax);
        state.targetPosition = state.currentPosition;
        state.velocityMax = board.velocityMax;
        state.accelerationMin = board.accelerationMin;
        state.accelerationMax = board.accelerationMax;
        state.acceleration = board.accelerationMin;
        state.currentLimit = board.currentLimit;
        phidget21::BoardBehaviour behaviour;
        behaviour.timeScale = description.timeScale;
        if (board.attachAfterMs) behaviour.attachAfter = std::chrono::milliseconds(*board.attachAfterMs);
        if (board.detachAfterMs) behaviour.detachAfter = std::chrono::milliseconds(*board.detachAfterMs);
        // A std::logic_error from building a board becomes a DescriptionError that names the file.
        // As it leaves the constructor, the models built so far are destroyed with the members, so
        // no partly built instrument remains.
        try {
            boards_.push_back(std::make_shared<phidget21::BoardModel>(board.serialNumber, board.motors, state,
                                                                      board.attached, behaviour));
        } catch (const std::logic_error& error) {
            throw DescriptionError("Instrument description " + description.path + ": " + error.what());
        }
    }
#else
    // An empty list passes. One described board is enough to fail the whole instrument, so that it
    // does not run with a device silently left out.
    if (!description.phidgets.empty()) {
        throw DescriptionError("Instrument description " + description.path +
                               ": Phidgets boards cannot be simulated with the system's Phidgets library");
    }
#endif
}

SimulatedInstrument::~SimulatedInstrument() = default;

// The lock is held from the search through Connect, so that another open cannot come between
// finding a device usable and connecting to it.
std::shared_ptr<Transport> SimulatedInstrument::Open(const TransportRequest& request) {
    const vexlo::ScopedLock lock(mutex_);
    switch (request.kind) {
        case TransportKind::UsbNative:
            if (request.address != MightexProtocol::kAddress) return nullptr;
            return OpenFirst(
                mightex_, [&](const MightexModel& m) { return m.Instance() == request.instance; }, true);
        case TransportKind::Ftdi:
            for (auto& [model, baud] : alphalas_) {
                if (!SameSerialNumber(model->DeviceText(), request.address) || !model->Claimable()) continue;
                // The connection sets the line's rate as it opens, unless the camera has one of its own.
                model->SetLineRate(baud.value_or(FtdiBaudRate()));
                return model->Connect();
            }
            return nullptr;
        case TransportKind::UsbHid:
            // The connection manager shares one connection per name already.
            return OpenFirst(
                quintor_, [&](const QuintorModel& m) { return SameSerialNumber(m.Name(), request.address); }, false);
    }
    return nullptr;
}

}  // namespace vexlo::models
