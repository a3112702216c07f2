// How long a save and a start take with many regions, each beside a peer
// that does the least of its work: a save of the running configuration
// (SaveConfigAs, from the export of the running state to the file) against
// writing the same bytes and flushing them to disk, and a start from a file
// against reading that file and converting every integer in it. The tree
// floor builds and frees a tree of the document's shape and values, as the
// configuration interface hands one over and takes one, without parsing,
// writing or registering anything: the least a save or a start through that
// interface can cost beyond its peer. Prints the ratios of the medians.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camera/benchmarks/BenchInstrument.h"
#include "camera/benchmarks/MedianRatios.h"
#include "common/ConfigTree.h"

namespace {

constexpr int kRegionCounts[] = {100, 1000, 10000};

std::string Content(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

void BM_SaveConfigAs(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const auto instrument = bench::StartInstrument(state, bench::SpreadRegions(regions));
    if (!instrument) return;
    const std::string target = (instrument->Folder().Path() / "saved.cfg").string();
    for (auto _ : state) instrument->Facade().SaveConfigAs(target);
}

// The bytes a save writes, written and flushed to a file of the same folder.
void BM_WriteSameBytes(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const auto instrument = bench::StartInstrument(state, bench::SpreadRegions(regions));
    if (!instrument) return;
    const std::string saved = (instrument->Folder().Path() / "saved.cfg").string();
    instrument->Facade().SaveConfigAs(saved);
    const std::string bytes = Content(saved);
    const std::string target = (instrument->Folder().Path() / "written.cfg").string();
    for (auto _ : state) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                             ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!written) return state.SkipWithError("the bytes could not be written");
    }
}

// A start that opens no device (the Module names no driver), so that what
// it costs is the file, the tree and the regions.
void BM_Start(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const vexlo::test::TemporaryFolder folder("vexlo-bench");
    const std::string path = folder.Write("camera.cfg", bench::Configuration(bench::SpreadRegions(regions), "None"));
    for (auto _ : state) {
        CameraImpl facade(GetConfigUtils(), CameraDriverTable::Vendor());
        facade.SetConfigPath(path);
        if (facade.Start() != 0) return state.SkipWithError("start failed");
        int count = 0;
        facade.GetRegionCount(&count);
        if (count != regions) return state.SkipWithError("the start registered another number of regions");
    }
}

// The same file read and every run of digits in it converted.
void BM_ReadAndConvert(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const vexlo::test::TemporaryFolder folder("vexlo-bench");
    const std::string path = folder.Write("camera.cfg", bench::Configuration(bench::SpreadRegions(regions), "None"));
    for (auto _ : state) {
        const std::string text = Content(path);
        long long total = 0;
        const char* end = text.data() + text.size();
        for (const char* at = text.data(); at < end;) {
            if (std::isdigit(static_cast<unsigned char>(*at)) == 0) {
                ++at;
                continue;
            }
            int value = 0;
            at = std::from_chars(at, end, value).ptr;
            total += value;
        }
        benchmark::DoNotOptimize(total);
    }
}

// The document's tree, each node appended from a ready one, then freed.
void BM_TreeFloor(benchmark::State& state) {
    using namespace ConfigTreeAccess;
    const std::vector<bench::RegionRange> ranges = bench::SpreadRegions(static_cast<int>(state.range(0)));
    const ReadyChild config = MakeReadyChild("Config"), controllers = MakeReadyChild("Controllers"),
                     controller = MakeReadyChild("Controller"), module = MakeReadyChild("Module"),
                     connection = MakeReadyChild("Connection"), sensors = MakeReadyChild("Sensors"),
                     sensor = MakeReadyChild("Sensor"), sensorId = MakeReadyChild("SensorId"),
                     sensorType = MakeReadyChild("SensorType"), channelId = MakeReadyChild("ChannelId"),
                     regionList = MakeReadyChild("Regions"), region = MakeReadyChild("Region"),
                     cellId = MakeReadyChild("CellId"), regionType = MakeReadyChild("RegionType"),
                     startIndex = MakeReadyChild("StartIndex"), stopIndex = MakeReadyChild("StopIndex");
    for (auto _ : state) {
        ConfigTree document;
        ConfigTree& entry = AppendChild(AppendChild(AppendChild(document, config), controllers), controller);
        AppendText(entry, module, "NONE");
        AppendText(entry, connection, "BENCH-1");
        ConfigTree& line = AppendChild(AppendChild(entry, sensors), sensor);
        AppendInteger(line, sensorId, 0);
        AppendText(line, sensorType, "Line");
        AppendInteger(line, channelId, 1);
        ConfigTree& regions = AppendChild(line, regionList);
        int cell = 0;
        for (const bench::RegionRange& range : ranges) {
            ConfigTree& node = AppendChild(regions, region);
            AppendInteger(node, cellId, ++cell);
            AppendText(node, regionType, "Line");
            AppendInteger(node, startIndex, range.start);
            AppendInteger(node, stopIndex, range.stop);
        }
        benchmark::DoNotOptimize(document);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const int regions : kRegionCounts) {
        benchmark::RegisterBenchmark("BM_SaveConfigAs", BM_SaveConfigAs)->Arg(regions)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_WriteSameBytes", BM_WriteSameBytes)
            ->Arg(regions)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_Start", BM_Start)->Arg(regions)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_ReadAndConvert", BM_ReadAndConvert)
            ->Arg(regions)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_TreeFloor", BM_TreeFloor)->Arg(regions)->Unit(benchmark::kMillisecond);
    }
    bench::RatioReporter reporter;
    bench::RunRepeated(argc, argv, reporter);
    for (const int regions : kRegionCounts) {
        const std::string arg = "/" + std::to_string(regions);
        const double save = reporter.Time("BM_SaveConfigAs" + arg), write = reporter.Time("BM_WriteSameBytes" + arg);
        const double start = reporter.Time("BM_Start" + arg), read = reporter.Time("BM_ReadAndConvert" + arg);
        if (save > 0.0 && write > 0.0)
            std::printf("%5d regions: save / write with fsync %.2f\n", regions, save / write);
        if (start > 0.0 && read > 0.0)
            std::printf("%5d regions: start / read and convert %.2f\n", regions, start / read);
        const double tree = reporter.Time("BM_TreeFloor" + arg);
        if (tree > 0.0 && write > 0.0 && read > 0.0) {
            std::printf("%5d regions: tree floor / write with fsync %.2f, / read and convert %.2f\n", regions,
                        tree / write, tree / read);
        }
    }
    std::printf("aims at 10000 regions: save 6 or less, start 12 or less\n");
    benchmark::Shutdown();
    return 0;
}
