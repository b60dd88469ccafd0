// SSongData: one row of the game's song table, as the menus show it.
//
// The game builds the rows (game/vadiv/song_tables.h, through the menus'
// game services); the song select keeps them beside its own extra entries
// and the results screen reads them. A row carries its fixed names and the
// current state: player 1's lock, best stars and high score, whether the
// song belongs to the session's mode and difficulty, and the current
// language's preview bank. Plain data.
#pragma once

#include <cstdint>

// Length of a song row's text fields, terminator included.
constexpr int kSongTextLength = 255;

struct SSongData {
    SSongData()
        : m_eSong(-1), m_nTier(0), m_nRating(-1), m_bLocked(false), m_bInCurrentMode(false), m_bIsSong(true),
          m_eBrand(-1), m_nBestStars(0), m_nHighScore(0)
    {
        m_szTitleKey[0] = m_szBrandTitleKey[0] = m_szAlbumArt[0] = m_szAlbumArtLocked[0] = '\0';
        m_szBackground[0] = m_szSongSelectBank[0] = m_szSongSelectEvent[0] = m_szLevel[0] = '\0';
    }
    ~SSongData() {}

    int32_t m_eSong;  // the row index in a built table; -1 when only constructed
    int32_t m_nTier;
    char m_szTitleKey[kSongTextLength];
    char m_szBrandTitleKey[kSongTextLength];
    int32_t m_nRating;  // 1 to 3, handed to the song select's movie
    char m_szAlbumArt[kSongTextLength];
    char m_szAlbumArtLocked[kSongTextLength];  // empty for songs never locked
    char m_szBackground[kSongTextLength];
    char m_szSongSelectBank[kSongTextLength];
    char m_szSongSelectEvent[kSongTextLength];
    bool m_bLocked;         // locked for player 1
    bool m_bInCurrentMode;  // of the session's game mode and difficulty
    char m_szLevel[kSongTextLength];
    bool m_bIsSong;
    int32_t m_eBrand;
    int32_t m_nBestStars;
    int32_t m_nHighScore;
};
