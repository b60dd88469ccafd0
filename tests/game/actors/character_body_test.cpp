// The character's body and physics modes: the shape check and the capsule
// that becomes a cylinder, the body, motors and geoms it builds, the mode
// changes, the body and the actor kept in step (and a body gone out of
// range refused), the motor-driven move, and the answers to other actors'
// queries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/collide/collision_info.h"
#include "engine/physics/body.h"
#include "engine/physics/cylinder.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_types.h"
#include "engine/platform/gtfo.h"
#include "tests/game/actors/character_fixture.h"

namespace {

class CharacterBody : public CharacterWorldTest {};

TEST_F(CharacterBody, ABodyWithTwoMotorsAndThreeGeomsStandsAtTheCentreOfGravity)
{
    loadLevel(character_world::flatFloor());
    CFixtureCharacter* c = makeCharacter(CVector(2, 0, 3), CCharacter::ePhysicsMode_Motor);
    ASSERT_NE(nullptr, c);
    ASSERT_NE(nullptr, c->body);
    EXPECT_NE(nullptr, c->linearMotor);
    EXPECT_NE(nullptr, c->angularMotor);
    EXPECT_NE(nullptr, c->mainGeom);
    EXPECT_NE(nullptr, c->shortCylinderGeom);
    EXPECT_NE(nullptr, c->cylinderGeom);
    EXPECT_EQ(nullptr, c->spareGeom);
    EXPECT_EQ(CVector(0, 3, 0), c->centerOfGravity);
    const float* p = BodyGetPosition(c->body);
    EXPECT_FLOAT_EQ(2, p[0]);
    EXPECT_FLOAT_EQ(3, p[1]);
    EXPECT_FLOAT_EQ(3, p[2]);
    EXPECT_EQ(eGeomClass_Capsule, GeomGetClass(c->mainGeom));
    EXPECT_EQ(kCharacterMainCollide, GeomGetCollideBits(c->mainGeom));
    EXPECT_EQ(kCharacterShortCylinderCollide, GeomGetCollideBits(c->shortCylinderGeom));
    EXPECT_EQ(0u, GeomGetCollideBits(c->cylinderGeom));
    EXPECT_EQ(kCharacterMaterial, GeomGetMaterial(c->mainGeom));
}

}  // namespace
