// The Windows build as shipped (the zip script/windows makes), run under
// Wine on a private X server with a window manager and a fresh Wine prefix:
//   - the executable needs no DLL beyond Windows' own and what the zip holds,
//     and carries its icon and the project's version (wrestool reads them);
//     the zip has the program's licence and freeglut's beside it;
//   - it prints its help lines (CR LF line ends allowed) and Esc ends it
//     with status 1, saying nothing on standard error;
//   - the reference pictures, by reference_test driving velsidra-snap with
//     the Windows viewer in place of the Linux one.
// The prefix is made once (wineboot takes seconds) and one persistent
// wineserver serves every run; at the end the server and every process it
// ran are ended, and the run fails if any process of the prefix is left.
#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None, Success ...) would take.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "harness_paths.h"
#include "help_text.h"
#include "process_probe.h"
#include "viewer_window.h"
#include "wait_until.h"
#include "window_manager.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

// What every Windows has; anything else the executable imports must be in
// the zip beside it.
const char* const systemDlls[] = {"advapi32.dll", "gdi32.dll",    "glu32.dll",  "kernel32.dll",
                                  "msvcrt.dll",   "opengl32.dll", "user32.dll", "winmm.dll"};

void step(const std::string& what)
{
    std::cerr << "--- " << what << '\n';
}

std::string lowerCase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A command run to its end, with what it said, for a failure message.
struct Outcome {
    int status = -1;  // -1: still running after the wait, and ended then
    std::string said;
    std::string describe(const std::string& command) const
    {
        return command +
               (status < 0 ? " did not finish in time"
                           : " exited with status " + std::to_string(status)) +
               (said.empty() ? "" : "; it said:\n" + said);
    }
};

Outcome run(const std::string& path, const std::vector<std::string>& args, const ChildSetup& setup,
            double seconds)
{
    ChildProcess child(path, args, setup);
    Outcome result;
    result.status = child.wait(seconds);
    result.said = child.out() + child.err();
    return result;
}

// `text` as one word for the shell, whatever it holds.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The unpacked zip, the X server with its window manager and the Wine
// prefix, made once for every test below.
class UnderWine : public ::testing::Environment {
public:
    const fs::path work = VELSIDRA_WINE_WORK_DIR;
    const fs::path prefix = work / "wineprefix";
    fs::path exe;
    // The program velsidra-snap runs in place of the Linux viewer.
    fs::path wrapper;
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<WindowManager> windowManager;
    // Wine and the window manager keep their files in the work folder, not
    // in the user's home.
    std::string home() const { return "HOME=" + (work / "home").string(); }
    // What every command of the prefix runs with, DISPLAY aside (the window
    // manager, which is not one, must not carry the prefix: it would count
    // as left behind). The prefix installs no menu entries or file
    // associations.
    std::vector<std::string> environment() const
    {
        return {home(), "WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "WINEARCH=win64",
                "WINEDLLOVERRIDES=winemenubuilder.exe=d"};
    }
    ChildSetup onServer(std::vector<std::string> more = {}) const
    {
        std::vector<std::string> all = environment();
        all.insert(all.end(), more.begin(), more.end());
        return onDisplay(server ? server->name() : std::string(), all);
    }

    void SetUp() override
    {
        // A run cut short (by CTest's timeout) may have left the wineserver
        // and processes of the old prefix running.
        if (fs::exists(prefix)) {
            run("wineserver", {"-k"}, onDisplay("", environment()), 30.0);
        }
        fs::remove_all(work);
        fs::create_directories(work / "home");
        unpack();
        if (exe.empty()) {
            return;
        }
        startServerAndWindowManager();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        makePrefix();
    }

    void TearDown() override
    {
        if (fs::exists(prefix)) {
            endWine();
        }
        if (windowManager) {
            windowManager->stop();
        }
        if (server) {
            server->stop();
        }
    }

private:
    void unpack()
    {
        step("unpacking " + fs::path(VELSIDRA_WINDOWS_ZIP).filename().string());
        fs::path unpacked = work / "unpacked";
        fs::create_directories(unpacked);
        Outcome unzip =
            run("unzip", {"-q", VELSIDRA_WINDOWS_ZIP, "-d", unpacked.string()}, {}, 60.0);
        ASSERT_EQ(unzip.status, 0) << unzip.describe("unzip");
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(unpacked)) {
            if (entry.path().filename() == "velsidra.exe") {
                exe = entry.path();
                break;
            }
        }
        ASSERT_FALSE(exe.empty()) << "no velsidra.exe in " << VELSIDRA_WINDOWS_ZIP;
        wrapper = work / "velsidra-under-wine";
        std::ofstream(wrapper) << "#!/bin/sh\nexec wine " << shellQuoted(exe.string())
                               << " \"$@\"\n";
        ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0) << wrapper;
    }

    void startServerAndWindowManager()
    {
        // A screen with room for the window where Wine puts it, resized too.
        server = std::make_unique<PrivateXServer>("1280x1024x24");
        // A window manager, as on any desktop: Wine 10 acts on a resize of
        // its window only when a window manager made it (without one the
        // viewer is never told, and shows its old frame in the larger
        // window). velsidra-snap resizes the window as a window manager
        // would on a person's behalf.
        try {
            windowManager =
                std::make_unique<WindowManager>(server->name(), std::vector<std::string>{home()});
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }

    void makePrefix() const
    {
        step("making the Wine prefix");
        auto started = std::chrono::steady_clock::now();
        // No Mono or Gecko: their install dialogs would wait for a click.
        Outcome boot =
            run("wineboot", {"--init"},
                onServer({"WINEDLLOVERRIDES=winemenubuilder.exe=d;mscoree,mshtml="}), 180.0);
        ASSERT_EQ(boot.status, 0) << boot.describe("wineboot --init");
        Outcome settled = run("wineserver", {"-w"}, onServer(), 60.0);
        ASSERT_EQ(settled.status, 0) << settled.describe("wineserver -w");
        // freeglut hands DISPLAY to CreateDC as a Windows device name; Wine
        // would pass on the X display's name, which CreateDC refuses with a
        // warning. The prefix's own environment names the screen device
        // instead (X is still reached through the Unix DISPLAY).
        Outcome reg =
            run("wine", {"reg", "add", "HKCU\\Environment", "/v", "DISPLAY", "/d", "DISPLAY", "/f"},
                onServer(), 60.0);
        ASSERT_EQ(reg.status, 0) << reg.describe("wine reg add");
        settled = run("wineserver", {"-w"}, onServer(), 60.0);
        ASSERT_EQ(settled.status, 0) << settled.describe("wineserver -w");
        std::cerr
            << "prefix made in "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
            << " s\n";
        // One server for all the runs below, so none waits for Wine to start
        // up. It leaves for the background at once, keeping no pipe of ours.
        ChildSetup persistent = onServer();
        persistent.keepOutput = false;
        Outcome serve = run("wineserver", {"-p"}, persistent, 30.0);
        ASSERT_EQ(serve.status, 0) << serve.describe("wineserver -p");
    }

    // Every process still alive that carries this prefix in its
    // environment.
    std::vector<pid_t> prefixProcesses() const
    {
        const std::string entry = "WINEPREFIX=" + prefix.string();
        std::vector<pid_t> found;
        for (pid_t pid : processIds()) {
            if (pid != getpid() && processRunning(pid) && environmentHolds(pid, entry)) {
                found.push_back(pid);
            }
        }
        return found;
    }

    void endWine()
    {
        run("wineserver", {"-k"}, onServer(), 30.0);
        std::vector<pid_t> left;
        waitUntil(10.0, 100, [&] {
            left = prefixProcesses();
            return left.empty();
        });
        if (left.empty()) {
            return;
        }
        std::ostringstream list;
        for (pid_t pid : left) {
            std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
            std::string command((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
            std::replace(command.begin(), command.end(), '\0', ' ');
            command.erase(command.find_last_not_of(' ') + 1);
            list << "\n  " << pid << " " << command;
            endProcess(pid, SIGKILL, 0);
        }
        ADD_FAILURE() << "Wine processes left after wineserver -k, ended now:" << list.str();
    }
};

UnderWine* wine = nullptr;

TEST(WindowsZip, HoldsTheReadmeAndBothLicencesBesideTheProgram)
{
    for (const char* name : {"README.txt", "LICENSE.txt", "freeglut-COPYING.txt"}) {
        fs::path file = wine->exe.parent_path() / name;
        EXPECT_TRUE(fs::is_regular_file(file) && fs::file_size(file) > 0)
            << "the zip has no " << name << " beside velsidra.exe";
    }
    // Every text file in the zip has CR LF line ends throughout, for Notepad.
    for (const fs::directory_entry& entry : fs::directory_iterator(wine->exe.parent_path())) {
        if (entry.path().extension() != ".txt") {
            continue;
        }
        std::ifstream text(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
        std::size_t lf = 0;
        std::size_t bare = 0;
        for (std::size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; ++at) {
            ++lf;
            if (at == 0 || bytes[at - 1] != '\r') {
                ++bare;
            }
        }
        EXPECT_GT(lf, 0u) << entry.path().filename();
        EXPECT_EQ(bare, 0u) << entry.path().filename() << ": " << bare << " of " << lf
                            << " lines end in LF alone";
        EXPECT_TRUE(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0)
            << entry.path().filename() << " does not end with CR LF";
    }
    std::ifstream in(wine->exe.parent_path() / "LICENSE.txt", std::ios::binary);
    std::string licence((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"MIT License\r\n", "Copyright (c) 2026 The Velsidra developers\r\n"}) {
        EXPECT_NE(licence.find(line), std::string::npos)
            << "LICENSE.txt lacks the line '" << line << "' (with CR LF)";
    }
}

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

// One resource of the executable, raw, as wrestool extracts it.
std::string resource(int type)
{
    Outcome out =
        run("wrestool", {"-x", "--raw", "--type=" + std::to_string(type), wine->exe.string()}, {},
            60.0);
    EXPECT_EQ(out.status, 0) << out.describe("wrestool --type=" + std::to_string(type));
    return out.status == 0 ? out.said : std::string();
}

// The value of KEY in a version resource's string table: there keys and
// values are UTF-16 strings, each padded with zeros to four bytes.
std::string versionString(const std::string& resource, const std::string& key)
{
    std::string units;  // the resource as 16-bit units, ASCII kept, the rest '?'
    for (std::size_t i = 0; i + 1 < resource.size(); i += 2) {
        std::uint32_t unit = littleEndian(resource, i, 2);
        units += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    std::string::size_type at = units.find(key + '\0');
    if (at == std::string::npos) {
        return "(no " + key + ")";
    }
    at = units.find_first_not_of('\0', at + key.size());
    return at == std::string::npos ? std::string() : units.substr(at, units.find('\0', at) - at);
}

TEST(WindowsZip, ProgramCarriesItsIconAndTheProjectsVersion)
{
    // The icon group: a 6-byte header with the count, then 14-byte entries
    // whose first byte is the width (0 for 256).
    std::string group = resource(14);
    ASSERT_GE(group.size(), 6u) << "velsidra.exe has no icon group";
    std::set<unsigned> widths;
    std::uint32_t count = littleEndian(group, 4, 2);
    ASSERT_GE(group.size(), 6 + 14 * count) << "the icon group is cut short";
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned width = static_cast<unsigned char>(group[6 + 14 * i]);
        widths.insert(width == 0 ? 256 : width);
    }
    EXPECT_EQ(widths, (std::set<unsigned>{16, 32, 48, 256})) << "the icon's sizes";

    // The version: in the fixed part (after its signature, the file and
    // product versions as major << 16 | minor, patch << 16 | 0) and as text.
    std::string version = resource(16);
    std::string::size_type fixed = version.find("\xBD\x04\xEF\xFE");
    ASSERT_NE(fixed, std::string::npos) << "velsidra.exe has no version resource";
    ASSERT_GE(version.size(), fixed + 24);
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    ASSERT_EQ(std::sscanf(VELSIDRA_PROJECT_VERSION, "%u.%u.%u", &major, &minor, &patch), 3);
    for (std::size_t at : {fixed + 8, fixed + 16}) {
        EXPECT_EQ(littleEndian(version, at, 4), major << 16 | minor);
        EXPECT_EQ(littleEndian(version, at + 4, 4), patch << 16);
    }
    for (const char* key : {"FileVersion", "ProductVersion"}) {
        EXPECT_EQ(versionString(version, key), VELSIDRA_PROJECT_VERSION) << key;
    }
    EXPECT_EQ(versionString(version, "ProductName"), "Velsidra");
}

TEST(WindowsZip, ImportsOnlyWindowsOwnDllsAndThoseInTheZip)
{
    Outcome dump = run("x86_64-w64-mingw32-objdump", {"-p", wine->exe.string()}, {}, 60.0);
    ASSERT_EQ(dump.status, 0) << dump.describe("objdump -p");
    std::vector<std::string> beside;
    for (const fs::directory_entry& entry : fs::directory_iterator(wine->exe.parent_path())) {
        beside.push_back(lowerCase(entry.path().filename().string()));
    }
    std::istringstream lines(dump.said);
    std::string line;
    const std::string label = "DLL Name: ";
    int imports = 0;
    while (std::getline(lines, line)) {
        std::string::size_type at = line.find(label);
        if (at == std::string::npos) {
            continue;
        }
        ++imports;
        std::string dll = lowerCase(line.substr(at + label.size()));
        bool windowsOwn =
            std::find(std::begin(systemDlls), std::end(systemDlls), dll) != std::end(systemDlls);
        bool inZip = std::find(beside.begin(), beside.end(), dll) != beside.end();
        EXPECT_TRUE(windowsOwn || inZip)
            << "velsidra.exe needs " << dll << ", which is neither Windows' own nor in the zip";
    }
    EXPECT_GT(imports, 0) << "objdump found no imported DLLs in " << wine->exe;
}

TEST(UnderWineViewer, PrintsTheHelpLinesAndEscapeExitsWithOneSayingNothingOnStandardError)
{
    ViewerWindow window(wine->server->name());
    ChildProcess viewer(wine->wrapper.string(), {}, wine->onServer());
    ASSERT_TRUE(window.waitForFirstFrame(viewer, "Velsidra", 60.0))
        << "no window with a picture; stderr: " << viewer.err();
    ASSERT_TRUE(window.pressKey("Escape"));
    int status = viewer.wait(20.0);
    ASSERT_GE(status, 0) << "the viewer was still running 20 s after Esc";
    EXPECT_EQ(status, 1) << "exit status after Esc";
    // Windows ends lines with CR LF.
    std::string out = viewer.out();
    std::string::size_type cr = 0;
    while ((cr = out.find("\r\n", cr)) != std::string::npos) {
        out.erase(cr, 1);
    }
    EXPECT_EQ(out, helpText);
    EXPECT_EQ(viewer.err(), "");
}

TEST(UnderWineViewer, DrawsTheReferencePictures)
{
    ChildProcess references(
        VELSIDRA_REFERENCE_TEST, {"--gtest_filter=Snapshots/*"},
        wine->onServer({"VELSIDRA_TEST_VIEWER=" + wine->wrapper.string(),
                        "VELSIDRA_TEST_FRESH_DIR=" + (wine->work / "reference-check").string(),
                        "GALLIUM_DRIVER=llvmpipe"}));
    int status = references.wait(240.0);
    std::cout << references.out() << references.err() << std::flush;
    EXPECT_EQ(status, 0) << "the pictures under Wine differ from tests/reference/ (above)";
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wine = new UnderWine;
    // GoogleTest owns the environment from here.
    ::testing::AddGlobalTestEnvironment(wine);
    return RUN_ALL_TESTS();
}
