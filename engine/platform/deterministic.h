// The deterministic mode of the program (tests, CI and --deterministic).
//
// When it is on, the clock is a fake one that moves only on the main
// thread's sleeps, video retraces and explicit steps; disc and flash
// completions are immediate; and nothing waits on a person or on real time.
// Modules that would otherwise wait ask isDeterministicMode(). The flag is
// set once at start-up, before any engine thread exists.
#pragma once

void setDeterministicMode(bool on);
bool isDeterministicMode();
