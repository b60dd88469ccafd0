// The frame clock of the game base: engine clock counts to 16.16 fixed-point
// seconds, the shortest and longest frame, movie capture and the time factor.
#include "engine/core/timefactor.h"
#include "engine/game/gamebase.h"
#include "engine/game/gameloop_systems.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/frametime.h"
#include "engine/platform/rezuv.h"

namespace {

// The frame clock treats the engine clock as running at 18 x 65536 counts a
// second (it runs at about 1.19 million, so frame times come out about 1 %
// long); 18 counts make one 1/65536 s.
const float kFrameClockRate = 18.0f * 65536.0f;
const float kFrameClockPeriod = 1.0f / kFrameClockRate;
const int kCountsPerDeltaTUnit = 18;
// deltaT of every frame while movie capture is on.
const int kMovieCaptureDeltaT = 2186;
const float kInitialFrameTime = 1.0f / 30.0f;
const float kInitialMaxFrameTime = 1.0f / 15.0f;

}  // namespace

void CGameBase::initFrameTime()
{
    lastFrameTime = getTime();
    deltaT = kInitialDeltaT;
    prevDeltaT = clipDeltaT;
    videoDeltaT = kInitialFrameTime;
    frameTime = kInitialFrameTime;
    unscaledFrameTime = kInitialFrameTime;
    rawFrameTime = kInitialFrameTime;
    maxFrameTime = kInitialMaxFrameTime;
}

void CGameBase::computeFrameTime(float framesPerSecond)
{
    prevDeltaT = deltaT;
    const int minimumCounts = static_cast<int>(kFrameClockRate / framesPerSecond);

    unsigned now = getTime();
    int elapsed = static_cast<int>(now - lastFrameTime);
    for (;;) {
        if (elapsed < 0) {
            // The clock went back: measure from the new reading.
            elapsed = 0;
            lastFrameTime = now;
        }
        if (elapsed >= minimumCounts)
            break;
        const unsigned before = now;
        now = getTime();
        if (now == before) {
            // A clock that does not move (the fake clock of the deterministic
            // mode) would hold a busy wait forever; sleeping the rest moves it.
            const int remaining = minimumCounts - elapsed;
            sleepThread(double(remaining + 1) / double(kEngineClockRate));
            now = getTime();
        }
        elapsed = static_cast<int>(now - lastFrameTime);
    }
    lastFrameTime = now;

    rawFrameTime = static_cast<float>(elapsed) * kFrameClockPeriod;
    int ticks = elapsed / kCountsPerDeltaTUnit;
    if (ticks > clipDeltaT)
        ticks = clipDeltaT;
    deltaT = movieCapture ? kMovieCaptureDeltaT : ticks;

    frameTime = unscaledFrameTime = videoDeltaT = static_cast<float>(deltaT) / 65536.0f;
    if (gGameLoopSystems.addMaterialTime)
        gGameLoopSystems.addMaterialTime(frameTime);
}

void CGameBase::applyTimeFactor()
{
    // The material clock ran on with the unscaled frame: it takes the
    // scaled one instead.
    if (gGameLoopSystems.addMaterialTime)
        gGameLoopSystems.addMaterialTime(-frameTime);
    gTimeFactor->process(unscaledFrameTime);
    const float factor = gTimeFactor->getRealTimeFactor(eTimeFactorObjectType_Default);
    // Scaled in whole 1/65536 s units, so deltaT and the frame time agree.
    deltaT = static_cast<int>(static_cast<float>(deltaT) * factor);
    frameTime = static_cast<float>(deltaT) / 65536.0f;
    if (gGameLoopSystems.addMaterialTime)
        gGameLoopSystems.addMaterialTime(frameTime);
}
