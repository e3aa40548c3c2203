// The program's window, the GL state that holds for its whole run, and the
// callbacks GLUT calls in it. The tests and the benchmark open their window
// with the same openWindow, so they draw in exactly the viewer's.
#ifndef VELSIDRA_WINDOW_SETUP_H
#define VELSIDRA_WINDOW_SETUP_H

// Hands the whole command line to GLUT and opens the one window: double
// buffered RGB with depth, at (10, 60), 360 x 360, titled "Velsidra", with
// depth testing on and back faces culled.
void openWindow(int* argc, char** argv);

// Registers the key callbacks, then the reshape and display callbacks.
void registerCallbacks();

#endif
