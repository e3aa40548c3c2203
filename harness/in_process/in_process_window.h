// The viewer's own window, opened in this process by its own openWindow, for
// runs that call its callbacks and draw its frames themselves.
#ifndef VELSIDRA_IN_PROCESS_WINDOW_H
#define VELSIDRA_IN_PROCESS_WINDOW_H

// Opens the window (GLUT takes the command line, as in the viewer) and
// processes GLUT's events until the window is visible, `seconds` at most;
// false if it never was. GLUT draws nothing in it of its own accord: its
// redraws would land among the caller's, who calls the callbacks itself.
bool openVisibleWindow(int* argc, char** argv, double seconds);

// Processes GLUT's pending events, and goes on until the window is visible,
// `seconds` at most; true once it is.
bool pumpUntilVisible(double seconds);

#endif
