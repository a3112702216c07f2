// Hosts that only dlopen the plug-ins, on the instrument that
// VEXLO_SIMULATION describes: the bundled one, one with each fault, and
// descriptions that cannot be used.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/ConfigXml.h"
#include "common/testing/ScopedCurrentPath.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/SimulatedHost.h"
#include "common/testing/TemporaryFolder.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using vexlo::test::InOwnProcess;
using vexlo::test::ScopedEnvironment;
using vexlo::test::TemporaryFolder;
using vexlo::test::Velocity;

// Pixels in one camera line, so valid indices run from 0 to 3647. Pixels() sizes its buffer by it
// and Scene::Expected() takes the middle of the line from it.
constexpr int kPixels = 3648;

// Returns a temporary string. Where a test passes its c_str() on, that pointer is good only until
// the end of the declaration it stands in.
std::string Example(const char* name) { return std::string(VEXLO_EXAMPLES_DIR) + "/" + name; }

// Captures on the channel once a frame can have been exposed (the simulated
// cameras expose in real time, so a sleep of at least one exposure is
// enough on any machine); answers the status and what the plug-in printed.
std::pair<int, std::string> Capture(CameraApi& camera, int channel, double exposureMs = 10.0) {
    // The wait is one exposure plus 5 ms, so 15 ms by default and 105 ms for a 100 ms exposure.
    // This function doesn't set the exposure: a caller that has changed the channel's time must
    // pass the same time here, or the capture may come before a frame is ready.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(exposureMs + 5.0));
    // Status and output go back as one pair and are mostly compared as one, so an unexpected line
    // of output fails a case as surely as a wrong status does.
    return vexlo::test::CapturedStdout([&] { return camera.CaptureFrame(channel); });
}

std::vector<int> Pixels(CameraApi& camera, int channel) {
    // The call gets a bare pointer and no length, so the buffer must have room for the whole line
    // before it is made.
    std::vector<int> pixels(kPixels);
    EXPECT_EQ(camera.GetFramePixels(channel, pixels.data()), 0);
    return pixels;
}

// What the description says a pixel gets, before noise and clipping.
struct Scene {
    // Keeps its own copy of the "scene" part, so a temporary document may be passed. The
    // parentheses matter: with braces the JSON library may wrap the value in an array. A document
    // without "scene" throws here.
    explicit Scene(const nlohmann::json& description) : scene(description.at("scene")) {}

    // The lamp's light falls off with the square of the distance from the middle, is weakened by
    // each cell over the pixel, and is added to the dark offset. With the scene of Description()
    // at 10 ms, pixel 120 has u = -0.934, so it gets 180 + 900 * 10 * (1 - 0.15 * 0.873) * 0.5,
    // about 4090.9 counts. Pixel 420, nearer the middle, gets about 4280.1.
    double Expected(int pixel, double exposureMs) const {
        // The middle lies between two pixels, at 1823.5, so u is exactly -1 at pixel 0 and 1 at
        // pixel 3647, and both ends lose the full edgeFalloff.
        const double half = (kPixels - 1) / 2.0;
        const double u = (pixel - half) / half;
        double transmission = 1.0;
        // Both ends of a cell are inclusive. Cells that overlap multiply, and a pixel under no
        // cell keeps a transmission of 1.
        for (const auto& cell : scene.at("cells")) {
            if (pixel >= cell.at("first").get<int>() && pixel <= cell.at("last").get<int>()) {
                transmission *= cell.at("transmission").get<double>();
            }
        }
        const auto& lamp = scene.at("lamp");
        // The dark offset stands outside the product: neither a longer exposure nor a darker cell
        // changes it.
        return scene.at("darkOffset").get<double>() + lamp.at("countsPerMs").get<double>() * exposureMs *
                                                          (1.0 - lamp.at("edgeFalloff").get<double>() * u * u) *
                                                          transmission;
    }
    double Noise() const { return scene.at("noise").at("amplitude").get<double>(); }

    nlohmann::json scene;
};

// Reads the same file the plug-in is pointed to, so the expected counts follow the example when
// its lamp, noise or cells are edited. The device serial numbers and the region table in the tests
// don't, and have to be changed by hand.
nlohmann::json Bundled() {
    std::ifstream file(Example("instrument.json"));
    return nlohmann::json::parse(file);
}

// The region's statistics lie within the noise of what its cell lets through.
void ExpectRegionAgreesWithScene(CameraApi& camera, int region, const Scene& scene, double exposureMs) {
    SCOPED_TRACE(testing::Message() << "region " << region << " at " << exposureMs << " ms");
    int width = 0;
    // The width comes first because the index call fills a buffer whose length it is not told.
    ASSERT_EQ(camera.GetRegionWidth(region, &width), 0);
    std::vector<int> indices(static_cast<std::size_t>(width));
    ASSERT_EQ(camera.GetRegionPixelIndices(region, indices.data()), 0);
    // The two extremes start at the opposite ends of the range, so the first pixel replaces both.
    double low = 65535.0, high = 0.0, sum = 0.0;
    for (const int pixel : indices) {
        // Clipped before it is summed: an overexposed pixel counts as 65535 in the expected
        // average too, as it does in the camera's.
        const double expected = std::min(scene.Expected(pixel, exposureMs), 65535.0);
        low = std::min(low, expected);
        high = std::max(high, expected);
        sum += expected;
    }
    // In the fault scene the margin is 30 + 1 = 31. For pixels 120 to 420 at 10 ms the minimum may
    // then lie from 4059.9 to 4121.9, and the maximum from 4249.1 to 4311.1.
    const double margin = scene.Noise() + 1.0;  // and rounding
    int minimum = 0, maximum = 0, average = 0, at = 0;
    ASSERT_EQ(camera.GetRegionMinimum(region, &minimum, &at), 0);
    ASSERT_EQ(camera.GetRegionMaximum(region, &maximum, &at), 0);
    ASSERT_EQ(camera.GetRegionAverage(region, &average), 0);
    EXPECT_GE(minimum, low - margin);
    EXPECT_LE(minimum, low + margin);
    EXPECT_GE(maximum, high - margin);
    // Near the ceiling the margin would reach past 65535, which no pixel can report, so the upper
    // bound is capped there.
    EXPECT_LE(maximum, std::min(high + margin, 65535.0));
    EXPECT_NEAR(average, sum / width, margin);
}

// The velocity of the engaged controller's motor 1 once its ramp has left
// 0, which takes its model a fraction of a millisecond of real time; each
// query is quiet. A hang bound of 30 s ends the wait.
double RampedVelocity(StepperApi& stepper) {
    // When the time runs out the last velocity, 0.0, is returned, so the caller's check that it is
    // above 0 fails instead of the test hanging. The steady clock keeps the bound right when the
    // system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    double velocity = 0.0;
    do {
        EXPECT_EQ(Velocity(stepper, velocity), std::make_pair(0, std::string()));
    } while (velocity == 0.0 && std::chrono::steady_clock::now() < deadline);
    return velocity;
}

// ---------------------------------------------------------------- the bundled instrument

TEST(BundledInstrumentTest, CamerasAreFoundAndEveryChannelSeesItsCells) {
    // An ASSERT inside the lambda leaves the lambda alone. Statements placed after InOwnProcess in
    // a test would still run.
    InOwnProcess([] {
        ScopedEnvironment simulation("VEXLO_SIMULATION", Example("instrument.json").c_str());
        CameraApi* camera = vexlo::test::LoadCamera();
        ASSERT_NE(camera, nullptr);
        // The two lines don't follow the order of the search on the bus: the trace test below sees
        // 13-1208-077 asked first. The Alphalas camera on channel 3 starts without printing a
        // line.
        EXPECT_EQ(vexlo::test::Start(*camera, Example("camera.cfg")),
                  std::make_pair(0, std::string("Found LSC-3648M (SN: 13-1208-042)\n"
                                                "Found LSC-3648M (SN: 13-1208-077)\n")));
        const Scene scene(Bundled());
        // Regions are numbered on across the channels, and channels count from 1, hence the index
        // channel - 1.
        const std::vector<std::vector<int>> regions{{1, 2, 3}, {4, 5, 6}, {7, 8}};
        for (int channel = 1; channel <= 3; ++channel) {
            EXPECT_EQ(Capture(*camera, channel), std::make_pair(0, std::string())) << "channel " << channel;
            for (const int region : regions[static_cast<std::size_t>(channel - 1)]) {
                ExpectRegionAgreesWithScene(*camera, region, scene, 10.0);
            }
        }

        // Counts grow with the exposure until they clip.
        int previous = 0;
        // Each average must be strictly above the one before. Of these times only the last may
        // therefore clip the whole region: two fully clipped frames would both average 65535 and
        // fail. The time is given to Capture() as well, so that it waits long enough.
        for (const double exposure : {5.0, 20.0, 40.0, 100.0}) {
            ASSERT_EQ(camera->SetExposureTime(1, exposure), 0);
            EXPECT_EQ(Capture(*camera, 1, exposure), std::make_pair(0, std::string()));
            ExpectRegionAgreesWithScene(*camera, 1, scene, exposure);
            int average = 0;
            camera->GetRegionAverage(1, &average);
            EXPECT_GT(average, previous);
            previous = average;
        }
        // Still the frame of the last exposure, 100 ms. Its brightest pixel must stand exactly at
        // the 16-bit limit, neither wrapped round nor beyond it.
        int maximum = 0, at = 0;
        camera->GetRegionMaximum(1, &maximum, &at);
        EXPECT_EQ(maximum, 65535);
        delete camera;
    });
}

TEST(BundledInstrumentTest, APhidgetsMotorTravelsToItsTargetAndTheControllerRamps) {
    InOwnProcess([] {
        ScopedEnvironment simulation("VEXLO_SIMULATION", Example("instrument.json").c_str());
        StepperApi* stepper = vexlo::test::LoadStepper();
        ASSERT_NE(stepper, nullptr);
        EXPECT_EQ(vexlo::test::Start(*stepper, Example("stepper.cfg")), std::make_pair(0, std::string()));
        int motors = 0;
        stepper->GetMotorCount(&motors);
        // Motor 1 belongs to the HID controller, motors 2 to 5 to the Phidgets board. The tests on
        // this example rely on that numbering.
        EXPECT_EQ(motors, 5);

        // Speed and acceleration are set before the target, because the target starts the move.
        // Taken per minute, 120 is 2 a second and 36000 is 10 a second squared: 0.2 s to reach
        // full speed, and 2.5 / 2 + 0.2 = 1.45 s for the whole move, in line with the bound's
        // comment below.
        ASSERT_EQ(stepper->Engage(2), 0);
        ASSERT_EQ(stepper->SetAcceleration(2, 36000.0), 0);
        ASSERT_EQ(stepper->SetVelocityLimit(2, 120.0), 0);
        ASSERT_EQ(stepper->SetTargetPosition(2, 2.5), 0);
        bool moving = false;
        ASSERT_EQ(stepper->IsMoving(2, &moving), 0);
        EXPECT_TRUE(moving);
        double position = 0.0;
        // A hang bound: the move takes about 1.5 s of the motion thread's time.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Stays true once a position strictly between 1.0 and 2.5 has been read. A motor that
        // jumped straight to its target would never set it.
        bool passedHalfway = false;
        while (moving && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
            stepper->GetCurrentPosition(2, &position);
            passedHalfway = passedHalfway || (position > 1.0 && position < 2.5);
            stepper->IsMoving(2, &moving);
        }
        EXPECT_FALSE(moving);
        EXPECT_TRUE(passedHalfway) << "seen on the way";
        // Read once more after the motor has stopped: the loop's last position was taken before
        // IsMoving() answered false and may still be short of the target. 2.5 has an exact double,
        // so the comparison needs no tolerance.
        stepper->GetCurrentPosition(2, &position);
        EXPECT_EQ(position, 2.5);

        // The controller's motor gets no target. Engaged with a limit, it keeps turning, so it
        // still counts as moving after its velocity has left 0.
        ASSERT_EQ(stepper->SetVelocityLimit(1, 60.0), 0);
        ASSERT_EQ(stepper->Engage(1), 0);
        EXPECT_GT(RampedVelocity(*stepper), 0.0);
        ASSERT_EQ(stepper->IsMoving(1, &moving), 0);
        EXPECT_TRUE(moving);
    });
}

// The Phidgets layer's thread calls the plug-in's handlers while motors
// move, after a host's dlclose too: the module must still be there.
TEST(BundledInstrumentTest, UnloadingThePluginsWhileFourMotorsMoveLeavesTheHostRunning) {
    InOwnProcess([] {
        ScopedEnvironment simulation("VEXLO_SIMULATION", Example("instrument.json").c_str());
        // Opened by hand, not with LoadStepper(), because the test needs the handle for dlclose.
        // RTLD_NOW resolves the functions the plug-in needs here, so a missing one fails this line
        // with a message and not a later call.
        void* library = ::dlopen(VEXLO_STEPPER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        auto factory = reinterpret_cast<GetStepperApiFunction>(::dlsym(library, "GetStepperApi"));
        ASSERT_NE(factory, nullptr);
        StepperApi* stepper = factory();
        ASSERT_EQ(vexlo::test::Start(*stepper, Example("stepper.cfg")), std::make_pair(0, std::string()));
        // The targets are 1.0, 1.5, 2.0 and 2.5, different for each motor, so a mix-up between
        // motors shows in the final positions. None of the four has time to arrive before the
        // library is closed.
        for (int motor = 2; motor <= 5; ++motor) {
            ASSERT_EQ(stepper->Engage(motor), 0);
            ASSERT_EQ(stepper->SetAcceleration(motor, 36000.0), 0);
            ASSERT_EQ(stepper->SetVelocityLimit(motor, 120.0), 0);
            ASSERT_EQ(stepper->SetTargetPosition(motor, 0.5 * motor), 0);
        }
        // From here on each call on stepper, and each handler called from the motion thread, runs
        // code of a module the host has closed. If it were really unmapped, the process would
        // crash.
        ASSERT_EQ(::dlclose(library), 0);
        // The facade a host keeps still answers, and its motors arrive.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // One deadline serves all four motors, since they move at the same time and the longest
        // move takes about 1.45 s. If it passes, the loop ends and the comparison of the position
        // reports the motor that is late.
        for (int motor = 2; motor <= 5; ++motor) {
            bool moving = true;
            while (moving && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
                ASSERT_EQ(stepper->IsMoving(motor, &moving), 0);
            }
            double position = 0.0;
            stepper->GetCurrentPosition(motor, &position);
            EXPECT_EQ(position, 0.5 * motor) << "motor " << motor;
        }

        // Loaded again, a new facade's board is still held by the first one:
        // its Phidgets motors answer 1, the HID controller's serves.
        StepperApi* again = vexlo::test::LoadStepper();
        ASSERT_NE(again, nullptr);
        // The start still answers 0 although the board is taken. The fault shows only when a motor
        // of that board is asked, so the status alone doesn't tell a host that its motors are
        // usable.
        EXPECT_EQ(vexlo::test::Start(*again, Example("stepper.cfg")).first, 0);
        double position = 0.0;
        EXPECT_EQ(again->GetCurrentPosition(2, &position), 1);
        EXPECT_EQ(again->GetCurrentPosition(1, &position), 0);

        // The camera plug-in calls no host back and starts no thread: once its
        // facades are gone it unloads, and a new load finds its cameras free.
        for (int load = 0; load < 2; ++load) {
            void* cameras = ::dlopen(VEXLO_CAMERA_PLUGIN, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(cameras, nullptr) << ::dlerror();
            auto make = reinterpret_cast<GetCameraApiFunction>(::dlsym(cameras, "GetCameraApi"));
            ASSERT_NE(make, nullptr);
            CameraApi* camera = make();
            EXPECT_EQ(vexlo::test::Start(*camera, Example("camera.cfg")).first, 0);
            EXPECT_EQ(Capture(*camera, 3).first, 0);
            // Must come before dlclose: the destructor's code lies in the plug-in, which may be
            // unmapped after it.
            delete camera;
            ASSERT_EQ(::dlclose(cameras), 0);
        }
    });
}

TEST(BundledInstrumentTest, TheTraceHasEveryExchangeOneALine) {
    // The folder is made outside InOwnProcess so that it outlives the plug-in's run. The trace is
    // read after that run has ended.
    const TemporaryFolder folder("vexlo-trace");
    const std::string trace = (folder.Path() / "traffic.txt").string();
    InOwnProcess([&] {
        ScopedEnvironment simulation("VEXLO_SIMULATION", Example("instrument.json").c_str());
        ScopedEnvironment tracing("VEXLO_SIMULATION_TRACE", trace.c_str());
        CameraApi* camera = vexlo::test::LoadCamera();
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(vexlo::test::Start(*camera, Example("camera.cfg")).first, 0);
        EXPECT_EQ(Capture(*camera, 3).first, 0);
    });
    std::ifstream file(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    // Stops the test before the first two lines are looked at when the trace is empty or nearly
    // so.
    ASSERT_GE(lines.size(), 4u);
    // The search begins with bus device 1's information.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d+\.\d{6} Mightex:13-1208-077 out 0x01 21 01 00 00)")))
        << lines[0];
    // The answer has 45 bytes. Its second, 0x2b or 43, equals the number of bytes after it: 00, 4c
    // and the 41 that the pattern leaves open.
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(R"(\d+\.\d{6} Mightex:13-1208-077 in 0x81 01 2b 00 4c( [0-9a-f]{2}){41})")))
        << lines[1];
    // regex_match has to match the whole line, so a frame spread over two lines would count as
    // none. One capture must give exactly one transfer of this size.
    const auto frames = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return std::regex_match(line, std::regex(R"(\d+\.\d{6} Alphalas:-LA3648B in 0x00( [0-9a-f]{2}){7388})"));
    });
    EXPECT_EQ(frames, 1);
}

// A trace path that names no file to write, a FIFO without a reader
// included, fails the start at once naming it.
TEST(BundledInstrumentTest, ATraceThatCannotBeWrittenFailsTheStartNamingIt) {
    const TemporaryFolder folder("vexlo-trace");
    const std::string fifo = (folder.Path() / "fifo").string();
    // Opening a FIFO for writing normally waits until somebody reads it, and nobody does here. A
    // start that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, const char*> cases[] = {
        {(folder.Path() / "no-such-folder" / "traffic.txt").string(), "No such file or directory"},
        {fifo, "it is a FIFO"},
        {folder.Path().string(), "it is a folder"},
    };
    for (const auto& [trace, reason] : cases) {
        SCOPED_TRACE(trace);
        // The names of a structured binding can't be captured by [&] alone in C++17, so each gets
        // a reference of its own in the capture list.
        InOwnProcess([&, &trace = trace, &reason = reason] {
            ScopedEnvironment simulation("VEXLO_SIMULATION", Example("instrument.json").c_str());
            ScopedEnvironment tracing("VEXLO_SIMULATION_TRACE", trace.c_str());
            CameraApi* camera = vexlo::test::LoadCamera();
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(vexlo::test::Start(*camera, Example("camera.cfg")),
                      std::make_pair(1, "Failed to start Camera manager.\nTraffic trace " + trace +
                                            " (VEXLO_SIMULATION_TRACE) cannot be written: " + reason));
            delete camera;
        });
    }
}

// ---------------------------------------------------------------- faults

const std::string kMightexConfig = vexlo::test::CameraConfigXml({{"Mightex", "SN-1", {{1, {{1, 120, 420, "Line"}}}}}});
// The region covers pixels 120 to 420, exactly the cell in Description(), so one transmission
// holds for all of it. If either changes, the other has to follow.
const std::string kAlphalasConfig =
    vexlo::test::CameraConfigXml({{"Alphalas", "FT-LA3648", {{1, {{1, 120, 420, "Line"}}}}}});
// Motor 1 is on the controller named "wheel" and motor 2 on board 52000. The devices in the
// stepper cases must keep that name and number to be found.
const std::string kStepperConfig = vexlo::test::StepperConfigXml(
    {{"Quintor", "wheel", {{"1", "3305", "0"}}}, {"Phidgets", "52000", {{"2", "3300", "0"}}}});

// The text is pasted between the brackets of the device list as it is: one device, several with
// commas between them, or nothing, which gives an empty list.
std::string Description(const std::string& device) {
    return R"({"scene": {"lamp": {"countsPerMs": 900, "edgeFalloff": 0.15}, "darkOffset": 180,
                        "noise": {"amplitude": 30, "seed": 5},
                        "cells": [{"first": 120, "last": 420, "transmission": 0.5}]},
              "devices": [)" +
           device + "]}";
}

// Added by StepperCase() because kStepperConfig names this board as well. Cases about the board
// itself bring their own and are written out without that helper.
const std::string kPhidgetsBoard = R"({"kind": "Phidgets", "serialNumber": 52000, "motors": 1})";

const std::pair<int, std::string> kQuiet{0, ""};
const std::string kFound = "Found LSC-3648M (SN: SN-1)\n";

// Of the two functions only the one that plugin names is set. FaultTest chooses by plugin, since
// calling an empty std::function throws.
struct FaultCase {
    const char* name;
    std::string device;  // the faulty device of the description
    enum { Camera, Stepper } plugin;
    std::function<void(CameraApi&)> camera;
    std::function<void(StepperApi&)> stepper;
};

// GoogleTest finds this by the argument's type and prints the case's name in messages. Otherwise
// it would dump the bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// One scene serves all camera cases, because Description() changes nothing but the devices. These
// globals are built in the order they are written, so what the case table uses must stand above
// it.
const Scene kFaultScene(nlohmann::json::parse(Description("")));

FaultCase CameraCase(const char* name, std::string device, std::function<void(CameraApi&)> check) {
    return {name, std::move(device), FaultCase::Camera, std::move(check), {}};
}

FaultCase StepperCase(const char* name, std::string device, std::function<void(StepperApi&)> check) {
    return {name, std::move(device) + ", " + kPhidgetsBoard, FaultCase::Stepper, {}, std::move(check)};
}

// A second capture that fails or finds no frame keeps the first frame.
void ExpectSecondCaptureKeepsTheFirstFrame(CameraApi& camera, const std::string& message) {
    // Both captures answer status 0, so the message is all that tells a failed one from one that
    // found no new frame. The first must be quiet, or there would be no frame to keep.
    EXPECT_EQ(Capture(camera, 1), kQuiet);
    const std::vector<int> first = Pixels(camera, 1);
    EXPECT_EQ(Capture(camera, 1), std::make_pair(0, message));
    EXPECT_EQ(Pixels(camera, 1), first);
}

// A controller that never gives the awaited answer, each read costing the
// HID read timeout: Start and a getter end, the getter answering 0 with the
// query error naming the last report received. Each query ends by its
// deadline, also when every read may wait a minute. The bounds are hang
// bounds: the driver gives a query up after 500 ms and one read timeout
// (100 ms), and 10 times that holds on two loaded cores under the sanitizers.
FaultCase UnansweringController(const char* name, const char* fault, unsigned receivedMid,
                                const char* hidTimeoutMs = nullptr) {
    const std::string device =
        std::string(R"({"kind": "Quintor", "name": "wheel", "faults": {")") + fault + R"(": true}})";
    // The values are captured by copy because the check runs long after this function has
    // returned. hidTimeoutMs is null in the cases that choose no timeout of their own.
    return StepperCase(name, device, [receivedMid, hidTimeoutMs](StepperApi& stepper) {
        const ScopedEnvironment timeout("VEXLO_HID_TIMEOUT_MS", hidTimeoutMs);
        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(vexlo::test::Start(stepper, "stepper.cfg").first, 0);
        EXPECT_LE(std::chrono::steady_clock::now() - began, 30s) << "Start";
        // Starts at a value the getter should never give, so that 0.0 afterwards proves it was
        // written.
        double velocity = 7.0;
        began = std::chrono::steady_clock::now();
        char message[96];
        std::snprintf(message, sizeof message, "Message query error. Requested MID: 809 , Received MID: %x \n",
                      receivedMid);
        EXPECT_EQ(Velocity(stepper, velocity), std::make_pair(0, std::string(message)));
        // Ten times 500 ms plus 100 ms. In the cases with a 60000 ms timeout, a single read that
        // waited its full time would already break this bound, so the driver has to cut its reads
        // to the time the query has left.
        EXPECT_LE(std::chrono::steady_clock::now() - began, 6s) << "GetVelocity";
        EXPECT_EQ(velocity, 0.0);
    });
}

const FaultCase kFaultCases[] = {
    CameraCase("AbsentCamera", R"({"kind": "Mightex", "serialNumber": "SN-1", "faults": {"absent": true}})",
               [](CameraApi& camera) {
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), kQuiet);
                   // A failed capture still answers status 0 and reports itself only in the
                   // printed line. The number in brackets differs by fault: -1 for the absent
                   // camera, -2 for the unplugged one, -4 for the failed write.
                   EXPECT_EQ(Capture(camera, 1),
                             std::make_pair(0, std::string("GetFrameBufferCount error in capture frame! (-1)\n")));
               }),
    // Start makes 7 exchanges: two device-information queries, command 0x30
    // and two exposure times.
    CameraCase("UnpluggedAfterStart",
               R"({"kind": "Mightex", "serialNumber": "SN-1", "faults": {"unplugAfterExchanges": 7}})",
               [](CameraApi& camera) {
                   // Each query is a write and a read, so 2 * 2 + 1 + 2 = 7 exchanges and the
                   // start just completes. The eighth, the capture's first, finds the camera gone.
                   // A change in what Start sends has to be carried over to this number.
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), std::make_pair(0, kFound));
                   EXPECT_EQ(Capture(camera, 1),
                             std::make_pair(0, std::string("GetFrameBufferCount error in capture frame! (-2)\n")));
                   // No frame ever came, so the pixels read as zeros.
                   EXPECT_EQ(Pixels(camera, 1), std::vector<int>(kPixels, 0));
               }),
    CameraCase("FailingWrite", R"({"kind": "Mightex", "serialNumber": "SN-1", "faults": {"failingWrites": [6]}})",
               [](CameraApi& camera) {
                   // Writes are counted apart from reads. Start makes five, two queries and three
                   // commands, so the sixth is the first write of the capture.
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), std::make_pair(0, kFound));
                   EXPECT_EQ(Capture(camera, 1),
                             std::make_pair(0, std::string("GetFrameBufferCount error in capture frame! (-4)\n")));
                   EXPECT_EQ(Capture(camera, 1), kQuiet) << "the next one goes through";
                   ExpectRegionAgreesWithScene(camera, 1, kFaultScene, 10.0);
               }),
    // Start makes 7 exchanges of a write and a read; the second frame is read 9.
    CameraCase("FailingRead",
               R"({"kind": "Alphalas", "deviceText": "-LA3648B", "serialBytes": [1, 2, 3, 4, 5, 6, 7, 8],
                   "faults": {"failingReads": [9]}})",
               [](CameraApi& camera) {
                   // Start takes reads 1 to 7 and the first capture read 8, which leaves read 9
                   // for the second one.
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), kQuiet);
                   ExpectSecondCaptureKeepsTheFirstFrame(camera, "GetNewFrames error in CaptureFrame! (1)\n");
               }),
    CameraCase("RotatedFrames",
               R"({"kind": "Mightex", "serialNumber": "SN-1",
                   "faults": {"rotateBlocks": 7, "rotatedTransfers": 1000}})",
               [](CameraApi& camera) {
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), std::make_pair(0, kFound));
                   // With 1000 transfers rotated, all three captures meet the fault. The region
                   // would not agree with the scene if the pixels stayed in the places they
                   // arrived in.
                   for (int capture = 0; capture < 3; ++capture) {
                       EXPECT_EQ(Capture(camera, 1), kQuiet);
                       ExpectRegionAgreesWithScene(camera, 1, kFaultScene, 10.0);
                   }
               }),
    CameraCase("MightexStopsDelivering",
               R"({"kind": "Mightex", "serialNumber": "SN-1", "faults": {"framesUntilStop": 1}})",
               [](CameraApi& camera) {
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), std::make_pair(0, kFound));
                   ExpectSecondCaptureKeepsTheFirstFrame(camera, "");
               }),
    CameraCase("AlphalasStopsDelivering",
               R"({"kind": "Alphalas", "deviceText": "-LA3648B", "serialBytes": [1, 2, 3, 4, 5, 6, 7, 8],
                   "faults": {"framesUntilStop": 1}})",
               [](CameraApi& camera) {
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), kQuiet);
                   // The same fault as in the Mightex case above, but there the second capture is
                   // silent while this camera's driver prints an error.
                   ExpectSecondCaptureKeepsTheFirstFrame(camera, "GetNewFrames error in CaptureFrame! (1)\n");
               }),
    CameraCase("ExposureNotAcknowledged",
               R"({"kind": "Alphalas", "deviceText": "-LA3648B", "serialBytes": [1, 2, 3, 4, 5, 6, 7, 8],
                   "faults": {"acknowledgeExposure": false}})",
               [](CameraApi& camera) {
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"), kQuiet);
                   EXPECT_EQ(camera.SetExposureTime(1, 20.0), 0);
                   double exposure = 0.0;
                   EXPECT_EQ(camera.GetExposureTime(1, &exposure), 0);
                   EXPECT_EQ(exposure, 20.0) << "the driver keeps the time it asked for";
                   EXPECT_EQ(Capture(camera, 1), kQuiet);
                   // The camera itself still exposes for 10 ms, since it never took the new time.
                   // The counts follow the camera, not the 20 ms that the getter reports, and
                   // Capture()'s default wait is enough.
                   ExpectRegionAgreesWithScene(camera, 1, kFaultScene, 10.0);
               }),
    CameraCase("SerialQueryUnanswered",
               R"({"kind": "Alphalas", "deviceText": "-LA3648B", "serialBytes": [1, 2, 3, 4, 5, 6, 7, 8],
                   "faults": {"answerSerialQuery": false}})",
               [](CameraApi& camera) {
                   EXPECT_EQ(vexlo::test::Start(camera, "camera.cfg"),
                             std::make_pair(1, std::string("Failed to start Camera manager.\nDevice not available!")));
               }),
    StepperCase("ControllerDoesNotUnderstand",
                R"({"kind": "Quintor", "name": "wheel", "faults": {"notUnderstood": true}})",
                [](StepperApi& stepper) {
                    EXPECT_EQ(vexlo::test::Start(stepper, "stepper.cfg").first, 0);
                    double velocity = 7.0;
                    EXPECT_EQ(Velocity(stepper, velocity),
                              std::make_pair(0, std::string("Target device does not understand sent message. Sent "
                                                            "MID: 808 \n")));
                    EXPECT_EQ(velocity, 0.0);
                }),
    StepperCase("ControllerSendsStaleReports", R"({"kind": "Quintor", "name": "wheel", "faults": {"staleReports": 3}})",
                [](StepperApi& stepper) {
                    // The start must read past the old reports without a word, and
                    // RampedVelocity() below asks the same of each later query.
                    EXPECT_EQ(vexlo::test::Start(stepper, "stepper.cfg"), kQuiet);
                    EXPECT_EQ(stepper.SetVelocityLimit(1, 60.0), 0);
                    EXPECT_EQ(stepper.Engage(1), 0);
                    EXPECT_GT(RampedVelocity(stepper), 0.0);
                }),
    UnansweringController("ControllerSilent", "silent", 0),
    UnansweringController("ControllerChatty", "chatty", 0x801),
    UnansweringController("ControllerSilentWithTheLongestTimeout", "silent", 0, "60000"),
    UnansweringController("ControllerChattyWithTheLongestTimeout", "chatty", 0x801, "60000"),
    {"BoardAttachesLate",
     R"({"kind": "Quintor", "name": "wheel"},
        {"kind": "Phidgets", "serialNumber": 52000, "motors": 1, "faults": {"attachAfterMs": 400}})",
     FaultCase::Stepper,
     {},
     [](StepperApi& stepper) {
         const auto started = std::chrono::steady_clock::now();
         EXPECT_EQ(vexlo::test::Start(stepper, "stepper.cfg"), kQuiet);
         // A lower bound, which a slow machine only meets more easily.
         EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << "the start waited for the board";
         int motors = 0;
         stepper.GetMotorCount(&motors);
         EXPECT_EQ(motors, 2);
         double velocityMax = 0.0;
         EXPECT_EQ(stepper.GetVelocityMax(2, &velocityMax), 0);
         EXPECT_GT(velocityMax, 0.0);
     }},
    {"BoardDetaches",
     R"({"kind": "Quintor", "name": "wheel"},
        {"kind": "Phidgets", "serialNumber": 52000, "motors": 1, "faults": {"detachAfterMs": 1000}})",
     FaultCase::Stepper,
     {},
     [](StepperApi& stepper) {
         EXPECT_EQ(vexlo::test::Start(stepper, "stepper.cfg"), kQuiet);
         double position = 7.0, minimum = 0.0;
         EXPECT_EQ(stepper.GetCurrentPosition(2, &position), 0);
         EXPECT_EQ(position, 0.0);
         EXPECT_EQ(stepper.GetPositionMin(2, &minimum), 0);
         // Makes the wait below meaningful: the position was just read as 0, so it can equal the
         // minimum only after the board has gone.
         EXPECT_LT(minimum, 0.0);
         // The board detaches on our Phidgets layer's motion thread. Once it
         // has, it is no longer asked: its position reads 0 microsteps, the
         // bottom of its range (hang bound: 30 s for a one-second timer).
         const auto deadline = std::chrono::steady_clock::now() + 30s;
         // The getter goes on answering 0 after the board has detached, so the change shows in the
         // value and not in the status.
         do {
             std::this_thread::yield();
             EXPECT_EQ(stepper.GetCurrentPosition(2, &position), 0);
         } while (position != minimum && std::chrono::steady_clock::now() < deadline);
         EXPECT_EQ(position, minimum);
     }},
};

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, GivesTheDocumentedMessagesAndResults) {
    const FaultCase& c = GetParam();
    const TemporaryFolder folder("vexlo-fault");
    const std::string description = folder.Write("instrument.json", Description(c.device));
    // Each case finds both configurations in the folder. The camera's is chosen by the kind named
    // in the device text, so a new camera case needs no field for it.
    folder.Write("camera.cfg", c.device.find("Alphalas") != std::string::npos ? kAlphalasConfig : kMightexConfig);
    folder.Write("stepper.cfg", kStepperConfig);
    InOwnProcess([&] {
        // The cases name "camera.cfg" and "stepper.cfg" without a folder, so they depend on this
        // being the current one.
        const vexlo::test::ScopedCurrentPath inFolder(folder.Path());
        ScopedEnvironment simulation("VEXLO_SIMULATION", description.c_str());
        if (c.plugin == FaultCase::Camera) {
            CameraApi* camera = vexlo::test::LoadCamera();
            ASSERT_NE(camera, nullptr);
            c.camera(*camera);
            delete camera;
        } else {
            StepperApi* stepper = vexlo::test::LoadStepper();
            ASSERT_NE(stepper, nullptr);
            c.stepper(*stepper);
        }
    });
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique,
// which binds the names in the table.
INSTANTIATE_TEST_SUITE_P(EveryFault, FaultTest, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& param) { return param.param.name; });

// ---------------------------------------------------------------- descriptions that cannot be used

// What stands at the description's path when the case gives no text.
enum class NoText { Nothing, Fifo, Folder };

// instead counts only when text is null. A case with both would write the file first, and making a
// FIFO or a folder over it would fail or do nothing.
struct InvalidCase {
    const char* name;
    const char* text;  // null: what instead says
    const char* complaint;
    NoText instead = NoText::Nothing;
};

void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }

// The limits are met just past their edge. Pixel 3648 is one beyond the last index, and the
// Phidgets range runs from -2^62 to 2^62, a width of 2^63, one more than a signed 64-bit number
// holds. 1e400 is well-formed JSON but too large for a double, so it is reported with the syntax
// errors.
const InvalidCase kInvalidCases[] = {
    {"MissingFile", nullptr, "(VEXLO_SIMULATION) cannot be read: No such file or directory"},
    {"Fifo", nullptr, "(VEXLO_SIMULATION) cannot be read: it is a FIFO", NoText::Fifo},
    {"Folder", nullptr, "(VEXLO_SIMULATION) cannot be read: it is a folder", NoText::Folder},
    {"BadJson", R"({"devices": [ {"kind": "Mightex", } ]})", "is not valid JSON"},
    {"NumberBeyondADouble", R"({"timeScale": 1e400, "devices": []})", "is not valid JSON"},
    {"WrongType", R"({"devices": [{"kind": "Mightex", "serialNumber": 42}]})",
     R"("devices[0].serialNumber" must be a string, not number)"},
    {"UnknownKind", R"({"devices": [{"kind": "Spectrometer"}]})",
     R"("devices[0].kind" is "Spectrometer", not one of Mightex, Alphalas, Quintor and Phidgets)"},
    {"CellOffTheLine", R"({"scene": {"cells": [{"first": 3600, "last": 3648, "transmission": 0.5}]}, "devices": []})",
     R"("scene.cells[0].last" is 3648, outside 0 to 3647)"},
    {"UnknownKey", R"({"devices": [{"kind": "Quintor", "name": "wheel", "faults": {"mute": true}}]})",
     R"("devices[0].faults.mute" is not a key of devices[0].faults)"},
    {"MissingKey", R"({"scene": {}})", R"("devices" is missing)"},
    {"BaudTooLow",
     R"({"devices": [{"kind": "Alphalas", "deviceText": "B", "serialBytes": [1, 2, 3, 4, 5, 6, 7, 8], "baud": 100}]})",
     R"("devices[0].baud" is 100, outside 300 to 12000000)"},
    {"PhidgetsRangeTooWide",
     R"({"devices": [{"kind": "Phidgets", "serialNumber": 1, "motors": 1,
                      "positionMin": -4611686018427387904, "positionMax": 4611686018427387904}]})",
     R"("devices[0].positionMax" is more than 9223372036854775807 above positionMin)"},
};

class InvalidDescriptionTest : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidDescriptionTest, FailsBothStartsNamingTheFileAndTheKey) {
    const InvalidCase& c = GetParam();
    const TemporaryFolder folder("vexlo-invalid");
    // Built by hand because a case may write no file: for MissingFile nothing stands at this path
    // when the plug-ins look.
    const std::string description = (folder.Path() / "instrument.json").string();
    if (c.text != nullptr) folder.Write("instrument.json", c.text);
    if (c.instead == NoText::Fifo) {
        ASSERT_EQ(::mkfifo(description.c_str(), 0600), 0);
    } else if (c.instead == NoText::Folder) {
        std::filesystem::create_directory(description);
    }
    // Both configurations are usable, so the description alone is to blame when a start fails.
    const std::string camera = folder.Write("camera.cfg", kMightexConfig);
    const std::string stepper = folder.Write("stepper.cfg", kStepperConfig);
    const std::string complaint = "Instrument description " + description;
    InOwnProcess([&] {
        ScopedEnvironment simulation("VEXLO_SIMULATION", description.c_str());
        CameraApi* cameras = vexlo::test::LoadCamera();
        ASSERT_NE(cameras, nullptr);
        const auto [cameraStatus, cameraOutput] = vexlo::test::Start(*cameras, camera);
        EXPECT_EQ(cameraStatus, 1);
        // rfind with position 0 can match only at the very beginning, so this checks how the
        // output starts. The case's own complaint may follow anywhere after it.
        EXPECT_EQ(cameraOutput.rfind("Failed to start Camera manager.\n" + complaint, 0), 0u) << cameraOutput;
        EXPECT_THAT(cameraOutput, HasSubstr(c.complaint));
        // Starts at -1 so that the 0 expected below must have come from the getter.
        int channels = -1;
        cameras->GetChannelCount(&channels);
        EXPECT_EQ(channels, 0) << "no device is simulated";
        delete cameras;

        // The second plug-in is started in the same process after the first has failed, and must
        // report the same complaint in full on its own.
        StepperApi* motors = vexlo::test::LoadStepper();
        ASSERT_NE(motors, nullptr);
        const auto [stepperStatus, stepperOutput] = vexlo::test::Start(*motors, stepper);
        EXPECT_EQ(stepperStatus, 1);
        EXPECT_EQ(stepperOutput.rfind("Failed to start Stepper manager.\n" + complaint, 0), 0u) << stepperOutput;
        EXPECT_THAT(stepperOutput, HasSubstr(c.complaint));
    });
}

INSTANTIATE_TEST_SUITE_P(EveryMistake, InvalidDescriptionTest, testing::ValuesIn(kInvalidCases),
                         [](const testing::TestParamInfo<InvalidCase>& param) { return param.param.name; });

}  // namespace
