// The program's window, the GL state that holds for its whole run, and the
// callbacks GLUT calls in it. The tests and the benchmark open their window
// with the same openWindow, so they draw in exactly the viewer's.
#ifndef VELSIDRA_WINDOW_SETUP_H
#define VELSIDRA_WINDOW_SETUP_H

// The window as it opens; the tools, the benchmark and the page take its
// place and size from here.
constexpr const char* windowTitle = "Velsidra";
constexpr int windowX = 10;
constexpr int windowY = 60;
constexpr int windowWidth = 360;
constexpr int windowHeight = 360;

// Hands the whole command line to GLUT and opens the one window: double
// buffered RGB with depth, at (windowX, windowY), windowWidth x windowHeight,
// titled windowTitle, with depth testing on and back faces culled.
void openWindow(int* argc, char** argv);

// Registers the key callbacks, then the reshape and display callbacks.
void registerCallbacks();

#endif
