/*
 * Checks that system settings read through the SC getters come from process-wide state: fixed
 * defaults after a reset, then whatever the control setters inject.
 */
#include "sdk/sc/control.h"
#include "sdk/sc/sc.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemSettings, DefaultsAndInjectedValues)
{
    SCControlReset();
    SCInit();
    EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
    EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_4x3);
    EXPECT_EQ(SCGetProgressiveMode(), 0);
    EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_STEREO);
    SCControlSetLanguage(SC_LANG_DUTCH);
    SCControlSetAspectRatio(SC_ASPECT_RATIO_16x9);
    SCControlSetProgressiveMode(1);
    SCControlSetSoundMode(SC_SOUND_MODE_SURROUND);
    EXPECT_EQ(SCGetLanguage(), SC_LANG_DUTCH);
    EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_16x9);
    EXPECT_EQ(SCGetProgressiveMode(), 1);
    EXPECT_EQ(SCGetSoundMode(), SC_SOUND_MODE_SURROUND);
    // The second reset shows that injected values are dropped, and leaves the defaults in place
    // for later tests.
    SCControlReset();
    EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
}

}  // namespace
