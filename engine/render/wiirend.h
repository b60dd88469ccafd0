// The graphics back end's start-up and frame end on the console's video
// interface (the least version: no drawing yet).
//
// APIDLLinit brings the video interface up once (later calls change
// nothing): the screen is blanked for a retrace, the screen size becomes
// 640 x 480, and the picture is shown again. APIDLLtoggle ends a frame: under
// the render mutex it polls the reset and power buttons, then waits for the
// next retrace (real time: 60 Hz pacing; deterministic mode: at once).
#pragma once

int APIDLLinit(char* message);
int APIDLLtoggle();

// Brings the back end up before anything is drawn; called once by start-up.
void setupScreen();

// True when 16:9 output was chosen at set-up.
bool isWideScreenOutput();
