// The benchmark driver: measures the viewer against the floor (the least any
// GLUT program can do in the same window) on one private Xvfb, runs
// alternated viewer, floor, viewer, floor ..., and prints one table and the
// same figures as JSON.
//
//   velsidra_bench [--quick] [--pairs N] [--presses N] [--json PATH]
//                  [--floor PATH]
//
// --quick runs everything once, to show the benchmark itself still works;
// its timings mean nothing. --floor measures the viewer's runs against
// another program (such as velsidra_floor_triangle) instead of the floor;
// the in-process frame cost stays against the floor's clear-and-swap. The exit status is 0 when
// every figure could be measured, whether or not the viewer holds its limits; 1 when a run failed.
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "probe_page.h"
#include "process_probe.h"
#include "viewer.h"
#include "xvfb.h"

namespace {

const char* const windowTitle = "Velsidra";

std::uint64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// CPU time of the whole process (all its threads, llvmpipe's included), as
// utime + stime of /proc/PID/stat, in milliseconds. Its grain is one clock
// tick (10 ms with the usual USER_HZ of 100).
double statCpuMs(pid_t pid)
{
    double seconds = cpuSeconds(pid);
    if (seconds < 0) {
        throw std::runtime_error("cannot read /proc/" + std::to_string(pid) + "/stat");
    }
    return 1000.0 * seconds;
}

// The same CPU time to the nanosecond: the scheduler's run time of every
// thread (/proc/PID/task/*/schedstat). Threads that have ended are missing,
// which is why it is only read across spans where llvmpipe's pool stays up.
// NaN when the kernel keeps no schedstat.
double schedCpuMs(pid_t pid)
{
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) {
        return std::nan("");
    }
    double total = 0.0;
    bool any = false;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(dir + "/" + entry->d_name + "/schedstat");
        unsigned long long runNs = 0;
        if (in >> runNs) {
            total += static_cast<double>(runNs) / 1e6;
            any = true;
        }
    }
    closedir(tasks);
    return any ? total : std::nan("");
}

// Peak resident set (VmHWM) in MiB.
double peakResidentMiB(pid_t pid)
{
    long kib = statusKiB(pid, "VmHWM");
    if (kib < 0) {
        throw std::runtime_error("no VmHWM for " + std::to_string(pid));
    }
    return static_cast<double>(kib) / 1024.0;
}

// The file the swap probe maps into the measured process.
class SharedPage {
public:
    SharedPage()
    {
        char name[] = "/tmp/velsidra-bench-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        path_ = name;
        if (ftruncate(fd, static_cast<off_t>(sysconf(_SC_PAGESIZE))) != 0) {
            close(fd);
            throw std::runtime_error("ftruncate failed");
        }
        void* mapped = mmap(nullptr, sizeof(ProbePage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (mapped == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        page_ = static_cast<ProbePage*>(mapped);
    }
    ~SharedPage()
    {
        munmap(page_, sizeof(ProbePage));
        unlink(path_.c_str());
    }
    SharedPage(const SharedPage&) = delete;
    SharedPage& operator=(const SharedPage&) = delete;

    void reset()
    {
        page_->swaps.store(0);
        page_->firstSwapNs.store(0);
        page_->lastSwapNs.store(0);
    }
    // Not const: the measured process changes the page under us, and two
    // reads are not the same value.
    std::uint64_t swaps() { return page_->swaps.load(std::memory_order_acquire); }
    std::uint64_t firstSwapNs() { return page_->firstSwapNs.load(); }
    std::uint64_t lastSwapNs() { return page_->lastSwapNs.load(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    ProbePage* page_ = nullptr;
};

struct Options {
    bool quick = false;
    int pairs = 9;
    int startPairs = 30;  // further pairs of starts alone: cheap, and noisy
    int presses = 1000;
    double idleSeconds = 3.0;
    int frames = 300;
    std::string json = "bench.json";
    std::string viewer = VELSIDRA_VIEWER;
    std::string floor = VELSIDRA_FLOOR;
    std::string probe = VELSIDRA_PROBE;
    std::string frameCost = VELSIDRA_FRAME_COST;
};

// What one run of one program yields.
struct RunFigures {
    double startMs = 0;
    double idleCpuMs = 0;       // from /proc/PID/stat
    double idleSchedCpuMs = 0;  // from schedstat
    double idleFrames = 0;
    double burstCpuMs = 0;
    double burstSchedCpuMs = 0;
    double burstFrames = 0;
    double lastFrameLagMs = 0;  // last swap after the last press was sent
    double framesAfterLastPress = 0;
    double peakMiB = 0;
};
// One figure of a run, to pull the same column out of many runs. (An alias,
// too, because clang-format 14 and 19 disagree on how to space the spelled
// out member pointer.)
using RunFigure = double RunFigures::*;

// Starts one program with the probe, and measures it from exec to end;
// with `startOnly`, ends it at its first frame.
RunFigures measureRun(const Options& options, const PrivateXServer& server, SharedPage& page,
                      const std::string& program, bool startOnly = false)
{
    RunFigures figures;
    page.reset();
    // Only the measured program gets the probe; the X server is already up.
    setenv("LD_PRELOAD", options.probe.c_str(), 1);
    setenv(VELSIDRA_PROBE_ENV, page.path().c_str(), 1);
    std::uint64_t execNs = nowNs();
    ViewerProcess process(program, {}, server.name());
    unsetenv("LD_PRELOAD");
    unsetenv(VELSIDRA_PROBE_ENV);

    // Start: exec until the first swap has reached the server.
    while (page.swaps() == 0) {
        if (!process.running() || nowNs() - execNs > 30000000000u) {
            throw std::runtime_error(program + " showed no frame; stderr: " + process.err());
        }
        sleepMs(1);
    }
    figures.startMs = static_cast<double>(page.firstSwapNs() - execNs) / 1e6;
    if (startOnly) {
        return figures;  // the process ends with `process`
    }

    // Idle: nobody touches it for a while after the first frame.
    double cpu0 = statCpuMs(process.pid());
    double sched0 = schedCpuMs(process.pid());
    std::uint64_t swaps0 = page.swaps();
    std::this_thread::sleep_for(std::chrono::duration<double>(options.idleSeconds));
    figures.idleCpuMs = statCpuMs(process.pid()) - cpu0;
    figures.idleSchedCpuMs = schedCpuMs(process.pid()) - sched0;
    figures.idleFrames = static_cast<double>(page.swaps() - swaps0);

    // Burst: arrow presses through the X server as fast as it takes them.
    ViewerWindow window(server.name());
    if (!window.waitForWindow(process, windowTitle, 10.0)) {
        throw std::runtime_error(program + ": no window titled Velsidra");
    }
    // The keyboard follows the pointer; put it there first and let the
    // program take the crossing events before counting.
    WindowGeometry g = window.geometry();
    XTestFakeMotionEvent(window.display(), -1, g.x + g.width / 2, g.y + g.height / 2, CurrentTime);
    XSync(window.display(), False);
    sleepMs(200);

    cpu0 = statCpuMs(process.pid());
    sched0 = schedCpuMs(process.pid());
    swaps0 = page.swaps();
    for (int i = 0; i < options.presses; ++i) {
        window.pressKey("Left");
    }
    std::uint64_t lastPressNs = nowNs();  // pressKey syncs: the server has it
    std::uint64_t swapsAtLastPress = page.swaps();
    // Done once no frame has come for a while.
    std::uint64_t seen = page.swaps();
    std::uint64_t quietSince = nowNs();
    while (nowNs() - quietSince < 400000000u) {
        if (!process.running() || nowNs() - lastPressNs > 60000000000u) {
            throw std::runtime_error(program + " did not settle after the burst");
        }
        sleepMs(5);
        if (page.swaps() != seen) {
            seen = page.swaps();
            quietSince = nowNs();
        }
    }
    figures.burstCpuMs = statCpuMs(process.pid()) - cpu0;
    figures.burstSchedCpuMs = schedCpuMs(process.pid()) - sched0;
    figures.burstFrames = static_cast<double>(page.swaps() - swaps0);
    figures.framesAfterLastPress = static_cast<double>(page.swaps() - swapsAtLastPress);
    figures.lastFrameLagMs =
        (static_cast<double>(page.lastSwapNs()) - static_cast<double>(lastPressNs)) / 1e6;
    if (figures.burstFrames < 1) {
        throw std::runtime_error(program + " drew no frame for the burst");
    }

    figures.peakMiB = peakResidentMiB(process.pid());
    process.kill();
    return figures;
}

struct FrameRound {
    double viewerUs = 0;
    double floorUs = 0;
    double viewerCpuUs = 0;
    double floorCpuUs = 0;
};

// Runs the in-process frame benchmark on the same server, `rounds` rounds.
std::vector<FrameRound> measureFrames(const Options& options, const PrivateXServer& server,
                                      int rounds)
{
    ViewerProcess process(options.frameCost,
                          {std::to_string(options.frames), std::to_string(rounds)}, server.name());
    if (process.wait(300.0) != 0) {
        throw std::runtime_error("frame cost failed; stderr: " + process.err());
    }
    std::vector<FrameRound> pairs;
    std::istringstream lines(process.out());
    std::string word;
    FrameRound r;
    while (lines >> word >> r.viewerUs >> r.floorUs >> r.viewerCpuUs >> r.floorCpuUs) {
        if (word == "round") {
            pairs.push_back(r);
        }
    }
    if (pairs.size() != static_cast<std::size_t>(rounds)) {
        throw std::runtime_error("frame cost printed " + std::to_string(pairs.size()) +
                                 " rounds, not " + std::to_string(rounds));
    }
    return pairs;
}

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    Spread s;
    std::size_t n = values.size();
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// One row of the table: a figure for both programs, paired run by run.
struct Row {
    std::string key;    // JSON name
    std::string label;  // table text
    std::string unit;
    std::vector<double> viewer;
    std::vector<double> floor;
    bool ratio = true;                      // viewer/floor is meaningful
    std::string limit;                      // text of the limit, empty for none
    std::function<bool(const Row&)> holds;  // null for none

    std::vector<double> ratios() const
    {
        std::vector<double> r;
        r.reserve(viewer.size());
        for (std::size_t i = 0; i < viewer.size(); ++i) {
            r.push_back(floor[i] > 0 ? viewer[i] / floor[i] : std::nan(""));
        }
        return r;
    }
};

std::string format(double value)
{
    char text[32];
    if (std::isnan(value)) {
        return "n/a";
    }
    double magnitude = std::fabs(value);
    std::snprintf(text, sizeof text,
                  magnitude >= 100  ? "%.0f"
                  : magnitude >= 10 ? "%.1f"
                                    : "%.2f",
                  value);
    return text;
}

std::string formatSpread(const std::vector<double>& values)
{
    Spread s = spread(values);
    if (values.size() == 1) {
        return format(s.median);
    }
    return format(s.median) + " [" + format(s.min) + "-" + format(s.max) + "]";
}

std::string jsonNumber(double value)
{
    if (std::isnan(value) || std::isinf(value)) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

std::string jsonSpread(const std::vector<double>& values)
{
    Spread s = spread(values);
    std::string out = "{\"median\": " + jsonNumber(s.median) + ", \"min\": " + jsonNumber(s.min) +
                      ", \"max\": " + jsonNumber(s.max) + ", \"runs\": [";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i != 0u ? ", " : "") + jsonNumber(values[i]);
    }
    return out + "]}";
}

std::string utcNow()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::runtime_error(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--quick") {
            options.quick = true;
        } else if (arg == "--pairs") {
            options.pairs = std::stoi(value());
        } else if (arg == "--presses") {
            options.presses = std::stoi(value());
        } else if (arg == "--json") {
            options.json = value();
        } else if (arg == "--floor") {
            options.floor = value();
        } else {
            throw std::runtime_error("unknown argument " + arg +
                                     "; usage: velsidra_bench [--quick] [--pairs N] "
                                     "[--presses N] [--json PATH] [--floor PATH]");
        }
    }
    if (options.quick) {
        options.pairs = 1;
        options.startPairs = 0;
        options.frames = 50;
    }
    if (options.pairs < 1 || options.presses < 1) {
        throw std::runtime_error("--pairs and --presses must be at least 1");
    }
    return options;
}

int run(const Options& options)
{
    PrivateXServer server;
    SharedPage page;
    unsigned cores = std::thread::hardware_concurrency();
    std::string date = utcNow();

    // One discarded start of each first: the first start after a build or
    // a reboot also reads the programs and libraries from disk and fills
    // Mesa's shader cache, which no later start pays again.
    if (!options.quick) {
        std::fprintf(stderr, "bench: warm-up\n");
        measureRun(options, server, page, options.viewer, true);
        measureRun(options, server, page, options.floor, true);
    }
    auto column = [](const std::vector<RunFigures>& runs, RunFigure field) {
        std::vector<double> values(runs.size());
        std::transform(runs.begin(), runs.end(), values.begin(),
                       [field](const RunFigures& r) { return r.*field; });
        return values;
    };
    std::vector<RunFigures> viewerRuns;
    std::vector<RunFigures> floorRuns;
    for (int pair = 0; pair < options.pairs; ++pair) {
        std::fprintf(stderr, "bench: pair %d of %d\n", pair + 1, options.pairs);
        viewerRuns.push_back(measureRun(options, server, page, options.viewer));
        floorRuns.push_back(measureRun(options, server, page, options.floor));
    }
    // Starts vary most from run to run on a shared machine; more of them,
    // alone, tighten the median for little time.
    std::vector<double> viewerStarts = column(viewerRuns, &RunFigures::startMs);
    std::vector<double> floorStarts = column(floorRuns, &RunFigures::startMs);
    if (options.startPairs > 0) {
        std::fprintf(stderr, "bench: %d more pairs of starts\n", options.startPairs);
    }
    for (int pair = 0; pair < options.startPairs; ++pair) {
        viewerStarts.push_back(measureRun(options, server, page, options.viewer, true).startMs);
        floorStarts.push_back(measureRun(options, server, page, options.floor, true).startMs);
    }
    std::fprintf(stderr, "bench: frame cost\n");
    std::vector<FrameRound> frameRounds = measureFrames(options, server, options.pairs);

    auto medianRatioAtMost = [](double limit) {
        return [limit](const Row& row) { return spread(row.ratios()).median <= limit; };
    };
    const double presses = options.presses;
    std::vector<Row> rows;
    auto add = [&](const char* key, const char* label, const char* unit, RunFigure field,
                   bool ratio, const char* limit, std::function<bool(const Row&)> holds) {
        rows.push_back({key, label, unit, column(viewerRuns, field), column(floorRuns, field),
                        ratio, limit, std::move(holds)});
    };
    rows.push_back({"start_ms", "start to first frame", "ms", viewerStarts, floorStarts, true,
                    "ratio <= 1.15", medianRatioAtMost(1.15)});
    {
        Row frame{"frame_us",     "one frame (in-process)", "us", {}, {}, true,
                  "ratio <= 1.3", medianRatioAtMost(1.3)};
        Row cpu{"frame_cpu_us", "one frame CPU, all threads", "us", {}, {}, true, "", nullptr};
        for (const FrameRound& round : frameRounds) {
            frame.viewer.push_back(round.viewerUs);
            frame.floor.push_back(round.floorUs);
            cpu.viewer.push_back(round.viewerCpuUs);
            cpu.floor.push_back(round.floorCpuUs);
        }
        rows.push_back(frame);
        rows.push_back(cpu);
    }
    auto idleAtMost10 = [](const Row& row) { return spread(row.viewer).max <= 10.0; };
    add("idle_cpu_ms", "idle CPU in 3 s (stat)", "ms", &RunFigures::idleCpuMs, false,
        "viewer <= 10 ms", idleAtMost10);
    add("idle_cpu_sched_ms", "idle CPU in 3 s (schedstat)", "ms", &RunFigures::idleSchedCpuMs,
        false, "viewer <= 10 ms", idleAtMost10);
    add("idle_frames", "frames while idle", "", &RunFigures::idleFrames, false, "", nullptr);
    add("burst_cpu_ms", "burst CPU (stat)", "ms", &RunFigures::burstCpuMs, true, "ratio <= 1.5",
        medianRatioAtMost(1.5));
    add("burst_cpu_sched_ms", "burst CPU (schedstat)", "ms", &RunFigures::burstSchedCpuMs, true,
        "ratio <= 1.5", medianRatioAtMost(1.5));
    add("burst_frames", "burst frames", "", &RunFigures::burstFrames, true, "frames <= presses",
        [presses](const Row& row) { return spread(row.viewer).max <= presses; });
    // The picture catches up with the last press within a frame or two.
    add("frames_after_last_press", "frames after last press", "", &RunFigures::framesAfterLastPress,
        false, "viewer <= 2", [](const Row& row) { return spread(row.viewer).max <= 2.0; });
    add("last_frame_lag_ms", "last frame after last press", "ms", &RunFigures::lastFrameLagMs,
        false, "", nullptr);
    add("peak_rss_mib", "peak resident memory", "MiB", &RunFigures::peakMiB, true, "ratio <= 1.3",
        medianRatioAtMost(1.3));

    // The table.
    std::printf(
        "Velsidra benchmark, %s, %u cores; %d pair%s of runs, %d more pairs of starts, "
        "%d presses per burst\n",
        date.c_str(), cores, options.pairs, options.pairs == 1 ? "" : "s", options.startPairs,
        options.presses);
    if (options.quick) {
        std::printf("--quick: shows the benchmark runs; its timings mean nothing\n");
    }
    std::printf("viewer: %s\nfloor:  %s\n", options.viewer.c_str(), options.floor.c_str());
    std::printf("median [min-max] over the runs; ratio = viewer/floor, pair by pair\n\n");
    std::printf("%-32s %-24s %-24s %-20s %-18s %s\n", "figure", "viewer", "floor", "ratio", "limit",
                "");
    for (const Row& row : rows) {
        std::string label = row.label + (row.unit.empty() ? "" : " (" + row.unit + ")");
        std::string verdict = row.holds ? (row.holds(row) ? "holds" : "MISSES") : "";
        std::printf("%-32s %-24s %-24s %-20s %-18s %s\n", label.c_str(),
                    formatSpread(row.viewer).c_str(), formatSpread(row.floor).c_str(),
                    row.ratio ? formatSpread(row.ratios()).c_str() : "", row.limit.c_str(),
                    verdict.c_str());
    }

    // The same as JSON.
    std::ofstream json(options.json);
    json << "{\n  \"date\": \"" << date << "\",\n  \"cores\": " << cores
         << ",\n  \"quick\": " << (options.quick ? "true" : "false") << ",\n  \"viewer\": \""
         << options.viewer << "\",\n  \"floor\": \"" << options.floor << "\""

         << ",\n  \"pairs\": " << options.pairs << ",\n  \"start_pairs\": " << options.startPairs
         << ",\n  \"presses\": " << options.presses
         << ",\n  \"idle_seconds\": " << jsonNumber(options.idleSeconds)
         << ",\n  \"frames_per_round\": " << options.frames << ",\n  \"figures\": {\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        json << "    \"" << row.key << "\": {\n      \"unit\": \"" << row.unit
             << "\",\n      \"viewer\": " << jsonSpread(row.viewer)
             << ",\n      \"floor\": " << jsonSpread(row.floor);
        if (row.ratio) {
            json << ",\n      \"ratio\": " << jsonSpread(row.ratios());
        }
        if (row.holds) {
            json << ",\n      \"limit\": \"" << row.limit
                 << "\",\n      \"holds\": " << (row.holds(row) ? "true" : "false");
        }
        json << "\n    }" << (i + 1 < rows.size() ? "," : "") << "\n";
    }
    json << "  }\n}\n";
    json.close();
    if (!json) {
        throw std::runtime_error("cannot write " + options.json);
    }
    std::printf("\nJSON: %s\n", options.json.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(parseOptions(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
