// The game shell's views drawn this frame: at most two, the first
// gGameViewCount entries of gGameViewList in use.
#pragma once

class CBaseView;

constexpr int kMaxGameViews = 2;
extern CBaseView* gGameViewList[kMaxGameViews];
extern int gGameViewCount;

// Fills post-processing's, the level set's and the effects' view seams
// from the list;
// done by start-up.
void installGameViewServices();
void uninstallGameViewServices();
