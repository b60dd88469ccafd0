// The game's services as the results screen tests see them.
#pragma once

#include "game/ui/achievement_data.h"
#include "game/ui/song_data.h"
#include "tests/game/ui_song/menu_sound_fixture.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The game's side of the results: the players' stars and meters, player 1's
// pending achievements and a song table with a preview bank per song. Every
// booking and the save go into `calls` and, with the lines said and ended,
// into `timeline` (the lines alone go into `lines` too). A line plays for
// lineFrames frames (endFrame counts them); a line in `refused` does not
// start.
class CResultsServices : public CListServices {
public:
    int getNumPlayers() const override { return players; }
    int getCurrentSong() const override { return song; }
    int getPlayerScore(int player) const override { return player >= 0 && player < 2 ? scores[player] : 0; }
    int getPlayerScoreStars(int player) const override { return player >= 0 && player < 2 ? stars[player] : 0; }
    float getPlayerScoreMeterFill(int player) const override { return player >= 0 && player < 2 ? fills[player] : 0.0f; }
    void completeExercise() override { record("exercise"); }
    void setSongCompleted(bool completed) override { record(std::string("completed ") + (completed ? "1" : "0")); }
    void completeSong(int player, int s) override { record("song " + std::to_string(player) + " " + std::to_string(s)); }
    void setHighScore(int player, int s, int best, int score) override
    {
        record("high " + std::to_string(player) + " " + std::to_string(s) + " " + std::to_string(best) + " " +
               std::to_string(score));
    }
    void awardStars(int player, int count) override
    {
        record("stars " + std::to_string(player) + " " + std::to_string(count));
    }
    int popAwardedAchievement(int player) override
    {
        if (player != 0 || pending.empty())
            return 0;
        const int id = pending.front();
        pending.pop_front();
        return id;
    }
    void saveGame() override
    {
        ++saves;
        record("save");
    }
    int buildSongList(SSongData* rows) const override
    {
        for (int s = 0; s < 30; ++s) {
            rows[s].m_eSong = s;
            std::snprintf(rows[s].m_szAlbumArt, sizeof rows[s].m_szAlbumArt, "AlbumArt_%d.swf", s);
            std::snprintf(rows[s].m_szSongSelectBank, sizeof rows[s].m_szSongSelectBank, "Song%d.bnk", s);
            std::snprintf(rows[s].m_szSongSelectEvent, sizeof rows[s].m_szSongSelectEvent, "Play_Song%d", s);
        }
        return 30;
    }
    int buildAchievementList(SAchievementData* rows) const override
    {
        const int count = CListServices::buildAchievementList(rows);
        for (int id = 1; id < count; ++id)
            std::snprintf(rows[id].m_szAnnounceKey, sizeof rows[id].m_szAnnounceKey, "$Announce%d", id);
        return count;
    }
    uint32_t sayVO(const char* text, eVOPriority priority, eVOSpeaker speaker, eVOType type) override
    {
        const std::string line = text ? text : "(null)";
        if (refused.count(line))
            return 0;
        if (beforeSay)
            beforeSay();
        CListServices::sayVO(text, priority, speaker, type);
        timeline.push_back("say " + line);
        lines.push_back("say " + line);
        playing = lastHandle;
        playingLine = line;
        framesLeft = lineFrames;
        return lastHandle;
    }
    void stopVO(uint32_t handle) override
    {
        if (handle && handle == playing)
            playing = 0;
    }
    bool hasFinishedSayingVO(uint32_t handle) const override { return handle == 0 || handle != playing; }
    // One frame of the line that plays.
    void endFrame()
    {
        if (playing && --framesLeft <= 0) {
            playing = 0;
            timeline.push_back("end " + playingLine);
            lines.push_back("end " + playingLine);
        }
    }
    void record(const std::string& call)
    {
        calls.push_back(call);
        timeline.push_back(call);
    }

    int players = 1;
    int song = 3;
    int stars[2] = {0, 0};
    int scores[2] = {11, 7};
    float fills[2] = {0.5f, 0.5f};
    std::deque<int> pending;
    std::set<std::string> refused;
    int lineFrames = 3;
    uint32_t playing = 0;
    std::string playingLine;
    int framesLeft = 0;
    int saves = 0;
    std::vector<std::string> timeline;
    std::vector<std::string> lines;  // the lines said and ended alone
    // Brings the timeline up to date before a line joins it.
    std::function<void()> beforeSay;
};
