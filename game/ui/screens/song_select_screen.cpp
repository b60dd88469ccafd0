// The song select (see song_select_screen.h).
#include "game/ui/screens/song_select_screen.h"

#include <cstdio>
#include <cstring>

#include "engine/core/newmsg.h"
#include "engine/game/gamebase.h"
#include "game/ui/flash_assets.h"
#include "game/ui/screens/player_select_screen.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/ui_game_services.h"
#include "sound/hsound.h"
#include "sound/sound_engine.h"

// Shows the songs and some special rows (difficulties, exercise, back) in a movie list, previews
// the focused row's music and acts on the chosen row. Rows index m_aoSongs, while the movie speaks
// in list positions, which skip unlisted rows; nFlashListIndexToSongListIndex turns a position
// into a row, and m_oList's selection holds positions. A focus callback sets m_fPreviewDelay, and
// vUpdateSound, run from vHandleInput, counts it down and starts the preview. A choice first plays
// an outro; at its end vFlashCallback returns to the parent or calls vHandleMenuSelection, which
// reloads the screen or opens the player select.
const char* const SongSelectScreen::c_szSongSelectScreenFlashAssetName = "SongSelectScreen.swf";
const char* const SongSelectScreen::c_szAlbumArt_Back = "AlbumArt_Back.swf";
const char* const SongSelectScreen::c_szDefaultMusic = "Play_MainMenu";

namespace {

// Every album art movie: the asset functions cache every file whose name
// begins with this.
const char* const kAlbumArtPrefix = "AlbumArt_";
const char* const kExtraEntriesBank = "SongSelectMenu.bnk";
// Silences the music but for the interface sounds.
const char* const kStopMusic = "Stop_ALL_Except_SFX";
const char* const kIntroLine = "Play_SongSelect_Lupa_1";
const char* const kLockedLine = "Play_SongSelect_Lupa_3";
const char* const kHeaderTitle = "Choose A Song";
const char* const kHeaderSubtitle = "Normal - 1 Round - Single Player";
const char* const kDifficultyLabel = "Difficulty: ";

// A level name's parts around the language suffix: the name before the
// first "." (at most 31 characters) and the rest from it (at most 7).
const int kLevelNamePart = 32;
const int kLevelExtensionPart = 8;

bool isMethod(const char* method, const char* name)
{
    return std::strcmp(method, name) == 0;
}

bool same(const char* a, const char* b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

CListScreenCore::SConfig songListConfig()
{
    CListScreenCore::SConfig config;
    config.bFocusNextFlag = true;
    // One list, held in both list values.
    config.pszLeftList = "r_list";
    return config;
}

// The level's language suffix for a row, or null.
const char* levelSuffix(int row, ELanguage language)
{
    // Rows 5 and 9 have French, Dutch and Spanish suffixes, row 2 French and Dutch alone. Spanish
    // on row 5 gives "_Spa"; on row 2 it gives null, and SetLevelToLoad then takes the level name
    // unchanged.
    const bool theme = row == 5 || row == 9;
    if (theme || row == 2) {
        if (language == eLanguage_French)
            return "_Fre";
        if (language == eLanguage_Dutch)
            return "_Dut";
    }
    if (theme && language == eLanguage_Spanish)
        return "_Spa";
    return nullptr;
}

}  // namespace

SongSelectScreen::SongSelectScreen() : m_oList(this, songListConfig())
{
    vResetValues();
    vSetupScreen(kScreen_SongSelect, c_szSongSelectScreenFlashAssetName, "");
    m_oList.m_anSelection[CListScreenCore::kRightList] = 0;
}

SongSelectScreen::~SongSelectScreen()
{
    vRelease();
    m_oList.vReleaseLists();
}

void SongSelectScreen::vCacheAssets()
{
    vCacheFlashAsset(c_szSongSelectScreenFlashAssetName);
    vCacheFlashAsset(kAlbumArtPrefix);
}

void SongSelectScreen::vReleaseAssets()
{
    vReleaseFlashAsset(c_szSongSelectScreenFlashAssetName);
    vReleaseFlashAsset(kAlbumArtPrefix);
}

const SSongData& SongSelectScreen::getRow(int row) const
{
    static const SSongData sNone;
    return (row >= 0 && row < kRowCount) ? m_aoSongs[row] : sNone;
}

void SongSelectScreen::vResetValues()
{
    m_oList.vResetValues();
    for (int row = 0; row < kSongRows; ++row)
        m_aoSongs[row] = SSongData();
    // This pointer may lead into a row's m_szSongSelectEvent, so it is dropped together with the
    // rows.
    m_pszCurrentMusic = "";
    m_fPreviewDelay = kNoPreviewPending;
    m_nPreviewRow = -1;
    FlashScreenBase::vResetValues();
}

void SongSelectScreen::vRelease()
{
    vResetValues();
    FlashScreenBase::vRelease();
}

void SongSelectScreen::vUnLoad()
{
    // A song preview may have turned the background music off in pszStartPreviewMusic; it is
    // turned on again before the screen goes.
    gSoundBase->enableBackgroundMusic();
    m_oList.vReleaseLists();
    FlashScreenBase::vUnLoad();
}

void SongSelectScreen::vInitialize()
{
    m_oList.vReadLists();
    m_oList.m_aoList[CListScreenCore::kRightList].SetMember("m_nButtonLabelIndex", GFxValue(1.0));

    // Back from a finished song: on to the next song player 1 has unlocked
    // (the finished one itself is found last), with its mode and difficulty.
    if (gUIGameServices->takeSongCompleted()) {
        // Starts after the current song and wraps from the last song row to 0; a negative or too
        // large start begins at 0. From song 4 the order is 5, 6 and so on, then 0 to 4, so with
        // nothing unlocked the search still ends on 4.
        int song = gUIGameServices->getCurrentSong();
        for (int step = 0; step < kSongRows; ++step) {
            song = (song < 0 || song >= kSongRows - 1) ? 0 : song + 1;
            if (gUIGameServices->isSongUnlocked(0, song))
                break;
        }
        // Must come before vInitializeListItems, which reads the mode, difficulty and current song
        // to build the list.
        gUIGameServices->setSongGameModeAndDifficulty(song);
    }

    vInitializeListItems();
    m_oList.m_anSelection[CListScreenCore::kLeftList] = -1;
    m_oList.m_bInputLocked = false;

    m_oList.m_aoList[CListScreenCore::kRightList].Invoke("vEnableRollAndLockMode", nullptr, GFxValue(true));
    vAddHelpText(eHelpIcon_Text1);
    vAddHelpText(eHelpIcon_Text3);
    const char* header = "$Play_MainMenu_Lupa_39";
    // Mode 1 wins over the difficulty: mode 1 with difficulty 0 shows key 40, mode 0 with
    // difficulty 1 shows 38. A difficulty other than 0 or 1 keeps key 39, the title of the
    // kRow_Expert entry.
    if (gUIGameServices->getGameMode() == 1)
        header = "$Play_MainMenu_Lupa_40";
    else if (gUIGameServices->getDifficulty() == 0)
        header = "$Play_MainMenu_Lupa_37";
    else if (gUIGameServices->getDifficulty() == 1)
        header = "$Play_MainMenu_Lupa_38";
    vSetTitleText(header);

    GFxValue root = getRoot();
    const GFxValue texts[2] = {GFxValue(kHeaderTitle), GFxValue(kHeaderSubtitle)};
    root.Invoke("vSetHeaderText", nullptr, texts, 2);
    root.SetMember("m_szDifficultyLabel", GFxValue(kDifficultyLabel));
    root.Invoke("vInitialize", nullptr);

    // The focused entry's preview starts on the first quiet frame.
    m_fPreviewDelay = 0.0f;
    vSetupIdleVO_Menu();
    FlashScreenBase::vInitialize();
}

void SongSelectScreen::vInitalizeSpecialListItem(int row, bool listed, const char* titleKey, const char* albumArt)
{
    if (row < kSongRows || row >= kRowCount)
        return;
    SSongData& entry = m_aoSongs[row];
    entry = SSongData();
    entry.m_eSong = row;
    std::snprintf(entry.m_szTitleKey, sizeof entry.m_szTitleKey, "%s", titleKey ? titleKey : "");
    entry.m_nRating = -1;
    entry.m_bLocked = false;
    entry.m_bInCurrentMode = listed;
    std::snprintf(entry.m_szAlbumArt, sizeof entry.m_szAlbumArt, "%s", albumArt ? albumArt : "");
    std::snprintf(entry.m_szSongSelectBank, sizeof entry.m_szSongSelectBank, "%s", kExtraEntriesBank);
    // With the default music as its event, the row turns the background music on in
    // pszStartPreviewMusic; once that plays, moving to another such row does not stop it in
    // vFocusRow.
    std::snprintf(entry.m_szSongSelectEvent, sizeof entry.m_szSongSelectEvent, "%s", c_szDefaultMusic);
    entry.m_bIsSong = false;
}

void SongSelectScreen::vInitializeListItems()
{
    // A table the game does not fill leaves no song listed.
    for (int row = 0; row < kSongRows; ++row)
        m_aoSongs[row] = SSongData();
    gUIGameServices->buildSongList(m_aoSongs);

    const int mode = gUIGameServices->getGameMode();
    const int difficulty = gUIGameServices->getDifficulty();
    const bool songs = mode == 0;
    // The row for the setting already in force is left out. Mode 0 with difficulty 1 lists
    // Beginner, Expert, Exercise and Back; mode 1 lists the three difficulties and Back.
    vInitalizeSpecialListItem(kRow_Beginner, !(songs && difficulty == 0), "$Play_MainMenu_Lupa_37", c_szAlbumArt_Back);
    vInitalizeSpecialListItem(kRow_Intermediate, !(songs && difficulty == 1), "$Play_MainMenu_Lupa_38",
                              c_szAlbumArt_Back);
    vInitalizeSpecialListItem(kRow_Expert, !(songs && difficulty == 2), "$Play_MainMenu_Lupa_39", c_szAlbumArt_Back);
    vInitalizeSpecialListItem(kRow_Exercise, mode != 1, "$Play_MainMenu_Lupa_40", c_szAlbumArt_Back);
    vInitalizeSpecialListItem(kRow_Back, true, "$Play_OptionsPause_Lupa_39", c_szAlbumArt_Back);

    GFxValue root = getRoot();
    const int current = gUIGameServices->getCurrentSong();
    int position = 0;
    int focused = 0;
    // position counts listed rows only. If rows 0, 3 and 4 are the first listed and 4 is the
    // current song, they take positions 0, 1 and 2 and focused becomes 2. A current song that is
    // not listed leaves the focus on position 0.
    for (int row = 0; row < kRowCount; ++row) {
        const SSongData& entry = m_aoSongs[row];
        if (!entry.m_bInCurrentMode)
            continue;
        if (row < kSongRows && row == current)
            focused = position;
        const GFxValue args[9] = {GFxValue(double(entry.m_eSong)),
                                  GFxValue(entry.m_szTitleKey),
                                  GFxValue(entry.m_szBrandTitleKey),
                                  GFxValue(entry.m_bLocked ? entry.m_szAlbumArtLocked : entry.m_szAlbumArt),
                                  GFxValue(double(entry.m_nRating)),
                                  GFxValue(entry.m_bLocked),
                                  GFxValue(entry.m_bIsSong),
                                  GFxValue(double(entry.m_nBestStars)),
                                  GFxValue(double(entry.m_nHighScore))};
        root.Invoke("vAddSong", nullptr, args, 9);
        ++position;
    }
    root.SetMember("m_nDefaultSelection", GFxValue(double(focused)));
    // The list comes up on that entry: its preview, not the first entry's,
    // is the one to start before the list reports its focus.
    m_oList.m_anSelection[CListScreenCore::kRightList] = focused;
}

int SongSelectScreen::nFlashListIndexToSongListIndex(int listPosition)
{
    // The movie's root supplies the property to ask the list for. A failed call, a non-number or a
    // row outside 0 to kRowCount - 1 gives -1, so callers must test for a negative row before
    // indexing m_aoSongs.
    GFxValue property;
    getRoot().GetMember("SONG_DATA_ID", &property);
    const GFxValue args[2] = {GFxValue(double(listPosition)), property};
    GFxValue answer;
    if (!m_oList.m_aoList[CListScreenCore::kRightList].Invoke("oGetItemProperty", &answer, args, 2))
        return -1;
    // Undefined, null or anything but a number reads as no row.
    const int row = CListScreenCore::nArgIndex(&answer, 1, 0);
    return (row >= 0 && row < kRowCount) ? row : -1;
}

bool SongSelectScreen::bListScrolling()
{
    GFxValue scrolling;
    return m_oList.m_aoList[CListScreenCore::kRightList].Invoke("bIsScrolling", &scrolling) && scrolling.GetBool();
}

void SongSelectScreen::vUpdateSound(float dt)
{
    if (m_fPreviewDelay == kNoPreviewPending)
        return;
    // The delay keeps running below zero while the list scrolls. kNoPreviewPending is a marker
    // compared exactly, so a delay that landed on it would lose the waiting preview; the small
    // extra step avoids that.
    m_fPreviewDelay -= dt;
    if (m_fPreviewDelay == kNoPreviewPending)
        m_fPreviewDelay -= 0.1f;  // still pending
    GFxValue scrolling;
    // Here a failed call leaves the preview pending for the next frame; bListScrolling would
    // report a quiet list instead.
    if (!m_oList.m_aoList[CListScreenCore::kRightList].Invoke("bIsScrolling", &scrolling))
        return;
    if (m_fPreviewDelay > 0.0f || scrolling.GetBool())
        return;
    // Cleared before the lookup, so a position with no row drops the preview instead of asking
    // again each frame.
    m_fPreviewDelay = kNoPreviewPending;
    const int row = nFlashListIndexToSongListIndex(m_oList.m_anSelection[CListScreenCore::kRightList]);
    if (row < 0)
        return;
    const SSongData& entry = m_aoSongs[row];
    // Rows can share a bank, as the special ones do; the old bank is unloaded only when the new
    // row names another, and before that one is loaded.
    if (m_nPreviewRow >= 0 && !same(m_aoSongs[m_nPreviewRow].m_szSongSelectBank, entry.m_szSongSelectBank))
        unloadBank(m_aoSongs[m_nPreviewRow].m_szSongSelectBank);
    m_pszCurrentMusic = pszStartPreviewMusic(entry);
    m_nPreviewRow = row;
}

const char* SongSelectScreen::pszStartPreviewMusic(const SSongData& entry)
{
    const char* music = c_szDefaultMusic;
    // A locked row loads no bank and answers with the default music, which vFocusRow later
    // compares. For an unlocked row the result points into the entry itself, so it lasts only as
    // long as the row's data.
    if (entry.m_bLocked) {
        soundEventGlobal(c_szDefaultMusic);
    } else {
        loadBank(entry.m_szSongSelectBank);
        music = entry.m_szSongSelectEvent;
    }
    // Keeps the background music from playing under a song's preview. The test is by text, so a
    // special row's own copy of the default name counts too.
    if (same(music, c_szDefaultMusic))
        gSoundBase->enableBackgroundMusic();
    else
        gSoundBase->disableBackgroundMusic();
    setMusic(music);
    return music;
}

void SongSelectScreen::vHandleInput(float dt)
{
    // Runs before the controller check, so a pending preview still starts while there is no
    // controller.
    vUpdateSound(dt);
    switch (m_oList.eReadInput(dt)) {
    case CListScreenCore::eInput_NoController:
        return;
    case CListScreenCore::eInput_Cancel:
        // The back entry's preview is the menu music, which plays on.
        if (m_nPreviewRow != kRow_Back)
            soundEventGlobal(kStopMusic);
        m_oList.vLeaveBackwards();
        break;
    case CListScreenCore::eInput_Ok:
        m_oList.vStartSelection();
        break;
    case CListScreenCore::eInput_None:
        break;
    }
    FlashScreenBase::vHandleInput(dt);
}

void SongSelectScreen::vFocusRow(int row)
{
    // Suppose row 3 is previewed and focus goes to 4, with other music, and back to 3 before the
    // delay is over: the second move returns here. The delay set for 4 is still running, and
    // vUpdateSound then reads the current selection and starts 3 again.
    if (row < 0 || row == m_nPreviewRow)
        return;
    const SSongData& entry = m_aoSongs[row];
    // The wanted track is already the current one: the row has the same event, or the menu music
    // is on and the row is locked, which would play it anyway. So the music is not stopped.
    if (same(m_pszCurrentMusic, entry.m_szSongSelectEvent) ||
        (same(m_pszCurrentMusic, c_szDefaultMusic) && entry.m_bLocked)) {
        m_fPreviewDelay = 0.0f;
    } else {
        // Silence until the new preview.
        m_fPreviewDelay = kPreviewDelay;
        soundEventGlobal(kStopMusic);
    }
}

void SongSelectScreen::vFlashCallback(GFxMovieView* view, const char* method, const GFxValue* args,
                                      unsigned int argCount)
{
    if (!method)
        return;
    const int list = m_oList.nListOf(args, argCount);
    const bool right = list == CListScreenCore::kRightList;
    if (isMethod(method, "list_select_started")) {
        m_oList.vPostEvent(eFlashEvent_PlaySelectSound);
    } else if (isMethod(method, "list_select_finished")) {
        if (right) {
            const int position = CListScreenCore::nArgIndex(args, argCount, 1);
            m_oList.m_afSlidePercent[CListScreenCore::kRightList] = 0.0f;
            m_oList.m_anSelection[CListScreenCore::kRightList] = position;
            const int row = nFlashListIndexToSongListIndex(position);
            // Back takes the backwards outro and keeps the music; an unlocked row stops it and
            // goes forwards. A locked or unknown row starts no outro here.
            if (row == kRow_Back) {
                vPlayOutro(eScreenState_OutroBack);
            } else if (row >= 0 && !m_aoSongs[row].m_bLocked) {
                soundEventGlobal(kStopMusic);
                vPlayOutro(eScreenState_Outro);
            }
            // A locked row: the movie reports "list_locked_item_selected".
        }
    } else if (isMethod(method, "list_locked_item_selected")) {
        m_oList.m_afSlidePercent[CListScreenCore::kRightList] = 0.0f;
        bPlayResponsiveVO(kLockedLine);
        m_oList.vOnLockedItemSelected();
    } else if (isMethod(method, "list_focus_gained")) {
        const int position = CListScreenCore::nArgIndex(args, argCount, 1);
        m_oList.m_anSelection[list] = position;
        m_oList.m_afSlidePercent[list] = 0.0f;
        if (right) {
            const int row = nFlashListIndexToSongListIndex(position);
            vFocusRow(row);
            if (row >= 0 && position < kSongRows) {
                // The title key doubles as the spoken line: "$Play_MainMenu_Lupa_37" is said as
                // "Play_MainMenu_Lupa_37".
                const char* title = m_aoSongs[row].m_szTitleKey;
                bPlayResponsiveVO(title[0] == '$' ? title + 1 : title);
            }
        }
        if (m_eState == eScreenState_Active && !bListScrolling())
            m_oList.vPostEvent(eFlashEvent_PlayFocusSound);
    } else if (isMethod(method, "list_focus_lost")) {
        m_oList.vOnFocusLost(list, CListScreenCore::nArgIndex(args, argCount, 1));
        // While the list scrolls the losing entry gives the focus sound.
        if (right && bListScrolling())
            m_oList.vPostEvent(eFlashEvent_PlayFocusSound);
    } else if (isMethod(method, "set_screen_state")) {
        // State 2 counts as the end of an outro only while this screen is playing one; at other
        // times the callback just goes on to the base.
        const bool outroEnded = CListScreenCore::nArgIndex(args, argCount, 0) == 2 &&
                                (m_eState == eScreenState_Outro || m_eState == eScreenState_OutroBack);
        if (outroEnded) {
            if (m_nPreviewRow >= 0)
                unloadBank(m_aoSongs[m_nPreviewRow].m_szSongSelectBank);
            if (m_eState == eScreenState_OutroBack) {
                gUIGameServices->setCurrentSong(0);
                if (getParent()) {
                    vUnLoad();
                    // The parent deletes this screen: nothing of it is used after.
                    m_oList.bReturnToParent();
                    return;
                }
            } else {
                // Looked up before vHandleMenuSelection, whose unload releases the list this
                // question goes to.
                const int row = nFlashListIndexToSongListIndex(m_oList.m_anSelection[CListScreenCore::kRightList]);
                const bool returns = row == kRow_Back && getParent();
                vHandleMenuSelection();
                if (returns)
                    return;
            }
        }
    }
    FlashScreenBase::vFlashCallback(view, method, args, argCount);
}

void SongSelectScreen::vPlayIntro()
{
    gSoundBase->pause(false, true);
    soundEventGlobal(kStopMusic);
    bPlayResponsiveVO(kIntroLine);
    FlashScreenBase::vPlayIntro();
}

void SongSelectScreen::vHandleMenuSelection()
{
    // Read before vUnLoad, which releases the lists. The song branch below still reads m_aoSongs
    // afterwards, so unloading must leave the rows filled.
    const int row = nFlashListIndexToSongListIndex(m_oList.m_anSelection[CListScreenCore::kRightList]);
    vUnLoad();
    if (row >= kRow_Beginner && row <= kRow_Expert) {
        // The three difficulty rows must stay consecutive and in this order: Beginner gives 0,
        // Intermediate 1, Expert 2, the values vInitializeListItems tests.
        gUIGameServices->setDifficulty(row - kRow_Beginner);
        gUIGameServices->setGameMode(0);
        // With the state back at NotLoaded, vLoad brings this same screen up again for the new
        // mode and difficulty.
        m_eState = eScreenState_NotLoaded;
        vLoad();
    } else if (row == kRow_Exercise) {
        gUIGameServices->setGameMode(1);
        m_eState = eScreenState_NotLoaded;
        vLoad();
    } else if (row == kRow_Back) {
        m_oList.bReturnToParent();
    } else if (row >= 0 && row < kSongRows) {
        soundEventGlobal(kStopMusic);
        SetLevelToLoad(row);
        gUIGameServices->setLoadingScreen(m_aoSongs[row].m_eBrand);
        gUIGameServices->setCurrentSong(row);
        m_oList.vOpenChild(new PlayerSelectScreen);
    }
}

void SongSelectScreen::SetLevelToLoad(int row)
{
    if (row < 0 || row >= kRowCount)
        return;
    const char* level = m_aoSongs[row].m_szLevel;
    const char* suffix = levelSuffix(row, getCurrentLanguage());
    if (!suffix) {
        std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", level);
        return;
    }
    // The suffix goes in before the first dot: "Song.lvl" with "_Fre" has nameLength 4, splits
    // into "Song" and ".lvl" and becomes "Song_Fre.lvl". Without a dot, rest is empty and the
    // suffix ends the name.
    const char* dot = std::strchr(level, '.');
    const size_t nameLength = dot ? size_t(dot - level) : std::strlen(level);
    char name[kLevelNamePart];
    char rest[kLevelExtensionPart];
    std::snprintf(name, sizeof name, "%.*s", int(nameLength < sizeof name ? nameLength : sizeof name - 1), level);
    std::snprintf(rest, sizeof rest, "%s", dot ? dot : "");
    // At most 31 + 4 + 7 = 42 characters are joined here; longer name or extension parts were
    // already cut above.
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s%s%s", name, suffix, rest);
}
