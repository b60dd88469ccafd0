// The frame clock of the game base: engine clock counts to 16.16 fixed-point
// seconds, the shortest and longest frame, movie capture and the time factor.
#include <cmath>
#include <cstdint>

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
// The largest float below 2^31: a scaled count at or past it holds there.
const float kMaxScaledDeltaT = 2147483520.0f;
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
    // A factor that is not a number (a script's) stops the clock, and one
    // too large for the count holds at its top, rather than converting a
    // value no int holds.
    float scaled = static_cast<float>(deltaT) * factor;
    if (std::isnan(scaled))
        scaled = 0.0f;
    deltaT = scaled >= kMaxScaledDeltaT ? INT32_MAX : scaled <= -kMaxScaledDeltaT ? -INT32_MAX : static_cast<int>(scaled);
    frameTime = static_cast<float>(deltaT) / 65536.0f;
    if (gGameLoopSystems.addMaterialTime)
        gGameLoopSystems.addMaterialTime(frameTime);
}
