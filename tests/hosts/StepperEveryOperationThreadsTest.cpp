// Every operation of one stepper facade, loaded as a host does, from a GUI
// thread while the host's motion thread moves the motors and starts again,
// on an HID controller whose connection a new start shares.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/EveryOperation.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/testing/ScriptedTransport.h"
#include "vexlo/StepperApi.h"

namespace {

// Every operation of StepperApi, on motor 1. Results are not checked: a
// start on the other thread makes either answer right.
std::vector<vexlo::test::Operation<StepperApi>> EveryStepperOperation(const std::string& path, void* listener) {
    struct Answers {
        int count = 0;
        double value = 0.0;
        bool moving = false;
    };
    const auto a = std::make_shared<Answers>();
    return {
        {"SetConfigPath", [path](StepperApi& api) { api.SetConfigPath(path); }},
        {"FindConfigFile", [path](StepperApi& api) { api.FindConfigFile(path); }},
        {"Start", [](StepperApi& api) { api.Start(); }},
        {"ResetMotors", [](StepperApi& api) { api.ResetMotors(); }},
        {"GetMotorCount", [a](StepperApi& api) { api.GetMotorCount(&a->count); }},
        {"GetAcceleration", [a](StepperApi& api) { api.GetAcceleration(1, &a->value); }},
        {"SetAcceleration", [](StepperApi& api) { api.SetAcceleration(1, 1800.0); }},
        {"GetActualAcceleration", [a](StepperApi& api) { api.GetActualAcceleration(1, &a->value); }},
        {"GetVelocityMax", [a](StepperApi& api) { api.GetVelocityMax(1, &a->value); }},
        {"GetVelocityLimit", [a](StepperApi& api) { api.GetVelocityLimit(1, &a->value); }},
        {"SetVelocityLimit", [](StepperApi& api) { api.SetVelocityLimit(1, 45.0); }},
        {"GetVelocity", [a](StepperApi& api) { api.GetVelocity(1, &a->value); }},
        {"AddListener", [listener](StepperApi& api) { api.AddListener(1, listener); }},
        {"GetPositionMin", [a](StepperApi& api) { api.GetPositionMin(1, &a->value); }},
        {"GetPositionMax", [a](StepperApi& api) { api.GetPositionMax(1, &a->value); }},
        {"GetTargetPosition", [a](StepperApi& api) { api.GetTargetPosition(1, &a->value); }},
        {"SetTargetPosition", [](StepperApi& api) { api.SetTargetPosition(1, -2.5); }},
        {"GetCurrentPosition", [a](StepperApi& api) { api.GetCurrentPosition(1, &a->value); }},
        {"SetCurrentPosition", [](StepperApi& api) { api.SetCurrentPosition(1, 0.5); }},
        {"Engage", [](StepperApi& api) { api.Engage(1); }},
        {"Disengage", [](StepperApi& api) { api.Disengage(1); }},
        {"IsMoving", [a](StepperApi& api) { api.IsMoving(1, &a->moving); }},
    };
}

// An operation that reads or writes the facade's state without its lock is
// a data race the thread sanitizer reports; every operation on the motion
// thread answers 0.
TEST(StepperEveryOperationThreadsTest, EveryOperationFromAGuiThreadWhileMovesAndStartsRun) {
    // The controller's connection stays open until the process ends.
    static auto* controller = new vexlo::models::QuintorModel("wheel");
    const vexlo::platform::ScopedTransportProvider provider(controller->Provider());
    const vexlo::test::TemporaryFolder folder("vexlo-every-operation");
    const std::string path =
        folder.Write("stepper.cfg", vexlo::test::StepperConfigXml({{"Quintor", "wheel", {{"1", "3305", "0"}}}}));
    int listener = 0;
    const std::vector<vexlo::test::Operation<StepperApi>> operations = EveryStepperOperation(path, &listener);
    const std::vector<std::string> declared = vexlo::test::DeclaredOperations(VEXLO_STEPPER_API_HEADER);
    ASSERT_EQ(declared.size(), 22u) << "the interface's header no longer reads as it did";
    // A stepper facade has no destructor in its interface: it lives until the process ends.
    std::vector<std::string> named;
    for (const auto& operation : operations) named.push_back(operation.name);
    ASSERT_EQ(vexlo::test::Sorted(named), vexlo::test::Sorted(declared));

    vexlo::test::LoadedPlugin<StepperApi> plugin(VEXLO_STEPPER_PLUGIN);
    StepperApi* api = plugin.NewApi();
    api->SetConfigPath(path);
    ASSERT_EQ(api->Start(), 0);

    const int sweeps = vexlo::test::Sweeps(20);
    std::atomic<bool> swept{false};
    std::atomic<int> failures{0};
    const std::string printed = vexlo::test::PrintedBy([&] {
        std::thread motion([&] {
            vexlo::test::NameThisThread("motion");
            for (int round = 0; !swept; ++round) {
                double position = 0.0;
                failures += api->SetTargetPosition(1, round % 10);
                failures += api->SetCurrentPosition(1, round % 7);
                failures += api->Engage(1);
                failures += api->GetCurrentPosition(1, &position);
                failures += api->Disengage(1);
                if (round % 64 == 63) failures += api->Start();
            }
        });
        std::thread gui = vexlo::test::SweepingThread("gui", *api, operations, sweeps, swept);
        gui.join();
        motion.join();
    });
    EXPECT_EQ(printed, "") << "no query went unanswered";
    EXPECT_EQ(failures, 0);
}

}  // namespace
