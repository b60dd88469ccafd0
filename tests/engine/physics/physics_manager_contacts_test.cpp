// The physics manager's contact work: the near callback, waking touched
// bodies, resting bodies keeping their level contacts, the chunk space's
// pairs and island waking on request.
#include "tests/engine/physics/physics_manager_fixture.h"

#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/physics_chunk_space.h"
#include "engine/physics/sweep_objects.h"

#include <utility>
#include <vector>

namespace {

// The geoms reported are those of the last list entry, so they are only clear-cut when the count
// is 1. An empty list leaves the caller's variables as they were.
int contactGroupCount(dxBody* b, dxGeom** geom1 = nullptr, dxGeom** geom2 = nullptr)
{
    int n = 0;
    for (SContactListElement* e = b->contacts; e; e = e->next, n++) {
        if (geom1)
            *geom1 = e->group->geom1;
        if (geom2)
            *geom2 = e->group->geom2;
    }
    return n;
}

// The callbacks are plain functions without captures, so they reach the test's local vector
// through this pointer. It must be set before the callback can fire and reset before the vector
// goes away.
std::vector<std::pair<dxGeom*, dxGeom*>>* gPairs = nullptr;
void recordPair(void*, dxGeom* g1, dxGeom* g2) { gPairs->push_back(std::make_pair(g1, g2)); }

// Returning false from a filter callback rejects the pair.
bool refuse(void*, dxGeom*, dxGeom*) { return false; }

std::vector<int>* gWalks = nullptr;
void recordWalk(int sweepId, bool) { gWalks->push_back(sweepId); }

} // namespace

// A box of size 1 centred at y 0.45 reaches down to -0.05, which gives depth 0.05 against ground
// at y 0. The level has no body, so the second body of each joint is null.
TEST_F(PhysicsManagerTest, NearCallbackTurnsCollisionsIntoContactJoints)
{
    loadLevelSet();
    dxGeom* a = addMainBox(0.0f, 0.45f, 0.0f, 1.0f);
    dxGeom* far = addMainBox(5.0f, 3.0f, 0.0f, 1.0f);
    SPhysicsContext context = {gPhysics->mainWorld, gPhysics->mainSpace, gPhysics->mainContactGroup};

    nearCallback(&context, a, odeSetID);
    dxGeom* g1 = nullptr;
    dxGeom* g2 = nullptr;
    ASSERT_EQ(contactGroupCount(a->body, &g1, &g2), 1);
    EXPECT_EQ(g1, a);
    EXPECT_EQ(g2, odeSetID);
    dxJointContactGroup* group = a->body->contacts->group;
    EXPECT_GE(group->count, 1);
    // The count is given only as a range, since the number of contact points found for a flat box
    // face is not the point here. The limit is what the callback asks for.
    EXPECT_LE(group->count, kNearCallbackContactsWanted);
    for (int i = 0; i < group->count; i++) {
        const dxJointContact& j = contactGroupJoints(group)[i];
        EXPECT_EQ(j.vtable, &__contact_vtable);
        EXPECT_EQ(j.body1(), a->body);
        EXPECT_EQ(j.body2(), nullptr);
        EXPECT_NEAR(j.contact.geom.normal[1], 1.0f, 1e-5f);
        EXPECT_NEAR(j.contact.geom.depth, 0.05f, 1e-5f);
        EXPECT_FLOAT_EQ(j.contact.surface.mu, 0.82f);  // the default material
    }

    // Geoms apart make nothing.
    nearCallback(&context, far, odeSetID);
    EXPECT_EQ(contactGroupCount(far->body), 0);
}

// Four kinds of entry are covered: a sleeper on the level, a body that is already awake, a null
// hole, and a sleeper whose collide bits exclude the level. Both sleepers are woken, but only the
// first gets level contacts.
TEST_F(PhysicsManagerTest, WakingTouchedBodiesCollidesThemWithTheLevel)
{
    loadLevelSet();
    dxGeom* sleeper = addMainBox(0.0f, 0.45f, 0.0f, 1.0f);
    dxGeom* noLevel = addMainBox(3.0f, 0.45f, 0.0f, 1.0f);
    dxGeom* awake = addMainBox(6.0f, 0.45f, 0.0f, 1.0f);
    BodyDisable(sleeper->body);
    BodyDisable(noLevel->body);
    GeomSetCollideBits(noLevel, 2);
    SPhysicsGeomList& list = gPhysics->wakeList;
    list.count = 4;
    list.entries[0] = sleeper;
    list.entries[1] = awake;
    list.entries[2] = nullptr;
    list.entries[3] = noLevel;
    SPhysicsContext context = {gPhysics->mainWorld, gPhysics->mainSpace, gPhysics->mainContactGroup};

    // The awake body's entry is set to null and makes no contact here, while the entries of the
    // woken bodies stay in the list.
    enableCollidedBodies(&context);
    EXPECT_TRUE(BodyIsEnabled(sleeper->body));
    EXPECT_EQ(sleeper->body->autoDisableTimer, 1.0f);
    EXPECT_EQ(contactGroupCount(sleeper->body), 1);
    EXPECT_TRUE(BodyIsEnabled(noLevel->body));
    EXPECT_EQ(contactGroupCount(noLevel->body), 0);
    EXPECT_EQ(contactGroupCount(awake->body), 0);
    EXPECT_EQ(list.entries[0], sleeper);
    EXPECT_EQ(list.entries[1], nullptr);
    EXPECT_EQ(list.entries[3], noLevel);
}

// A body that has not moved gets last step's level contacts copied into the current group without
// a new collision test. The other three states each break one condition, and nothing is kept.
TEST_F(PhysicsManagerTest, RestingBodiesKeepTheirLevelContacts)
{
    loadLevelSet();
    dxWorld* w = gPhysics->mainWorld;
    // Two groups play the parts of last step and this step. The old joints stay in the first while
    // the copies are made in the second, which is the one the context names.
    dxJointGroup* previous = JointGroupCreate(0);
    dxJointGroup* current = JointGroupCreate(0);
    SPhysicsContext context = {w, gPhysics->mainSpace, current};
    dxGeom* other = addStaticBox(10.0f, 0.0f, 0.0f, 1.0f);

    enum EState { eResting, eInputNextFrame, eMoved, eOtherGeom };
    for (EState state : {eResting, eInputNextFrame, eMoved, eOtherGeom}) {
        SCOPED_TRACE(state);
        dxGeom* g = addMainBox(0.0f, 0.5f, 0.0f, 1.0f);
        dxBody* b = g->body;
        dxJointContactGroup* old = CPhysics::createContactJointLocal(
            b, nullptr, g, state == eOtherGeom ? other : odeSetID, w, previous, &__contact_vtable, 2, true);
        // The two joints get different depths, positions and impulses (0.01 and 0.02, 0 and 1, 3
        // and 4), so a copy that mixed them up or repeated one would fail.
        dxJointContact* oldJoints = contactGroupJoints(old);
        for (int i = 0; i < 2; i++) {
            oldJoints[i].contact.geom.normal[1] = 1.0f;
            oldJoints[i].contact.geom.depth = 0.01f * (i + 1);
            oldJoints[i].contact.geom.pos[0] = (float)i;
            oldJoints[i].lastImpulses[0] = 3.0f + i;
        }
        CPhysics::dJointAttachContactLocal(oldJoints, b, nullptr, 2);
        // This imitates the end of a step: the contacts just attached become the previous ones and
        // the current list starts empty.
        b->prevContacts = b->contacts;
        b->contacts = nullptr;
        if (state == eInputNextFrame)
            BodyInputNextFrame(b);
        // The body is at y 0.5, so a previous y of 0.6 makes it count as moved.
        if (state == eMoved)
            b->prevPosition[1] = 0.6f;
        // Taken after the old joints were made, so the later difference of 2 counts only the
        // copies.
        const int before = w->contactJointCount;

        CPhysics::addSetContactsToNonMovingBodies(&context);
        if (state != eResting) {
            EXPECT_EQ(b->contacts, nullptr);
        } else {
            // Set to a real geom first, so the null found afterwards was read from the kept group.
            dxGeom* g1 = g;
            dxGeom* g2 = nullptr;
            ASSERT_EQ(contactGroupCount(b, &g1, &g2), 1);
            EXPECT_EQ(g1, nullptr) << "the kept group names no first geom";
            EXPECT_EQ(g2, odeSetID);
            dxJointContactGroup* kept = b->contacts->group;
            ASSERT_EQ(kept->count, 2);
            EXPECT_EQ(w->contactJointCount, before + 2);
            for (int i = 0; i < 2; i++) {
                const dxJointContact& j = contactGroupJoints(kept)[i];
                EXPECT_EQ(j.contact.geom.depth, 0.01f * (i + 1));
                EXPECT_EQ(j.contact.geom.pos[0], (float)i);
                EXPECT_EQ(j.lastImpulses[0], 3.0f + i);
                EXPECT_EQ(j.body1(), b);
                EXPECT_EQ(j.body2(), nullptr);
            }
        }
        // The contact blocks live in the two joint groups, which outlast this pass. Emptying both
        // lists means the body holds no links to them when it is destroyed.
        b->prevContacts = nullptr;
        b->contacts = nullptr;
        BodyDestroy(b);
        GeomDestroy(g);
    }
    JointGroupDestroy(previous);
    JointGroupDestroy(current);
}

// Chunks are tested against the level and never against each other. The sleeping, disabled,
// wrongly filtered, refusing and too high chunks are left out, which leaves three pairs.
TEST_F(PhysicsManagerTest, ChunkSpaceReportsChunksAgainstTheLevelOnly)
{
    // A finite level box so that boxes can miss it.
    dxGeom* set = CreateBox(nullptr, 10.0f, 1.0f, 10.0f);
    // With height 1 and centre -0.5 the top lies at y 0. Chunks of size 0.5 at y 0.2 reach down to
    // -0.05 and overlap it; the one at y 5 does not.
    GeomSetPosition(set, 0.0f, -0.5f, 0.0f);
    // The level box was created without a space, so its bounds are computed by hand after it is
    // placed.
    set->computeAABB();
    set->categoryBits = 1;
    odeSetID = set;

    dxGeom* touching = addDebrisBox(0.0f, 0.2f, 0.0f, 0.5f);
    dxGeom* conveyor = addDebrisBox(1.0f, 0.2f, 0.0f, 0.5f);
    GeomSetMaterial(conveyor, eGeomMaterial_Conveyor);
    dxGeom* asleep = addDebrisBox(2.0f, 0.2f, 0.0f, 0.5f);
    BodyDisable(asleep->body);
    dxGeom* off = addDebrisBox(3.0f, 0.2f, 0.0f, 0.5f);
    GeomDisable(off);
    dxGeom* bits = addDebrisBox(-1.0f, 0.2f, 0.0f, 0.5f);
    // The level's category is 1, and a mask of 2 shares no bit with it, so this chunk is skipped
    // even though the boxes overlap.
    GeomSetCollideBits(bits, 2);
    dxGeom* filtered = addDebrisBox(-2.0f, 0.2f, 0.0f, 0.5f);
    GeomSetCollideFilterCallback(filtered, refuse);
    dxGeom* high = addDebrisBox(0.0f, 5.0f, 0.0f, 0.5f);
    // Another chunk overlapping the first is never paired with it.
    dxGeom* overlapping = addDebrisBox(0.1f, 0.2f, 0.0f, 0.5f);
    (void)high;

    std::vector<std::pair<dxGeom*, dxGeom*>> pairs;
    gPairs = &pairs;
    gPhysics->debrisSpace->collide(nullptr, recordPair);
    // The space's list is newest first; the conveyor goes second.
    const std::vector<std::pair<dxGeom*, dxGeom*>> expected = {
        {overlapping, set}, {set, conveyor}, {touching, set}};
    EXPECT_EQ(pairs, expected);
    // The dirty flags are gone because the pass brings a chunk's bounds up to date before testing
    // them.
    EXPECT_FALSE(touching->flags & (eGeomFlag_Dirty | eGeomFlag_BoxBad));

    // A disabled or refusing set, or none, gives nothing.
    pairs.clear();
    GeomDisable(set);
    gPhysics->debrisSpace->collide(nullptr, recordPair);
    // Each condition is undone before the next is set, so each of the three passes has a single
    // reason to report nothing.
    GeomEnable(set);
    GeomSetCollideFilterCallback(set, refuse);
    gPhysics->debrisSpace->collide(nullptr, recordPair);
    GeomSetCollideFilterCallback(set, nullptr);
    odeSetID = nullptr;
    gPhysics->debrisSpace->collide(nullptr, recordPair);
    EXPECT_TRUE(pairs.empty());
    gPairs = nullptr;
    GeomDestroy(set);
}

// The recursive walk is replaced by a recorder, so the test sees which sweep slots it starts from
// and no other bodies need to be present.
TEST_F(PhysicsManagerTest, ActivatingAnIslandWakesTheBodyAndWalksFromItsGeoms)
{
    std::vector<int> walks;
    gWalks = &walks;
    gPhysicsLevelSetHooks.activateIslandRecursive = recordWalk;

    dxGeom* g = addMainBox(0.0f, 5.0f, 0.0f, 1.0f);
    dxBody* b = g->body;
    // A geom that only meets the level holds no sweep slot until asked.
    dxGeom* levelOnly = CreateSphere(gPhysics->mainSpace, 0.5f);
    GeomSetBody(levelOnly, b);
    GeomSetCollideBits(levelOnly, 1);
    dxGeom* disabled = CreateSphere(gPhysics->mainSpace, 0.5f);
    GeomSetBody(disabled, b);
    GeomDisable(disabled);
    BodyDisable(b);
    // Cleaning the space gives no slot to a geom whose bits meet only the level. The check that
    // follows makes sure the slot seen later was handed out by the activation itself.
    gPhysics->mainSpace->cleanGeoms();
    ASSERT_EQ(levelOnly->sweepId, -1);

    gPhysics->activateIsland(b);
    EXPECT_TRUE(BodyIsEnabled(b));
    ASSERT_NE(levelOnly->sweepId, -1);
    // The list is built after the call because levelOnly gets its slot during it. The walks must
    // follow the body's geom list in order and leave out the disabled geom.
    std::vector<int> expected;
    for (dxGeom* k = b->firstGeom; k; k = k->bodyNext)
        if (k != disabled)
            expected.push_back(k->sweepId);
    EXPECT_EQ(walks, expected);

    // One geom: the walk without waking its body.
    walks.clear();
    BodyDisable(b);
    // Given a geom instead of a body, only that geom's slot is walked and the body stays asleep,
    // so a caller that wants it awake must enable it separately.
    gPhysics->activateIsland(g);
    EXPECT_EQ(walks, std::vector<int>{g->sweepId});
    EXPECT_FALSE(BodyIsEnabled(b));
    gWalks = nullptr;
}
