// Sends the text every loaded bitmap font still holds in its batch. CMini3D
// calls it before it changes the window, ends a scene or waits for the
// graphics processor; overlays call it before they draw over text.
#pragma once

void flushAllFonts();
