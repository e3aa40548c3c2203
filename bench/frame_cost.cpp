// Times one frame in-process: the viewer's drawScene against the floor's
// clear-and-swap, in the viewer's own window (its openWindow).
// Rounds alternate viewer and floor so drift of a shared machine falls on
// both alike. Prints one line per round:
//   round <viewer us> <floor us> <viewer cpu us> <floor cpu us>
// the mean wall time of one frame (ended by glFinish) and the CPU time the
// whole process (llvmpipe's threads too) spent on it, in microseconds.
//
//   velsidra_frame_cost [frames per round] [rounds]     (needs DISPLAY)
#include <GL/freeglut.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "floor_frame.h"
#include "gl_headers.h"
#include "in_process_window.h"
#include "scene.h"
#include "shown.h"
#include "window_setup.h"

namespace {

double processCpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct FrameCost {
    double wallUs = 0;
    double cpuUs = 0;
};

FrameCost costPerFrame(void (*frame)(), int frames)
{
    double cpu0 = processCpuMicroseconds();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        frame();
        glFinish();
    }
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return {spent.count() / frames, (processCpuMicroseconds() - cpu0) / frames};
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    if (frames < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [frames per round] [rounds]\n", shown(argv[0]).c_str());
        return 2;
    }
    int glutArgc = 1;
    char* glutArgv[] = {argv[0], nullptr};
    // The frames are called directly: GLUT draws none of its own, which
    // would land inside the timed loops.
    if (!openVisibleWindow(&glutArgc, glutArgv, 2.0)) {
        std::fprintf(stderr, "frame cost: the window never became visible\n");
        return 1;
    }
    reshapeWindow(windowWidth, windowHeight);

    // The first frame of each compiles llvmpipe's shaders for it; that is
    // start-up cost, measured with the start figure, not here.
    drawScene();
    drawFloorFrame();
    glFinish();

    for (int round = 0; round < rounds; ++round) {
        FrameCost viewer = costPerFrame(drawScene, frames);
        FrameCost floor = costPerFrame(drawFloorFrame, frames);
        std::printf("round %.3f %.3f %.3f %.3f\n", viewer.wallUs, floor.wallUs, viewer.cpuUs,
                    floor.cpuUs);
        std::fflush(stdout);
        glutMainLoopEvent();  // drain the events the frames caused
    }
    return 0;
}
