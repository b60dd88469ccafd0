// Level cinematics cut short the ways the game cuts them: a focus change
// ended mid-way by the loop and begun again, or freed with its level, gives
// the level's own focus setting back; a skip whose subroutine begins the
// next cinematic leaves that one playing.
#include <gtest/gtest.h>

#include "engine/anim/cinemat.h"
#include "engine/anim/cinemat_events.h"
#include "engine/core/strlist.h"
#include "engine/game/gamebase.h"
#include "engine/render/post_process.h"
#include "engine/script/vesko_vm.h"

namespace cinemat_flow_test {

class CinematFocusFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        initCinematBaseClasses();
        savedEnable = CPostProcessFx::enableDOF;
        savedPlanes = CPostProcessFx::dofPlanes;
    }
    void TearDown() override
    {
        CPostProcessFx::enableDOF = savedEnable;
        CPostProcessFx::dofPlanes = savedPlanes;
        VeskoVirtualMachine::kill();
    }

    // A cinematic whose one event focuses from 1 s to 2 s, near start 50 to 60.
    static CCinemat* focusCinematic()
    {
        CCinemat* cinemat = new CCinemat;
        cinemat->setName("focus");
        cinemat->events.n(1);
        CCinematEventDOF* dof = new CCinematEventDOF;
        dof->startTime = 1.0f;
        dof->duration = 1.0f;
        dof->nearStartDepthBegin = 50;
        dof->nearStartDepthEnd = 60;
        cinemat->events[0] = dof;
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(cinemat->setup(error, warnings));
        return cinemat;
    }
    static void runUntil(CCinemat& cinemat, float until)
    {
        while (cinemat.time < until - 0.05f)
            cinemat.process(0.1f);
    }
    static void expectLevelFocus(const char* when)
    {
        EXPECT_FALSE(CPostProcessFx::enableDOF) << when;
        EXPECT_EQ(5.0f, CPostProcessFx::dofPlanes.nearStartDepth) << when;
        EXPECT_EQ(8.0f, CPostProcessFx::dofPlanes.farEndDepth) << when;
    }

    bool savedEnable = false;
    SDOFPlanes savedPlanes;
};

TEST_F(CinematFocusFlow, AFocusChangeCutShortGivesTheLevelsFocusBack)
{
    CPostProcessFx::enableDOF = false;
    CPostProcessFx::dofPlanes = SDOFPlanes{5, 6, 7, 8};
    CCinemat* cinemat = focusCinematic();
    FastString error;

    // Ended half way (the loop stopped) and begun again (the level
    // restarted): the second run ends on the level's setting, not on the
    // first run's change.
    ASSERT_TRUE(cinemat->begin(error));
    runUntil(*cinemat, 1.5f);
    ASSERT_TRUE(CPostProcessFx::enableDOF);
    EXPECT_NEAR(CPostProcessFx::dofPlanes.nearStartDepth, 55.0f, 1.0f);
    ASSERT_TRUE(cinemat->end(error));
    ASSERT_TRUE(cinemat->begin(error));
    runUntil(*cinemat, 1.5f);
    EXPECT_TRUE(CPostProcessFx::enableDOF);
    runUntil(*cinemat, 2.5f);
    expectLevelFocus("played through after a restart");

    // Freed with its level half way through the change.
    ASSERT_TRUE(cinemat->begin(error));
    runUntil(*cinemat, 1.5f);
    ASSERT_TRUE(CPostProcessFx::enableDOF);
    cinemat->freeMemory();
    expectLevelFocus("freed mid-change");
    delete cinemat;

    // Freed before and after its change: the setting of that moment stays.
    for (float at : {0.5f, 2.5f}) {
        cinemat = focusCinematic();
        ASSERT_TRUE(cinemat->begin(error));
        runUntil(*cinemat, at);
        CPostProcessFx::enableDOF = true;
        delete cinemat;
        EXPECT_TRUE(CPostProcessFx::enableDOF) << at;
        CPostProcessFx::enableDOF = false;
    }
}

// Puts cinematics in the game base's level list, as the level reader does.
struct CLevelCinematList : CGameBase {
    static void set(CCinemat* const* list, int count)
    {
        CCinemat*(CGameBase::*field)[kMaxLevelCinemats] = &CLevelCinematList::cinemats;
        int CGameBase::*countField = &CLevelCinematList::cinematCount;
        for (int i = 0; i < kMaxLevelCinemats; ++i)
            (gGameBase->*field)[i] = i < count ? list[i] : nullptr;
        gGameBase->*countField = count;
    }
};

// The intro's skip subroutine, as a level script writes it: it begins the
// next cinematic.
void skipIntroProxy(void*)
{
    FastString error;
    gGameBase->playCinemat("outro", error);
}

TEST_F(CinematFocusFlow, ASkipSubroutineThatBeginsTheNextCinematicLeavesItPlaying)
{
    installLevelCinemats();
    VeskoVirtualMachine::exportNativeFunction(nullptr, "void skipIntro()", skipIntroProxy);
    char key[kVeskoErrorBufferSize];
    ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, "void skipIntro()", key, sizeof key));
    CCinemat* intro = focusCinematic();
    intro->setName("intro");
    intro->duration = 3.0f;
    std::snprintf(intro->skipSubroutine, sizeof intro->skipSubroutine, "%s", key);
    CCinemat* outro = focusCinematic();
    outro->setName("outro");
    outro->duration = 2.0f;
    CCinemat* const list[2] = {intro, outro};
    CLevelCinematList::set(list, 2);
    CPostProcessFx::enableDOF = false;
    CPostProcessFx::dofPlanes = SDOFPlanes{5, 6, 7, 8};

    FastString error;
    ASSERT_TRUE(gGameBase->playCinemat("intro", error)) << (const char*)error;
    for (int i = 0; i < 15; ++i)
        processLevelCinemats(0.1f);
    ASSERT_TRUE(CPostProcessFx::enableDOF);
    ASSERT_TRUE(gGameBase->skipCinematic());
    expectLevelFocus("the intro skipped");
    EXPECT_EQ(1, gGameBase->getActiveCinematCount()) << "the subroutine began the outro";
    EXPECT_EQ(outro, gGameBase->getActiveCinemat(0));
    EXPECT_FALSE(outro->skipped);
    for (int i = 0; i < 15; ++i)
        processLevelCinemats(0.1f);
    EXPECT_TRUE(CPostProcessFx::enableDOF) << "the outro's focus change runs";
    for (int i = 0; i < 10; ++i)
        processLevelCinemats(0.1f);
    expectLevelFocus("the outro played through");

    gGameBase->endActiveCinemats();
    CLevelCinematList::set(nullptr, 0);
    delete intro;
    delete outro;
    uninstallLevelCinemats();
}

}  // namespace cinemat_flow_test
