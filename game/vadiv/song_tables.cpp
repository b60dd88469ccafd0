// The song and achievement tables. Every asset name of a song row is built
// from the row's stem ("<stem>.lvl", but for the demo song's row), "<stem>SongSelect.bnk",
// "Play_<stem>SongSelect", "AlbumArt_<stem>.swf" (and "_lckd.swf" for the
// six lockable songs) and "KinectBG_<stem>.swf".
#include "game/vadiv/song_tables.h"

#include <cstdio>
#include <cstring>

#include "engine/core/newmsg.h"
#include "game/vadiv/persist_data.h"

namespace {

// One entry per song, found by song number alone, since no song number is stored here.
// writeFixedSongRow expands it into the names of a full row, and an achievement entry reaches its
// title through the same index.
struct SSongSource {
    int titleKey;  // number after kSongTitlePrefix
    int rating;
    bool lockable;  // has a locked album art (starts locked)
    const char* stem;
};

// Shared by the song rows and the unlock badges, so a badge shows the same title key as its song.
const char* const kSongTitlePrefix = "$Play_SongSelect_Lupa_";

// Row 0 is the demo song the demo disc ships. Its level is "DemoSong.lvl":
// "Demo.lvl" would be the engine's demo level "demo.lvl" on a disc that
// matches names ignoring case.
const int kDemoSongRow = 0;
const char* const kDemoSongLevelStem = "DemoSong";
// The position in this table is the song number, so reordering entries would change which song the
// saved stars, scores and locks belong to. The title numbers do not follow the position: song 5
// has 64 and song 6 has 63. The lockable entries are songs 6, 7, 14, 15, 22 and 23, the same six
// that the last achievement entries name.
const SSongSource kSongSources[eSong_Count] = {
    {58, 1, false, "Demo"},          {59, 3, false, "RaftoRumba"},    {60, 1, false, "PomberrinsTheme"},
    {61, 3, false, "KwfStomp"},      {62, 2, false, "LupaShuffle"},   {64, 2, false, "LupaTheme"},
    {63, 2, true, "LupaMoonwalk"},   {65, 1, true, "LupaFinale"},     {67, 1, false, "LupaSwing"},
    {91, 2, false, "RaftoTheme"},    {69, 1, false, "RaftoSamba"},    {70, 1, false, "LupaTwist"},
    {71, 2, false, "LupaBoogie"},    {72, 2, false, "PomberrinsPolka"}, {66, 1, true, "LupaGroove"},
    {88, 1, true, "PomberrinsParade"}, {74, 2, false, "LupaDisco"},   {80, 3, false, "KwfJive"},
    {76, 3, false, "KwfRock"},       {77, 2, false, "RaftoMambo"},    {78, 3, false, "PomberrinsReel"},
    {79, 3, false, "KwfBounce"},     {75, 2, true, "RaftoTango"},     {81, 1, true, "LupaEncore"},
    {82, 3, false, "WarmUp"},        {83, 3, false, "KwfWorkout"},    {84, 2, false, "RaftoCardio"},
    {85, 3, false, "LupaStretch"},   {86, 3, false, "LupaCoolDown"},  {87, 3, false, "LupaMarathon"},
};

// Indexed by the value CSessionData::eGetSongBrand returns, so the order must match the brand
// numbering.
const char* const kBrandTitleKeys[kBrandCount] = {
    "$BrandTitle_Lupa",
    "$BrandTitle_Rafto",
    "$BrandTitle_KWF",
    "$BrandTitle_Pomberrins",
};

// The franchises' theme songs, whose previews have language versions.
struct SThemeSong {
    // Index into the row table. The stem repeats that of the same entry in kSongSources, so the
    // two must change together.
    int song;
    const char* stem;
    bool spanish;  // the Spanish version exists too
};
const SThemeSong kThemeSongs[] = {
    {2, "PomberrinsTheme", false},
    {5, "LupaTheme", true},
    {9, "RaftoTheme", true},
};

// The word a language's preview banks begin with; null for a language
// whose previews are the ordinary ones.
const char* previewLanguageWord(ELanguage language)
{
    switch (language) {
    case eLanguage_French:
        return "French";
    case eLanguage_Dutch:
        return "Dutch";
    case eLanguage_Spanish:
        return "LASpanish";
    // Null makes applyPreviewLanguage leave the names writeFixedSongRow wrote.
    default:
        return nullptr;
    }
}

struct SAchievementSource {
    int name;  // number after kMenuAchievementPrefix; unused with a song
    // Tested with >= 0, because 0 is a valid song number.
    int song;  // the unlock badges are named by their song's title; else -1
    int description;
    int announce;
    const char* icon;
    int value;
};

// Names and descriptions share this prefix and differ only by number: achievement 1 uses 28 for
// its name and 44 for its description.
const char* const kMenuAchievementPrefix = "$Play_MenuAchievement_Lupa_";
const char* const kAnnouncePrefix = "$Play_Achievements_Lupa_";

// Rows 1-16; row 0 stays empty.
const SAchievementSource kAchievementSources[eAchievement_Count - 1] = {
    {28, -1, 44, 2, "AI_difficulty_beginner.swf", 10},
    {29, -1, 45, 3, "AI_difficulty_intermediate.swf", 20},
    {30, -1, 46, 4, "AI_difficulty_expert.swf", 30},
    {31, -1, 47, 5, "AI_dancetastic.swf", 40},
    {32, -1, 48, 6, "AI_exercise_1.swf", 50},
    {33, -1, 49, 7, "AI_exercise_2.swf", 60},
    {34, -1, 50, 8, "AI_exercise_3.swf", 70},
    {35, -1, 51, 9, "AI_stageMasterB.swf", 80},
    {36, -1, 52, 10, "AI_vadivAthon.swf", 90},
    {37, -1, 53, 12, "AI_legendA.swf", 100},
    {0, 6, 55, 13, "AI_songUnlockedLupa.swf", 100},
    {0, 7, 56, 14, "AI_songUnlockedLupa_02.swf", 100},
    {0, 14, 57, 15, "AI_songUnlockedLupa_03.swf", 100},
    {0, 15, 58, 34, "AI_songUnlockedTemmo.swf", 100},
    {0, 22, 59, 17, "AI_songUnlockedRafto.swf", 100},
    {0, 23, 60, 18, "AI_songUnlockedLupa_04.swf", 100},
};

// Writes only what does not depend on the player, the mode or the language; nBuildSongList fills
// in the rest. For song 6 the results include "$Play_SongSelect_Lupa_63",
// "AlbumArt_LupaMoonwalk_lckd.swf" and "LupaMoonwalk.lvl".
void writeFixedSongRow(SSongData& row, int song)
{
    const SSongSource& source = kSongSources[song];
    row.m_eSong = song;
    std::snprintf(row.m_szTitleKey, sizeof row.m_szTitleKey, "%s%d", kSongTitlePrefix, source.titleKey);
    row.m_eBrand = CSessionData::eGetSongBrand(song);
    // The brand is used as an index without a check, so eGetSongBrand must return 0 to kBrandCount
    // - 1 for every song in the table.
    std::snprintf(row.m_szBrandTitleKey, sizeof row.m_szBrandTitleKey, "%s", kBrandTitleKeys[row.m_eBrand]);
    row.m_nRating = source.rating;
    std::snprintf(row.m_szAlbumArt, sizeof row.m_szAlbumArt, "AlbumArt_%s.swf", source.stem);
    if (source.lockable)
        std::snprintf(row.m_szAlbumArtLocked, sizeof row.m_szAlbumArtLocked, "AlbumArt_%s_lckd.swf", source.stem);
    else
        row.m_szAlbumArtLocked[0] = '\0';
    std::snprintf(row.m_szBackground, sizeof row.m_szBackground, "KinectBG_%s.swf", source.stem);
    std::snprintf(row.m_szSongSelectBank, sizeof row.m_szSongSelectBank, "%sSongSelect.bnk", source.stem);
    std::snprintf(row.m_szSongSelectEvent, sizeof row.m_szSongSelectEvent, "Play_%sSongSelect", source.stem);
    std::snprintf(row.m_szLevel, sizeof row.m_szLevel, "%s.lvl",
                  song == kDemoSongRow ? kDemoSongLevelStem : source.stem);
    row.m_bIsSong = true;
}

// Overwrites the preview bank and event of the theme songs, so it has to run after
// writeFixedSongRow, which would put the ordinary names back. In French, song 5 gets
// "FrenchLupaThemeSS.bnk" and "Play_FrenchLupaThemeSS".
void applyPreviewLanguage(SSongData* rows, ELanguage language)
{
    const char* word = previewLanguageWord(language);
    if (!word)
        return;
    for (const SThemeSong& theme : kThemeSongs) {
        // In Spanish, song 2 is skipped and keeps "PomberrinsThemeSongSelect.bnk", while songs 5
        // and 9 change.
        if (language == eLanguage_Spanish && !theme.spanish)
            continue;
        SSongData& row = rows[theme.song];
        std::snprintf(row.m_szSongSelectBank, sizeof row.m_szSongSelectBank, "%s%sSS.bnk", word, theme.stem);
        std::snprintf(row.m_szSongSelectEvent, sizeof row.m_szSongSelectEvent, "Play_%s%sSS", word, theme.stem);
    }
}

}  // namespace

// The -1 tells a row that was only constructed from the built row 0, whose id is
// eAchievement_None, that is 0.
SAchievementData::SAchievementData() : m_eAchievement(-1), m_nValue(0)
{
    m_szNameKey[0] = m_szDescriptionKey[0] = m_szAnnounceKey[0] = m_szIcon[0] = '\0';
}

// Works in two passes: names first, with the language versions laid over them, then the state of
// the moment. The session and player 1's persistent data are read without a null check, so both
// must exist before the call.
int nBuildSongList(SSongData* rows)
{
    const EGameMode mode = gSessionData->eGetGameMode();
    const EDifficulty difficulty = gSessionData->eGetDifficulty();
    for (int song = 0; song < eSong_Count; ++song)
        writeFixedSongRow(rows[song], song);
    applyPreviewLanguage(rows, getCurrentLanguage());
    // Stars, scores and locks all come from player 1's data; no other player's are read.
    const CPersistData* player1 = gPersistentData[0];
    for (int song = 0; song < eSong_Count; ++song) {
        SSongData& row = rows[song];
        row.m_nBestStars = player1->m_anBestStars[song];
        row.m_nHighScore = player1->m_anHighScore[song];
        row.m_bLocked = !player1->bIsSongUnLocked(song);
        row.m_nTier = nGetSongTier(song);
        // Exercise songs belong to exercise mode whatever the difficulty. Any other song needs
        // songs mode and a tier equal to the chosen difficulty, so the tier must be set before
        // this test. In a third mode no row is marked, though all rows are still filled.
        if (row.m_nTier == kExerciseTier)
            row.m_bInCurrentMode = mode == eGameMode_Exercise;
        else
            row.m_bInCurrentMode = mode == eGameMode_Songs && difficulty == row.m_nTier;
    }
    return eSong_Count;
}

int nBuildAchievementList(SAchievementData* rows)
{
    // Row 0 is blanked explicitly, so an array that is reused holds no old text there.
    SAchievementData& none = rows[eAchievement_None];
    none.m_eAchievement = eAchievement_None;
    none.m_szNameKey[0] = none.m_szDescriptionKey[0] = none.m_szAnnounceKey[0] = none.m_szIcon[0] = '\0';
    none.m_nValue = 0;
    for (int id = 1; id < eAchievement_Count; ++id) {
        // The source table has no entry for eAchievement_None, hence the offset of one. Id 11
        // reads entry 10, whose song 6 gives the name key "$Play_SongSelect_Lupa_63".
        const SAchievementSource& source = kAchievementSources[id - 1];
        SAchievementData& row = rows[id];
        row.m_eAchievement = id;
        if (source.song >= 0)
            std::snprintf(row.m_szNameKey, sizeof row.m_szNameKey, "%s%d", kSongTitlePrefix,
                          kSongSources[source.song].titleKey);
        else
            std::snprintf(row.m_szNameKey, sizeof row.m_szNameKey, "%s%d", kMenuAchievementPrefix, source.name);
        std::snprintf(row.m_szDescriptionKey, sizeof row.m_szDescriptionKey, "%s%d", kMenuAchievementPrefix,
                      source.description);
        // The announcement number is stored because it cannot be worked out from the id:
        // achievement 13 has 15, but achievement 14 has 34.
        std::snprintf(row.m_szAnnounceKey, sizeof row.m_szAnnounceKey, "%s%d", kAnnouncePrefix, source.announce);
        std::snprintf(row.m_szIcon, sizeof row.m_szIcon, "%s", source.icon);
        row.m_nValue = source.value;
    }
    return eAchievement_Count;
}
