// A clothed character across frames: the cloth is stepped only on the
// frames a cinematic places the character, and each step must see the
// movement of that frame alone, whatever the character did in between
// (walked across the room, was warped, was spawned again).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/anim/bone_sim.h"
#include "engine/anim/cloth_sim.h"
#include "game/actors/cloth_fidelity.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/game/actors/character_fixture.h"
#include "tests/game/actors/spine_cloth.h"

namespace character_cloth_flow {

class CClothedCharacter : public CFixtureCharacter {
public:
    int getClothFidelity() override { return eClothFidelity_Single; }
};

// One cloth element hanging from the spine; a clothed character on the
// flat floor and a reference cloth on a second instance of the same model.
class CharacterClothFlow : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        rig.load();
        worn.setModelPtr(&rig.model);
        spare.setModelPtr(&rig.model);
        loadLevel(character_world::flatFloor());
        c = makeCharacterOf<CClothedCharacter>(CVector(-10, 0, 0));
        ASSERT_NE(nullptr, c);
        c->setModelInstance(&worn);
        c->cloth = new CClothSim;
        spine_cloth::loadSpineCloth(*c->cloth, worn);
        spine_cloth::loadSpineCloth(reference, spare);
    }
    // One game frame: autonomy and move (walking `step` along x), then a
    // cinematic, when `placeAt` is given, puts the character there and
    // applies the frame (the cloth step).
    void frame(const CVector& step, const CVector* placeAt)
    {
        c->processAutonomy(kDt);
        c->animDisplacement = step;
        c->process(kDt);
        if (placeAt) {
            c->setPos(placeAt, nullptr);
            c->onCinematApplied(true);
        }
    }
    // The reference cloth stepped as the character's should have been,
    // with `moved` as this frame's movement.
    void stepReference(CVector moved)
    {
        // In the worn model's pose (a new life starts an animation).
        SPoseBone pose[MAX_BONES];
        worn.getPose(pose);
        spare.setPose(pose, nullptr);
        reference.pump();
        CVector at = c->pos;
        CMatrix rot = asActorBase(c)->rotation;
        reference.process(kDt, &spare, &moved, &at, &rot, kClothGroundModelSpace);
    }
    CVector tip() const { return c->cloth->getElement(0)->tip; }
    CVector referenceTip() const { return reference.getElement(0)->tip; }

    static constexpr float kDt = 1.0f / 30.0f;
    CInstanceRig rig;
    CDeformableModelInstance worn, spare;
    CClothSim reference;
    CClothedCharacter* c = nullptr;
};

// A cinematic takes the character, lets it go, the character walks 15 feet
// on its own and a second cinematic takes it again: the first cloth step
// of each cinematic sees only the last frame's movement, not the distance
// from the level's origin or from where the previous cinematic left it.
TEST_F(CharacterClothFlow, EachCinematicFrameStepsTheClothByThatFramesMovementOnly)
{
    game->setFrameTime(kDt);
    c->beginCinematControl();
    CVector place(-10, 0, 0.1f);
    frame(CVector(0, 0, 0), &place);
    stepReference(CVector(0, 0, 0.1f));
    EXPECT_LT((tip() - referenceTip()).length(), 1e-4f) << "first cinematic frame after the set-up";
    c->endCinematControl();

    // Walking on its own: the cloth is not stepped.
    for (int i = 0; i < 60; ++i)
        frame(CVector(0.25f, 0, 0), nullptr);
    ASSERT_NEAR(5.0f, c->pos.x, 1e-2f);

    c->beginCinematControl();
    const CVector before = c->pos;
    place = before + CVector(0.25f, 0, 0.05f);
    frame(CVector(0.25f, 0, 0), &place);
    stepReference(place - before);
    EXPECT_LT((tip() - referenceTip()).length(), 1e-4f) << "first cinematic frame after walking 15 feet";

    // Frame after frame under the cinematic, the same.
    for (int i = 0; i < 5; ++i) {
        const CVector from = c->pos;
        place = from + CVector(0.1f, 0, 0);
        frame(CVector(0, 0, 0), &place);
        stepReference(place - from);
        EXPECT_LT((tip() - referenceTip()).length(), 1e-4f) << i;
    }
}

// Warped across the room under a cinematic, the cloth moves with it
// instead of being dragged the whole way; a new life placed far from the
// old one by its caller does the same.
TEST_F(CharacterClothFlow, AWarpOrANewLifeDoesNotDragTheCloth)
{
    game->setFrameTime(kDt);
    c->beginCinematControl();
    CVector place(-10, 0, 0);
    frame(CVector(0, 0, 0), &place);
    stepReference(CVector(0, 0, 0));

    c->warpTo(CVector(20, 0, 5), asActorBase(c)->rotation);
    c->onCinematApplied(true);
    stepReference(CVector(0, 0, 0));
    EXPECT_LT((tip() - referenceTip()).length(), 1e-4f) << "after a warp";
    c->endCinematControl();

    // Spawned again and placed by its caller; its next frame is a
    // cinematic one.
    c->spawn(CVector(-20, 0, -5), CEulerAngles(0, 0, 0));
    const CVector spawnAt(-20, 0, -5);
    c->setPos(&spawnAt, nullptr);
    c->beginCinematControl();
    place = spawnAt;
    frame(CVector(0, 0, 0), &place);
    stepReference(CVector(0, 0, 0));
    EXPECT_LT((tip() - referenceTip()).length(), 1e-4f) << "first cinematic frame of a new life";
}

}  // namespace character_cloth_flow
