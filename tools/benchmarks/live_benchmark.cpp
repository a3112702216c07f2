// Frames the live bench delivers to browsers, and what browsers cost the
// capture: vexlo-bench live on the simulated instrument at 1 ms exposure,
// read by 0, 1 and 4 WebSocket clients for a few seconds each. Then how soon
// it answers while every channel exposes 6.5 s: a page polling the state, a
// motor moved and stopped, and a stream whose frames are due once the state
// counts them. VEXLO_BENCH names another build's bench to measure instead.

// Boost 1.74's asio uses std::exchange without including it, so <utility>
// stays ahead of it.
// clang-format off
#include <utility>
// clang-format on

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn below, so the bench
// inherits the environment of the benchmark.
extern char** environ;

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
namespace fs = std::filesystem;

namespace {

constexpr auto kWindow = std::chrono::seconds(3);
// Together with the lamp below, one exposure gathers 6500 ms x 5 counts/ms = 32500 counts.
constexpr double kLongExposureMs = 6500.0;
constexpr double kLongExposureLamp = 5.0;  // counts/ms: 6.5 s stays below full scale
// At 6.5 s each, about six exposures of a channel fit in here, so the frame delays rest on few
// samples, while the state and stop times get many more.
constexpr auto kLongWindow = std::chrono::seconds(40);

using Clock = std::chrono::steady_clock;

// An empty VEXLO_BENCH counts as unset. BENCH, like EXAMPLES below, is a string literal that the
// build has to define.
const char* BenchProgram() {
    const char* other = std::getenv("VEXLO_BENCH");
    return other != nullptr && *other != '\0' ? other : BENCH;
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The value below which the share of the sorted values lies.
double Quantile(std::vector<double> values, double share) {
    // Sorts its own copy, so the caller's samples keep their order. The index is the share of the
    // count, rounded down and held at the last element: of 5 values, 0.5 gives 2.5 and so index 2,
    // the middle one, while 1.0 gives 5, cut to 4, the largest. With no values the result is 0.
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// The bench as a child process, with its address read from its output.
class Bench {
public:
    // lampCountsPerMs: the scene's lamp, dimmed so that long exposures do not
    // clip (a clipped line is the same every frame, and the bench waits for
    // one that differs); 0: the bundled instrument's.
    explicit Bench(double lampCountsPerMs = 0.0) {
        // Numbers the folders within this process: the shared bench is still running when the
        // long-exposure benchmark starts its own, and the process id alone would give both the
        // same folder.
        static int made = 0;
        folder_ = fs::temp_directory_path() /
                  ("vexlo-live-benchmark-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
        fs::create_directories(folder_);
        for (const char* name : {"camera.cfg", "stepper.cfg"}) {
            fs::copy_file(fs::path(EXAMPLES) / name, folder_ / name, fs::copy_options::overwrite_existing);
        }
        // The child writes its standard output into ends[1] and the parent reads ends[0]. The
        // child closes its copy of the read end, which it has no use for.
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        std::string simulate = std::string(EXAMPLES) + "/instrument.json";
        // A changed lamp needs a changed instrument file, so the bundled one is parsed, given the
        // new value and written to the private folder, leaving the example itself untouched.
        if (lampCountsPerMs > 0.0) {
            std::ifstream bundled(simulate);
            nlohmann::json instrument = nlohmann::json::parse(bundled);
            instrument["scene"]["lamp"]["countsPerMs"] = lampCountsPerMs;
            simulate = (folder_ / "instrument.json").string();
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before the child is started.
            std::ofstream(simulate) << instrument.dump();
        }
        const std::string config = folder_.string();
        std::vector<std::string> words{BenchProgram(), "live", "--simulate", simulate,
                                       "--config",     config, "--port",     "0"};
        // argv holds pointers into the strings of words, which therefore must not be changed or
        // destroyed before posix_spawn returns. The closing null marks the end of the list.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&child_, BenchProgram(), &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + std::string(BenchProgram()));
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        // The parent's write end is closed by now. If it stayed open, reading would not reach end
        // of file when the child exits, and both the loop below and the drain thread would hang.
        output_ = ::fdopen(ends[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, output_) != nullptr) {
            const std::string text = line;
            const auto at = text.find("http://127.0.0.1:");
            if (at == std::string::npos) continue;
            // 17 is the length of the text searched for, so the number starts right behind the
            // colon, and stoi stops at the first character that is not a digit. The port has to be
            // read back because the bench was started with --port 0. The token is the 32
            // characters behind "token=".
            port_ = std::stoi(text.substr(at + 17));
            token_ = text.substr(text.find("token=") + 6, 32);
            break;
        }
        // Reached with port 0 when the output ended before a line with the address came, for
        // instance because the child exited early.
        if (port_ == 0) throw std::runtime_error("the bench printed no address");
        // Keep reading its output so that it never blocks on a full pipe.
        drain_ = std::thread([this] {
            char rest[4096];
            while (std::fgets(rest, sizeof rest, output_) != nullptr) {
            }
        });
    }
    // The order matters: the child's end closes the last write end of the pipe, which gives the
    // drain thread its end of file, and only after that thread is joined may the stream it reads
    // be closed. The folder goes last, when the child no longer uses it, and a failure to remove
    // it is ignored.
    ~Bench() {
        ::kill(child_, SIGTERM);
        int status = 0;
        ::waitpid(child_, &status, 0);
        drain_.join();
        std::fclose(output_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Sends one request over a connection of its own and waits for the answer. No connection or
    // buffer is shared between calls, so the poller and the motor loop can call it at the same
    // time. It throws when the connection fails or the answer is not JSON, and its duration
    // includes connecting.
    nlohmann::json Request(http::verb verb, const std::string& target, const std::string& body = "") const {
        net::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
        http::request<http::string_body> request(verb, target, 11);
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
        request.set(http::field::content_type, "application/json");
        request.set("X-Vexlo-Token", token_);
        request.body() = body;
        // Sets the Content-Length from the body, so it has to come after the body is assigned.
        request.prepare_payload();
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return nlohmann::json::parse(response.body());
    }

    // Frames captured on every channel so far.
    std::uint64_t Captured() const {
        // One reply supplies the counts of all channels, so the sum belongs to a single answer of
        // the bench.
        const nlohmann::json state = Request(http::verb::get, "/state");
        std::uint64_t frames = 0;
        for (const auto& channel : state["channels"]) frames += channel["frames"].get<std::uint64_t>();
        return frames;
    }

    int Port() const { return port_; }

private:
    fs::path folder_;
    pid_t child_ = 0;
    std::FILE* output_ = nullptr;
    std::thread drain_;
    int port_ = 0;
    std::string token_;
};

// Starts the bench on the first call and keeps it until the program exits, so the runs with 0, 1
// and 4 browsers measure the same process. The second static sets the three channels to 1 ms
// exactly once, after the bench is up.
Bench& SharedBench() {
    static Bench bench;
    static const bool fast = [] {
        for (int channel = 1; channel <= 3; ++channel) {
            bench.Request(http::verb::post, "/api/exposure",
                          R"({"channel":)" + std::to_string(channel) + R"(,"ms":1.0})");
        }
        return true;
    }();
    (void)fast;
    return bench;
}

// Counts what the bench captures in one window while the given number of clients read its stream.
// The run with 0 browsers is the baseline that shows what the others cost the capture.
void FramesToBrowsers(benchmark::State& state) {
    Bench& bench = SharedBench();
    const int browsers = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::atomic<std::uint64_t> delivered{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < browsers; ++i) {
            readers.emplace_back([&] {
                net::io_context io;
                beast::websocket::stream<tcp::socket> stream(io);
                stream.next_layer().connect(
                    tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(bench.Port())));
                stream.handshake("127.0.0.1:" + std::to_string(bench.Port()), "/stream");
                beast::flat_buffer buffer;
                while (!done) {
                    stream.read(buffer);
                    // A read appends to the buffer, so without this it would grow with each
                    // message.
                    buffer.consume(buffer.size());
                    ++delivered;
                }
                beast::error_code ignored;
                stream.next_layer().close(ignored);
            });
        }
        // The capture rate is the difference of two readings of the bench's own counters, taken
        // around the sleep. The time divided by is measured, since sleep_for may last longer than
        // asked.
        const std::uint64_t before = bench.Captured();
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const std::uint64_t captured = bench.Captured() - before;
        const std::uint64_t got = delivered;
        done = true;
        // A reader looks at done only after a read returns, so each join waits for one more
        // message, which is soon there at 1 ms exposure.
        for (std::thread& reader : readers) reader.join();
        state.SetIterationTime(seconds);
        state.counters["captured/s (3 channels)"] = static_cast<double>(captured) / seconds;
        // Without browsers there is no rate per browser, and the division would be by zero.
        if (browsers > 0) {
            state.counters["delivered/s per browser"] = static_cast<double>(got) / seconds / browsers;
        }
    }
}

// Latencies in milliseconds, as three counters: median, 99th percentile, most.
void Report(benchmark::State& state, const std::string& what, const std::vector<double>& milliseconds) {
    // With fewer than 100 samples the 99th percentile falls on the last index and equals the
    // maximum: 18 samples give 17.82, so index 17. The count is reported so that a reader can
    // tell.
    state.counters[what + " p50 ms"] = Quantile(milliseconds, 0.5);
    state.counters[what + " p99 ms"] = Quantile(milliseconds, 0.99);
    state.counters[what + " max ms"] = Quantile(milliseconds, 1.0);
    state.counters[what + " count"] = static_cast<double>(milliseconds.size());
}

// Three threads work on one bench: the poller times the state and notes when a frame count first
// appears, the reader notes when each frame arrives on the stream, and this thread moves and stops
// a motor. Once the other two are joined, the two maps are matched by channel and number to give
// the frame delays.
void AnswersUnderLongExposure(benchmark::State& state) {
    Bench bench(kLongExposureLamp);
    for (int channel = 1; channel <= 3; ++channel) {
        bench.Request(http::verb::post, "/api/exposure",
                      R"({"channel":)" + std::to_string(channel) + R"(,"ms":)" + std::to_string(kLongExposureMs) + "}");
    }
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::mutex lock;
        std::vector<double> stateTimes, stopTimes, frameDelays;
        // When the state first counted each frame of each channel, and when the stream brought it.
        std::map<std::pair<int, std::uint64_t>, Clock::time_point> counted, streamed;
        std::thread poller([&] {
            while (!done) {
                const auto begin = Clock::now();
                const nlohmann::json reply = bench.Request(http::verb::get, "/state");
                const auto end = Clock::now();
                const std::lock_guard hold(lock);
                stateTimes.push_back(Milliseconds(end - begin));
                for (const auto& channel : reply["channels"]) {
                    // emplace keeps the entry already there, so later polls showing the same count
                    // do not move its time. The time is the start of the request that first showed
                    // the count.
                    counted.emplace(std::pair{channel["channel"].get<int>(), channel["frames"].get<std::uint64_t>()},
                                    begin);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // Stays -1 until the handshake is done, which tells the main thread when there is a socket
        // to shut down.
        std::atomic<int> readerSocket{-1};
        Clock::time_point connected = Clock::time_point::max();  // frames from before are not due
        std::thread reader([&] {
            net::io_context io;
            beast::websocket::stream<tcp::socket> stream(io);
            stream.next_layer().connect(
                tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(bench.Port())));
            stream.handshake("127.0.0.1:" + std::to_string(bench.Port()), "/stream");
            {
                const std::lock_guard hold(lock);
                connected = Clock::now();
            }
            readerSocket = stream.next_layer().native_handle();
            beast::flat_buffer buffer;
            while (!done) {
                // The error overload is used because the shutdown at the end of the window makes a
                // waiting read fail, and that is the normal way out of this loop.
                beast::error_code error;
                stream.read(buffer, error);
                if (error) break;
                const std::string message = beast::buffers_to_string(buffer.data());
                buffer.consume(buffer.size());
                // Goes through unsigned char because a plain char may be signed: a byte of 200
                // would otherwise turn into 4294967240 and spoil the length.
                const auto byte = [&message](std::size_t at) {
                    return static_cast<std::uint32_t>(static_cast<unsigned char>(message[at]));
                };
                // A message starts with the length of its JSON header as four bytes, lowest first:
                // 44 01 00 00 in hexadecimal is 68 + 256 = 324. The header follows at offset 4,
                // and what comes after it is not looked at.
                const std::uint32_t length = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
                const nlohmann::json header = nlohmann::json::parse(message.substr(4, length));
                const std::lock_guard hold(lock);
                streamed.emplace(std::pair{header["channel"].get<int>(), header["sequence"].get<std::uint64_t>()},
                                 Clock::now());
            }
            beast::error_code ignored;
            stream.next_layer().close(ignored);
        });
        const auto end = Clock::now() + kLongWindow;
        // Each round sleeps 300 ms in total, so at most 134 rounds start within the 40 s. The
        // target alternates between 5 and -5, so that each move has a way to go, and the stop is
        // timed 200 ms after the move was answered.
        for (int round = 0; Clock::now() < end; ++round) {
            const std::string motor = R"({"motor":2)";
            bench.Request(http::verb::post, "/api/motor/move",
                          motor + R"(,"target":)" + std::to_string(round % 2 == 0 ? 5 : -5) + R"(,"velocity":120})");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const auto begin = Clock::now();
            bench.Request(http::verb::post, "/api/motor/stop", motor + "}");
            stopTimes.push_back(Milliseconds(Clock::now() - begin));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        done = true;
        poller.join();
        // A frame may be 13 s away: the reader's wait is cut short.
        while (readerSocket < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::shutdown(readerSocket, SHUT_RDWR);
        reader.join();
        const std::lock_guard hold(lock);
        // Matches a frame's sequence number with the frame count of its channel, so it relies on
        // both numbering alike. Counts first seen before the stream was connected are left out,
        // and so are frames whose exact count no poll saw. A frame that arrived before the poll
        // that counted it would give a negative delay and is taken as 0.
        for (const auto& [frame, at] : streamed) {
            const auto due = counted.find(frame);
            if (due != counted.end() && due->second > connected)
                frameDelays.push_back(std::max(0.0, Milliseconds(at - due->second)));
        }
        state.SetIterationTime(std::chrono::duration<double>(kLongWindow).count());
        Report(state, "state", stateTimes);
        Report(state, "stop", stopTimes);
        Report(state, "frame", frameDelays);
    }
}

}  // namespace

// The window is timed inside the function, hence manual time, and one iteration is fixed because
// the library would otherwise choose the number of repetitions itself.
BENCHMARK(FramesToBrowsers)->Arg(0)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(AnswersUnderLongExposure)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
