// Engine-wide frame and screen globals with their start values.
//
// prevDeltaT and clipDeltaT are 16.16 fixed-point seconds (4096 = 1/16 s,
// the longest frame the game loop accepts). PIXX/PIXY are the screen size in
// pixels and EFBX/EFBY the embedded frame buffer's; until the graphics back
// end sets them, the frame buffer is the default screen, 320 x 240.
#pragma once

const int kClipDeltaT = 4096;

extern int clipDeltaT;
extern int prevDeltaT;
extern int PIXX;
extern int PIXY;
extern int EFBX;
extern int EFBY;
