#include "tools/bench/live/LiveApi.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "tools/bench/ExposureRange.h"
#include "tools/bench/Failure.h"
#include "tools/bench/LineReading.h"
#include "tools/bench/live/FrameHub.h"
#include "tools/bench/live/LiveCamera.h"
#include "tools/bench/live/LiveMotors.h"
#include "tools/bench/live/LivePage.h"
#include "tools/bench/live/LiveRecording.h"
#include "tools/bench/live/PrintedLog.h"

using nlohmann::json;

namespace {

// A refused request: its status and the reason the page shows.
struct Refusal {
    unsigned status;
    std::string reason;
};

ApiReply Reply(unsigned status, const json& body) { return {status, "application/json", body.dump()}; }

ApiReply Refuse(unsigned status, const std::string& reason) { return Reply(status, {{"error", reason}}); }

std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

int Integer(const json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end()) throw Refusal{400, std::string("the request lacks \"") + key + "\""};
    if (!found->is_number_integer() || *found < std::numeric_limits<int>::min() ||
        *found > std::numeric_limits<int>::max()) {
        throw Refusal{400, std::string("\"") + key + "\" must be a whole number"};
    }
    return found->get<int>();
}

double Number(const json& request, const char* key, double otherwise = std::nan("")) {
    const auto found = request.find(key);
    if (found == request.end()) {
        if (!std::isnan(otherwise)) return otherwise;
        throw Refusal{400, std::string("the request lacks \"") + key + "\""};
    }
    if (!found->is_number() || !std::isfinite(found->get<double>())) {
        throw Refusal{400, std::string("\"") + key + "\" must be a number"};
    }
    return found->get<double>();
}

json MotorJson(const LiveMotors::Reading& reading) {
    const MotorState& state = reading.state;
    return {{"motor", state.motor},
            {"position", state.position},
            {"target", state.target},
            {"positionMin", state.positionMin},
            {"positionMax", state.positionMax},
            {"velocity", state.velocity},
            {"velocityLimit", state.velocityLimit},
            {"velocityMax", state.velocityMax},
            {"moving", state.moving},
            {"engaged", reading.engaged}};
}

constexpr double kDefaultVelocity = 60.0;  // rpm, for a move that names none

}  // namespace

LiveApi::LiveApi(LiveCamera& camera, LiveMotors& motors, FrameHub& hub, PrintedLog& log, LiveRecording& recording,
                 std::string token)
    : camera_(camera), motors_(motors), hub_(hub), log_(log), recording_(recording), token_(std::move(token)) {}

bool LiveApi::Authorised(std::string_view token) const {
    if (token.size() != token_.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(token[i] ^ token_[i]);
    return differ == 0;
}

ApiReply LiveApi::Get(std::string_view target) const {
    const std::string_view path = PathOf(target);
    for (const PageFile& file : PageFiles()) {
        if (path == file.path) return {200, std::string(file.contentType), std::string(file.text)};
    }
    if (path == "/state") return {200, "application/json", State(target)};
    return Refuse(404, "no such page");
}

std::string LiveApi::State(std::string_view target) const {
    std::uint64_t after = 0;
    const std::string logAfter = QueryValue(target, "log");
    std::from_chars(logAfter.data(), logAfter.data() + logAfter.size(), after);
    json channels = json::array();
    for (const ChannelLayout& channel : camera_.Layout()) {
        json cells = json::array();
        for (const CellLayout& cell : channel.cells) {
            cells.push_back(
                {{"cell", cell.cell}, {"start", cell.start}, {"stop", cell.stop}, {"width", camera_.Width(cell.cell)}});
        }
        const FrameHub::Rate rate = hub_.RateOf(channel.channel);
        channels.push_back({{"channel", channel.channel},
                            {"module", channel.module},
                            {"connection", channel.connection},
                            {"exposureMs", camera_.Exposure(channel.channel)},
                            {"frames", rate.frames},
                            {"framesPerSecond", rate.framesPerSecond},
                            {"cells", cells}});
    }
    json motors = json::array();
    for (const LiveMotors::Reading& reading : motors_.Read()) motors.push_back(MotorJson(reading));
    json lines = json::array();
    for (const PrintedLog::Line& line : log_.After(after)) lines.push_back({{"n", line.number}, {"text", line.text}});
    return json{{"configFile", camera_.ConfigPath()},
                {"pixels", kLinePixels},
                {"channels", channels},
                {"motors", motors},
                {"printed", lines},
                {"recording", recording_.State()}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

ApiReply LiveApi::Post(std::string_view target, std::string_view token, std::string_view contentType,
                       std::string_view body) {
    const std::string_view path = PathOf(target);
    if (!Authorised(token)) return Refuse(403, "this request needs the token of the address the terminal shows");
    if (contentType.substr(0, contentType.find(';')) != "application/json") {
        return Refuse(415, "the request must be JSON (Content-Type: application/json)");
    }
    try {
        const json request = json::parse(body);
        if (!request.is_object()) throw Refusal{400, "the request must be a JSON object"};
        if (path == "/api/exposure") {
            const int channel = Integer(request, "channel");
            const double ms = Number(request, "ms");
            if (!camera_.HasChannel(channel)) throw Refusal{404, "no channel " + std::to_string(channel)};
            if (const std::string takes = ExposureRefusal(camera_.Module(channel), ms); !takes.empty()) {
                char reason[200];
                std::snprintf(reason, sizeof reason, "channel %d refused an exposure time of %g ms: %s", channel, ms,
                              takes.c_str());
                throw Refusal{400, reason};
            }
            return Reply(200, {{"channel", channel}, {"exposureMs", camera_.SetExposure(channel, ms)}});
        }
        if (path == "/api/cell") {
            const int cell = request.contains("cell") ? Integer(request, "cell") : 0;
            const int channel = Integer(request, "channel");
            const int start = Integer(request, "start");
            const int stop = Integer(request, "stop");
            if (start < 0 || stop > kLinePixels || start >= stop) {
                throw Refusal{400, "a cell covers pixels start to stop-1 with 0 <= start < stop <= " +
                                       std::to_string(kLinePixels)};
            }
            if (!camera_.HasChannel(channel)) throw Refusal{404, "no channel " + std::to_string(channel)};
            return Reply(200, {{"cell", camera_.PlaceCell(cell, channel, start, stop)}});
        }
        if (path == "/api/cell/remove") {
            const int cell = Integer(request, "cell");
            camera_.RemoveCell(cell);
            return Reply(200, {{"cell", cell}});
        }
        if (path == "/api/save") return Reply(200, {{"file", camera_.Save()}});
        if (path == "/api/record") return Reply(200, {{"file", recording_.Start(camera_.Layout())}});
        if (path == "/api/record/stop") {
            recording_.Stop();
            return Reply(200, recording_.State());
        }
        if (path.starts_with("/api/motor/")) {
            const std::string_view action = path.substr(std::string_view("/api/motor/").size());
            const int motor = Integer(request, "motor");
            if (action == "move") {
                motors_.Move(motor, Number(request, "target"), Number(request, "velocity", kDefaultVelocity));
            } else if (action == "jog") {
                motors_.Jog(motor, Number(request, "velocity"));
            } else if (action == "stop") {
                motors_.Stop(motor);
            } else if (action == "engage") {
                motors_.Engage(motor);
            } else if (action == "disengage") {
                motors_.Disengage(motor);
            } else {
                throw Refusal{404, "no such request"};
            }
            return Reply(200, {{"motor", motor}});
        }
        return Refuse(404, "no such request");
    } catch (const Refusal& refusal) {
        return Refuse(refusal.status, refusal.reason);
    } catch (const json::exception&) {
        return Refuse(400, "the request is not well-formed JSON");
    } catch (const Failure& failure) {
        return Refuse(409, failure.what());
    } catch (const std::exception& error) {
        return Refuse(500, OneLine(error.what()));
    }
}

std::string NewToken() {
    std::random_device source;
    std::string token;
    constexpr const char* kDigits = "0123456789abcdef";
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = source();
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) token += kDigits[bits & 0xFu];
    }
    return token;
}

std::string QueryValue(std::string_view target, std::string_view name) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        if (pair.substr(0, equals) == name && equals != std::string_view::npos) {
            return std::string(pair.substr(equals + 1));
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return {};
}
