// The flying camera hero: the control queries of its script face read the
// bound player's controls through the game, an unbound hero and a null
// object fail the call; its set-up takes it off the process list, and a
// destroyed hero leaves the hero list. A script's "flyTo" puts it on the
// process list until its flight controller has brought it to where the
// destination stood.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/strlist.h"
#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/controls.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/platform/controller.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/flight_controller.h"
#include "game/actors/flying_camera_hero.h"
#include "tests/support/native_call.h"
#include "tests/game/actors/one_player_game.h"

namespace {

// The control the tests press, the button it reads, and the controller
// slot of player 0.
const int kHeroControl = 6;
const int kHeroButton = 7;
const int kHeroSlot = 3;

const char* const kHeroQueries[] = {"debounce", "isPressed", "justReleased", "justPressed"};

class FlyingCameraHeroTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        CFlyingCameraHero::initClass(nullptr);
        savedGame = gGameBase;
        game = new COnePlayerTestGame;
        // Player 0 plays on a remote in slot kHeroSlot; the tested control
        // is a button of it.
        savedController = gController[kHeroSlot];
        gController[kHeroSlot].clear();
        gController[kHeroSlot].type = kControllerType_Remote;
        game->controls.controllerIndex = kHeroSlot;
        for (int i = 0; i <= kHeroControl; ++i) {
            SControlMapping* m = game->controls.mappings.add();
            *m = SControlMapping();
            m->invertSlot = -1;
        }
        game->controls.mappings[kHeroControl].sourceType = eControlSource_Button;
        game->controls.mappings[kHeroControl].index = kHeroButton;
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    }
    void TearDown() override
    {
        for (CActor*& hero : gHeroList)
            hero = nullptr;
        gHeroCount = 0;
        gController[kHeroSlot] = savedController;
        delete game;
        gGameBase = savedGame;
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::kill();
    }
    // Calls "bool <method>(ELogicalControl button)" on the object; returns
    // the result cell.
    uint32_t query(const char* method, CFlyingCameraHero* hero, int control = kHeroControl)
    {
        const std::string declaration = std::string("bool ") + method + "(ELogicalControl button)";
        uint32_t frame[3] = {0xAAu, ptrToWord(hero), uint32_t(control)};
        callNativeExport("CFlyingCameraHero", declaration.c_str(), frame);
        return frame[0];
    }
    static int lastCode() { return VeskoVirtualMachine::nativeFunctionExceptionCode; }
    static std::string lastMessage() { return (const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage; }

    CGameBase* savedGame = nullptr;
    COnePlayerTestGame* game = nullptr;
    SController savedController;
};

TEST_F(FlyingCameraHeroTest, AnUnboundHeroAnswersFalseAndFailsEveryQuery)
{
    CFlyingCameraHero* hero = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->getLocalPlayerIndex(), -1);
    // Player 0's button is down: only the missing binding says no.
    gController[kHeroSlot].setButtonState(kHeroButton, 1);
    for (const char* method : kHeroQueries) {
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        EXPECT_EQ(query(method, hero), 0u) << method;
        EXPECT_EQ(lastCode(), -10) << method;
        EXPECT_EQ(lastMessage(), std::string("CFlyingCameraHero::") + method + " - called on non-player character\n");
    }
    EXPECT_EQ(gController[kHeroSlot].pressed[kHeroButton], 1);  // debounce took nothing
    delete hero;
}

TEST_F(FlyingCameraHeroTest, ANullObjectFailsEveryQuery)
{
    for (const char* method : kHeroQueries) {
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        query(method, nullptr);
        EXPECT_EQ(lastCode(), -10) << method;
        EXPECT_EQ(lastMessage(), std::string("CFlyingCameraHero::") + method + " - called on NULL object");
    }
}

TEST_F(FlyingCameraHeroTest, ABoundHeroReadsItsPlayersControls)
{
    CFlyingCameraHero* hero = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    ASSERT_NE(hero, nullptr);
    hero->setLocalPlayerIndex(0);
    SController& remote = gController[kHeroSlot];

    // Up: nothing answers.
    for (const char* method : kHeroQueries)
        EXPECT_EQ(query(method, hero), 0u) << method;
    // Pressed in the latest read.
    remote.setButtonState(kHeroButton, 1);
    EXPECT_EQ(query("isPressed", hero), 1u);
    EXPECT_EQ(query("justPressed", hero), 1u);
    EXPECT_EQ(query("justReleased", hero), 0u);
    EXPECT_EQ(query("debounce", hero), 1u);
    EXPECT_EQ(query("debounce", hero), 0u);  // the press was taken
    EXPECT_EQ(query("isPressed", hero), 1u);
    // Held over a read, then let go.
    remote.buttons.previous[kHeroButton] = 1;
    EXPECT_EQ(query("justPressed", hero), 0u);
    remote.setButtonState(kHeroButton, 0);
    EXPECT_EQ(query("isPressed", hero), 0u);
    EXPECT_EQ(query("justReleased", hero), 1u);
    // Another control number, unmapped or out of range, answers false.
    remote.setButtonState(kHeroButton, 1);
    EXPECT_EQ(query("isPressed", hero, kHeroControl - 1), 0u);
    EXPECT_EQ(query("isPressed", hero, 1000), 0u);
    EXPECT_EQ(query("isPressed", hero, -1), 0u);
    EXPECT_EQ(lastCode(), 0);
    delete hero;
}

TEST_F(FlyingCameraHeroTest, APlayerWithoutControlsAnswersFalseWithoutFailing)
{
    CFlyingCameraHero* hero = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    ASSERT_NE(hero, nullptr);
    gController[kHeroSlot].setButtonState(kHeroButton, 1);
    for (int player : {1, 7}) {
        hero->setLocalPlayerIndex(player);
        for (const char* method : kHeroQueries)
            EXPECT_EQ(query(method, hero), 0u) << method << " player " << player;
    }
    EXPECT_EQ(lastCode(), 0);
    // Nor without a game at all.
    CGameBase* game = gGameBase;
    gGameBase = nullptr;
    hero->setLocalPlayerIndex(0);
    EXPECT_EQ(query("isPressed", hero), 0u);
    EXPECT_EQ(lastCode(), 0);
    gGameBase = game;
    EXPECT_EQ(query("isPressed", hero), 1u);
    delete hero;
}

TEST_F(FlyingCameraHeroTest, SetUpLeavesTheProcessListAndKeepsTheBaseResult)
{
    CFlyingCameraHero* hero = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(CFlyingCameraHero::registryEntry.propertyCount, CActor::registryEntry.propertyCount);
    ASSERT_TRUE(hero->actorFlags & kActorFlagWantsProcessing);
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(hero->setup(error, warnings)) << (const char*)error;
    EXPECT_FALSE(hero->actorFlags & kActorFlagWantsProcessing);
    EXPECT_TRUE(hero->actorFlags & kActorFlagRenderable);
    delete hero;
}

TEST_F(FlyingCameraHeroTest, ADestroyedHeroLeavesTheHeroList)
{
    // The hero takes itself off even where the framework's own removal on
    // destruction is not installed.
    const SActorGameHooks savedHooks = gActorGameHooks;
    gActorGameHooks.removeFromHeroList = nullptr;
    CFlyingCameraHero* first = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    CFlyingCameraHero* second = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(game->setHero(first, 0));
    ASSERT_TRUE(game->setHero(second, 1));
    ASSERT_EQ(gHeroCount, 2);
    delete first;
    EXPECT_EQ(gHeroCount, 1);
    EXPECT_EQ(gHeroList[0], second);
    EXPECT_EQ(gHeroList[1], nullptr);
    EXPECT_FALSE(isHero(first));
    delete second;
    EXPECT_EQ(gHeroCount, 0);
    EXPECT_EQ(gHeroList[0], nullptr);
    gActorGameHooks = savedHooks;
}

}  // namespace

// A hero sent flying by script is processed until it arrives: the flight
// controller meanders it to the destination's position at the call, turned
// to the face actor; the processing then ends and the hero stays.
TEST_F(FlyingCameraHeroTest, AScriptSendsTheHeroFlyingToWhereItsDestinationStands)
{
    CFlyingCameraHero* hero = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    CFlyingCameraHero* perch = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    CFlyingCameraHero* face = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    ASSERT_TRUE(hero && perch && face);
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(hero->setup(error, warnings));
    const CVector from(0, 5, 0), to(12, 8, 16), faced(30, 0, 16);
    asActorBase(hero)->setPosEulerAngles(&from, nullptr);
    asActorBase(perch)->setPosEulerAngles(&to, nullptr);
    asActorBase(face)->setPosEulerAngles(&faced, nullptr);

    uint32_t frame[3] = {ptrToWord(hero), ptrToWord(perch), ptrToWord(face)};
    callNativeExport("CFlyingCameraHero", "void flyTo(@CActor destination, @CActor face)", frame);
    EXPECT_EQ(lastCode(), 0);
    ASSERT_NE(hero->getFlightController(), nullptr);
    EXPECT_EQ(hero->getFlightController()->getState(), CFlightController::eState_Meander);
    EXPECT_TRUE(hero->actorFlags & kActorFlagWantsProcessing);
    // The destination moving later changes nothing.
    const CVector elsewhere(-40, 0, -40);
    asActorBase(perch)->setPosEulerAngles(&elsewhere, nullptr);

    int frames = 0;
    while ((hero->actorFlags & kActorFlagWantsProcessing) && frames < 1000) {
        hero->process(1.0f / 30.0f);
        ++frames;
    }
    EXPECT_FALSE(hero->actorFlags & kActorFlagWantsProcessing);
    EXPECT_TRUE(hero->getFlightController()->hasArrived());
    EXPECT_LT((asActorBase(hero)->pos - to).length(), kFlightArrivalDistance);
    // At most ten feet a second over the 20.2 feet.
    EXPECT_GE(frames, 59);
    EXPECT_LT(frames, 300);
    // Turned towards the face actor, due east of the perch.
    EXPECT_NEAR(asActorBase(hero)->orient.heading, 1.5708f, 0.2f);
    delete face;
    delete perch;
    delete hero;
}

// No destination, or a hero under a cinematic's control: nothing flies.
TEST_F(FlyingCameraHeroTest, WithoutADestinationOrUnderACinematicTheHeroStaysPut)
{
    CFlyingCameraHero* hero = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    CFlyingCameraHero* perch = static_cast<CFlyingCameraHero*>(CFlyingCameraHero::CreateFunc());
    ASSERT_TRUE(hero && perch);
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(hero->setup(error, warnings));
    EXPECT_FALSE(hero->flyTo(nullptr, perch));
    EXPECT_EQ(hero->getFlightController(), nullptr);
    EXPECT_FALSE(hero->actorFlags & kActorFlagWantsProcessing);

    const CVector to(0, 0, 20);
    asActorBase(perch)->setPosEulerAngles(&to, nullptr);
    ASSERT_TRUE(hero->flyTo(perch, nullptr));
    hero->beginCinematControl();
    for (int i = 0; i < 10; ++i)
        hero->process(0.1f);
    EXPECT_EQ(asActorBase(hero)->pos.z, 0.0f);
    EXPECT_TRUE(hero->actorFlags & kActorFlagWantsProcessing) << "the flight waits for the cinematic";
    hero->endCinematControl();
    hero->process(0.1f);
    EXPECT_GT(asActorBase(hero)->pos.z, 0.0f);

    // A null object fails the script call.
    uint32_t frame[3] = {0, ptrToWord(perch), 0};
    callNativeExport("CFlyingCameraHero", "void flyTo(@CActor destination, @CActor face)", frame);
    EXPECT_EQ(lastCode(), -10);
    EXPECT_EQ(lastMessage(), "CFlyingCameraHero::flyTo - called on NULL object");
    delete perch;
    delete hero;
}
