// What both camera drivers do alike, on a scripted camera of each kind:
// the reset, the exposure times they refuse and frame counts below one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "camera/drivers/AlphalasCamera.h"
#include "camera/drivers/CameraResults.h"
#include "camera/drivers/MightexCamera.h"
#include "camera/drivers/tests/UntouchedRecords.h"
#include "common/testing/CapturedOutput.h"
#include "platform/DeviceModels/AlphalasModel.h"
#include "platform/DeviceModels/MightexModel.h"
#include "platform/testing/ScriptedTransport.h"

namespace {

using vexlo::models::DeviceModel;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Tells the typed tests how to model, open and feed a Mightex. Alphalas offers the same names, and
// a further driver in the type list needs them too.
struct Mightex {
    static std::unique_ptr<vexlo::models::MightexModel> Model() {
        return std::make_unique<vexlo::models::MightexModel>("SN-0042");
    }
    static std::unique_ptr<GenericCamera> Open() {
        // Without what it prints on finding its device.
        return vexlo::test::CapturedStdout([] { return std::make_unique<MightexCamera>("SN-0042"); }).first;
    }
    // Tenths of a millisecond in 16 bits.
    static constexpr double kKept = 12.3;
    // 6553.6 ms is 65536 tenths, the first value past 16 bits. -1e-300 would be cut to an
    // acceptable 0 if the sign were tested after scaling, and NaN compares false with both limits,
    // so a plain test for too small or too large lets it through.
    static std::vector<double> Unrepresentable() {
        return {-0.1, -1e-300, std::nan(""), kInf, -kInf, 6553.6, 6553.7, 1e300};
    }
    static int Reads(const DeviceModel& model) { return model.ReadCount(0x81) + model.ReadCount(0x82); }
};

struct Alphalas {
    static std::unique_ptr<vexlo::models::AlphalasModel> Model() {
        return std::make_unique<vexlo::models::AlphalasModel>("CAMB");
    }
    // The driver drops the first two characters and adds B, so XYCAM finds the model CAMB.
    static std::unique_ptr<GenericCamera> Open() { return std::make_unique<AlphalasCamera>("XYCAM"); }
    // Microseconds in 32 bits.
    static constexpr double kKept = 2.5;
    // 4294967.296 ms is 2 to the power 32 microseconds, one more than fits.
    static std::vector<double> Unrepresentable() {
        return {-0.001, -1e-300, std::nan(""), kInf, -kInf, 4294967.296, 1e10};
    }
    static int Reads(const DeviceModel& model) { return model.ReadCount(0); }
};

template <class Driver>
class CameraDriverTest : public testing::Test {
protected:
    // Runs after the members are built, so it clears what opening the camera sent.
    CameraDriverTest() { model_->ClearWritten(); }

    double StoredExposure() {
        double ms = 0.0;
        camera_->GetExposureTime(&ms);
        return ms;
    }

    // Built top to bottom and destroyed in reverse: the provider must be in place before the
    // camera opens, and the model must outlast both.
    decltype(Driver::Model()) model_ = Driver::Model();
    vexlo::platform::ScopedTransportProvider provider_{model_->Provider()};
    std::unique_ptr<GenericCamera> camera_ = Driver::Open();
};

using Drivers = testing::Types<Mightex, Alphalas>;
TYPED_TEST_SUITE(CameraDriverTest, Drivers);

TYPED_TEST(CameraDriverTest, ResetIsTheConnectionsReset) {
    EXPECT_EQ(this->camera_->ResetDevice(), 0);
    EXPECT_EQ(this->model_->ResetCount(), 1);
}

TYPED_TEST(CameraDriverTest, UnrepresentableExposureTimesAreRefusedAndNothingChanges) {
    // With a known time stored first, a refused one that overwrites it can be seen.
    ASSERT_EQ(this->camera_->SetExposureTime(TypeParam::kKept), 0);
    this->model_->ClearWritten();
    for (const double ms : TypeParam::Unrepresentable()) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(this->camera_->SetExposureTime(ms), CameraResults::kExposureOutOfRange);
        EXPECT_EQ(this->StoredExposure(), TypeParam::kKept);
    }
    EXPECT_TRUE(this->model_->Written().empty());
}

// GetNewFrames has to refuse such a count before it starts to wait. Reads are compared as well as
// writes, because polling for frames would show in both.
TYPED_TEST(CameraDriverTest, CountsBelowOneTouchNeitherDeviceNorRecords) {
    const int readsBefore = TypeParam::Reads(*this->model_);
    auto records = UntouchedRecords(1);
    for (const int count : {0, -1, -1000}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(this->camera_->GetFrames(records.data(), count), 1);
        EXPECT_EQ(this->camera_->GetNewFrames(records.data(), count), 1);
    }
    EXPECT_TRUE(this->model_->Written().empty());
    EXPECT_EQ(TypeParam::Reads(*this->model_), readsBefore);
    EXPECT_TRUE(Untouched(records));
}

}  // namespace
