// The game's character: its class record, looking at another actor through
// its look-at controller, and the animation requests it starts.
#include <gtest/gtest.h>

#include "engine/entity/entity_registry.h"
#include "engine/math/random.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/character.h"
#include "tests/game/actors/character_class.h"
#include "tests/engine/anim/lookat_fixture.h"

namespace {

using namespace lookat_test;

class Character : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        registerCharacterClasses();
    }
    void TearDown() override { VeskoVirtualMachine::kill(); }
};

float headTurn(const CDeformableModelInstance& instance)
{
    return degreesBetween(zAxis(instance.getOneMatrix(kHead)), CVector(0, 0, 1));
}

// Runs the character's frame steps for `seconds`: they advance and pose
// its instance.
void runCharacter(CCharacter& who, CDeformableModelInstance& instance, float seconds)
{
    const float dt = 1.0f / 30.0f;
    for (float t = 0.0f; t < seconds; t += dt) {
        who.processAutonomy(dt);
        who.process(dt);
    }
}

TEST_F(Character, IsRegisteredWithoutACreateFunction)
{
    const CEntityClassType* type = gActorClassRegistry->findByClassName("CCharacter");
    ASSERT_NE(nullptr, type);
    EXPECT_TRUE(type->isAbstract());
    EXPECT_EQ(&CCharacterBase::registryEntry, type->parent);
    // The inherited properties, its five level properties and its four
    // networked ones.
    EXPECT_EQ(CCharacterBase::registryEntry.propertyCount + 9, type->propertyCount);
    const char* const keys[] = {"modelInstance", "charInfoFilename", "deathEvent", "aiInitEvent", "spawnType",
                                "modelNetData", "PositionData", "OrientData", "movementRequestNet"};
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(keys[i], type->getPropertyByIndex(CCharacterBase::registryEntry.propertyCount + i)->key) << i;
}

TEST_F(Character, LooksAtAnActorUntilToldToStopOrTheActorIsGone)
{
    gRandomNumber = 1;
    CLookRig rig;
    CCharacter* who = new CCharacter;
    who->pos = CVector(0, 0, 0);
    who->rotation.identity();
    who->setModelInstance(&rig.instance);
    EXPECT_EQ(uint32_t(eLookatFlag_Head | eLookatFlag_Eyes), who->lookat.flags);
    // Given again, the instance keeps its one set of look-at channels.
    const int channels = rig.instance.getChannelCount();
    who->setModelInstance(&rig.instance);
    EXPECT_EQ(uint32_t(eLookatFlag_Head | eLookatFlag_Eyes), who->lookat.flags);
    EXPECT_EQ(channels, rig.instance.getChannelCount());
    rig.instance.setAnimation(1, 0.0f, 0.0f, 0);

    // The target stands well to the right, within the view and 70 feet;
    // the look-at controller takes it up at its first scan.
    CActor* target = new CActor;
    target->pos = CVector(10, 1.8f, 5);
    who->lookAt(target);
    EXPECT_EQ(target, who->getLookAtTarget());
    runCharacter(*who, rig.instance, 1.0f);
    EXPECT_NEAR(45.0f, headTurn(rig.instance), 1.0f);
    EXPECT_GT(zAxis(rig.instance.getOneMatrix(kHead)).x, 0.0f);

    // The target moves to the other side; the head follows.
    target->pos = CVector(-10, 1.8f, 5);
    runCharacter(*who, rig.instance, 1.0f);
    EXPECT_LT(zAxis(rig.instance.getOneMatrix(kHead)).x, 0.0f);

    // Told to stop, the look fades out over a second.
    who->lookAt(nullptr);
    EXPECT_EQ(nullptr, who->getLookAtTarget());
    runCharacter(*who, rig.instance, 1.5f);
    EXPECT_LT(headTurn(rig.instance), 0.01f);

    // A target deleted while looked at ends the look.
    who->lookAt(target);
    runCharacter(*who, rig.instance, 1.5f);
    EXPECT_GT(headTurn(rig.instance), 30.0f);
    deleteActor(target);
    runCharacter(*who, rig.instance, 1.5f);
    EXPECT_EQ(nullptr, who->getLookAtTarget());
    EXPECT_LT(headTurn(rig.instance), 0.01f);

    // A target behind the character is not looked at.
    CActor* behind = new CActor;
    behind->pos = CVector(0, 1.8f, -10);
    who->lookAt(behind);
    runCharacter(*who, rig.instance, 1.5f);
    EXPECT_LT(headTurn(rig.instance), 0.01f);
    who->lookAt(nullptr);
    deleteActor(behind);

    who->setModelInstance(nullptr);
    deleteActor(who);
}

TEST_F(Character, StartsAndRemembersAnimationRequests)
{
    CLookRig rig;
    CCharacter* who = new CCharacter;
    // Without an instance the request is only remembered.
    who->setAnimation(1, 0.0f, 0.0f, 0);
    EXPECT_EQ(1, who->getCurrentAnimation().animation);
    who->setModelInstance(&rig.instance);
    who->setAnimation(1, 0.5f, 0.0f, 0);
    EXPECT_STREQ("idle", rig.instance.getCurrentAnimationName(0));
    EXPECT_EQ(0.5f, rig.instance.channels[0].frame);
    EXPECT_EQ(0.5f, who->getCurrentAnimation().startFrame);
    // The character is no jumper and has no soft body.
    EXPECT_FALSE(who->isJumping());
    EXPECT_FALSE(who->isSoftBodyActive());
    who->setModelInstance(nullptr);
    deleteActor(who);
}

}  // namespace
