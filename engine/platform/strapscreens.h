// The strap reminder: the start-up screens that tell players to wear the
// remote's wrist strap, shown once while the game starts.
//
// Each console language has two images (a and b) in the directory the game
// passes. With one image it is shown for two showings of 10.5 s and can be
// skipped by a button press (not the Nunchuk's C or Z) once 1.5 s have
// passed and it is fully shown; with both images, four showings (a, b, a,
// b) of 5.5, 5.0, 5.0 and 5.5 s play to the end. The first showing fades in
// and the last fades out over 0.5 s. The home-button menu is not allowed
// while the screens run, and its assets can be loaded and kept meanwhile.
// Main thread only; draws straight through GX.
#pragma once

const int kStrapLanguages = 7;
extern const char* const kStrapImageA[kStrapLanguages];
extern const char* const kStrapImageB[kStrapLanguages];

// Width in texels of a strap image, of which the screen's width is shown,
// and the share of its height shown (the top fifteen sixteenths).
const float kStrapImageWidth = 1024.0f;
const float kStrapImageShownHeight = 0.9375f;
const double kStrapFadeTime = 0.5;        // seconds of fade in and fade out
const double kStrapFadeRate = 2.0;        // opacity a second
const double kStrapSkipAfter = 1.5;       // no skipping before this, in all
const double kStrapPreloadAfter = 1.5;    // home-button assets after this much of a showing
const double kStrapFrameSleep = 0.02;     // seconds slept after each frame

// The image file names for a console language (SC_LANG_*); languages
// beyond Dutch show the English images.
const char* strapImageName(int scLanguage, bool imageB);

void renderWiiStrapScreens(const char* directory, bool showBoth, bool preloadHomeButton);
