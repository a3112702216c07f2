// Two stepper facades whose files name one HID controller share its
// connection; two host threads on each call them at once. Every query must
// get its own answer, so none is reported as lost or mixed up, also when the
// controller puts a report of its own before an answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/TemporaryFolder.h"
#include "platform/DeviceModels/QuintorModel.h"
#include "platform/testing/ScriptedTransport.h"
#include "protocols/QuintorProtocol.h"
#include "vexlo/StepperApi.h"

namespace {

using vexlo::models::QuintorModel;
using vexlo::platform::Transport;
using vexlo::test::TemporaryFolder;

constexpr int kRounds = 400;

// Between the controller and its connection: every fifth read brings a
// report no query asks for, ahead of what the controller answers, so the
// query reads on for its answer. Counts the reports written while a query
// still waited for its answer: each is another exchange cutting in.
class ExchangeWatch : public Transport {
public:
    explicit ExchangeWatch(std::shared_ptr<Transport> device) : device_(std::move(device)) {}

    int Write(int endpoint, const void* data, std::size_t length) override {
        const std::lock_guard lock(mutex_);
        const std::uint16_t mid = QuintorReport::From(static_cast<const std::uint8_t*>(data), length).Mid();
        if (awaited_ != 0) ++cutIn_;
        awaited_ = QuintorReport::IsQuery(mid) ? QuintorReport::AnswerTo(mid) : 0;
        return device_->Write(endpoint, data, length);
    }
    int Read(int endpoint, void* data, std::size_t length) override {
        const std::lock_guard lock(mutex_);
        if (++reads_ % 5 == 0) {
            QuintorReport unasked = QuintorReport::Reply(0x0803, 0);
            std::memcpy(data, unasked.Data(), std::min(length, std::size_t{QuintorReport::kSize}));
            return vexlo::platform::kOk;
        }
        const int result = device_->Read(endpoint, data, length);
        if (result == vexlo::platform::kOk &&
            QuintorReport::From(static_cast<const std::uint8_t*>(data), length).Mid() == awaited_) {
            awaited_ = 0;
        }
        return result;
    }
    int Reset() override { return device_->Reset(); }

    long long CutIn() {
        const std::lock_guard lock(mutex_);
        return cutIn_;
    }

private:
    std::shared_ptr<Transport> device_;
    std::mutex mutex_;
    long long reads_ = 0;
    std::uint16_t awaited_ = 0;
    long long cutIn_ = 0;
};

std::string OneController(const std::string& connection) {
    return vexlo::test::StepperConfigXml({{"Quintor", connection, {{"1", "3305", "0"}}}});
}

TEST(SharedControllerThreadsTest, TwoFacadesOnOneControllerFromFourThreads) {
    // The connection lives as long as the facades, until the process ends;
    // so does the controller behind it.
    static auto* controller = new QuintorModel("shared-wheel");
    static std::shared_ptr<ExchangeWatch> watch;
    const vexlo::platform::ScopedTransportProvider provider(
        [open =
             controller->Provider()](const vexlo::platform::TransportRequest& request) -> std::shared_ptr<Transport> {
            std::shared_ptr<Transport> device = open(request);
            if (!device) return device;
            return watch = std::make_shared<ExchangeWatch>(std::move(device));
        });
    const TemporaryFolder folder("vexlo-shared-controller");

    vexlo::test::LoadedPlugin<StepperApi> plugin(VEXLO_STEPPER_PLUGIN);
    std::array<StepperApi*, 2> facades{};
    for (std::size_t i = 0; i < facades.size(); ++i) {
        StepperApi* api = facades[i] = plugin.NewApi();
        api->SetConfigPath(folder.Write("stepper-" + std::to_string(i) + ".cfg", OneController("shared-wheel")));
        ASSERT_EQ(api->Start(), 0);
    }

    std::atomic<int> failures{0};
    const std::string printed = vexlo::test::PrintedBy([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&failures, api = facades[static_cast<std::size_t>(t % 2)], t] {
                for (int round = 0; round < kRounds; ++round) {
                    double value = 0.0;
                    bool moving = false;
                    int count = 0;
                    failures += api->GetVelocity(1, &value);
                    failures += api->SetVelocityLimit(1, 10.0 * (t + 1));
                    failures += api->GetCurrentPosition(1, &value);
                    failures += api->GetVelocityLimit(1, &value);
                    failures += api->IsMoving(1, &moving);
                    failures += round % 2 == 0 ? api->Engage(1) : api->Disengage(1);
                    failures += api->GetMotorCount(&count) + (count == 1 ? 0 : 1);
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    });
    EXPECT_EQ(printed, "") << "no query went unanswered or got another's answer";
    EXPECT_EQ(failures, 0);
    ASSERT_NE(watch, nullptr) << "the controller was never opened";
    EXPECT_EQ(watch->CutIn(), 0);

    // Both facades reach the one controller.
    EXPECT_EQ(facades[0]->SetVelocityLimit(1, 60.0), 0);
    double limit = 0.0;
    EXPECT_EQ(facades[1]->GetVelocityLimit(1, &limit), 0);
    EXPECT_NEAR(limit, 60.0, 0.1);
}

}  // namespace
