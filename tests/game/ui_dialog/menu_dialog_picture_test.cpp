// The menus' own message dialog as the program draws it (CGame::init on the
// demo disc, nothing installed by the test): over the main menu, the
// container opens the dialog (event 0) with a title, a message and two
// options; the frame the menus draw alone shows it over the dimmed screen
// (kept as tests/goldens/dialogs/menu_dialog.png), and once the screen
// closes it (event 1) the dialog is gone from the frame.
#include "tests/game/demo_startup.h"

#include "engine/platform/controller.h"
#include "engine/render/mini3d.h"
#include "game/ui/flash_event.h"
#include "game/ui/flash_screen_base.h"
#include "game/ui/menu_wrapper.h"
#include "game/ui/screens/screen_ids.h"
#include "game/ui/tarn_screen_container.h"
#include "sdk/gx/rast/rast.h"
#include "tests/support/golden_picture.h"

namespace {

void keepMenuFrame(const SRastImage& image, u32, void* user)
{
    *static_cast<SRastImage*>(user) = image;
}

class MenuDialogPicture : public DemoDiscStartup {
protected:
    // The front end's menus cached as the game caches them (their movies,
    // textures and fonts).
    static void SetUpTestSuite()
    {
        startGame("flash/FrontEndContainer.gfx");
        if (started)
            gMenuController->CacheFrontEndMenus();
    }
    static void TearDownTestSuite()
    {
        if (started)
            gMenuController->ReleaseFrontEnd();
        stopGame();
    }
    void SetUp() override
    {
        DemoDiscStartup::SetUp();
        if (IsSkipped())
            return;
        gGame.setPlayerPhysicalControllerPort(0, 0);
        gController[0].resetState();
        gController[0].type = kControllerType_Remote;
    }
    void TearDown() override
    {
        gMenuController->exitMenuSystem();
        gController[0].resetState();
        gController[0].type = kControllerType_None;
    }
    static void frame() { gMenuController->processInput(1.0f / 60.0f); }
    // The main menu through the facade, active (at most 120 frames).
    static FlashScreenBase* openMainMenu()
    {
        TarnScreenContainer* container = gMenuController->getTarnContainer();
        container->setScreenToLoad(kScreen_MainMenu);
        gMenuController->activateMenuSystem();
        for (int i = 0; i < 120; ++i) {
            FlashScreenBase* top = container->getTopScreen();
            if (top && top->eGetScreenType() == kScreen_MainMenu &&
                top->getScreenState() == FlashScreenBase::eScreenState_Active)
                return top;
            frame();
        }
        return nullptr;
    }
    // One frame of the menus alone, as the front end draws it, through the
    // rasteriser the test attached (it keeps the textures it was given).
    SRastImage drawMenus()
    {
        SRastImage image;
        rast.setFrameSink(keepMenuFrame, &image);
        CMini3D::acquireThreadOwnership();
        gMenuController->renderScreen();
        CMini3D::releaseThreadOwnership();
        rast.setFrameSink(nullptr, nullptr);
        return image;
    }

    CRasterizer rast;
};

TEST_F(MenuDialogPicture, TheDialogShowsOverTheMenuAndGoesWhenClosed)
{
    rast.init();
    ASSERT_TRUE(rast.attach());
    FlashScreenBase* menu = openMainMenu();
    ASSERT_NE(nullptr, menu);
    // The screen's intro and the menus' fade in are over.
    for (int i = 0; i < 60; ++i)
        frame();
    TarnScreenContainer* container = gMenuController->getTarnContainer();
    const SRastImage before = drawMenus();
    ASSERT_GT(before.width, 0);

    FlashEvent open(eFlashEvent_OpenDialog);
    open.nValue1 = 7;
    open.nValue2 = 2;
    open.aszText[0] = "Leave the song?";
    open.aszText[1] = "Your dancing so far will not count.";
    open.aszText[2] = "Leave";
    open.aszText[3] = "Stay";
    open.aszText[4] = "";
    container->vHandleEvent(open);
    EXPECT_EQ(7, FlashDialog::m_eCurrentDialog);
    frame();
    const SRastImage shown = drawMenus();
    EXPECT_TRUE(matchesGoldenIn(std::string(VADIV_GOLDEN_DIR) + "/dialogs", std::string(VADIV_PICTURE_DIR) + "/dialogs",
                                "menu_dialog", shown));
    // The dialog covers the middle of the frame: most of the panel's pixels
    // changed from the menu alone.
    SRastImage panelBefore, panelShown;
    for (const SRastImage* image : {&before, &shown}) {
        SRastImage& part = image == &before ? panelBefore : panelShown;
        part.width = 200;
        part.height = 80;
        for (int y = 190; y < 270; ++y)
            for (int x = 220; x < 420; ++x)
                part.rgba.push_back(image->rgba[size_t(y) * size_t(image->width) + size_t(x)]);
    }
    EXPECT_GT(rastCompareImages(panelBefore, panelShown, 8, false).differentPixels, 200u * 80u / 2u);
    EXPECT_GT(pixelsOffTheCommonest(panelShown, 24), 200u) << "the dialog's panel shows no text";

    // Closed by the screen (its "dialog_result" posts event 1): the movie
    // answers "dialog_closed", the container forgets the dialog and the
    // frame is the menu's again.
    container->vHandleEvent(FlashEvent(eFlashEvent_CloseDialog));
    for (int i = 0; i < 5 && FlashDialog::m_eCurrentDialog != 0; ++i)
        frame();
    EXPECT_EQ(0, FlashDialog::m_eCurrentDialog);
    const SRastImage after = drawMenus();
    EXPECT_EQ(0u, rastCompareImages(before, after, 8, false).differentPixels);
    EXPECT_EQ(0u, rast.problemCount());
    rast.kill();
}

}  // namespace
