// The screen ids by which the game's screen container builds its menus
// (the index of each screen's entry in the container's screen table, and
// what a screen's eGetScreenType answers). No other id below 24 is used.
#pragma once

constexpr int kScreen_Title = 0;  // SplashScreen
constexpr int kScreen_MainMenu = 1;  // MainMenuScreen
constexpr int kScreen_Pause = 3;  // PauseMenuScreen
constexpr int kScreen_Options = 4;  // OptionsMenuScreen
constexpr int kScreen_Loading = 12;  // LoadingScreen
constexpr int kScreen_Results = 15;  // AfterActionReviewScreen
constexpr int kScreen_DifficultySelect = 19;  // DifficultySelectScreen
constexpr int kScreen_PlayerSelect = 20;  // PlayerSelectScreen
constexpr int kScreen_QuitConfirmation = 21;  // QuitConfirmationScreen
constexpr int kScreen_SongSelect = 22;  // SongSelectScreen
constexpr int kScreen_Badges = 23;  // BadgeMenuScreen

// What a person calls each screen (progress lines); "screen N" for another id.
inline const char* screenName(int screenId)
{
    switch (screenId) {
    case kScreen_Title: return "title";
    case kScreen_MainMenu: return "main menu";
    case kScreen_Pause: return "pause menu";
    case kScreen_Options: return "options";
    case kScreen_Loading: return "loading";
    case kScreen_Results: return "results";
    case kScreen_DifficultySelect: return "difficulty select";
    case kScreen_PlayerSelect: return "player select";
    case kScreen_QuitConfirmation: return "quit confirmation";
    case kScreen_SongSelect: return "song select";
    case kScreen_Badges: return "badges";
    default: return nullptr;
    }
}
