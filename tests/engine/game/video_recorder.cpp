/*
 * Replaces the engine's video and overlay function tables with lambdas that append text to
 * gVideoTrace and answer from the global fake player and screen records. Code under test calls
 * through the tables, and a test then compares the joined trace with the expected order of calls.
 * SetUp clears the trace and fakes before installing both tables, and TearDown puts default tables
 * back. Cinematics travel through the engine as CCinemat pointers that really point at
 * SFakeCinemat records, which the lambdas cast back.
 */
#include "tests/engine/game/video_recorder.h"

#include "engine/game/gamebase_overlay_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/level_systems.h"

#include <algorithm>
#include <cstdio>

std::vector<std::string> gVideoTrace;
SFakeVideoPlayer gFakeVideoPlayer;
SFakeScreen gFakeScreen;

namespace {

void note(const char* text)
{
    gVideoTrace.push_back(text);
}

// The format attribute lets the compiler check the arguments against the format string; it sits on
// a separate declaration because GCC rejects it in this place on a definition.
void notef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void notef(const char* format, ...)
{
    // A longer step is cut to 255 characters, still terminated.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gVideoTrace.push_back(text);
}

// Undoes the cast made in setCinemats, so it is valid only for pointers that came from there or
// from another SFakeCinemat.
const SFakeCinemat* fake(const CCinemat* cinemat)
{
    return reinterpret_cast<const SFakeCinemat*>(cinemat);
}

void installVideoSystems()
{
    SGameVideoSystems& s = gGameVideoSystems;
    // Starting from a default table keeps entries of an earlier set-up from surviving.
    s = SGameVideoSystems();
    s.stopMusic = [] { note("stopMusic"); };
    s.startMusic = [] { note("startMusic"); };
    s.stopAmbience = [] { note("stopAmbience"); };
    s.startAmbience = [] { note("startAmbience"); };
    s.pauseSound = [](bool pause) { notef("pause(%d)", pause); };
    s.processSound = [] { note("processSound"); };
    s.disableBackgroundMusic = [] { note("disableBGM"); };
    s.enableBackgroundMusic = [] { note("enableBGM"); };
    s.openVideo = [](const char* path, String& error, CStrList&) {
        // Counted before the lookup, so failed attempts raise openCount but leave no trace entry.
        ++gFakeVideoPlayer.openCount;
        const auto& bad = gFakeVideoPlayer.unopenable;
        if (std::find(bad.begin(), bad.end(), path) != bad.end())
            return false;
        notef("open %s", path);
        return true;
    };
    s.setVideoSoundTrack = [](int count, const int* tracks) {
        gFakeVideoPlayer.soundTrackCount = count;
        // Reads the first element whatever count says, so tracks must hold at least one.
        gFakeVideoPlayer.firstSoundTrack = tracks[0];
    };
    s.setVideoExitInputDelay = [](float seconds) { gFakeVideoPlayer.exitInputDelay = seconds; };
    s.isVideoPaused = [] { return gFakeVideoPlayer.paused; };
    // Takes results from the front of the script: {2, 1} yields 2, then 1, then 0 on each further
    // call.
    s.processVideo = [] {
        auto& results = gFakeVideoPlayer.processResults;
        if (results.empty())
            return 0;
        const int result = results.front();
        results.erase(results.begin());
        return result;
    };
    s.renderVideo = [] { note("renderVideo"); };
    s.closeVideo = [] { note("close"); };
    s.invalidateAllTextureStages = [] { note("invalidateTextureStages"); };
    s.beginCinemat = [](CCinemat* c, String&) {
        // Noted before the result is known, so a cinematic whose beginResult is false still shows
        // up in the trace.
        notef("begin %s", fake(c)->name);
        return fake(c)->beginResult;
    };
    s.endCinemat = [](CCinemat* c, String&) {
        notef("end %s", fake(c)->name);
        return true;
    };
    s.skipCinemat = [](CCinemat* c, String&) { notef("skip %s", fake(c)->name); };
    s.isCinematFailed = [](const CCinemat* c) { return fake(c)->failed; };
    s.isCinematSkippable = [](const CCinemat* c) { return fake(c)->skippable; };
    s.getCinematSkipTime = [](const CCinemat* c) { return fake(c)->skipTime; };
}

void installOverlaySystems()
{
    SGameOverlaySystems& s = gGameOverlaySystems;
    s = SGameOverlaySystems();
    s.getWindow = [](float* x1, float* y1, float* x2, float* y2) {
        *x1 = gFakeScreen.window[0];
        *y1 = gFakeScreen.window[1];
        *x2 = gFakeScreen.window[2];
        *y2 = gFakeScreen.window[3];
    };
    s.getScreenSize = [](int* w, int* h) {
        *w = 640;
        *h = 480;
    };
    s.isWideScreen = [] { return gFakeScreen.wide; };
    s.getColor = [] { return gFakeScreen.color; };
    // Stores the colour as well as noting it, so code that reads the colour, changes it and
    // restores it sees its own values. Blend enable works the same way.
    s.setColor = [](uint32_t argb) {
        gFakeScreen.color = argb;
        notef("color %08X", argb);
    };
    s.getBlendEnable = [] { return gFakeScreen.blend; };
    s.setBlendEnable = [](bool on) {
        gFakeScreen.blend = on;
        notef("blend %d", on);
    };
    s.setDestBlendMode = [](int mode) { notef("destBlend %d", mode); };
    s.boxFill = [](int x1, int y1, int x2, int y2) { notef("fill %d %d %d %d", x1, y1, x2, y2); };
    s.boxOutline = [](int x1, int y1, int x2, int y2) { notef("outline %d %d %d %d", x1, y1, x2, y2); };
    s.selectWhiteTexture = [] { note("white"); };
    // %g drops trailing zeros: 640.0f is noted as 640 and 0.5f as 0.5.
    s.drawQuad = [](float x1, float y1, float x2, float y2) { notef("quad %g %g %g %g", x1, y1, x2, y2); };
    s.resetStates = [] { note("resetStates"); };
    s.setFullScreenWindow = [] { note("fullWindow"); };
    s.clearColorAndDepth = [] { note("clear"); };
    s.selectTextureClamped = [](textureStruct* t) { notef("texture %p", (void*)t); };
    s.drawTexturedScreenQuad = [](float depth) { notef("screenQuad %g", depth); };
    s.setPolygonFlags = [](int flags) { notef("polygonFlags %d", flags); };
}

}  // namespace

// Stores pointers into the caller's vector, so the list must outlive the game's use of it and must
// not be resized meanwhile.
void CVideoTestGame::setCinemats(std::vector<SFakeCinemat>& list)
{
    cinematCount = (int)list.size();
    for (int i = 0; i < cinematCount; ++i)
        cinemats[i] = reinterpret_cast<CCinemat*>(&list[i]);
}

void VideoTest::SetUp()
{
    gVideoTrace.clear();
    gFakeVideoPlayer = SFakeVideoPlayer();
    gFakeScreen = SFakeScreen();
    installVideoSystems();
    installOverlaySystems();
    // Only this entry of the level table is replaced; TearDown sets it to null and leaves the
    // others alone.
    gLevelSystems.getCinematName = [](const CCinemat* c) -> const char* { return fake(c)->name; };
}

void VideoTest::TearDown()
{
    gGameVideoSystems = SGameVideoSystems();
    gGameOverlaySystems = SGameOverlaySystems();
    gLevelSystems.getCinematName = nullptr;
}

// The separator goes in only once there is text, so no steps give "" and two give "a, b".
std::string VideoTest::trace() const
{
    std::string out;
    for (const std::string& step : gVideoTrace)
        out += (out.empty() ? "" : ", ") + step;
    return out;
}
