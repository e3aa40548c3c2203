// The least a frame in the viewer's window can be: clear the buffers the
// window has, and swap. Shared by the floor program and the frame-cost
// benchmark so both time the same thing.
#ifndef VELSIDRA_BENCH_FLOOR_FRAME_H
#define VELSIDRA_BENCH_FLOOR_FRAME_H

// GLUT display callback of the floor.
void drawFloorFrame();

#endif
