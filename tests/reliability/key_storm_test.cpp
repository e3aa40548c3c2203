// Thousands of real key presses of every kind through the X server into the
// running viewer. Afterwards it must still run, sit idle, hold no more memory
// than after the same storm before, and show exactly the picture that the key
// table predicts: the test draws that picture itself, with the viewer's own
// drawScene in a window of the same size on the same X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <GL/freeglut.h>
#include "child_process.h"
#include "gl_window.h"
#include "harness_paths.h"
#include "help_text.h"
#include "key_model.h"
#include "process_probe.h"
#include "reference_picture.h"
#include "scene.h"
#include "viewer_window.h"

namespace {

// One chord on the keyboard and what freeglut hands the viewer for it: an
// ordinary key code, a special key code, or nothing at all.
struct Chord {
    std::string key;
    std::vector<std::string> modifiers;
    enum Kind { Ordinary, Special, Nothing } kind;
    int code;
};

// Xlib's rule for Control: '@' to '~' and space become 0 to 31, '2' is 0,
// '3' to '7' are 27 to 31, '8' is 127, '/' is 31.
int withControl(int c)
{
    if ((c >= '@' && c <= '~') || c == ' ') {
        return c & 0x1f;
    }
    if (c == '2') {
        return 0;
    }
    if (c >= '3' && c <= '7') {
        return c - '3' + 27;
    }
    if (c == '8') {
        return 127;
    }
    if (c == '/') {
        return 31;
    }
    return c;
}

// Every kind of key a person can reach on the server's keyboard, except Esc
// and whatever else gives code 27 (Control with '[', '{' or '3'), which would
// end the viewer, and the lock keys, which would change what later keys mean.
std::vector<Chord> everyKey()
{
    std::vector<Chord> keys;
    for (int c = 0x20; c <= 0x7e; ++c) {
        std::string name = XKeysymToString(static_cast<KeySym>(c));
        keys.push_back({name, {}, Chord::Ordinary, c});
        // Alt leaves the character alone, so Alt+r still shrinks the step.
        keys.push_back({name, {"Alt_L"}, Chord::Ordinary, c});
        if (withControl(c) != 27) {
            keys.push_back({name, {"Control_L"}, Chord::Ordinary, withControl(c)});
        }
    }
    const Chord named[] = {
        {"BackSpace", {}, Chord::Ordinary, 8},     {"Tab", {}, Chord::Ordinary, 9},
        {"Return", {}, Chord::Ordinary, 13},       {"Delete", {}, Chord::Ordinary, 127},
        {"KP_Enter", {}, Chord::Ordinary, 13},     {"KP_Add", {}, Chord::Ordinary, '+'},
        {"KP_Subtract", {}, Chord::Ordinary, '-'}, {"KP_Multiply", {}, Chord::Ordinary, '*'},
        {"KP_Divide", {}, Chord::Ordinary, '/'},   {"Menu", {}, Chord::Nothing, 0},
    };
    keys.insert(keys.end(), std::begin(named), std::end(named));

    const std::vector<std::vector<std::string>> modifierSets = {
        {}, {"Shift_L"}, {"Control_L"}, {"Alt_L"}, {"Control_R", "Shift_R"}, {"Super_L"}};
    const std::pair<const char*, int> specials[] = {
        {"Left", GLUT_KEY_LEFT},     {"Up", GLUT_KEY_UP},          {"Right", GLUT_KEY_RIGHT},
        {"Down", GLUT_KEY_DOWN},     {"Home", GLUT_KEY_HOME},      {"End", GLUT_KEY_END},
        {"Prior", GLUT_KEY_PAGE_UP}, {"Next", GLUT_KEY_PAGE_DOWN}, {"Insert", GLUT_KEY_INSERT},
        {"F1", GLUT_KEY_F1},         {"F2", GLUT_KEY_F2},          {"F3", GLUT_KEY_F3},
        {"F4", GLUT_KEY_F4},         {"F5", GLUT_KEY_F5},          {"F6", GLUT_KEY_F6},
        {"F7", GLUT_KEY_F7},         {"F8", GLUT_KEY_F8},          {"F9", GLUT_KEY_F9},
        {"F10", GLUT_KEY_F10},       {"F11", GLUT_KEY_F11},        {"F12", GLUT_KEY_F12},
    };
    for (const auto& modifiers : modifierSets) {
        std::transform(std::begin(specials), std::end(specials), std::back_inserter(keys),
                       [&modifiers](const std::pair<const char*, int>& special) {
                           return Chord{special.first, modifiers, Chord::Special, special.second};
                       });
    }
    // With Num Lock off the keypad is a second set of arrows and page keys,
    // and modifier keys alone reach the viewer as special keys of their own.
    const std::pair<const char*, int> alone[] = {
        {"KP_Left", GLUT_KEY_LEFT},     {"KP_Up", GLUT_KEY_UP},
        {"KP_Right", GLUT_KEY_RIGHT},   {"KP_Down", GLUT_KEY_DOWN},
        {"KP_Home", GLUT_KEY_HOME},     {"KP_End", GLUT_KEY_END},
        {"KP_Prior", GLUT_KEY_PAGE_UP}, {"KP_Next", GLUT_KEY_PAGE_DOWN},
        {"KP_Insert", GLUT_KEY_INSERT}, {"KP_Delete", GLUT_KEY_DELETE},
        {"KP_Begin", GLUT_KEY_BEGIN},   {"Shift_L", GLUT_KEY_SHIFT_L},
        {"Shift_R", GLUT_KEY_SHIFT_R},  {"Control_L", GLUT_KEY_CTRL_L},
        {"Control_R", GLUT_KEY_CTRL_R}, {"Alt_L", GLUT_KEY_ALT_L},
        {"Alt_R", GLUT_KEY_ALT_R},      {"Super_L", GLUT_KEY_SUPER_L},
        {"Super_R", GLUT_KEY_SUPER_R},
    };
    std::transform(std::begin(alone), std::end(alone), std::back_inserter(keys),
                   [](const std::pair<const char*, int>& key) {
                       return Chord{key.first, {}, Chord::Special, key.second};
                   });
    return keys;
}

bool turns(const Chord& k)
{
    return k.kind == Chord::Special && k.code >= GLUT_KEY_LEFT && k.code <= GLUT_KEY_DOWN;
}

bool changesStep(const Chord& k)
{
    return k.kind == Chord::Ordinary && (k.code == 'R' || k.code == 'r');
}

// A seeded sequence over every key, weighted so that turns, step changes and
// wrap-arounds happen often enough to matter. mt19937's output is the same
// everywhere; the picks use plain remainders so the sequence is too.
std::vector<Chord> stormSequence(std::uint32_t seed, int length)
{
    std::vector<Chord> all = everyKey();
    std::vector<Chord> turning;
    std::vector<Chord> stepping;
    std::vector<Chord> toggling;
    for (const Chord& k : all) {
        if (turns(k)) {
            turning.push_back(k);
        } else if (changesStep(k)) {
            stepping.push_back(k);
        } else if (k.kind == Chord::Ordinary && k.code == 'w') {
            toggling.push_back(k);
        }
    }
    std::mt19937 random(seed);
    std::vector<Chord> sequence;
    while (static_cast<int>(sequence.size()) < length) {
        std::uint32_t kind = random() % 100;
        const std::vector<Chord>& from = kind < 30   ? turning
                                         : kind < 45 ? stepping
                                         : kind < 47 ? toggling
                                                     : all;
        const Chord& chord = from[random() % from.size()];
        // Turns and step keys come in runs, as when a key is held, so the
        // view goes all the way round and the angles and the step reach
        // their limits.
        int times = &from == &turning    ? 1 + static_cast<int>(random() % 40)
                    : &from == &stepping ? 1 + static_cast<int>(random() % 8)
                                         : 1;
        for (int i = 0; i < times && static_cast<int>(sequence.size()) < length; ++i) {
            sequence.push_back(chord);
        }
    }
    return sequence;
}

void predict(const std::vector<Chord>& sequence, ViewModel* model)
{
    for (const Chord& k : sequence) {
        if (k.kind == Chord::Ordinary) {
            model->key(static_cast<unsigned char>(k.code));
        } else if (k.kind == Chord::Special) {
            model->special(k.code);
        }
    }
}

class KeyStorm : public ::testing::Test {
protected:
    void SetUp() override
    {
        setUpReferenceWindow();
        display = testDisplay();
        // In the sanitizer build freed memory sits in quarantine and would
        // count as growth; the viewer here needs none to be measured.
        viewer = std::make_unique<ChildProcess>(
            VELSIDRA_VIEWER, std::vector<std::string>{},
            onDisplay(display, {asanOptionsWith("quarantine_size_mb=0")}));
        window = std::make_unique<ViewerWindow>(display);
        ASSERT_TRUE(window->waitForFirstFrame(*viewer, "Velsidra", 20.0))
            << "no window with a picture; stderr: " << viewer->err();
    }

    void press(const std::vector<Chord>& sequence)
    {
        for (const Chord& k : sequence) {
            ASSERT_TRUE(window->pressKey(k.key, k.modifiers)) << k.key;
        }
    }

    std::string display;
    std::unique_ptr<ChildProcess> viewer;
    std::unique_ptr<ViewerWindow> window;
};

TEST_F(KeyStorm, LeavesTheViewerRunningIdleWithThePredictedPictureAndNoGrowth)
{
    ViewModel model;
    ASSERT_EQ(waitForPicture(*window, referencePicture(model), 5.0), 0)
        << "the reference drawing does not match the viewer even at the start";

    const std::vector<Chord> storm = stormSequence(20261222, 2500);
    long resident[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        press(storm);
        predict(storm, &model);
        ASSERT_FALSE(model.quit);
        // Shows the storm did wrap, clamp and hit both step limits.
        EXPECT_GT(model.wraps, 0);
        EXPECT_GT(model.clamps, 0);
        EXPECT_GT(model.stepsCapped, 0);
        EXPECT_GT(model.stepsFloored, 0);
        EXPECT_EQ(waitForPicture(*window, referencePicture(model)), 0)
            << "pixels differ after storm " << round + 1 << "; predicted azimuth " << model.azimuth
            << ", elevation " << model.elevation << ", step " << model.step << ", wireframe "
            << model.wireframe;
        ASSERT_TRUE(viewer->running()) << viewer->err();

        // Nothing to do between events: no measurable CPU over a second.
        double before = cpuSeconds(viewer->pid());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double busy = cpuSeconds(viewer->pid()) - before;
        EXPECT_LE(busy, 0.05) << "CPU seconds used in one idle second after storm " << round + 1;
        resident[round] = residentKiB(viewer->pid());
    }
    RecordProperty("resident_kib_after_first", std::to_string(resident[0]));
    RecordProperty("resident_kib_after_second", std::to_string(resident[1]));
    EXPECT_LE(resident[1] - resident[0], 1024)
        << "resident KiB after the first storm " << resident[0] << ", after the second "
        << resident[1];

    ASSERT_TRUE(window->pressKey("Escape"));
    EXPECT_EQ(viewer->wait(10.0), 1);
    EXPECT_EQ(viewer->out(), helpText);
}

}  // namespace
