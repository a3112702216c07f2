// Loads the plug-in as a host does: by file name, through its one export,
// knowing nothing but StepperApi.h. No board is attached.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/TemporaryFolder.h"
#include "vexlo/StepperApi.h"

namespace {

using vexlo::test::CapturedStdout;
using vexlo::test::TemporaryFolder;

// MotorId 1 twice (the later entry wins), 3 outside the HID controller's one
// channel, 2 on a board that is not attached and 4 on a Module no driver
// serves: four identifiers, only 1 with a motor.
const std::string kConfig = vexlo::test::StepperConfigXml({
    {"Quintor", "absent-first", {{"1", "3305", "0"}, {"3", "3300", "1"}}},
    {"Phidgets", "424242", {{"2", "3300", "0"}}},
    {"Stepper", "none", {{"4", "3300", "0"}}},
    {"Quintor", "absent-second", {{"1", "1204", "0"}}},
});

// Googletest builds a new fixture object for each test, so a test gets its own plug-in loader and
// temporary folder. Members are destroyed in reverse order: the folder goes first, while the
// loader still exists.
class StepperHostTest : public ::testing::Test {
protected:
    // The tests keep the returned pointer raw and never delete it. Each call asks the plug-in for
    // another facade, so a test can hold several at once.
    StepperApi* NewFacade() { return plugin_.NewApi(); }

    vexlo::test::LoadedPlugin<StepperApi> plugin_{VEXLO_STEPPER_PLUGIN};
    const TemporaryFolder folder_{"vexlo-host"};
};

TEST_F(StepperHostTest, EveryCallGivesAFreshEmptyFacade) {
    StepperApi* first = NewFacade();
    StepperApi* second = NewFacade();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);

    // Both start values differ from what a fresh facade could plausibly write: -1 must be
    // overwritten with the count 0, while 42.0 must survive, because a query for an unknown motor
    // answers 1 and leaves its output alone.
    int count = -1;
    double velocity = 42.0;
    EXPECT_EQ(first->GetMotorCount(&count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(first->GetVelocity(1, &velocity), 1);
    EXPECT_EQ(velocity, 42.0);
}

TEST_F(StepperHostTest, StartsFromFileAndServesEveryOperation) {
    const std::string path = folder_.Write("motors.cfg", kConfig);
    StepperApi* api = NewFacade();

    // Naming a path answers 0 here although the test writes no such file. FindConfigFile does
    // look: it answers 1 for a missing file, and the one it finds replaces the path set before, as
    // the four motors counted below show.
    EXPECT_EQ(api->SetConfigPath("unused.cfg"), 0);
    EXPECT_EQ(api->FindConfigFile((folder_.Path() / "no-such.cfg").string()), 1);
    EXPECT_EQ(api->FindConfigFile(path), 0);
    EXPECT_EQ(CapturedStdout([&] { return api->Start(); }), std::pair(0, std::string()));
    EXPECT_EQ(api->ResetMotors(), 0);
    int count = 0;
    EXPECT_EQ(api->GetMotorCount(&count), 0);
    // Five driver entries give 4, since identifier 1 appears twice. Identifiers without a motor
    // are counted too, so a count of 4 doesn't mean that four motors answer.
    EXPECT_EQ(count, 4);

    // Motor 1 sits on an HID controller that is not connected: one channel
    // all the same, reading 0.
    void* handle = &count;
    // The loop runs to 5 to cover an identifier the configuration never mentions; it must answer 1
    // just like 2, 3 and 4.
    for (int id = 1; id <= 5; ++id) {
        SCOPED_TRACE(id);
        const int expected = id == 1 ? 0 : 1;
        // All getters of a round share this variable. For identifiers without a motor it ends as
        // 7.0 only if no failing getter wrote to it; for motor 1 it ends as what
        // GetCurrentPosition, the last getter, read.
        double value = 7.0;
        bool moving = true;
        EXPECT_EQ(api->GetAcceleration(id, &value), expected);
        EXPECT_EQ(api->SetAcceleration(id, 3600.0), expected);
        EXPECT_EQ(api->GetActualAcceleration(id, &value), expected);
        EXPECT_EQ(api->GetVelocityMax(id, &value), expected);
        EXPECT_EQ(api->GetVelocityLimit(id, &value), expected);
        EXPECT_EQ(api->SetVelocityLimit(id, 60.0), expected);
        EXPECT_EQ(api->GetVelocity(id, &value), expected);
        EXPECT_EQ(api->AddListener(id, handle), expected);
        EXPECT_EQ(api->GetPositionMin(id, &value), expected);
        EXPECT_EQ(api->GetPositionMax(id, &value), expected);
        EXPECT_EQ(api->GetTargetPosition(id, &value), expected);
        EXPECT_EQ(api->SetTargetPosition(id, 1.5), expected);
        EXPECT_EQ(api->GetCurrentPosition(id, &value), expected);
        EXPECT_EQ(api->SetCurrentPosition(id, -1.5), expected);
        EXPECT_EQ(api->Engage(id), expected);
        EXPECT_EQ(api->Disengage(id), expected);
        EXPECT_EQ(api->IsMoving(id, &moving), expected);
        EXPECT_EQ(value, id == 1 ? 0.0 : 7.0);
        // Motor 1 must have cleared the flag, and for the others it keeps its initial true.
        EXPECT_EQ(moving, id != 1);
    }
    EXPECT_EQ(api->SetTargetPosition(1, 1e300), 0) << "refused, but the motor is there";
}

TEST_F(StepperHostTest, AbsentPhidgetsBoardsAreWaitedForTogether) {
    // One controller per motor, each with its own serial: motor 2 becomes serial "424242" with
    // identifier "2" on channel 0.
    std::vector<vexlo::test::StepperControllerSpec> controllers;
    for (int motor = 1; motor <= 3; ++motor)
        controllers.push_back({"Phidgets", "42424" + std::to_string(motor), {{std::to_string(motor), "3300", "0"}}});
    StepperApi* api = NewFacade();
    api->SetConfigPath(folder_.Write("absent.cfg", vexlo::test::StepperConfigXml(controllers)));

    // That the waits overlap is proven without a clock by the manager's tests.
    EXPECT_EQ(api->Start(), 0);
    // The absent boards neither fail Start nor lower the count, yet each identifier answers 1
    // below. An unconnected HID controller differs: its motor still answers 0.
    int count = 0;
    api->GetMotorCount(&count);
    EXPECT_EQ(count, 3);
    for (int motor = 1; motor <= 3; ++motor) {
        double velocity = 0.0;
        EXPECT_EQ(api->GetVelocity(motor, &velocity), 1) << motor;
    }
}

TEST_F(StepperHostTest, FailedStartIsReportedOnStandardOutput) {
    StepperApi* api = NewFacade();
    // The XML is well formed but its controller has a Module and no Connection, so Start fails
    // while reading the configuration.
    api->SetConfigPath(folder_.Write("broken.cfg",
                                     "<Config><Controllers><Controller><Module>Quintor</Module>"
                                     "</Controller></Controllers></Config>"));
    // The comparison is exact: result 1, then the headline and the cause on separate lines, with
    // no newline at the end.
    EXPECT_EQ(CapturedStdout([&] { return api->Start(); }),
              std::pair(1, std::string("Failed to start Stepper manager.\nNo such node (Connection)")));
}

}  // namespace
