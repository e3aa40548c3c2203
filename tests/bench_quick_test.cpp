// Runs the benchmark once (--quick) as script/bench does, with the floor
// and the JSON file at paths that hold a double quote and a backslash, and
// reads the JSON back: it must parse, give the paths back exactly, and hold
// every figure with one run of each program. It runs on one core of the
// machine, as under `taskset -c 0`, and must say one core, not the machine's.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "child_process.h"
#include "harness_paths.h"
#include "scratch_folder.h"

namespace {

TEST(BenchQuick, RunsOnceAndWritesJsonThatParsesWhateverThePaths)
{
    // A folder whose name holds both characters JSON must escape.
    ScratchFolder folder("velsidra bench \"quoted\" back\\slash-XXXXXX", "/tmp");
    ASSERT_FALSE(folder.path().empty());
    const std::string floor = (folder.path() / "floor \"one\" \\ two").string();
    ASSERT_EQ(symlink(VELSIDRA_FLOOR, floor.c_str()), 0);
    const std::string json = (folder.path() / "bench \"q\" \\.json").string();

    // The first core this test may use, which the benchmark inherits.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

    // The benchmark starts its own Xvfb.
    ChildProcess bench(VELSIDRA_BENCH, {"--quick", "--floor", floor, "--json", json},
                       onDisplay(""));
    ASSERT_EQ(bench.wait(110.0), 0) << bench.err();

    std::ifstream file(json);
    ASSERT_TRUE(file) << "no " << json;
    nlohmann::json report;
    try {
        report = nlohmann::json::parse(file);
    } catch (const nlohmann::json::exception& e) {
        FAIL() << json << " is not valid JSON: " << e.what();
    }
    EXPECT_EQ(report.at("viewer"), VELSIDRA_VIEWER);
    EXPECT_EQ(report.at("floor"), floor);
    EXPECT_EQ(report.at("quick"), true);
    EXPECT_EQ(report.at("pairs"), 1);
    EXPECT_EQ(report.at("cores"), 1);

    const nlohmann::json& figures = report.at("figures");
    const char* const keys[] = {"start_ms",          "frame_us",
                                "frame_cpu_us",      "idle_cpu_ms",
                                "idle_cpu_sched_ms", "idle_frames",
                                "burst_cpu_ms",      "burst_cpu_sched_ms",
                                "burst_frames",      "frames_after_last_press",
                                "last_frame_lag_ms", "peak_rss_mib"};
    EXPECT_EQ(figures.size(), std::size(keys));
    for (const char* key : keys) {
        ASSERT_TRUE(figures.contains(key)) << key;
        const nlohmann::json& figure = figures.at(key);
        for (const char* program : {"viewer", "floor"}) {
            const nlohmann::json& runs = figure.at(program).at("runs");
            ASSERT_EQ(runs.size(), 1u) << key << " " << program;
            // A figure that could not be read is null, never a made-up number.
            EXPECT_TRUE(runs[0].is_number() || runs[0].is_null()) << key << " " << program;
        }
        if (figure.contains("limit")) {
            EXPECT_TRUE(figure.at("holds").is_boolean()) << key;
        }
    }
    EXPECT_GT(figures.at("start_ms").at("viewer").at("median").get<double>(), 0.0);
    EXPECT_GE(figures.at("burst_frames").at("viewer").at("median").get<double>(), 1.0);
}

}  // namespace
