// The menus' text and font objects that hold kit objects, across a stop
// and a second start of the kit.
#include "game/ui/flash_fonts.h"
#include "game/ui/ui_localization.h"
#include "sdk/flash/gfx_loader.h"
#include "tests/game/ui/scaleform_disc.h"

namespace {

using KitRestart = ScaleformDisc;

TEST_F(KitRestart, TheTranslatorIsInstalledAgainInARestartedKit)
{
    mountDisc();
    start();
    UILocalization::vInitializeTranslator();
    ASSERT_NE(nullptr, CScaleformGFx::getLoader()->GetTranslator());
    CScaleformGFx::kill();
    // Nothing of the stopped kit is held any more.
    EXPECT_EQ(nullptr, UILocalization::getInstance()->getTranslator());
    start();
    UILocalization::vInitializeTranslator();
    EXPECT_NE(nullptr, CScaleformGFx::getLoader()->GetTranslator());
    UILocalization::destroyInstance();
}

TEST_F(KitRestart, TheFontsAreLoadedAgainInARestartedKit)
{
    addFile("flash/fonts_en.gfx", "GFXMOVIE 1\nbehaviour clip\nobject _root.fonts\n");
    mountDisc();
    start();
    FlashFonts* fonts = FlashFonts::getInstance();
    fonts->vLoadFonts();
    ASSERT_NE(nullptr, fonts->getFontMovie());
    ASSERT_NE(nullptr, CScaleformGFx::getLoader()->GetFontLib());
    CScaleformGFx::kill();
    EXPECT_EQ(nullptr, fonts->getFontMovie());
    EXPECT_EQ(nullptr, fonts->getFontLib());
    EXPECT_EQ(nullptr, fonts->getFontMap());
    start();
    fonts->vLoadFonts();
    EXPECT_NE(nullptr, fonts->getFontMovie());
    EXPECT_EQ(fonts->getFontLib(), CScaleformGFx::getLoader()->GetFontLib());
    EXPECT_EQ(fonts->getFontMap(), CScaleformGFx::getLoader()->GetFontMap());
    FlashFonts::destroyInstance();
}

}  // namespace
