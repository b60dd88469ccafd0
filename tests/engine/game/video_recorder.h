// Shared set-up of the video, cinematic and overlay tests: every entry of
// the video and overlay seam tables records its call into one trace, the
// video player follows a script of process results, and cinematics are
// plain records that the tests name and flag.
#pragma once

#include "engine/game/gamebase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern std::vector<std::string> gVideoTrace;

// A cinematic as the seam table sees it.
struct SFakeCinemat {
    char name[32];
    bool failed;
    bool skippable;
    float skipTime;
    bool beginResult;
};

// What the recording video player does.
struct SFakeVideoPlayer {
    std::vector<std::string> unopenable;  // paths that fail to open
    std::vector<int> processResults;      // played in order, then 0
    bool paused = false;
    int openCount = 0;
    int soundTrackCount = -1;
    int firstSoundTrack = -1;
    float exitInputDelay = -1.0f;
};
extern SFakeVideoPlayer gFakeVideoPlayer;

// The screen the overlay table reports.
struct SFakeScreen {
    float window[4] = {0, 0, 640, 480};
    bool wide = false;
    uint32_t color = 0xFFFFFFFFu;
    bool blend = false;
};
extern SFakeScreen gFakeScreen;

// A game object whose protected state the tests set.
class CVideoTestGame : public CGameBase {
public:
    void setCinemats(std::vector<SFakeCinemat>& list);
    void setFrameTime(float seconds) { frameTime = seconds; }
    void setLetterboxAmount(float amount) { letterboxAmount = amount; }
    void setSoundTracks(int count, int first)
    {
        videoSoundTrackCount = count;
        videoSoundTracks[0] = first;
    }
    int getSoundTrackCount() const { return videoSoundTrackCount; }
};

class VideoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string trace() const;  // the trace joined by ", "
};
