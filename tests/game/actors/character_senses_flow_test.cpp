// A character's talking and damage memory over its own frames: a line cut
// short by the next one, talk that runs out, hits that keep the memory
// fresh and a memory forgotten two seconds after the last hit.
#include <gtest/gtest.h>

#include "engine/core/textdb.h"
#include "engine/entity/damage_info.h"
#include "game/actors/scratch_damage.h"
#include "tests/game/actors/character_fixture.h"

namespace {

class CharacterSensesFlow : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        if (!gScratchMemory)
            initScratchMemory();
        loadLevel(character_world::flatFloor());
        c = makeCharacter(CVector(0, 0, 0));
        ASSERT_NE(nullptr, c);
        asActorBase(c)->createStatus = kCreateStatusEnabled;
    }
    // The character's frame steps for `seconds`, at 30 frames a second.
    void live(float seconds)
    {
        const float dt = 1.0f / 30.0f;
        for (int i = 0, n = int(seconds * 30.0f + 0.5f); i < n; ++i) {
            c->processAutonomy(dt);
            c->process(dt);
            c->processPresentationPostPose(dt);
            c->processInterpolation(dt);
        }
    }
    static CDialogDatabaseEntry line(const char* text)
    {
        CDialogDatabaseEntry e;
        e.tag = "LINE";
        e.text = text;
        e.sound = 0;
        return e;
    }

    CFixtureCharacter* c = nullptr;
};

TEST_F(CharacterSensesFlow, ALineCutShortByTheNextTalksForTheNextOnesTimeOnly)
{
    const CDialogDatabaseEntry first = line("A rather long first line of talk");
    const CDialogDatabaseEntry second = line("Short");
    const float long1 = c->startTalking(first);
    live(0.5f);
    EXPECT_TRUE(c->isTalking());
    const float short2 = c->startTalking(second);
    ASSERT_LT(short2, long1 - 0.5f);
    EXPECT_EQ(&second, c->getCurrentDialog());
    // The second line's time, not what was left of the first.
    live(short2 + 0.1f);
    EXPECT_FALSE(c->isTalking());
    EXPECT_EQ(0.0f, c->talkTime);
    // Dead, the character says nothing more.
    c->setDeadState(kCharacterDead);
    EXPECT_EQ(0.0f, c->startTalking(HSound(), nullptr));
    live(0.2f);
    EXPECT_FALSE(c->isTalking());
}

TEST_F(CharacterSensesFlow, HitsKeepTheDamageInMindForTwoSecondsAfterTheLast)
{
    CFixtureCharacter* attacker = makeCharacter(CVector(10, 0, 0));
    auto hit = [&](float strength) {
        CScratchDamageInfo record;
        record->strength = strength;
        record->setWhoFired(attacker);
        return c->getHurt(*record);
    };
    ASSERT_TRUE(hit(5.0f));
    live(1.5f);
    EXPECT_EQ(5.0f, c->damageTaken);
    // A second attack before the memory ran out adds up and starts the two
    // seconds again.
    ASSERT_TRUE(hit(3.0f));
    live(1.5f);
    EXPECT_EQ(8.0f, c->damageTaken);
    live(0.6f);
    EXPECT_EQ(0.0f, c->damageTaken);
    EXPECT_EQ(0.0f, c->damageMemoryTimer);
    // A fresh hit after forgetting starts from nothing.
    ASSERT_TRUE(hit(2.0f));
    EXPECT_EQ(2.0f, c->damageTaken);
}

}  // namespace
