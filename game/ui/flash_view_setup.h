// What the menus' container and the song's HUD do alike with a Flash movie
// view: create it with the shared memory parameters, give it the system
// variables every movie reads, fit its viewport to the frame buffer and
// bind controller 0's d-pad to the arrow keys. Main thread only.
#pragma once

class GFxMovieDef;
class GFxMovieView;

// Switches the definition's dynamic glyph cache off and creates its view
// (null when the kit refuses). The caller holds the renderer's mutex.
GFxMovieView* createFlashMovieView(GFxMovieDef* def);
// Background alpha 0, the sticky system variables (the platform ids, the
// screen ratio given, the wide-screen and PAL flags), show-all scale mode
// and centre alignment.
void setFlashSystemVariables(GFxMovieView* view, double screenRatio);
// The menus' screen ratio: the frame buffer's width / height (0 without a
// height).
double flashFrameBufferRatio();
// The HUD's screen ratio: the screen's width / height (PIXX / PIXY; 0
// without a height). It differs from the frame buffer's when the picture
// is cut for the television's overscan.
double flashScreenRatio();
// Sets the view's viewport to the whole frame buffer unless `lastSet`
// (left, width, top, height) holds it already; `lastSet` is updated even
// without a view.
void updateFlashViewport(GFxMovieView* view, float lastSet[4]);
// Controller 0's d-pad as the arrow keys (consumed, repeating).
void bindFlashDPadKeys();
