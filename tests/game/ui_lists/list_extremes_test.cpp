// The list screens over a long stay in the menus: many visits back and
// forth.
#include "tests/game/ui_lists/list_fixture.h"

#include "sdk/flash/gfx.h"

namespace list_extremes {

class ListExtremesTest : public ListScreenTest {
protected:
    void SetUp() override
    {
        ListScreenTest::SetUp();
        addListMovie();
    }
    // The kit's allocations not yet given back.
    static int kitBlocks() { return GMemory::GetGlobalHeap()->DumpMemoryLeaks(); }
    // Main menu -> options (entry 4) -> Cancel back to the main menu, which
    // comes back with the options entry focused.
    bool optionsRoundTrip()
    {
        FlashScreenBase* options = choose(firstTrip ? 4 : 0);
        firstTrip = false;
        if (!options || options->eGetScreenType() != kScreen_Options)
            return false;
        press(eMenuControl_Cancel);
        FlashScreenBase* menu = stepUntilTopChanges(options);
        return menu && menu->eGetScreenType() == kScreen_MainMenu &&
               menu->getScreenState() == FlashScreenBase::eScreenState_Active;
    }

    bool firstTrip = true;
};

// Each screen left gives its movie's memory back before the next one loads:
// going to the options and back again and again keeps the kit's memory in
// use where one trip left it, so a long stay in the menus never runs the
// kit out of its fixed blocks.
TEST_F(ListExtremesTest, GoingBackAndForthGivesEachScreensMemoryBack)
{
    ASSERT_NE(nullptr, open(kScreen_MainMenu));
    ASSERT_TRUE(optionsRoundTrip());
    ASSERT_TRUE(optionsRoundTrip());
    const int settled = kitBlocks();
    for (int trip = 0; trip < 30; ++trip)
        ASSERT_TRUE(optionsRoundTrip()) << trip;
    EXPECT_EQ(settled, kitBlocks());
    EXPECT_EQ((std::vector<int>{kScreen_Title, kScreen_MainMenu}), chain());
}

}  // namespace list_extremes
