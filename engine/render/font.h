// Bitmap fonts: the least the frame needs. Text is drawn as it is given, so
// there is no batch to flush yet.
#pragma once

void flushAllFonts();
