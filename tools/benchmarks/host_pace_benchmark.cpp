// What our hosts cost while they wait on the simulated cameras, and the pace
// they reach against the one the cameras allow (a Mightex camera one new frame
// per two exposures, an Alphalas camera one per exposure plus its 7388 bytes
// on the serial line): an idle vexlo-bench live with three channels, a
// `camera capture` of 100 frames, and a Python loop of capture(wait=True).
// Each runs as a child process on the bundled instrument with a dimmer lamp
// (no line clips at a second); the processor time is the kernel's account of
// it (getrusage of the child, or its threads' /proc schedstat for the live
// view over a window), set against the wall clock. VEXLO_PACE_BENCH and VEXLO_PACE_PYTHON name the
// bench and the Python package's folder of another build, so that two builds
// can be measured side by side.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kAlphalasFrameBytes = 7388.0;
constexpr double kDefaultBaud = 921600.0;
constexpr int kAlphalasChannel = 3;

std::string Setting(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string Bench() { return Setting("VEXLO_PACE_BENCH", BENCH); }

// The frames per second a camera allows.
double CameraPace(bool alphalas, double exposureMs) {
    if (alphalas) return 1000.0 / (exposureMs + kAlphalasFrameBytes * 10.0 / kDefaultBaud * 1000.0);
    return 1000.0 / (2.0 * exposureMs);
}

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bundled camera configuration with only the controller of channel, as
// channel 1.
std::string OnlyChannel(std::string config, int channel) {
    const std::string open = "<Controller>", close = "</Controller>";
    const std::string wanted = "<ChannelId>" + std::to_string(channel) + "</ChannelId>";
    for (std::size_t at = config.find(open); at != std::string::npos;) {
        const std::size_t end = config.find(close, at) + close.size();
        if (config.substr(at, end - at).find(wanted) == std::string::npos) {
            config.erase(at, end - at);
            at = config.find(open, at);
        } else {
            at = config.find(open, end);
        }
    }
    config.replace(config.find(wanted), wanted.size(), "<ChannelId>1</ChannelId>");
    return config;
}

// A copy of the bundled configuration, for the child to start from; with a
// channel, the camera configuration holds only that one.
class Folder {
public:
    explicit Folder(int onlyChannel = 0)
        : path_(fs::temp_directory_path() / ("vexlo-pace-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        for (const char* name : {"camera.cfg", "stepper.cfg"}) {
            fs::copy_file(fs::path(EXAMPLES) / name, path_ / name, fs::copy_options::overwrite_existing);
        }
        if (onlyChannel != 0) {
            std::ofstream(path_ / "camera.cfg") << OnlyChannel(Read(fs::path(EXAMPLES) / "camera.cfg"), onlyChannel);
        }
        // A dimmer lamp, so that no line clips at a second's exposure: a
        // host takes a line the same as the one before for no new frame.
        std::string instrument = Read(fs::path(EXAMPLES) / "instrument.json");
        const std::string lamp = R"("countsPerMs": 900)";
        instrument.replace(instrument.find(lamp), lamp.size(), R"("countsPerMs": 40)");
        std::ofstream(path_ / "instrument.json") << instrument;
    }
    std::string Instrument() const { return (path_ / "instrument.json").string(); }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Path() const { return path_.string(); }

private:
    fs::path path_;
};

// A child process whose standard output comes through a pipe.
class Child {
public:
    explicit Child(std::vector<std::string> words) {
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        started_ = Clock::now();
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + words[0]);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        output_ = ::fdopen(ends[0], "r");
    }
    ~Child() {
        if (pid_ != 0) {
            ::kill(pid_, SIGTERM);
            Wait();
        }
        if (output_ != nullptr) std::fclose(output_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line of its output; empty at its end.
    std::string Line() {
        char line[4096];
        return std::fgets(line, sizeof line, output_) != nullptr ? line : "";
    }
    std::string Rest() {
        std::string all;
        for (std::string line = Line(); !line.empty(); line = Line()) all += line;
        return all;
    }
    // Waits for its end: the processor seconds it took and the wall seconds it ran.
    std::pair<double, double> Wait() {
        int status = 0;
        rusage usage{};
        ::wait4(pid_, &status, 0, &usage);
        pid_ = 0;
        const double wall = std::chrono::duration<double>(Clock::now() - started_).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) exitFailed_ = true;
        return {Seconds(usage.ru_utime) + Seconds(usage.ru_stime), wall};
    }
    bool Failed() const { return exitFailed_; }

    // The processor seconds its threads have taken so far, from the
    // kernel's account in nanoseconds.
    double ProcessorSeconds() const {
        long long total = 0;
        std::error_code missing;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", missing)) {
            long long nanoseconds = 0;
            std::istringstream(Read(task.path() / "schedstat")) >> nanoseconds;
            total += nanoseconds;
        }
        return static_cast<double>(total) / 1e9;
    }

private:
    pid_t pid_ = 0;
    std::FILE* output_ = nullptr;
    Clock::time_point started_;
    bool exitFailed_ = false;
};

// One HTTP request to the live view, answered as JSON.
nlohmann::json Request(int port, const std::string& token, const std::string& method, const std::string& target,
                       const std::string& body = "") {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        throw std::runtime_error("the live view does not answer");
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string request =
        method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" + host +
        "\r\nX-Vexlo-Token: " + token +
        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(socket);
        throw std::runtime_error("the request did not go out");
    }
    std::string reply;
    char chunk[8192];
    for (ssize_t got; (got = ::recv(socket, chunk, sizeof chunk, 0)) > 0;)
        reply.append(chunk, static_cast<size_t>(got));
    ::close(socket);
    const auto start = reply.find("\r\n\r\n");
    if (start == std::string::npos) throw std::runtime_error("no answer to " + target);
    return nlohmann::json::parse(reply.substr(start + 4));
}

std::vector<double> FramesByChannel(const nlohmann::json& state) {
    std::vector<double> frames;
    for (const auto& channel : state["channels"]) frames.push_back(channel["frames"].get<double>());
    return frames;
}

// vexlo-bench live with nobody watching, every channel at the exposure: the
// bundled three, or only one.
void IdleLiveView(benchmark::State& state) {
    const double exposureMs = static_cast<double>(state.range(0));
    const auto window = std::chrono::seconds(state.range(1));
    const int only = static_cast<int>(state.range(2));
    const Folder folder(only);
    for (auto _ : state) {
        Child bench({Bench(), "live", "--simulate", folder.Instrument(), "--config", folder.Path(), "--port", "0"});
        int port = 0;
        std::string token;
        for (std::string line = bench.Line(); !line.empty() && port == 0; line = bench.Line()) {
            const auto at = line.find("http://127.0.0.1:");
            if (at == std::string::npos) continue;
            port = std::stoi(line.substr(at + 17));
            token = line.substr(line.find("token=") + 6, 32);
        }
        if (port == 0) {
            state.SkipWithError("the bench printed no address");
            return;
        }
        std::thread drain([&bench] { bench.Rest(); });
        for (int channel = 1; channel <= (only != 0 ? 1 : 3); ++channel) {
            Request(port, token, "POST", "/api/exposure",
                    R"({"channel":)" + std::to_string(channel) + R"(,"ms":)" + std::to_string(exposureMs) + "}");
        }
        // The first frames at the new exposure.
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(3 * exposureMs) + 500));
        const nlohmann::json first = Request(port, token, "GET", "/state");
        std::vector<int> channels;
        std::vector<bool> alphalas;
        for (const auto& channel : first["channels"]) {
            channels.push_back(channel["channel"].get<int>());
            alphalas.push_back(channel["module"].get<std::string>() == "ALPHALAS");
        }
        // Each channel's rate runs from the first look that saw a new frame
        // to the last; a look every 200 ms costs the bench little.
        struct Seen {
            double frames = -1.0;
            double firstFrames = 0.0, lastFrames = 0.0;
            Clock::time_point firstAt, lastAt;
        };
        std::vector<Seen> seen(channels.size());
        const double processorBefore = bench.ProcessorSeconds();
        const Clock::time_point begin = Clock::now();
        while (Clock::now() - begin < window) {
            const std::vector<double> frames = FramesByChannel(Request(port, token, "GET", "/state"));
            const Clock::time_point now = Clock::now();
            for (std::size_t k = 0; k < seen.size() && k < frames.size(); ++k) {
                Seen& channel = seen[k];
                if (channel.frames >= 0.0 && frames[k] != channel.frames) {
                    if (channel.firstFrames == 0.0) {
                        channel.firstFrames = frames[k];
                        channel.firstAt = now;
                    }
                    channel.lastFrames = frames[k];
                    channel.lastAt = now;
                }
                channel.frames = frames[k];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        const double processor = bench.ProcessorSeconds() - processorBefore;
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        ::kill(bench.Pid(), SIGTERM);
        bench.Wait();
        drain.join();
        state.SetIterationTime(seconds);
        state.counters["cpu % of a core"] = 100.0 * processor / seconds;
        for (std::size_t k = 0; k < seen.size(); ++k) {
            const Seen& channel = seen[k];
            const double span = std::chrono::duration<double>(channel.lastAt - channel.firstAt).count();
            const double rate = span > 0.0 ? (channel.lastFrames - channel.firstFrames) / span : 0.0;
            const std::string name = "ch" + std::to_string(channels[k]);
            state.counters[name + " frames/s"] = rate;
            state.counters[name + " % of pace"] = 100.0 * rate / CameraPace(alphalas[k], exposureMs);
        }
    }
}

// vexlo-bench camera capture of a number of frames on a channel.
void CameraCapture(benchmark::State& state) {
    const int channel = static_cast<int>(state.range(0));
    const double exposureMs = static_cast<double>(state.range(1));
    const int frames = static_cast<int>(state.range(2));
    const Folder folder;
    for (auto _ : state) {
        Child bench({Bench(), "camera", "capture", "--simulate", folder.Instrument(), "--config", folder.Path(),
                     "--channel", std::to_string(channel), "--frames", std::to_string(frames), "--exposure",
                     std::to_string(exposureMs)});
        const std::string printed = bench.Rest();
        const auto [processor, wall] = bench.Wait();
        if (bench.Failed()) {
            state.SkipWithError(("the capture failed: " + printed).c_str());
            return;
        }
        state.SetIterationTime(wall);
        state.counters["cpu % of a core"] = 100.0 * processor / wall;
        // The rate the bench prints covers the frames alone; without it (an
        // older bench), the whole run's.
        double rate = frames / wall;
        if (const auto at = printed.find(" frames/s"); at != std::string::npos) {
            rate = std::stod(printed.substr(printed.rfind(' ', at - 1) + 1));
        }
        state.counters["frames/s"] = rate;
        state.counters["% of pace"] = 100.0 * rate / CameraPace(channel == kAlphalasChannel, exposureMs);
    }
}

// A Python loop of capture(wait=True) on a channel.
void PythonCaptureLoop(benchmark::State& state) {
    const int channel = static_cast<int>(state.range(0));
    const double exposureMs = static_cast<double>(state.range(1));
    const int frames = static_cast<int>(state.range(2));
    const Folder folder;
    const std::string script =
        "import sys, time\n"
        "sys.path.insert(0, '" +
        Setting("VEXLO_PACE_PYTHON", PYTHON_PACKAGE) +
        "')\n"
        "import vexlo\n"
        "vexlo.simulate('" +
        folder.Instrument() +
        "')\n"
        "with vexlo.Camera('" +
        folder.Path() + "') as cam:\n    cam.set_exposure(" + std::to_string(channel) + ", " +
        std::to_string(exposureMs) + ")\n    cam.capture(" + std::to_string(channel) +
        ")\n    begin = time.monotonic()\n    used = time.process_time()\n    for _ in range(" +
        std::to_string(frames) + "):\n        cam.capture(" + std::to_string(channel) +
        ")\n    wall = time.monotonic() - begin\n"
        "    print('pace', " +
        std::to_string(frames) + " / wall, (time.process_time() - used) / wall)\n";
    for (auto _ : state) {
        Child python({PYTHON, "-c", script});
        const std::string printed = python.Rest();
        python.Wait();
        const auto at = printed.find("pace ");
        if (python.Failed() || at == std::string::npos) {
            state.SkipWithError(("the Python loop failed: " + printed).c_str());
            return;
        }
        std::istringstream figures(printed.substr(at + 5));
        double rate = 0.0, share = 0.0;
        figures >> rate >> share;
        state.SetIterationTime(frames / rate);
        state.counters["cpu % of a core"] = 100.0 * share;
        state.counters["frames/s"] = rate;
        state.counters["% of pace"] = 100.0 * rate / CameraPace(channel == kAlphalasChannel, exposureMs);
    }
}

// Each case runs once, for as long as its frames take.
void Once(benchmark::internal::Benchmark* run) { run->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond); }

}  // namespace

// Exposure ms, window s, the only channel (0: all three).
BENCHMARK(IdleLiveView)
    ->Args({10, 10, 0})
    ->Args({1000, 20, 0})
    ->Args({10, 10, 1})
    ->Args({1000, 20, 1})
    ->Args({10, 10, 3})
    ->Args({1000, 20, 3})
    ->Apply(Once);
// Channel, exposure ms, frames: Mightex (1) and Alphalas (3).
BENCHMARK(CameraCapture)
    ->Args({1, 10, 100})
    ->Args({1, 1000, 100})
    ->Args({3, 10, 100})
    ->Args({3, 1000, 20})
    ->Apply(Once);
BENCHMARK(PythonCaptureLoop)->Args({1, 10, 100})->Args({1, 1000, 10})->Args({3, 10, 50})->Apply(Once);

BENCHMARK_MAIN();
