// Long random key sequences fed straight to the two key callbacks, with a
// real GLUT window current: the state stays in range and finite after every
// key, agrees with the key table, and only Esc could end the process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include <GL/freeglut.h>
#include "gl_window.h"
#include "key_controls.h"
#include "key_model.h"
#include "scene.h"

namespace {

void drawNothing() {}

// Picks keys the way a storm would, but weighted towards the ones that
// change something, so the limits are reached and left again many times.
class RandomKeys {
public:
    explicit RandomKeys(std::uint32_t seed) : random_(seed) {}

    // True for an ordinary key (in *code), false for a special key.
    bool next(int* code)
    {
        // Keys come in runs, as when one is held, so the view goes all the way
        // round and the angles and the step reach their limits.
        if (run_ > 0) {
            --run_;
            *code = repeated_;
            return repeatedIsOrdinary_;
        }
        std::uint32_t kind = random_() % 100;
        if (kind < 40) {
            repeated_ = GLUT_KEY_LEFT + static_cast<int>(random_() % 4);
            repeatedIsOrdinary_ = false;
            run_ = static_cast<int>(random_() % 60);
            *code = repeated_;
            return false;
        }
        if (kind < 50) {
            *code = static_cast<int>(random_() % 400) - 50;  // anything else GLUT might send
            return false;
        }
        if (kind < 80) {
            // As many R as r, so the step spends time at both of its limits.
            const unsigned char stepKeys[] = {'R', 'r', 'R', 'r', 'w'};
            repeated_ = stepKeys[random_() % 5];
            repeatedIsOrdinary_ = true;
            run_ = static_cast<int>(random_() % 12);
            *code = repeated_;
            return true;
        }
        do {
            *code = static_cast<int>(random_() % 256);
        } while (*code == 27);
        return true;
    }

private:
    std::mt19937 random_;
    int repeated_ = 0;
    bool repeatedIsOrdinary_ = false;
    int run_ = 0;
};

TEST(KeyHandlersUnderRandomInput, StayInRangeFiniteAndAsTheKeyTableSays)
{
    glutDisplayFunc(drawNothing);
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        viewAzimuth = 0.0f;
        viewElevation = 0.0f;
        angleStep = 3.0f;
        wireframeMode = 0;
        ViewModel model;
        RandomKeys keys(seed);
        for (int i = 0; i < 20000; ++i) {
            int code = 0;
            if (keys.next(&code)) {
                handleKey(static_cast<unsigned char>(code), i, -i);
                model.key(static_cast<unsigned char>(code));
            } else {
                handleSpecialKey(code, -i, i);
                model.special(code);
            }
            // Exact comparisons: out-of-range and NaN values fail them too.
            bool inRange = std::isfinite(viewAzimuth) && std::isfinite(viewElevation) &&
                           std::isfinite(angleStep) && viewAzimuth >= -180.0f &&
                           viewAzimuth <= 180.0f && viewElevation >= -80.0f &&
                           viewElevation <= 80.0f && angleStep >= 0.1f && angleStep <= 10.0f &&
                           (wireframeMode == 0 || wireframeMode == 1);
            bool asPredicted = viewAzimuth == model.azimuth && viewElevation == model.elevation &&
                               angleStep == model.step && wireframeMode == model.wireframe;
            if (!inRange || !asPredicted) {
                ADD_FAILURE() << "seed " << seed << ", key " << i << " (code " << code
                              << "): azimuth " << viewAzimuth << " (expected " << model.azimuth
                              << "), elevation " << viewElevation << " (" << model.elevation
                              << "), step " << angleStep << " (" << model.step << "), wireframe "
                              << wireframeMode;
                return;
            }
        }
        // Shows the input did reach every limit, in every sequence.
        EXPECT_GT(model.wraps, 0) << "seed " << seed;
        EXPECT_GT(model.clamps, 0) << "seed " << seed;
        EXPECT_GT(model.stepsCapped, 0) << "seed " << seed;
        EXPECT_GT(model.stepsFloored, 0) << "seed " << seed;
        if (seed % 8 == 0) {
            glutMainLoopEvent();  // let GLUT take the redisplays posted so far
        }
    }
}

}  // namespace
