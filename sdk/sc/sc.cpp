// System settings held in memory.
#include "sdk/sc/control.h"
#include "sdk/sc/sc.h"

#include <atomic>

namespace {

// Each setting is a separate atomic byte that starts at its default, is replaced by the SCControl
// setters and is read back by the getters. Values are stored unchecked, so a getter returns
// exactly what was set.
std::atomic<u8> sLanguage{SC_LANG_ENGLISH};
std::atomic<u8> sAspect{SC_ASPECT_RATIO_4x3};
std::atomic<u8> sProgressive{0};
std::atomic<u8> sSoundMode{SC_SOUND_MODE_STEREO};

}  // namespace

extern "C" {

void SCInit(void) {}
u8 SCGetLanguage(void) { return sLanguage.load(); }
u8 SCGetAspectRatio(void) { return sAspect.load(); }
u8 SCGetProgressiveMode(void) { return sProgressive.load(); }
u8 SCGetSoundMode(void) { return sSoundMode.load(); }

void SCControlSetLanguage(u8 language) { sLanguage = language; }
void SCControlSetAspectRatio(u8 ratio) { sAspect = ratio; }
void SCControlSetProgressiveMode(u8 on) { sProgressive = on; }
void SCControlSetSoundMode(u8 mode) { sSoundMode = mode; }

// Four separate stores: a thread reading meanwhile can see some settings already reset and others
// not.
void SCControlReset(void)
{
    sLanguage = SC_LANG_ENGLISH;
    sAspect = SC_ASPECT_RATIO_4x3;
    sProgressive = 0;
    sSoundMode = SC_SOUND_MODE_STEREO;
}

}  // extern "C"
