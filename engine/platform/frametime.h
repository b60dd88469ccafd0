// The frame time that the game loop measures and the foundation reads.
//
// deltaT is the frame time in 1/65536-second units (16.16 fixed point) and
// videoDeltaT the same in seconds, as the video player and the input's idle
// and menu timers use it. The game loop writes both once a frame on the main
// thread; until its first frame they hold 1/30 s.
#pragma once

const int kInitialDeltaT = 2184;  // 1/30 s in 16.16 fixed point

extern int deltaT;
extern float videoDeltaT;
