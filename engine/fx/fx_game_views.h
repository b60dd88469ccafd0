// The game's views as the effects reach them: the camera-shake module
// shakes each one. The game fills the table in its start-up
// (installGameViewServices); a null entry means the program has no game
// views, and nothing is shaken. Main thread only.
#pragma once

struct SQntGameViewHooks {
    // Views in use now.
    int (*count)();
    // Starts the script shake of view i (0 to count - 1); a view that
    // cannot shake ignores it.
    void (*shakeDueToScript)(int view, float strength, float duration, float rampUpTime, float rampDownTime,
                             float speed);
};
extern SQntGameViewHooks gQntGameViewHooks;
