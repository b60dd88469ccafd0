// The results screen (see after_action_review_screen.h).
#include "game/ui/screens/after_action_review_screen.h"

#include <cmath>
#include <cstring>

#include "engine/game/controls.h"
#include "game/ui/flash_assets.h"
#include "game/ui/flash_event.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/run_progress.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/screens/song_select_screen.h"
#include "game/ui/tarn_screen_container.h"
#include "game/ui/ui_controls.h"
#include "game/ui/ui_game_services.h"
#include "sound/hsound.h"
#include "sound/sound_engine.h"

// Drives the results screen as two sequences that meet in one place. vInitialize books the
// finished song, hands scores and stars to the Flash movie and prepares the voice lines; callbacks
// from the movie then raise m_nStarStage as the stars animate. Meanwhile vHandleInput runs
// vUpdateVO, which walks m_eVOStep from the opening line through score comments, achievements and
// the save to a repeating prompt, and holds in step 1 until the star stage is complete. Leaving
// takes two callbacks in order: list_select_finished stores the choice and plays the outro, then
// set_screen_state acts on that choice through vHandleMenuSelection.
const char* const AfterActionReviewScreen::c_szFlashAssetName = "AfterActionReviewScreen.swf";
const char* const AfterActionReviewScreen::c_szFlashCharacterImage = "";

namespace {

// The text keys given to the movie start with '$'; the voice line names further down do not.
const char* const kButtonLabel = "$Panel_Dialogs_17";
const char* const kPlayerNameKey = "$Panel_Player_13";
const char* const kHeaderKey = "$Play_Summary_Lupa_161";

// The sequence's fixed lines.
const char* const kOpeningLine = "Play_Summary_Lupa_110";
// Spoken once when the announcements run out, then again at intervals in step 5 of vUpdateVO.
const char* const kPromptLine = "Play_Summary_Lupa_123";

// Sound events of the star animation.
const char* const kStopMusic = "Stop_ALL_Except_SFX";
const char* const kStarFillUp = "Play_StarFillUp";
const char* const kStarFilled = "Play_StarFilled";
const char* const kStopStarFillUp = "Stop_StarFillUp";

const int kSongsMode = 0;
const int kExerciseMode = 1;
const int kStarsLast = 3;  // a star index below this one is followed by another

// Score comment lines by star row (0: any count but 2 and 3, 1: 2 stars,
// 2: 3 stars) and column (0: exercise, 1-3: difficulty 0-2).
const char* const kScoreLines[3][4] = {
    {"Play_Summary_Lupa_152", "Play_Summary_Lupa_128", "Play_Summary_Lupa_134", "Play_Summary_Lupa_142"},
    {"Play_Summary_Lupa_154", "Play_Summary_Lupa_130", "Play_Summary_Lupa_136", "Play_Summary_Lupa_144"},
    {"Play_Summary_Lupa_156", "Play_Summary_Lupa_132", "Play_Summary_Lupa_138", "Play_Summary_Lupa_146"},
};
// The tie line of two players with as many stars: the same layout.
const char* const kTieLines[3][4] = {
    {"Play_Summary_Lupa_153", "Play_Summary_Lupa_129", "Play_Summary_Lupa_135", "Play_Summary_Lupa_143"},
    {"Play_Summary_Lupa_155", "Play_Summary_Lupa_131", "Play_Summary_Lupa_137", "Play_Summary_Lupa_145"},
    {"Play_Summary_Lupa_157", "Play_Summary_Lupa_133", "Play_Summary_Lupa_139", "Play_Summary_Lupa_147"},
};
// The opening comment by star row: one player, two tied, two apart
// (player 1's, then player 2's).
const char* const kOnePlayerLines[3] = {"Play_Summary_Lupa_111", "Play_Summary_Lupa_112", "Play_Summary_Lupa_113"};
const char* const kTiedLines[3] = {"Play_Summary_Lupa_158", "Play_Summary_Lupa_159", "Play_Summary_Lupa_160"};
const char* const kFirstPlayerLines[3] = {"Play_Summary_Lupa_114", "Play_Summary_Lupa_115", "Play_Summary_Lupa_116"};
const char* const kSecondPlayerLines[3] = {"Play_Summary_Lupa_117", "Play_Summary_Lupa_118", "Play_Summary_Lupa_119"};

// Gives 0 to 2 for any input, so callers can index the line tables without a range check: 4 stars
// or -1 both land in row 0.
int starRow(int stars)
{
    return stars == 2 ? 1 : stars == 3 ? 2 : 0;
}

// The column of the session's mode and difficulty; -1 for none.
int modeColumn()
{
    // The exercise mode wins over the difficulty, which is not read in that case.
    if (gUIGameServices->getGameMode() == kExerciseMode)
        return 0;
    const int difficulty = gUIGameServices->getDifficulty();
    // Difficulty 2 gives column 3, while 3 gives -1. Callers must test for -1 before indexing and
    // use an empty line instead.
    return (difficulty >= 0 && difficulty <= 2) ? 1 + difficulty : -1;
}

bool isMethod(const char* method, const char* name)
{
    return std::strcmp(method, name) == 0;
}

// A Number argument truncated; -1 when missing, not a number or too large.
int argIndex(const GFxValue* args, unsigned int argCount, unsigned int index)
{
    return CListScreenCore::nArgIndex(args, argCount, index);
}

int playerCount()
{
    // Clamped to 1 up to kPlayers, so the player loops run at least once and stay inside the
    // per-player arrays.
    const int players = gUIGameServices->getNumPlayers();
    return players < 1 ? 1 : players > AfterActionReviewScreen::kPlayers ? AfterActionReviewScreen::kPlayers : players;
}

// Builds the song table into new rows; null when there is no memory.
SSongData* buildSongRows()
{
    SSongData* rows = new SSongData[AfterActionReviewScreen::kSongRows];
    if (rows)
        gUIGameServices->buildSongList(rows);
    // The caller owns the array and must free it with delete[].
    return rows;
}

// Hands the album art of the session's song to the action; nothing when
// the song is not in the table or has none.
template <class TAction>
void withCurrentAlbumArt(TAction action)
{
    const int song = gUIGameServices->getCurrentSong();
    if (song < 0 || song >= AfterActionReviewScreen::kSongRows)
        return;
    // Builds its own table instead of using m_aoSongs, which is filled only in vInitialize, so
    // assets can be cached before the screen is initialised.
    SSongData* rows = buildSongRows();
    if (!rows)
        return;
    // The action runs before the rows are freed, because the string is reached through them.
    if (rows[song].m_szAlbumArt[0])
        action(rows[song].m_szAlbumArt);
    delete[] rows;
}

}  // namespace

AfterActionReviewScreen::AfterActionReviewScreen()
{
    vResetValues();
    vSetupScreen(kScreen_Results, c_szFlashAssetName, c_szFlashCharacterImage);
}

AfterActionReviewScreen::~AfterActionReviewScreen()
{
    vRelease();
    m_oList.SetUndefined();
}

void AfterActionReviewScreen::vUnLoad()
{
    // The value was taken from the movie's root, so it is let go before the base class unloads.
    m_oList.SetUndefined();
    FlashScreenBase::vUnLoad();
}

void AfterActionReviewScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void AfterActionReviewScreen::vResetValues()
{
    // Silences a line that is still playing before the state of the sequence is cleared.
    vStopVO();
    // A delay that is already spent: the first update takes it further below zero and so tries the
    // opening line at once.
    m_fVODelay = -1.0f;
    m_bVOWasPlaying = false;
    m_eVOStep = 0;
    m_nStarStage = eStarStage_None;
    // No choice yet; vHandleMenuSelection acts only on 0.
    m_nSelection = -1;
    m_fSlidePercent = 0.0f;
    for (TListItem& item : m_aoItems)
        item.vClear();
    for (int& star : m_anLastStar)
        star = 0;
    // Empty strings rather than null, because vUpdateVO reads the first character of an entry to
    // find the end of the comments.
    for (const char*& line : m_apszScoreVO)
        line = "";
    m_nScoreVOIndex = 0;
    m_bSaveRequested = false;
    m_bAchievementShown = false;
    m_bButtonEnabled = false;
    FlashScreenBase::vResetValues();
}

int AfterActionReviewScreen::nCurrentSongRow() const
{
    const int song = gUIGameServices->getCurrentSong();
    // A result of -1 covers both no song and a song outside the table; callers test for row >= 0
    // before they index m_aoSongs.
    return (song >= 0 && song < kSongRows) ? song : -1;
}

void AfterActionReviewScreen::vInitializeListItems()
{
    // The list has this one button, so its index 0 is the choice vHandleMenuSelection looks for.
    m_aoItems[0].vSet(kButtonLabel, "", true);
    const GFxValue add[2] = {GFxValue(m_aoItems[0].m_szLabel), GFxValue(m_aoItems[0].m_bEnabled)};
    m_oList.Invoke("vAdd", nullptr, add, 2);
}

const char* AfterActionReviewScreen::szGetScoreVO(int stars)
{
    const int column = modeColumn();
    // For example, 3 stars at difficulty 1 read row 2, column 2: "Play_Summary_Lupa_138". Without
    // a column the line is empty, and vUpdateVO takes an empty line as the end of the comments.
    return column < 0 ? "" : kScoreLines[starRow(stars)][column];
}

void AfterActionReviewScreen::vInitScoringVO()
{
    // Entries not set below stay empty, so one player or a tie leaves two lines to speak and two
    // players apart leave up to four.
    for (const char*& line : m_apszScoreVO)
        line = "";
    m_nScoreVOIndex = 0;
    const int s1 = gUIGameServices->getPlayerScoreStars(0);
    if (playerCount() < 2) {
        m_apszScoreVO[0] = kOnePlayerLines[starRow(s1)];
        m_apszScoreVO[1] = szGetScoreVO(s1);
        return;
    }
    const int s2 = gUIGameServices->getPlayerScoreStars(1);
    if (s1 == s2) {
        const int column = modeColumn();
        m_apszScoreVO[0] = kTiedLines[starRow(s1)];
        m_apszScoreVO[1] = column < 0 ? "" : kTieLines[starRow(s1)][column];
        return;
    }
    m_apszScoreVO[0] = kFirstPlayerLines[starRow(s1)];
    m_apszScoreVO[1] = szGetScoreVO(s1);
    m_apszScoreVO[2] = kSecondPlayerLines[starRow(s2)];
    m_apszScoreVO[3] = szGetScoreVO(s2);
}

void AfterActionReviewScreen::vInitialize()
{
    // Drops a value from an earlier visit, so the list is undefined rather than stale if the root
    // cannot supply one.
    m_oList.SetUndefined();
    if (!m_oRoot.IsUndefined())
        m_oRoot.GetMember("list", &m_oList);
    // Must come after the list is fetched, since it adds the button by invoking a method on
    // m_oList.
    vInitializeListItems();
    vInitScoringVO();

    // Back to defaults first, so a row the builder leaves untouched holds nothing from an earlier
    // visit.
    for (SSongData& row : m_aoSongs)
        row = SSongData();
    gUIGameServices->buildSongList(m_aoSongs);
    for (SAchievementData& row : m_aoAchievements)
        row = SAchievementData();
    gUIGameServices->buildAchievementList(m_aoAchievements);

    const int players = playerCount();
    const GFxValue layout[2] = {GFxValue(players > 1), GFxValue(true)};
    m_oRoot.Invoke("vDisplayTwoPlayer", nullptr, layout, 2);
    if (gUIGameServices->getGameMode() == kExerciseMode)
        gUIGameServices->completeExercise();

    // The song is booked for every player; the best stars go to player 1's
    // record with the score of the first player who earned the most.
    const int song = gUIGameServices->getCurrentSong();
    int bestStars = 0;
    int bestPlayer = 0;
    for (int player = 0; player < players; ++player) {
        gUIGameServices->completeSong(player, song);
        const int stars = gUIGameServices->getPlayerScoreStars(player);
        // The strict comparison keeps the earlier player on a tie. Stars of 2 and 3 book 3 stars
        // with the second player's score; with no stars at all, 0 stars and the first player's
        // score are booked.
        if (stars > bestStars) {
            bestStars = stars;
            bestPlayer = player;
        }
    }
    gUIGameServices->setHighScore(0, song, bestStars, gUIGameServices->getPlayerScore(bestPlayer));
    for (int player = 0; player < players; ++player)
        runProgress("results player %d score %d stars %d", player + 1, gUIGameServices->getPlayerScore(player),
                    gUIGameServices->getPlayerScoreStars(player));

    m_oRoot.SetMember("m_nDefaultSelection", GFxValue(0.0));
    const int row = nCurrentSongRow();
    // Without a valid song row the movie gets an empty art name instead of a read outside the
    // table.
    const GFxValue background[2] = {GFxValue(false), GFxValue(row >= 0 ? m_aoSongs[row].m_szAlbumArt : "")};
    m_oRoot.Invoke("vSetBackground", nullptr, background, 2);

    for (int player = 0; player < players; ++player) {
        const GFxValue name[2] = {GFxValue(double(player)), GFxValue(kPlayerNameKey)};
        m_oRoot.Invoke("vSetPlayerName", nullptr, name, 2);
        const int stars = gUIGameServices->getPlayerScoreStars(player);
        double fill = gUIGameServices->getPlayerScoreMeterFill(player);
        // NaN fails the comparison and shows as empty too.
        if (!(fill >= kMinMeterFill))
            fill = kMinMeterFill;
        const GFxValue score[3] = {GFxValue(double(player)), GFxValue(fill), GFxValue(double(stars))};
        m_oRoot.Invoke("vSetPlayerScore", nullptr, score, 3);
        gUIGameServices->awardStars(player, stars);
    }

    soundEventGlobal(kStopMusic);
    // The stage is only ever raised here, so one that is already further on is kept.
    if (m_nStarStage < eStarStage_Initialised)
        m_nStarStage = eStarStage_Initialised;
    m_oRoot.Invoke("vInitialize");
    gUIGameServices->setSongCompleted(true);

    vSetTitleText(kHeaderKey);
    vSetupIdleVO_SingleChoice();
    FlashScreenBase::vInitialize();
    if (gSoundBase)
        gSoundBase->pause(false, true);
}

void AfterActionReviewScreen::vStopVO()
{
    // Supplies the handle that bSaySequenceLine plays on and vUpdateVO polls, so the sequence
    // tracks one line at a time.
    FlashScreenBase::vStopVO(m_uVOHandle);
}

bool AfterActionReviewScreen::bSaySequenceLine(const char* line)
{
    // False means the line did not start. Steps 0 and 2 and the first prompt advance only on true,
    // so a refused line is tried again in a later update.
    return bPlayVO(line, m_uVOHandle, eVOPriority_Normal, eVOSpeaker_Lupa);
}

void AfterActionReviewScreen::vRequestSave()
{
    // Both the end of the announcements and leaving the screen ask for a save; whichever comes
    // first does it, and the flag blocks the other until vResetValues.
    if (m_bSaveRequested)
        return;
    m_bSaveRequested = true;
    gUIGameServices->saveGame();
}

void AfterActionReviewScreen::vShowAchievement(int achievement)
{
    // The index is not checked here; the caller must have confined it to the table.
    const SAchievementData& row = m_aoAchievements[achievement];
    const GFxValue args[2] = {GFxValue(row.m_szNameKey), GFxValue(row.m_szIcon)};
    m_oRoot.Invoke("vShowAchievement", nullptr, args, 2);
    m_bAchievementShown = true;
}

void AfterActionReviewScreen::vHideAchievement()
{
    m_oRoot.Invoke("vHideAchievement");
    m_bAchievementShown = false;
}

void AfterActionReviewScreen::vAnnounceNextAchievement()
{
    vStopVO();
    // An achievement whose line never started is still up: its wait is over.
    if (m_bAchievementShown)
        vHideAchievement();
    const int achievement = gUIGameServices->popAwardedAchievement(0);
    // Only 1 to kAchievementRowCount - 1 count as an achievement. Row 0 or any other value means
    // none is left and ends the announcements.
    if (achievement >= 1 && achievement < kAchievementRowCount) {
        const char* key = m_aoAchievements[achievement].m_szAnnounceKey;
        // Skips the key's leading character to get the voice line name. An empty key is passed
        // unchanged, as stepping over its terminator would read past the string.
        bSaySequenceLine(key[0] ? key + 1 : key);
        // Shown for the wait after its line, or for the wait alone when the
        // line cannot start (it is no longer pending either way).
        m_fVODelay = kVOGap;
        vShowAchievement(achievement);
        return;
    }
    // Reached again on later updates if the prompt below cannot start, which is why the save and
    // the button each have a flag that lets them happen once.
    vRequestSave();
    if (!m_bButtonEnabled) {
        m_bButtonEnabled = true;
        m_fSlidePercent = 0.0f;
        m_oList.Invoke("vSetFocusedButtonSlidePercentage", nullptr, GFxValue(0.0));
        m_oRoot.Invoke("vEnableButton");
    }
    vStopVO();
    if (bSaySequenceLine(kPromptLine)) {
        // vUpdateVO raises this to kVOGap while it sees the prompt playing, so step 4 follows the
        // end of the line by that gap.
        m_fVODelay = 0.0f;
        m_eVOStep = 4;
    }
}

void AfterActionReviewScreen::vUpdateVO(float dt)
{
    // The delay does not run down while a line plays, so waits are measured in silence after it.
    if (bIsVOPlaying(m_uVOHandle)) {
        m_bVOWasPlaying = true;
        // Only a shorter delay is raised; a longer one, such as a repeat interval, is kept.
        if (m_fVODelay < kVOGap)
            m_fVODelay = kVOGap;
        return;
    }
    // True only in the first update after a line has ended. In step 3 that line was an
    // achievement's, so its display is taken down here, before the remaining wait.
    if (m_bVOWasPlaying) {
        if (m_eVOStep == 3 && m_bAchievementShown)
            vHideAchievement();
        m_bVOWasPlaying = false;
    }
    m_fVODelay -= dt;
    if (m_fVODelay > 0.0f)
        return;

    // Reached only in silence with the delay used up. A step that sets no new delay is therefore
    // run again in the next update.
    switch (m_eVOStep) {
    case 0:
        if (bSaySequenceLine(kOpeningLine)) {
            m_fVODelay = kVOGap;
            m_eVOStep = 1;
        }
        break;
    case 1:
        // Waits for the movie's star_fill_animation_complete; the zero delay makes this a check on
        // each update.
        if (m_nStarStage < eStarStage_Complete) {
            m_fVODelay = 0.0f;
            break;
        }
        vStopVO();
        m_fVODelay = kVOGap;
        m_nScoreVOIndex = 0;
        m_eVOStep = 2;
        // fall through: the first comment follows at once
    case 2:
        // The bound is tested first, so the array is not read past its end once all entries have
        // been spoken. An empty entry ends the comments early.
        if (m_nScoreVOIndex < kScoreVOCount && m_apszScoreVO[m_nScoreVOIndex][0]) {
            vStopVO();
            // The index moves on only when the line starts, so no comment is skipped.
            if (bSaySequenceLine(m_apszScoreVO[m_nScoreVOIndex])) {
                m_fVODelay = kVOGap;
                ++m_nScoreVOIndex;
            }
            break;
        }
        m_eVOStep = 3;
        // fall through
    case 3:
        vAnnounceNextAchievement();
        break;
    case 4: {
        // Runs once, after the first prompt: the song's preview music starts and step 5 takes
        // over.
        const int row = nCurrentSongRow();
        if (row >= 0)
            SongSelectScreen::pszStartPreviewMusic(m_aoSongs[row]);
        m_fVODelay = kPromptRepeat;
        m_eVOStep = 5;
        break;
    }
    // The last step, which repeats the prompt until the screen is left. The result is ignored, so
    // a refused prompt waits a full interval before the next try.
    case 5:
        vStopVO();
        bSaySequenceLine(kPromptLine);
        m_fVODelay = kPromptRepeat;
        break;
    default:
        break;
    }
}

void AfterActionReviewScreen::vHandleInput(float dt)
{
    if (m_eState == eScreenState_Active) {
        // Raised only, so that the animating or complete stage reported by the movie is not undone
        // on the next frame.
        if (m_nStarStage < eStarStage_ScreenActive)
            m_nStarStage = eStarStage_ScreenActive;
        const SControlInstance* control = menuControlInstance(0);
        // This leaves the whole method: without a controller the voice sequence and the base class
        // get no update in this frame while the screen is active.
        if (!control || control->controllerIndex < 0)
            return;
        if (control->justPressed(eMenuControl_ActionUp))
            m_oList.Invoke("vFocusOnNext", nullptr, GFxValue(false));
        else if (control->justPressed(eMenuControl_ActionDown))
            m_oList.Invoke("vFocusOnNext", nullptr, GFxValue(true));
        // A slide of 1 marks an accepted press and blocks further ones until a focus or select
        // callback puts it back to 0. Exact comparison works because only 0 and 1 are assigned.
        if (m_fSlidePercent != 1.0f && control->justPressed(eMenuControl_Ok)) {
            const GFxValue focus[2] = {GFxValue(0.0), GFxValue(1.0)};
            m_oList.Invoke("vChangeFocus", nullptr, focus, 2);
            m_fSlidePercent = 1.0f;
            m_oList.Invoke("vSetFocusedButtonSlidePercentage", nullptr, GFxValue(1.0));
        }
    }
    // The sequence starts once the screen has initialised: its stop of the
    // song's sounds would cut an opening line said before it.
    if (m_eState >= eScreenState_Intro)
        vUpdateVO(dt);
    FlashScreenBase::vHandleInput(dt);
}

void AfterActionReviewScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                             unsigned int argCount)
{
    if (!method)
        return;
    if (isMethod(method, "list_select_started")) {
        if (m_poContainer)
            m_poContainer->vHandleEvent(FlashEvent(eFlashEvent_PlaySelectSound));
    } else if (isMethod(method, "list_select_finished")) {
        m_fSlidePercent = 0.0f;
        // Kept for the later set_screen_state callback. A missing argument gives -1, which selects
        // nothing.
        m_nSelection = argIndex(args, argCount, 1);
        vPlayOutro(eScreenState_Outro);
    } else if (isMethod(method, "list_focus_gained")) {
        m_fSlidePercent = 0.0f;
        // Focus changes while the screen is coming in or going out stay silent.
        if (m_eState == eScreenState_Active && m_poContainer)
            m_poContainer->vHandleEvent(FlashEvent(eFlashEvent_PlayFocusSound));
    } else if (isMethod(method, "list_focus_lost")) {
        // The second argument is passed straight on to the list, so both the array and its length
        // are checked first.
        if (args && argCount > 1) {
            const GFxValue slide[2] = {args[1], GFxValue(0.0)};
            m_oList.Invoke("vSetButtonSlidePercentage", nullptr, slide, 2);
        }
    } else if (isMethod(method, "stars_started_animating")) {
        m_nStarStage = eStarStage_Animating;
        soundEventGlobal(kStarFillUp);
    } else if (isMethod(method, "star_finished_animating")) {
        const int player = argIndex(args, argCount, 0);
        const int star = argIndex(args, argCount, 1);
        // Checked before use because the values come from the movie and index m_anLastStar, for
        // this player and for the other one.
        if (player >= 0 && player < kPlayers && star >= 0) {
            // The same star of both players finishes together: one sound.
            const bool together = playerCount() > 1 && star == m_anLastStar[1 - player];
            // If player 0 finishes star 1 first, the other entry is still 0 and the sounds play;
            // when player 1 then finishes star 1, it equals player 0's entry and stays silent.
            if (!together) {
                if (star < kStarsLast)
                    soundEventGlobal(kStarFillUp);
                soundEventGlobal(kStarFilled);
            }
            // Recorded even when no sound played, so the other player's next star is compared with
            // the current value.
            m_anLastStar[player] = star;
        }
    } else if (isMethod(method, "star_fill_animation_complete")) {
        soundEventGlobal(kStopStarFillUp);
        // Releases step 1 of vUpdateVO, which goes on to the score comments.
        m_nStarStage = eStarStage_Complete;
    } else if (isMethod(method, "set_screen_state")) {
        const int state = argIndex(args, argCount, 0);
        if (state == 1 || state == 2) {
            const int row = nCurrentSongRow();
            // Done before vHandleMenuSelection, which unloads the screen and hands control to the
            // container.
            if (row >= 0 && m_aoSongs[row].m_szSongSelectBank[0])
                unloadBank(m_aoSongs[row].m_szSongSelectBank);
            vHandleMenuSelection();
        }
    }
    // Passes on each named callback, including those handled above.
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}

void AfterActionReviewScreen::vHandleMenuSelection()
{
    // Any value but 0, including the initial -1, leaves the screen as it is.
    if (m_nSelection != 0)
        return;
    // Leaving before the sequence came to its save request still saves what
    // this visit booked.
    vRequestSave();
    vUnLoad();
    // Sent after the unload and built from constants alone, so it needs nothing from the movie.
    FlashEvent result(eFlashEvent_MenuResult);
    result.nValue1 = TarnScreenContainer::eMenuResult_LeaveLevel;
    result.bFlag = true;
    result.nValue2 = kScreen_SongSelect;
    if (m_poContainer)
        m_poContainer->vHandleEvent(result);
}

void AfterActionReviewScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szFlashAssetName);
    // vReleaseAssets must mirror this pair. It looks the art up again by the current song, so it
    // finds the same name only while the session's song is unchanged.
    withCurrentAlbumArt([](const char* art) { vCacheFlashAsset(art); });
}

void AfterActionReviewScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szFlashAssetName);
    withCurrentAlbumArt([](const char* art) { vReleaseFlashAsset(art); });
}
