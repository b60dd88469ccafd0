// The game's views (its gGameViewList) as the level set reads them: the
// rooms they see now. The game fills the table in its start-up; a null
// entry means the program has no game views, and no room is seen.
// Main thread only.
#pragma once

class CBaseView;

struct SWorldGameViewHooks {
    // Views in use now.
    int (*count)();
    // View i (0 to count - 1), or null.
    CBaseView* (*view)(int index);
};
extern SWorldGameViewHooks gWorldGameViewHooks;
