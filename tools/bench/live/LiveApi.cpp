/*
 * Answers the page's HTTP requests with page files, a JSON state or the outcome of a change. Get
 * replies on the caller's thread from what the camera, motors, hub, log and recording hold. Post
 * checks the token, the content type and the request's fields on the caller's thread, then hands
 * the change to the camera's or the motors' worker as a job that takes the answer along. Helpers
 * report a bad request by throwing a Refusal, and Answered turns that and other exceptions into an
 * error reply, on either thread.
 */
#include "tools/bench/live/LiveApi.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "tools/bench/live/FrameHub.h"
#include "tools/bench/live/LiveCamera.h"
#include "tools/bench/live/LiveMotors.h"
#include "tools/bench/live/LivePage.h"
#include "tools/bench/live/LiveRecording.h"
#include "tools/bench/live/PluginWorker.h"
#include "tools/bench/live/PrintedLog.h"
#include "tools/hostsupport/ExposureRange.h"
#include "tools/hostsupport/Failure.h"
#include "tools/hostsupport/LineReading.h"

using nlohmann::json;

namespace {

// A refused request: its status and the reason the page shows.
struct Refusal {
    unsigned status;
    std::string reason;
};

ApiReply Reply(unsigned status, const json& body) { return {status, "application/json", body.dump()}; }

ApiReply Refuse(unsigned status, const std::string& reason) { return Reply(status, {{"error", reason}}); }

// Without a question mark, find gives npos and the whole target is the path; "/state?log=12" gives
// "/state".
std::string_view PathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// A whole number that fits an int; JSON's unsigned numbers (2^63 and above
// among them) are compared as they are, not through a signed cast.
int Integer(const json& request, const char* key) {
    const auto found = request.find(key);
    if (found == request.end()) throw Refusal{400, std::string("the request lacks \"") + key + "\""};
    // A number written as 3.0 is refused too, since JSON parsing makes it a floating-point value.
    // A whole number beyond the int range gets the same refusal as a text.
    const bool fits = found->is_number_unsigned()
                          ? found->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                          : found->is_number_integer() &&
                                found->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                found->get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!fits) throw Refusal{400, std::string("\"") + key + "\" must be a whole number"};
    return static_cast<int>(found->get<std::int64_t>());
}

// NaN as the default means there is none, and a missing key is then refused. Whole numbers are
// taken as well as fractions.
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

// The work's reply, or its refusal as the page shows it.
ApiReply Answered(const std::function<ApiReply()>& work) {
    // The handlers run from the particular to the general: json::exception is itself a
    // std::exception, so the last handler would swallow it if it came first. A Refusal carries its
    // own status, a Failure from a plug-in's side becomes 409, and the rest become 500.
    try {
        return work();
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

ApiReply Stopping() { return Refuse(503, "the bench is stopping"); }

}  // namespace

LiveApi::LiveApi(LiveCamera& camera, LiveMotors& motors, FrameHub& hub, PrintedLog& log, LiveRecording& recording,
                 std::string token)
    : camera_(camera), motors_(motors), hub_(hub), log_(log), recording_(recording), token_(std::move(token)) {}

bool LiveApi::Authorised(std::string_view token) const {
    if (token.size() != token_.size()) return false;
    // Gathers the differing bits of all character pairs without leaving the loop early: 'a'
    // against 'c' adds 0x02, and later matches cannot clear it.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(token[i] ^ token_[i]);
    return differ == 0;
}

ApiReply LiveApi::Get(std::string_view target) const {
    const std::string_view path = PathOf(target);
    for (const PageFile& file : PageFiles()) {
        if (path == file.path) return {200, std::string(file.contentType), std::string(file.text)};
    }
    // State gets the whole target, not the path, because it reads the "log" parameter from the
    // query.
    if (path == "/state") return {200, "application/json", State(target)};
    return Refuse(404, "no such page");
}

std::string LiveApi::State(std::string_view target) const {
    std::uint64_t after = 0;
    const std::string logAfter = QueryValue(target, "log");
    // When the parameter is missing or does not start with a digit, from_chars leaves the value at
    // 0, so the lines after 0 are asked for. "12x" reads as 12.
    std::from_chars(logAfter.data(), logAfter.data() + logAfter.size(), after);
    const LiveCamera::View camera = camera_.Read();
    json channels = json::array();
    for (const LiveCamera::Channel& channel : camera.channels) {
        json cells = json::array();
        for (const LiveCamera::Cell& cell : channel.cells) {
            cells.push_back({{"cell", cell.layout.cell},
                             {"start", cell.layout.start},
                             {"stop", cell.layout.stop},
                             {"width", cell.width}});
        }
        const FrameHub::Rate rate = hub_.RateOf(channel.channel);
        channels.push_back({{"channel", channel.channel},
                            {"module", channel.module},
                            {"connection", channel.connection},
                            {"exposureMs", channel.exposureMs},
                            {"frames", rate.frames},
                            {"framesPerSecond", rate.framesPerSecond},
                            {"lost", channel.lost},
                            {"cells", cells}});
    }
    json motors = json::array();
    for (const LiveMotors::Reading& reading : motors_.Read()) motors.push_back(MotorJson(reading));
    json lines = json::array();
    for (const PrintedLog::Line& line : log_.After(after)) lines.push_back({{"n", line.number}, {"text", line.text}});
    // The replace handler puts a substitute character for bytes that are not valid UTF-8. With the
    // default handler, one such byte in a printed line would make dump throw and cost the page its
    // whole state.
    return json{{"configFile", camera.configPath},
                {"cameraStartFailure", camera.startFailure},
                {"pixels", kLinePixels},
                {"channels", channels},
                {"motors", motors},
                {"printed", lines},
                {"recording", recording_.State()}}
        .dump(-1, ' ', false, json::error_handler_t::replace);
}

// The answer is called here for a request refused on the spot, otherwise by the job. The jobs
// capture parsed values by value, because the views passed in need not outlive this call.
void LiveApi::Post(std::string_view target, std::string_view token, std::string_view contentType, std::string_view body,
                   Answer answer) {
    const std::string_view path = PathOf(target);
    if (!Authorised(token)) {
        answer(Refuse(403, "this request needs the token of the address the terminal shows"));
        return;
    }
    // Parameters after a semicolon are ignored, so "application/json; charset=utf-8" passes. The
    // comparison is case-sensitive.
    if (contentType.substr(0, contentType.find(';')) != "application/json") {
        answer(Refuse(415, "the request must be JSON (Content-Type: application/json)"));
        return;
    }
    // The plug-in's part runs on its worker, which answers once it is done.
    bool handedOn = false;
    // Moves the answer into the job, so a request may be handed on at most once and Post must not
    // use the answer afterwards; handedOn records that. A job called with run false skips its work
    // and replies 503.
    const auto onCamera = [this, &answer, &handedOn](std::function<ApiReply()> work) {
        handedOn = true;
        camera_.Worker().Submit([answer = std::move(answer), work = std::move(work)](bool run) {
            answer(run ? Answered(work) : Stopping());
        });
    };
    const auto onMotors = [this, &answer, &handedOn](std::function<ApiReply()> work, bool first) {
        handedOn = true;
        PluginWorker::Job job = [this, answer = std::move(answer), work = std::move(work)](bool run) {
            if (!run) {
                answer(Stopping());
                return;
            }
            ApiReply reply = Answered(work);
            // Runs before the answer goes out, and also after a change that failed, since Answered
            // has turned the failure into a reply by then.
            motors_.Refresh();
            answer(std::move(reply));
        };
        if (first) {
            motors_.Worker().SubmitFirst(std::move(job));
        } else {
            motors_.Worker().Submit(std::move(job));
        }
    };
    // Checks the request and picks its job. A throw before the job is handed on becomes the
    // refusal answered at the end; the empty reply returned after handing on is discarded.
    const ApiReply refusal = Answered([&]() -> ApiReply {
        const json request = json::parse(body);
        if (!request.is_object()) throw Refusal{400, "the request must be a JSON object"};
        if (path == "/api/exposure") {
            const int channel = Integer(request, "channel");
            const double ms = Number(request, "ms");
            // Asked before Module, so that the exposure check deals with a channel that exists.
            if (!camera_.HasChannel(channel)) throw Refusal{404, "no channel " + std::to_string(channel)};
            if (const std::string takes = ExposureRefusal(camera_.Module(channel), ms); !takes.empty()) {
                // %g writes 0.5 where std::to_string would write 0.500000. snprintf cuts a reason
                // that is longer than the buffer.
                char reason[200];
                std::snprintf(reason, sizeof reason, "channel %d refused an exposure time of %g ms: %s", channel, ms,
                              takes.c_str());
                throw Refusal{400, reason};
            }
            onCamera([this, channel, ms] {
                // The reply carries the value SetExposure returns rather than the one asked for.
                return Reply(200, {{"channel", channel}, {"exposureMs", camera_.SetExposure(channel, ms)}});
            });
            return {};
        }
        if (path == "/api/cell") {
            // Leaving the cell out is the same as sending 0: PlaceCell gets 0, which asks for the
            // next free identifier.
            const int cell = request.contains("cell") ? Integer(request, "cell") : 0;
            const int channel = Integer(request, "channel");
            const int start = Integer(request, "start");
            const int stop = Integer(request, "stop");
            if (cell < 0) throw Refusal{400, "a cell's identifier is above 0 (none: the next free one)"};
            // The stop pixel is not part of the cell: 10 to 20 covers the ten pixels 10 to 19, and
            // stop may equal kLinePixels. A negative stop fails the last test, as start is at
            // least 0 by then.
            if (start < 0 || stop > kLinePixels || start >= stop) {
                throw Refusal{400, "a cell covers pixels start to stop-1 with 0 <= start < stop <= " +
                                       std::to_string(kLinePixels)};
            }
            if (!camera_.HasChannel(channel)) throw Refusal{404, "no channel " + std::to_string(channel)};
            onCamera([this, cell, channel, start, stop] {
                return Reply(200, {{"cell", camera_.PlaceCell(cell, channel, start, stop)}});
            });
            return {};
        }
        if (path == "/api/cell/remove") {
            const int cell = Integer(request, "cell");
            onCamera([this, cell] {
                camera_.RemoveCell(cell);
                return Reply(200, {{"cell", cell}});
            });
            return {};
        }
        if (path == "/api/save") {
            onCamera([this] { return Reply(200, {{"file", camera_.Save()}}); });
            return {};
        }
        if (path == "/api/restart") {
            // The request is const, and operator[] on a const object requires the key to exist, so
            // contains has to come first.
            if (!request.contains("plugin") || request["plugin"] != "camera") {
                throw Refusal{400, "\"plugin\" must be \"camera\": the camera plug-in is the one restarted"};
            }
            onCamera([this] {
                camera_.Restart();
                return Reply(200, {{"plugin", "camera"}});
            });
            return {};
        }
        if (path == "/api/record") {
            // Goes through the camera's worker, as cell changes do, and reads the layout when the
            // job runs, not when the request arrives.
            onCamera([this] { return Reply(200, {{"file", recording_.Start(camera_.Layout())}}); });
            return {};
        }
        if (path == "/api/record/stop") {
            onCamera([this] {
                recording_.Stop();
                return Reply(200, recording_.State());
            });
            return {};
        }
        if (path.starts_with("/api/motor/")) {
            const std::string action(path.substr(std::string_view("/api/motor/").size()));
            // Read before the action is looked at, so an unknown action without a motor is refused
            // with 400, not 404.
            const int motor = Integer(request, "motor");
            // Filled in here but called on the motors' worker. The motor's number is not checked
            // against the known motors at this point; a Failure thrown by the change reaches the
            // page as 409.
            std::function<void()> change;
            if (action == "move") {
                const double to = Number(request, "target");
                const double velocity = Number(request, "velocity", kDefaultVelocity);
                change = [this, motor, to, velocity] { motors_.Move(motor, to, velocity); };
            } else if (action == "jog") {
                // Unlike a move, a jog has no default velocity, and a request without one is
                // refused.
                const double velocity = Number(request, "velocity");
                change = [this, motor, velocity] { motors_.Jog(motor, velocity); };
            } else if (action == "stop") {
                change = [this, motor] { motors_.Stop(motor); };
            } else if (action == "engage") {
                change = [this, motor] { motors_.Engage(motor); };
            } else if (action == "disengage") {
                change = [this, motor] { motors_.Disengage(motor); };
            } else {
                throw Refusal{404, "no such request"};
            }
            // A Stop goes ahead of every change still waiting.
            onMotors(
                [change, motor] {
                    change();
                    return Reply(200, {{"motor", motor}});
                },
                action == "stop");
            return {};
        }
        throw Refusal{404, "no such request"};
    });
    // A job that was handed on owns the answer; replying here as well would break the rule of one
    // reply per request.
    if (!handedOn) answer(refusal);
}

std::string NewToken() {
    std::random_device source;
    std::string token;
    constexpr const char* kDigits = "0123456789abcdef";
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = source();
        // Takes the lowest four bits first, so the word 0x1234abcd adds "dcba4321". The fixed
        // eight rounds keep zero digits, which gives every token the same length.
        for (int digit = 0; digit < 8; ++digit, bits >>= 4) token += kDigits[bits & 0xFu];
    }
    return token;
}

// Returns the first match as it stands in the target, without decoding percent escapes.
std::string QueryValue(std::string_view target, std::string_view name) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t equals = pair.find('=');
        // A bare name without "=" does not count as a match. Without that test, npos + 1 would
        // wrap to 0 and "log" would return its own name as the value.
        if (pair.substr(0, equals) == name && equals != std::string_view::npos) {
            return std::string(pair.substr(equals + 1));
        }
        // Ends the search after the last pair: amp + 1 would wrap to 0 here and the same query
        // would be read again without end.
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return {};
}
