// The crowd manager: registrations, shuffled hand-out, the empty list and
// refused values.
#include "tests/game/vadiv_dancers/dancer_rig.h"

#include <set>
#include <string>
#include <vector>

namespace crowdmanagertest {

// Registers animations with the one global crowd manager and reads back the names it hands out. A
// list deals its names in rounds: each registered name comes once, in shuffled order, before the
// next round is drawn, and duplicates or values outside a table do not enter the list. Because the
// manager is shared, the fixture empties it before and after each test and fixes the random
// number, so the shuffles repeat from run to run. The last test goes the way a script does,
// through the native exports.
class CrowdManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCrowdManager->vReset();
        gRandomNumber = 777;
    }
    void TearDown() override { gCrowdManager->vReset(); }
};

TEST_F(CrowdManager, TwoCheersComeShuffledAndAreDrawnAgainAfterBoth)
{
    EXPECT_TRUE(gCrowdManager->vAddCrowdAnimCheer(eCheerAnim_C1));
    EXPECT_TRUE(gCrowdManager->vAddCrowdAnimCheer(eCheerAnim_E1));
    // A repeated value still returns true, but the count below stays at 2.
    EXPECT_TRUE(gCrowdManager->vAddCrowdAnimCheer(eCheerAnim_C1));  // kept once
    EXPECT_EQ(gCrowdManager->nGetCount(CCrowdManager::eList_Cheer), 2);
    std::vector<std::string> firsts;
    for (int round = 0; round < 40; ++round) {
        const std::string a = gCrowdManager->szGetCrowdAnimCheer();
        const std::string b = gCrowdManager->szGetCrowdAnimCheer();
        // Every pair of draws uses both names once.
        EXPECT_EQ((std::set<std::string>{a, b}), (std::set<std::string>{"Cheer_C1", "Cheer_E1"})) << round;
        // Over 40 rounds from a fixed seed both names must come first at least once; a list dealt
        // in one fixed order fails here.
        firsts.push_back(a);
    }
    // The order is drawn again each round: both orders turn up.
    EXPECT_EQ(std::set<std::string>(firsts.begin(), firsts.end()).size(), 2u);
}

TEST_F(CrowdManager, AnEmptyListAnswersItsFirstValue)
{
    EXPECT_STREQ(gCrowdManager->szGetCrowdAnimCheer(), "Cheer_A1");
    EXPECT_STREQ(gCrowdManager->szGetCrowdAnimJeer(), "Jeer_A1");
    EXPECT_STREQ(gCrowdManager->szGetCrowdAnimIndif(), "Crwd_Idle_A1");
    EXPECT_STREQ(gCrowdManager->szGetCrowdAnimIndif(), "Crwd_Idle_A1");
}

TEST_F(CrowdManager, ValuesOutsideTheirTablesAreRefusedWithAWarning)
{
    const struct {
        bool (CCrowdManager::*add)(int);
        int value;
        CCrowdManager::EList list;
    } cases[] = {
        {&CCrowdManager::vAddCrowdAnimCheer, 6, CCrowdManager::eList_Cheer},
        {&CCrowdManager::vAddCrowdAnimCheer, -1, CCrowdManager::eList_Cheer},
        {&CCrowdManager::vAddCrowdAnimJeer, 3, CCrowdManager::eList_Jeer},
        {&CCrowdManager::vAddCrowdAnimIndif, 1000, CCrowdManager::eList_Indif},
    };
    for (const auto& c : cases) {
        CWarningCapture warnings;
        EXPECT_FALSE((gCrowdManager->*c.add)(c.value)) << c.value;
        EXPECT_NE(CWarningCapture::text().find("value out of range"), HostString::npos) << c.value;
        EXPECT_EQ(gCrowdManager->nGetCount(c.list), 0) << c.value;
    }
    // Every value of a table fits its list, and a full list still hands out
    // each of them once per round.
    for (int v = 0; v < eCheerAnim_Max; ++v)
        EXPECT_TRUE(gCrowdManager->vAddCrowdAnimCheer(v));
    // The set drops repeats, so it reaches the full size only if no name is handed out twice in
    // the round.
    std::set<std::string> round;
    for (int i = 0; i < eCheerAnim_Max; ++i)
        round.insert(gCrowdManager->szGetCrowdAnimCheer());
    EXPECT_EQ(round.size(), size_t(eCheerAnim_Max));
}

// A single jeer makes a round of one, used up by the first draw, so the two draws after the second
// registration form a new round with both names.
TEST_F(CrowdManager, AJeerRegisteredLaterJoinsTheNextRound)
{
    gCrowdManager->vAddCrowdAnimJeer(eJeerAnim_B1);
    EXPECT_STREQ(gCrowdManager->szGetCrowdAnimJeer(), "Jeer_B1");
    gCrowdManager->vAddCrowdAnimJeer(eJeerAnim_C1);
    std::set<std::string> round{gCrowdManager->szGetCrowdAnimJeer(), gCrowdManager->szGetCrowdAnimJeer()};
    EXPECT_EQ(round, (std::set<std::string>{"Jeer_B1", "Jeer_C1"}));
}

}  // namespace crowdmanagertest

namespace crowdmanagertest {

TEST_F(CrowdManager, ScriptsRegisterThroughTheGlobalAndANullManagerIsReported)
{
    VeskoVirtualMachine::init();
    CrowdManagerGlobals::initClass();
    CCrowdManager::initClass();
    const struct {
        const char* method;
        const char* declaration;
        CCrowdManager::EList list;
    } methods[] = {
        {"vAddCrowdAnimCheer", "void vAddCrowdAnimCheer(ECheerAnim CheerAnim)", CCrowdManager::eList_Cheer},
        {"vAddCrowdAnimJeer", "void vAddCrowdAnimJeer(EJeerAnim JeerAnim)", CCrowdManager::eList_Jeer},
        {"vAddCrowdAnimIndif", "void vAddCrowdAnimIndif(EIndifAnim JeerAnim)", CCrowdManager::eList_Indif},
    };
    for (const auto& m : methods) {
        // The frame holds the object as a 32-bit word and then the enum argument; 2 is in range
        // for all three lists.
        uint32_t frame[2] = {ptrToWord(gCrowdManager), 2};
        callNativeExport("CCrowdManager", m.declaration, frame);
        EXPECT_EQ(gCrowdManager->nGetCount(m.list), 1) << m.method;
        // Object word 0 stands for null. Its argument 1 differs from the 2 registered above, so a
        // call that reached the manager anyway would raise the count to 2 instead of passing as a
        // duplicate.
        uint32_t empty[2] = {0, 1};
        // Cleared so a message from the previous method cannot satisfy the check.
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        callNativeExport("CCrowdManager", m.declaration, empty);
        EXPECT_EQ(std::string("CCrowdManager::") + m.method + " - called on NULL object",
                  static_cast<const char*>(VeskoVirtualMachine::nativeFunctionExceptionMessage));
        EXPECT_EQ(gCrowdManager->nGetCount(m.list), 1) << m.method;
    }
    VeskoVirtualMachine::kill();
}

}  // namespace crowdmanagertest
