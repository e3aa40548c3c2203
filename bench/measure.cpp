#include "measure.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "child_process.h"
#include "frame_probe.h"
#include "process_figures.h"
#include "shared_page.h"
#include "viewer_window.h"
#include "wait_until.h"
#include "window_setup.h"
#include "xvfb.h"

namespace {

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Starts one program with the probe, and measures it from exec to end;
// with `startOnly`, ends it at its first frame.
RunFigures measureRun(const BenchOptions& options, const PrivateXServer& server, SharedPage& page,
                      const std::string& program, bool startOnly = false)
{
    RunFigures figures;
    page.reset();
    // Only the measured program gets the probe; the X server is already up.
    std::uint64_t execNs = monotonicNs();
    ChildProcess process(
        program, {},
        onDisplay(server.name(), {"LD_PRELOAD=" + options.probe,
                                  std::string(VELSIDRA_PROBE_PAGE_ENV "=") + page.path()}));

    // Start: exec until the first swap has reached the server.
    waitUntil(30.0, 1, [&] { return page.swaps() != 0 || !process.running(); });
    if (page.swaps() == 0) {
        throw std::runtime_error(program + " showed no frame; stderr: " + process.err());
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
        throw std::runtime_error(program + ": no window titled " + windowTitle);
    }
    // The keyboard follows the pointer; put it there first and let the
    // program take the crossing events before counting.
    window.pointAt();
    sleepMs(200);

    cpu0 = statCpuMs(process.pid());
    sched0 = schedCpuMs(process.pid());
    swaps0 = page.swaps();
    for (int i = 0; i < options.presses; ++i) {
        window.pressKey("Left");
    }
    std::uint64_t lastPressNs = monotonicNs();  // pressKey syncs: the server has it
    std::uint64_t swapsAtLastPress = page.swaps();
    // Done once no frame has come for a while.
    std::uint64_t seen = page.swaps();
    std::uint64_t quietSince = monotonicNs();
    auto quiet = [&] { return monotonicNs() - quietSince >= 400000000u; };
    waitUntil(60.0, 5, [&] {
        if (page.swaps() != seen) {
            seen = page.swaps();
            quietSince = monotonicNs();
        }
        return quiet() || !process.running();
    });
    if (!quiet()) {
        throw std::runtime_error(program + " did not settle after the burst");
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

// Runs the in-process frame benchmark on the same server, `rounds` rounds.
std::vector<FrameRound> measureFrames(const BenchOptions& options, const PrivateXServer& server,
                                      int rounds)
{
    ChildProcess process(options.frameCost,
                         {std::to_string(options.frames), std::to_string(rounds)},
                         onDisplay(server.name()));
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

}  // namespace

Measurements measureAll(const BenchOptions& options)
{
    PrivateXServer server;
    SharedPage page;
    Measurements m;

    // One discarded start of each first: the first start after a build or
    // a reboot also reads the programs and libraries from disk and fills
    // Mesa's shader cache, which no later start pays again.
    if (!options.quick) {
        std::fprintf(stderr, "bench: warm-up\n");
        measureRun(options, server, page, options.viewer, true);
        measureRun(options, server, page, options.floor, true);
    }
    for (int pair = 0; pair < options.pairs; ++pair) {
        std::fprintf(stderr, "bench: pair %d of %d\n", pair + 1, options.pairs);
        m.viewerRuns.push_back(measureRun(options, server, page, options.viewer));
        m.floorRuns.push_back(measureRun(options, server, page, options.floor));
        m.viewerStartsMs.push_back(m.viewerRuns.back().startMs);
        m.floorStartsMs.push_back(m.floorRuns.back().startMs);
    }
    // Starts vary most from run to run on a shared machine; more of them,
    // alone, tighten the median for little time.
    if (options.startPairs > 0) {
        std::fprintf(stderr, "bench: %d more pairs of starts\n", options.startPairs);
    }
    for (int pair = 0; pair < options.startPairs; ++pair) {
        m.viewerStartsMs.push_back(measureRun(options, server, page, options.viewer, true).startMs);
        m.floorStartsMs.push_back(measureRun(options, server, page, options.floor, true).startMs);
    }
    std::fprintf(stderr, "bench: frame cost\n");
    m.frameRounds = measureFrames(options, server, options.pairs);
    return m;
}
