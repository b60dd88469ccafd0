// The set geom: its record, the tunnelling check and its pull-back, the
// room-part flags of the level walks, the five colliders and the node lists
// of the gathered pass.
#include "engine/physics/body.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/collider_table.h"
#include "tests/engine/physics/set_test_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The bounds sit as min and max pairs for each axis, so aabb[2] is the low y and aabb[3] the high
// y; later tests read the height of a box through these slots.
TEST_F(SetGeomTest, TheSetGeomIsAnUnplacedClass6GeomCoveringEverything)
{
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->classId, eGeomClass_Set);
    EXPECT_FALSE(set->flags & eGeomFlag_Placeable);
    for (int axis = 0; axis < 3; axis++) {
        EXPECT_EQ(set->aabb[2 * axis], -999999.0f);
        EXPECT_EQ(set->aabb[2 * axis + 1], 999999.0f);
    }
}

// A true result means the tunnelling check is skipped. A move below nine tenths of the size is
// skipped, so at radius 0.5 a move of 0.4 is under 0.45 and a move of 0.5 is not. A sphere of
// radius 0.05 is checked even after a move of 0.001, and a set position history forces the check
// on a short move. Low fidelity turns it off, even for a move of 3.
TEST_F(SetGeomTest, SmallFastOrJustPlacedGeomsDecideTheTunnellingCheck)
{
    struct Case {
        const char* name;
        float radius;
        float move;
        int32_t history;
        ESimFidelity fidelity;
        bool rejected;
    } cases[] = {
        {"radius 0.5, moved 0.4 (within 0.45)", 0.5f, 0.4f, 0, eSimFidelity_Normal, true},
        {"radius 0.5, moved 0.5", 0.5f, 0.5f, 0, eSimFidelity_Normal, false},
        {"radius 0.05, any move", 0.05f, 0.001f, 0, eSimFidelity_Normal, false},
        {"not moved", 0.05f, 0.0f, 0, eSimFidelity_Normal, true},
        {"position history set", 0.5f, 0.1f, 1, eSimFidelity_Normal, false},
        {"low fidelity", 0.05f, 3.0f, 0, eSimFidelity_Low, true},
    };
    for (const Case& c : cases) {
        dxGeom* g = CreateSphere(gPhysics->mainSpace, c.radius);
        GeomSetBody(g, BodyCreate(gPhysics->mainWorld));
        moveBody(g, CVector(0, 5, 0), CVector(0, 5 - c.move, 0));
        g->body->positionHistory = c.history;
        g->body->fidelity = c.fidelity;
        EXPECT_EQ(checkTunnelingTrivialReject(g, geomTunnelingSize(g, false)), c.rejected) << c.name;
        dxBody* b = g->body;
        GeomDestroy(g);
        BodyDestroy(b);
    }
    dxGeom* loose = CreateSphere(gPhysics->mainSpace, 0.05f);
    EXPECT_TRUE(checkTunnelingTrivialReject(loose, 0.05f)) << "a geom without a body";
    dxGeom* teleported = addShape(eGeomClass_Sphere, 0, 5, 0);
    // The body jumps 25 units while the size passed below is only 0.01, so the check would run if
    // the jump counted as motion.
    BodySetPosition(teleported->body, 0, -20, 0);
    EXPECT_TRUE(checkTunnelingTrivialReject(teleported, 0.01f)) << "BodySetPosition leaves no move";
    GeomDestroy(loose);
}

// The centre falls from y = 2 to y = -1 and crosses the floor at 0. Half the smallest side is 0.5;
// the box goes back by half of that plus 0.02, which gives y = 0.27. Its underside is then at
// -0.23, so the ordinary collider still finds contacts after the pull-back.
TEST_F(SetGeomTest, ABoxThatFellThroughTheFloorIsPutBackBeforeTheHitWithAnExtraContact)
{
    dxGeom* box = CreateBox(gPhysics->mainSpace, 2.0f, 1.0f, 3.0f);  // smallest side 1
    GeomSetBody(box, BodyCreate(gPhysics->mainWorld));
    BodyEnable(box->body);
    moveBody(box, CVector(0.5f, 2, 0.25f), CVector(0.5f, -1, 0.25f));

    const int n = collideWithSet(box);
    const float* p = box->body->position;
    EXPECT_NEAR(p[1], 0.27f, 1e-5f);
    EXPECT_FLOAT_EQ(p[0], 0.5f);
    EXPECT_FLOAT_EQ(p[2], 0.25f);
    EXPECT_NEAR(box->aabb[2], 0.27f - 0.5f, 1e-5f) << "the box moved with its body";
    // The pull-back changes the current position only; the start of the step stays where it was.
    EXPECT_FLOAT_EQ(box->body->prevPosition[1], 2.0f);

    // The extra contact may stand anywhere in the list, so it is found by its values. Its depth of
    // exactly 0.25 and its place at the centre set it apart from the box's own contacts, which lie
    // near the floor and are about 0.23 deep.
    int extra = -1;
    for (int i = 0; i < n; i++)
        if (contacts[i].depth == 0.25f && std::fabs(contacts[i].pos[1] - p[1]) < 1e-5f)
            extra = i;
    ASSERT_GE(extra, 0) << "no contact of depth 0.25 at the pulled-back centre among " << n;
    EXPECT_FLOAT_EQ(contacts[extra].normal[0], 0.0f);
    EXPECT_FLOAT_EQ(contacts[extra].normal[1], 1.0f);
    EXPECT_FLOAT_EQ(contacts[extra].normal[2], 0.0f);
    EXPECT_GT(n, 1) << "the pulled-back box also rests in the floor";
}

// A body's geoms without transforms share its position: the pull-back moves
// it once, not once per geom.
TEST_F(SetGeomTest, APullBackMovesABodyOfSeveralGeomsOnce)
{
    dxGeom* ball = addShape(eGeomClass_Sphere, 0, 0, 0);
    dxGeom* box = CreateBox(gPhysics->mainSpace, 1.0f, 1.0f, 1.0f);
    GeomSetBody(box, ball->body);
    moveBody(ball, CVector(0, 3, 0), CVector(0, -2, 0));
    // Brings the second geom's box to the fallen position too, so the check below shows that the
    // pull-back refreshes every geom of the body. The shift is 2.27, from -2 to 0.27; applied once
    // per geom it would end at 2.54.
    box->computeAABB();

    collideWithSet(ball);
    // Radius 0.5: put back 0.25 + 0.02 before the hit.
    EXPECT_NEAR(ball->body->position[1], 0.27f, 1e-5f);
    EXPECT_NEAR(box->aabb[2], 0.27f - 0.5f, 1e-5f);
    EXPECT_NEAR(ball->aabb[3], 0.27f + 0.5f, 1e-5f);
}

TEST_F(SetGeomTest, APulledBackTransformedGeomTakesItsBodyAlong)
{
    dxGeom* box = addShape(eGeomClass_Box, 0, 0, 0);
    const float offset[3] = {1.0f, 0.0f, 0.0f};
    const float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    GeomCreateTransform(box, offset, R);
    moveBody(box, CVector(0, 4, 0), CVector(0, -4, 0));
    // The geom sits one unit along x from its body, so its own previous position is set to match.
    // Its last step then runs straight down at x = 1.
    storeVec(box->prevPosition, CVector(1, 4, 0));

    collideWithSet(box);
    EXPECT_NEAR(box->body->position[1], 0.27f, 1e-5f);
    EXPECT_NEAR(box->position[1], 0.27f, 1e-5f);
    EXPECT_FLOAT_EQ(box->position[0], 1.0f);
}

// The collide bits choose between two flag sets that differ only in 0x20000000. An override of -1
// means none; any other value tested, 0 included, replaces the chosen set whole.
TEST_F(SetGeomTest, TheCollidersSkipTheRoomPartsOfTheirPurposeUnlessTheGeomOverridesThem)
{
    struct Case {
        const char* name;
        uint32_t collideBits;
        int32_t override_;
        int32_t flagsGiven;
    } cases[] = {
        {"contacts purpose", 0xFFFFFFFFu, -1, 0x5004},
        {"tunnelling purpose", 0x3u, -1, 0x20005004},
        {"override 0", 0xFFFFFFFFu, 0, 0},
        {"override 0x4", 0x3u, 0x4, 0x4},
    };
    for (const Case& c : cases) {
        for (int cls : {eGeomClass_Sphere, eGeomClass_Box}) {
            dxGeom* g = addShape(cls, 0.2f, 0.45f, 0.3f);
            g->collideBits = c.collideBits;
            g->roomPartFlagsOverride = c.override_;
            setFlagsSeen.clear();
            EXPECT_GT(collideWithSet(g), 0) << c.name << " class " << cls;
            // The geom has not moved, so no tunnelling ray is cast and the one recorded walk is
            // the collider's own.
            ASSERT_EQ(setFlagsSeen.size(), 1u) << c.name;
            EXPECT_EQ(setFlagsSeen.back(), c.flagsGiven) << c.name;
            CBoundingVolumeNode* nodes[kBvtMaxTriListLeaves];
            setFlagsSeen.clear();
            // The gathered pass has to skip the same room parts as the direct collider, or a
            // geom's contacts would depend on which route it took.
            CollideSetCreateTriList(g, nodes, kBvtMaxTriListLeaves);
            ASSERT_EQ(setFlagsSeen.size(), 1u) << c.name;
            EXPECT_EQ(setFlagsSeen.back(), c.flagsGiven) << c.name << ", the node lists";
        }
    }
}

TEST_F(SetGeomTest, TheTunnellingRayAlwaysSkipsThePartsOfTheContactsPurpose)
{
    dxGeom* g = addShape(eGeomClass_Sphere, 0, 0, 0);
    g->collideBits = 0x3u;
    moveBody(g, CVector(0, 3, 0), CVector(0, -2, 0));
    setFlagsSeen.clear();
    collideWithSet(g);
    // The ray walks the level first, then the collider at the pulled-back position. Only the
    // second walk follows the geom's collide bits.
    ASSERT_EQ(setFlagsSeen.size(), 2u);
    EXPECT_EQ(setFlagsSeen[0], 0x5004);
    EXPECT_EQ(setFlagsSeen[1], 0x20005004);
}

// Each shape reaches 0.5 below its centre, so at y = 0.45 it is 0.05 deep in the floor and at y =
// 0.6 it hangs 0.1 above it. The tolerance of 0.06 admits contact points anywhere between the
// surface and the lowest point of the shape.
TEST_F(SetGeomTest, EveryBodyShapeRestingInTheFloorGetsUpwardContacts)
{
    for (int cls : {eGeomClass_Sphere, eGeomClass_Box, eGeomClass_Capsule, eGeomClass_Cylinder, eGeomClass_Convex}) {
        dxGeom* resting = addShape(cls, 0.25f, 0.45f, -0.25f);
        const int n = collideWithSet(resting);
        EXPECT_GE(n, 1) << "class " << cls;
        EXPECT_LE(n, kSetMaxContacts);
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(contacts[i].normal[1], 1.0f, 1e-3f) << "class " << cls;
            EXPECT_GT(contacts[i].depth, 0.0f) << "class " << cls;
            EXPECT_NEAR(contacts[i].pos[1], 0.0f, 0.06f) << "class " << cls;
        }
        dxGeom* above = addShape(cls, 0.25f, 0.6f, -0.25f);
        EXPECT_EQ(collideWithSet(above), 0) << "class " << cls;
        // The other way round the normals point down.
        ASSERT_GE(Collide(set, resting, kSetMaxContacts, contacts, (int)sizeof(ContactGeom)), 1);
        EXPECT_NEAR(contacts[0].normal[1], -1.0f, 1e-3f) << "class " << cls;
    }
}

TEST_F(SetGeomTest, WithoutALevelTreeTheSetGivesNoContacts)
{
    levelLoaded = false;
    dxGeom* g = addShape(eGeomClass_Box, 0, 0.45f, 0);
    EXPECT_EQ(collideWithSet(g), 0);
    // This fast fall would be pulled back if there were a floor to hit. With no tree the ray finds
    // nothing and the body stays at -2.
    moveBody(g, CVector(0, 3, 0), CVector(0, -2, 0));
    EXPECT_EQ(collideWithSet(g), 0);
    EXPECT_FLOAT_EQ(g->body->position[1], -2.0f);
}

// The result has three forms: a pointer past the last node written, the start of the list when no
// leaf is near, and null when the geom must go through its collider. Callers must keep the last
// two apart, since an empty list means no contacts while null means the work is still to be done.
TEST_F(SetGeomTest, NodeListsAreMadeForSlowGeomsOnly)
{
    CBoundingVolumeNode* nodes[kBvtMaxTriListLeaves + 8];
    CBoundingVolumeNode** const out = nodes + 1;

    dxGeom* slow = addShape(eGeomClass_Box, 0.5f, 0.45f, 0.5f);
    CBoundingVolumeNode** end = CollideSetCreateTriList(slow, out, kBvtMaxTriListLeaves);
    ASSERT_NE(end, nullptr);
    EXPECT_GE(end - out, 1);
    EXPECT_LE(end - out, 8) << "only the leaves under the box";

    dxGeom* far = addShape(eGeomClass_Box, 0.5f, 30.0f, 0.5f);
    EXPECT_EQ(CollideSetCreateTriList(far, out, kBvtMaxTriListLeaves), out);

    // A small fast geom goes through its collider instead.
    dxGeom* small = CreateSphere(gPhysics->mainSpace, 0.05f);
    GeomSetBody(small, BodyCreate(gPhysics->mainWorld));
    // A move of 0.98 at radius 0.05 calls for the tunnelling check, which the node lists do not
    // make.
    moveBody(small, CVector(0, 1, 0), CVector(0, 0.02f, 0));
    EXPECT_EQ(CollideSetCreateTriList(small, out, kBvtMaxTriListLeaves), nullptr);

    // Less room than one geom's nodes may take: the collider too.
    EXPECT_EQ(CollideSetCreateTriList(slow, out, kBvtMaxTriListLeaves - 1), nullptr);
}

} // namespace
