// Hundreds of resizes of the running viewer's window, from 1 x 1 to larger
// than the screen, with unmaps and maps among them. The frame probe inside
// the viewer (harness/frame_probe) records the viewport of every frame it
// swaps: each must be the window's own size, and at the end the picture
// must be the one the viewer's own drawScene gives for a window of that size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "frame_probe.h"
#include "gl_window.h"
#include "harness_paths.h"
#include "key_model.h"
#include "picture.h"
#include "reference_picture.h"
#include "viewer_window.h"
#include "wait_until.h"

namespace {

struct Frame {
    int viewport[4];
    int drawableWidth;
    int drawableHeight;
};

// Reads the probe's log as it grows.
class FrameLog {
public:
    FrameLog()
    {
        char name[] = "/tmp/velsidra-frames-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) {
            close(fd);
        }
        path_ = name;
    }
    ~FrameLog() { unlink(path_.c_str()); }
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    const std::string& path() const { return path_; }

    // Every frame logged so far.
    const std::vector<Frame>& frames()
    {
        std::ifstream file(path_);
        file.seekg(offset_);
        std::string line;
        while (std::getline(file, line) && !file.eof()) {
            std::istringstream fields(line);
            Frame f{};
            fields >> f.viewport[0] >> f.viewport[1] >> f.viewport[2] >> f.viewport[3] >>
                f.drawableWidth >> f.drawableHeight;
            frames_.push_back(f);
            offset_ = file.tellg();
        }
        return frames_;
    }

    // Waits for a frame after the first `seen` whose viewport and drawable
    // are both width x height.
    bool waitForFrameOfSize(std::size_t seen, int width, int height, double seconds)
    {
        return waitUntil(seconds, 2, [&] {
            const std::vector<Frame>& all = frames();
            for (std::size_t i = seen; i < all.size(); ++i) {
                const Frame& f = all[i];
                if (f.viewport[0] == 0 && f.viewport[1] == 0 && f.viewport[2] == width &&
                    f.viewport[3] == height && f.drawableWidth == width &&
                    f.drawableHeight == height) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::string path_;
    std::streamoff offset_ = 0;
    std::vector<Frame> frames_;
};

// Sizes from 1 x 1 to past the 1280 x 1024 screen, edges included.
std::vector<std::pair<int, int>> stormSizes(std::uint32_t seed, int count)
{
    std::vector<std::pair<int, int>> sizes = {{1, 1},       {1, 1300},    {1600, 1},
                                              {1280, 1024}, {1600, 1300}, {2, 3}};
    std::mt19937 random(seed);
    while (static_cast<int>(sizes.size()) < count) {
        // Small sizes as often as large ones: that is where rounding bites.
        int width = random() % 2 == 0 ? 1 + static_cast<int>(random() % 40)
                                      : 1 + static_cast<int>(random() % 1600);
        int height = random() % 2 == 0 ? 1 + static_cast<int>(random() % 40)
                                       : 1 + static_cast<int>(random() % 1300);
        sizes.emplace_back(width, height);
    }
    return sizes;
}

TEST(ResizeStorm, EveryFrameHasTheWindowsViewportAndTheLastPictureIsRight)
{
    setUpReferenceWindow();
    const std::string display = testDisplay();
    FrameLog log;
    ChildProcess viewer(VELSIDRA_VIEWER, {},
                        onDisplay(display, {std::string("LD_PRELOAD=") + VELSIDRA_FRAME_PROBE,
                                            std::string(VELSIDRA_FRAME_LOG_ENV "=") + log.path(),
                                            // The probe comes before the sanitizer runtime.
                                            asanOptionsWith("verify_asan_link_order=0")}));
    ViewerWindow window(display);
    ASSERT_TRUE(window.waitForFirstFrame(viewer, "Velsidra", 20.0)) << viewer.err();
    ASSERT_TRUE(log.waitForFrameOfSize(0, 360, 360, 5.0)) << "the probe saw no first frame";
    const Box startBox = litBox(window.settledPicture());

    std::set<std::pair<int, int>> sizesGiven = {{360, 360}};

    // Paced: after each resize the viewer must draw a frame of the new size.
    const std::vector<std::pair<int, int>> paced = stormSizes(7, 150);
    for (std::size_t i = 0; i < paced.size(); ++i) {
        auto [width, height] = paced[i];
        std::size_t seen = log.frames().size();
        if (i % 25 == 24) {
            window.unmap();
            window.requestResize(width, height);
            window.map();
        } else {
            window.requestResize(width, height);
        }
        sizesGiven.insert(paced[i]);
        ASSERT_TRUE(log.waitForFrameOfSize(seen, width, height, 3.0))
            << "no frame with a " << width << " x " << height << " viewport after resize " << i
            << "; last frame's viewport " << log.frames().back().viewport[2] << " x "
            << log.frames().back().viewport[3];
    }

    // A burst, as fast as the server takes it, with unmaps and maps.
    const std::vector<std::pair<int, int>> burst = stormSizes(11, 300);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        if (i % 40 == 0) {
            window.unmap();
        }
        window.requestResize(burst[i].first, burst[i].second);
        sizesGiven.insert(burst[i]);
        if (i % 40 == 3) {
            window.map();
        }
    }
    window.map();
    const int finalWidth = 517;
    const int finalHeight = 283;
    window.requestResize(finalWidth, finalHeight);
    sizesGiven.insert({finalWidth, finalHeight});
    ASSERT_TRUE(log.waitForFrameOfSize(0, finalWidth, finalHeight, 5.0));
    window.settledPicture();
    ASSERT_TRUE(viewer.running()) << viewer.err();

    // A frame may lag one resize behind, but never shows a size the window
    // did not have, nor a viewport moved off the corner.
    const std::vector<Frame>& frames = log.frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        ASSERT_EQ(f.viewport[0], 0) << "frame " << i;
        ASSERT_EQ(f.viewport[1], 0) << "frame " << i;
        ASSERT_EQ(sizesGiven.count({f.viewport[2], f.viewport[3]}), 1u)
            << "frame " << i << " has a " << f.viewport[2] << " x " << f.viewport[3]
            << " viewport, never the window's size";
    }
    const Frame& last = frames.back();
    EXPECT_EQ(last.viewport[2], finalWidth);
    EXPECT_EQ(last.viewport[3], finalHeight);
    EXPECT_EQ(last.drawableWidth, finalWidth);
    EXPECT_EQ(last.drawableHeight, finalHeight);
    RecordProperty("frames", std::to_string(frames.size()));

    EXPECT_EQ(waitForPicture(window, referencePicture(ViewModel{}, finalWidth, finalHeight), 5.0),
              0);

    // The field of view is vertical: in any window the solids span the same
    // share of its height, keep their proportions, and sit as far from the
    // centre line, in heights, as at the start. This holds whatever the
    // reference drawing does, so it checks the projection on its own.
    const Box finalBox = litBox(window.picture());
    const double scale = static_cast<double>(finalHeight) / 360.0;
    EXPECT_NEAR(finalBox.width(), startBox.width() * scale, 2.0);
    EXPECT_NEAR(finalBox.height(), startBox.height() * scale, 2.0);
    EXPECT_NEAR(finalBox.centreX() - finalWidth / 2.0, (startBox.centreX() - 180.0) * scale, 2.0);
    EXPECT_NEAR(finalBox.centreY() - finalHeight / 2.0, (startBox.centreY() - 180.0) * scale, 2.0);

    ASSERT_TRUE(window.pressKey("Escape"));
    EXPECT_EQ(viewer.wait(10.0), 1);
}

}  // namespace
