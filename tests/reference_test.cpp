// Fresh snapshots from velsidra-snap against the reference images checked
// in under tests/reference/, judged by the reference rule (reference_rule.h;
// its own power to see a changed colour or a moved copy is held by
// reference_rule_test).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "picture.h"
#include "png_file.h"
#include "read_picture.h"
#include "reference_rule.h"
#include "snap_run.h"

namespace {

std::string fromEnvironment(const char* name, const std::string& otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : otherwise;
}

// Another build of the viewer (the Windows one under Wine) is checked
// against the same pictures by naming, in VELSIDRA_TEST_VIEWER, a program
// velsidra-snap can run in its place. Its snapshots are then taken on the X
// server in DISPLAY, one server for every case, and the fresh pictures go
// to VELSIDRA_TEST_FRESH_DIR.
const std::string otherViewer = fromEnvironment("VELSIDRA_TEST_VIEWER", "");
const std::string referenceDir = VELSIDRA_REFERENCE_DIR;
const std::string freshDir = fromEnvironment("VELSIDRA_TEST_FRESH_DIR", VELSIDRA_FRESH_DIR);

struct Case {
    std::string name;
    std::string keys;
    std::string size;
};

// Keeps gtest from dumping the bytes of a case in test names and messages.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// The same list script/update-references makes the images from.
std::vector<Case> loadCases()
{
    std::vector<Case> cases;
    std::ifstream file(referenceDir + "/cases.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string::size_type bar1 = line.find('|');
        std::string::size_type bar2 = line.find('|', bar1 + 1);
        if (bar1 == std::string::npos || bar2 == std::string::npos) {
            continue;
        }
        cases.push_back(
            {line.substr(0, bar1), line.substr(bar1 + 1, bar2 - bar1 - 1), line.substr(bar2 + 1)});
    }
    return cases;
}

// The reference images were drawn by llvmpipe, and another rasteriser
// rounds differently, so the snapshots are taken with llvmpipe whatever
// driver was chosen; a different choice is said, never silently replaced.
// The test preset sets llvmpipe for every test itself and passes the choice
// on in VELSIDRA_CHOSEN_GALLIUM_DRIVER.
void useTheReferenceDriver()
{
    static bool said = false;
    const char* fromPreset = std::getenv("VELSIDRA_CHOSEN_GALLIUM_DRIVER");
    const char* set = std::getenv("GALLIUM_DRIVER");
    std::string chosen = fromPreset != nullptr ? fromPreset : set != nullptr ? set : "";
    if (!said && !chosen.empty() && chosen != "llvmpipe") {
        std::printf(
            "reference_test: GALLIUM_DRIVER=%s replaced by llvmpipe%s, which the "
            "reference images were drawn with\n",
            chosen.c_str(), fromPreset != nullptr ? " (by the test preset, for every test)" : "");
        std::fflush(stdout);
        ::testing::Test::RecordProperty("gallium_driver_replaced", chosen);
        said = true;
    }
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
}

class Reference : public ::testing::TestWithParam<Case> {};

TEST_P(Reference, FreshSnapshotMatchesTheCheckedInImage)
{
    const Case& c = GetParam();
    useTheReferenceDriver();
    mkdir(freshDir.c_str(), 0777);
    std::string freshPath = freshDir + "/" + c.name + ".png";
    std::string diffPath = freshDir + "/" + c.name + "-diff.png";
    std::remove(freshPath.c_str());
    std::remove(diffPath.c_str());

    std::vector<std::string> args = {"--out", freshPath};
    if (!c.keys.empty()) {
        args.insert(args.end(), {"--keys", c.keys});
    }
    if (!c.size.empty()) {
        args.insert(args.end(), {"--size", c.size});
    }
    std::string display;
    if (!otherViewer.empty()) {
        args.insert(args.end(), {"--viewer", otherViewer});
        display = fromEnvironment("DISPLAY", "");
    }
    SnapRun run = runSnap(args, display);
    ASSERT_EQ(run.status, 0) << run.err;

    Picture reference = readPicture(referenceDir + "/" + c.name + ".png");
    Picture fresh = readPicture(freshPath);
    Comparison result = compareByRule(reference, fresh);
    if (result.matches()) {
        std::remove(freshPath.c_str());
        return;
    }
    std::string error;
    if (result.sameSize && !writePng(diffPath, result.diff, error)) {
        diffPath = "(not written: " + error + ")";
    } else if (!result.sameSize) {
        diffPath = "(none: the sizes differ)";
    }
    ADD_FAILURE() << c.name << ": " << result.summary(reference, fresh)
                  << "\n  fresh image: " << freshPath << "\n  diff image:  " << diffPath
                  << "\n  (if the change is meant, run script/update-references)";
}

INSTANTIATE_TEST_SUITE_P(Snapshots, Reference, ::testing::ValuesIn(loadCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

// The snapshots are taken with llvmpipe whatever driver was chosen, so a
// different choice is said, not silently replaced; the test preset's own
// replacement included, which passes the choice on in
// VELSIDRA_CHOSEN_GALLIUM_DRIVER.
TEST(ReferenceDriver, SaysWhenItReplacesTheChosenDriver)
{
    struct DriverCase {
        std::vector<std::string> environment;
        const char* said;  // what the output names, or nullptr for nothing
    };
    const DriverCase cases[] = {
        {{"GALLIUM_DRIVER=softpipe", "VELSIDRA_CHOSEN_GALLIUM_DRIVER"}, "softpipe"},
        {{"GALLIUM_DRIVER=llvmpipe", "VELSIDRA_CHOSEN_GALLIUM_DRIVER=softpipe"}, "softpipe"},
        {{"GALLIUM_DRIVER=llvmpipe", "VELSIDRA_CHOSEN_GALLIUM_DRIVER"}, nullptr},
        {{"GALLIUM_DRIVER=llvmpipe", "VELSIDRA_CHOSEN_GALLIUM_DRIVER="}, nullptr},
        {{"GALLIUM_DRIVER", "VELSIDRA_CHOSEN_GALLIUM_DRIVER"}, nullptr},
    };
    std::vector<char> self(4096, '\0');
    ASSERT_GT(readlink("/proc/self/exe", self.data(), self.size() - 1), 0);
    // A folder of its own for these runs' pictures, so they never write the
    // start picture while the start case itself, run in parallel, reads it.
    mkdir(freshDir.c_str(), 0777);
    const std::string ownFreshDir = freshDir + "/driver-check";
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.environment[0] + " " + c.environment[1]);
        ChildSetup setup;
        setup.environment = c.environment;
        setup.environment.push_back("VELSIDRA_TEST_FRESH_DIR=" + ownFreshDir);
        ChildProcess run(
            self.data(),
            {"--gtest_filter=Snapshots/Reference.FreshSnapshotMatchesTheCheckedInImage/start"},
            setup);
        ASSERT_EQ(run.wait(120.0), 0) << run.out() << run.err();
        const std::string told = run.out() + run.err();
        bool saysReplaced = told.find("replaced") != std::string::npos;
        if (c.said == nullptr) {
            EXPECT_FALSE(saysReplaced) << told;
        } else {
            EXPECT_TRUE(saysReplaced) << told;
            EXPECT_NE(told.find(std::string("GALLIUM_DRIVER=") + c.said), std::string::npos)
                << told;
            EXPECT_NE(told.find("llvmpipe"), std::string::npos) << told;
        }
    }
}

TEST(ReferenceCases, EachListedCaseHasItsImage)
{
    std::vector<Case> cases = loadCases();
    ASSERT_FALSE(cases.empty()) << "no cases read from " << referenceDir << "/cases.txt";
    for (const Case& c : cases) {
        Picture picture = readPicture(referenceDir + "/" + c.name + ".png");
        EXPECT_GT(picture.width, 0) << c.name;
    }
}

}  // namespace
