// Frames the live bench delivers to browsers, and what browsers cost the
// capture: vexlo-bench live on the simulated instrument at 1 ms exposure,
// read by 0, 1 and 4 WebSocket clients for a few seconds each.

// Boost 1.74's asio uses std::exchange without including it, so <utility>
// stays ahead of it.
// clang-format off
#include <utility>
// clang-format on

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
namespace fs = std::filesystem;

namespace {

constexpr auto kWindow = std::chrono::seconds(3);

// The bench as a child process, with its address read from its output.
class Bench {
public:
    // Fills a configuration folder of this process, starts the bench with its standard output on a
    // pipe, and returns once the address line has given the port and the token. Port 0 asks for
    // any free port, so that line is how the port becomes known.
    Bench() {
        folder_ = fs::temp_directory_path() / ("vexlo-live-benchmark-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        for (const char* name : {"camera.cfg", "stepper.cfg"}) {
            fs::copy_file(fs::path(EXAMPLES) / name, folder_ / name, fs::copy_options::overwrite_existing);
        }
        int ends[2];
        if (::pipe(ends) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::string simulate = std::string(EXAMPLES) + "/instrument.json";
        const std::string config = folder_.string();
        std::vector<std::string> words{BENCH, "live", "--simulate", simulate, "--config", config, "--port", "0"};
        std::vector<char*> argv;
        // The pointers lead into the strings of words, which have to stay unchanged until the
        // spawn; the null pointer after them ends the list.
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&child_, BENCH, &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + std::string(BENCH));
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        output_ = ::fdopen(ends[0], "r");
        char line[512];
        // Lines before the address are skipped. If the bench exits without printing one, the loop
        // ends with port_ still 0; the parent had to close its own writing end for that end to
        // show.
        while (std::fgets(line, sizeof line, output_) != nullptr) {
            const std::string text = line;
            const auto at = text.find("http://127.0.0.1:");
            if (at == std::string::npos) continue;
            port_ = std::stoi(text.substr(at + 17));
            token_ = text.substr(text.find("token=") + 6, 32);
            break;
        }
        if (port_ == 0) throw std::runtime_error("the bench printed no address");
        // Keep reading its output so that it never blocks on a full pipe.
        drain_ = std::thread([this] {
            char rest[4096];
            while (std::fgets(rest, sizeof rest, output_) != nullptr) {
            }
        });
    }
    // The order matters: the child's exit closes the writing end of the pipe, which ends the drain
    // thread's reads, and only after the join may the stream it reads be closed.
    ~Bench() {
        ::kill(child_, SIGTERM);
        int status = 0;
        ::waitpid(child_, &status, 0);
        drain_.join();
        std::fclose(output_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Each call opens a connection of its own and blocks until the reply is complete; a failed
    // connection or a reply that is not JSON throws.
    nlohmann::json Request(http::verb verb, const std::string& target, const std::string& body = "") const {
        net::io_context io;
        beast::tcp_stream stream(io);
        stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)));
        http::request<http::string_body> request(verb, target, 11);
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/json");
        request.set("X-Vexlo-Token", token_);
        request.body() = body;
        // Derives the length header from the body, so it has to come after the body is set.
        request.prepare_payload();
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return nlohmann::json::parse(response.body());
    }

    // Frames captured on every channel so far.
    std::uint64_t Captured() const {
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

// One bench serves all runs of the benchmark: it starts on first use and ends with the program.
// The second static sets channels 1 to 3 to 1 ms once, after the bench is up.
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

// Each reader has an io_context and a connection of its own, so the readers share only the flag
// and the counter.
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
                stream.handshake("127.0.0.1", "/stream");
                beast::flat_buffer buffer;
                // The flag is looked at between reads, so a reader leaves after the next frame
                // that arrives once done is set.
                while (!done) {
                    stream.read(buffer);
                    buffer.consume(buffer.size());
                    ++delivered;
                }
                beast::error_code ignored;
                stream.next_layer().close(ignored);
            });
        }
        const std::uint64_t before = bench.Captured();
        const auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        // The rates divide by the time measured, since the sleep may last longer than asked.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const std::uint64_t captured = bench.Captured() - before;
        // Read before the readers are told to stop, so that frames arriving while they finish do
        // not count.
        const std::uint64_t got = delivered;
        done = true;
        for (std::thread& reader : readers) reader.join();
        state.SetIterationTime(seconds);
        state.counters["captured/s (3 channels)"] = static_cast<double>(captured) / seconds;
        // Without browsers the rate would divide by zero. With 4 of them, 12000 frames in 3 s give
        // 12000 / 3 / 4 = 1000 for each.
        if (browsers > 0) {
            state.counters["delivered/s per browser"] = static_cast<double>(got) / seconds / browsers;
        }
    }
}

}  // namespace

// One iteration already fills the window. Manual time reports that window alone, without the
// starting and joining of the threads.
BENCHMARK(FramesToBrowsers)->Arg(0)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
