// Physics objects under extreme values: hits of no, negative, not-a-number
// and huge strength, impulses that are not numbers or huge, parts without
// mass or size, crafted saved states, joints to actors that are deleted,
// objects broken and reset every frame, and more debris and chunks than the
// pools hold.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/physics/joint_desc.h"
#include "engine/render/model_rigid.h"
#include "tests/engine/actors/physics_object_fixture.h"
#include "tests/support/physobj_state_builder.h"

namespace physobj_extremes_test {

using physobj_test::PhysicsObjectTest;
using physobj_test::blockFile;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

bool finite(const float* v, int n = 3)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
bool finite(const CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A bare model for gib sets; part p's box is centred at (p, 0, 0).
CModel gExtremeShardModel;
CModel* shardModel(const char*, String&, CStrList&) { return &gExtremeShardModel; }
bool shardBox(const CModel*, int part, CBoundingBox3D* out)
{
    *out = CBoundingBox3D(CVector(float(part) - 0.25f, -0.25f, -0.25f), CVector(float(part) + 0.25f, 0.25f, 0.25f));
    return true;
}

class PhysicsObjectExtremesTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        PhysicsObjectTest::SetUp();
        savedChunkHooks = gChunkHooks;
        gChunkHooks = SChunkHooks{};
        gChunkHooks.getPartBoundingBox = shardBox;
        gPhysicsFileHooks.loadModel = shardModel;
    }
    void TearDown() override
    {
        PhysicsObjectTest::TearDown();
        gChunkHooks = savedChunkHooks;
    }

    // One step of every level object that asks for processing, then the
    // physics step.
    void frame(float dt = 1.0f / 30.0f)
    {
        for (CPhysicsObjectBase* o : levelObjects())
            if (o->isEnabled() && (o->actorFlags & kActorFlagWantsProcessing))
                o->process(dt);
        gChunks.process(dt);
        gPhysics->process(kPhysicsFrameTime, kPhysicsSubSteps);
    }

    int recycledCount() const
    {
        int n = 0;
        for (CActor* a = game->getFirstRecycledActor(); a; a = asActorBase(a)->getNextActor())
            ++n;
        return n;
    }

    SChunkHooks savedChunkHooks;
};

// ---- Hits ------------------------------------------------------------------------

// A hit that is not a number does nothing, in either damage mode; no or a
// negative strength does nothing; a huge one breaks what it reaches. In no
// case does the damage pool or the hit points stop being numbers, so the
// next ordinary hit still counts.
TEST_F(PhysicsObjectExtremesTest, HitsOfNoNegativeNaNAndHugeStrength)
{
    const int kBreaksWhole = 0x10;
    struct Case {
        float strength, continuous;
        bool breaks;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false},   {-50.0f, 0.0f, false}, {0.0f, -1e30f, false}, {kNaN, 0.0f, false},
        {0.0f, kNaN, false},   {kNaN, kNaN, false},   {1e30f, 0.0f, true},   {kInf, 0.0f, true},
        {0.0f, kInf, true},    {-kInf, 0.0f, false},
    };
    loadFile("Chain", chainFile());
    loadFile("Whole", [] {
        CPhys2bBuilder b;
        SPhys2bDefinition d;
        d.name = "Whole";
        addBoxComponent(d, 2, 100.0f, 0.0f, 0, "Piece");
        addBoxComponent(d, 2, 100.0f, 2.0f, 0, "Piece");
        linkChain(d);
        b.definitions = {d, pieceDefinition()};
        b.properties = {quietProperties(kBreaksWhole)};
        return b.build();
    }());
    for (const char* file : {"Chain", "Whole"}) {
        for (const Case& c : cases) {
            CPhysicsObject* o = place(file);
            const float full = o->getHitPoints();
            o->getHurt(hit(c.strength, c.continuous, CVector(2, 10, 0)));
            const bool broke = o->getHitPoints() < full;
            EXPECT_EQ(broke, c.breaks) << file << " " << c.strength << " " << c.continuous;
            EXPECT_FALSE(std::isnan(o->getHitPoints())) << file << " " << c.strength << " " << c.continuous;
            EXPECT_FALSE(std::isnan(o->CPhysicsObjectBase::accumulatedDamage)) << file << " " << c.strength;
            // A negative amount lowers the whole-object pool by as much (the
            // pool adds what comes); only hits of nothing are checked here.
            if (!c.breaks && !(c.strength < 0.0f) && !(c.continuous < 0.0f)) {
                // The object still breaks under an ordinary hit.
                o->getHurt(hit(1000.0f, 0.0f, CVector(2, 10, 0)));
                EXPECT_LT(o->getHitPoints(), full) << file << " " << c.strength << " " << c.continuous;
            }
        }
    }
}

// A threshold object that takes a hit that is not a number keeps its
// threshold: the next small hit is still absorbed.
TEST_F(PhysicsObjectExtremesTest, ANaNHitLeavesTheDamageThresholdInPlace)
{
    SPhys2bProperties p = quietProperties();
    p.damageThreshold = 50.0f;
    loadFile("Crate", blockFile(p, "Crate"));
    CPhysicsObject* o = place("Crate");
    EXPECT_FALSE(o->getHurt(hit(kNaN, kNaN)));
    EXPECT_FALSE(std::isnan(o->accumulatedDamage));
    EXPECT_FALSE(o->getHurt(hit(10.0f, 0.0f)));
    EXPECT_FLOAT_EQ(o->getHitPoints(), 100.0f);
    EXPECT_FLOAT_EQ(o->accumulatedDamage, 10.0f);
}

// ---- Impulses --------------------------------------------------------------------

// Impulses that are not numbers, infinite, or that would overflow what is
// collected, are dropped: the pushed object and the one touching it stay
// where numbers can describe them. A huge finite push still moves it.
TEST_F(PhysicsObjectExtremesTest, ImpulsesThatAreNotNumbersDoNotReachTheWorld)
{
    const float kMax = std::numeric_limits<float>::max();
    struct Case {
        CVector impulse;
        bool point;
        int pushes;
    };
    const Case cases[] = {
        {CVector(kNaN, 0, 0), false, 1},       {CVector(0, kInf, 0), false, 1},  {CVector(0, -kInf, 0), true, 1},
        {CVector(kMax, 0, 0), false, 3},       {CVector(0, 0, kMax), true, 2},   {CVector(kNaN, kNaN, kNaN), true, 1},
    };
    loadFile("Block", blockFile());
    gPhysics->setGravity(CVector(0, 0, 0));
    for (const Case& c : cases) {
        CPhysicsObject* a = place("Block", CVector(0, 10, 0));
        CPhysicsObject* b = place("Block", CVector(0, 11, 0));
        BodyEnable(b->body);
        const CVector at(0.5f, 10.5f, 0.3f);
        for (int i = 0; i < c.pushes; ++i)
            a->receiveImpulseForce(c.impulse, c.point ? &at : nullptr);
        EXPECT_TRUE(finite(a->pendingImpulse)) << c.impulse.x << " " << c.impulse.y;
        EXPECT_TRUE(finite(a->pendingAngularImpulse)) << c.impulse.x << " " << c.impulse.y;
        for (int f = 0; f < 5; ++f)
            frame();
        EXPECT_TRUE(finite(BodyGetPosition(a->body))) << c.impulse.x << " " << c.impulse.y;
        EXPECT_TRUE(finite(BodyGetAngularVel(a->body))) << c.impulse.x << " " << c.impulse.y;
        EXPECT_TRUE(finite(BodyGetRotation(a->body), 12)) << c.impulse.x << " " << c.impulse.y;
        EXPECT_TRUE(finite(BodyGetPosition(b->body))) << c.impulse.x << " " << c.impulse.y;
        EXPECT_TRUE(finite(a->pos)) << c.impulse.x << " " << c.impulse.y;
        EXPECT_TRUE(finite(b->pos)) << c.impulse.x << " " << c.impulse.y;
        a->warpTo(CVector(50, -50, 50), identity());
        b->warpTo(CVector(-50, -50, -50), identity());
    }
    // A push of a finite size, however large, is kept.
    CPhysicsObject* o = place("Block", CVector(0, 10, 0));
    o->receiveImpulseForce(CVector(1e20f, 0, 0), nullptr);
    EXPECT_EQ(o->pendingImpulse, CVector(1e20f, 0, 0));
}

TEST_F(PhysicsObjectExtremesTest, AddVelocityThatIsNotANumberLeavesTheObjectStill)
{
    loadFile("Block", blockFile());
    gPhysics->setGravity(CVector(0, 0, 0));
    CPhysicsObject* o = place("Block");
    const CVector at(kNaN, 10, 0);
    o->addVelocity(CVector(kNaN, 1, 0), &at);
    o->addVelocity(CVector(0, 1, 0), &at);
    for (int f = 0; f < 3; ++f)
        frame();
    EXPECT_TRUE(finite(BodyGetPosition(o->body)));
    EXPECT_NEAR(BodyGetLinearVel(o->body)[1], 1.0f, 1e-3f);
}

// An object moved to a place no number describes well (very far, or
// infinite) is dropped below the world by the actor base and dies in its
// next process; the object it left behind is untouched.
TEST_F(PhysicsObjectExtremesTest, AnObjectMovedVeryFarDiesAndLeavesItsNeighbourAlone)
{
    const CVector cases[] = {
        CVector(1e30f, 10, 0), CVector(0, 1e30f, 0), CVector(0, -1e30f, 0), CVector(0, -kInf, 0),
        CVector(-3e38f, 3e38f, 3e38f),
    };
    loadFile("Block", blockFile());
    for (const CVector& to : cases) {
        CPhysicsObject* o = place("Block", CVector(0, 10, 0));
        CPhysicsObject* neighbour = place("Block", CVector(0, 11.5f, 0));
        BodyEnable(neighbour->body);
        o->warpTo(to, identity());
        o->wakeUp();
        CCollisionInfo query;
        query.setupRay(CVector(-5, 10, 0), CVector(5, 10, 0));
        EXPECT_FALSE(o->collideWithMe(query)) << to.x << " " << to.y;
        for (int f = 0; f < 5; ++f)
            frame();
        EXPECT_TRUE(o->dieCalled) << to.x << " " << to.y;
        EXPECT_FALSE(o->isEnabled()) << to.x << " " << to.y;
        EXPECT_TRUE(finite(BodyGetPosition(neighbour->body))) << to.x << " " << to.y;
        EXPECT_TRUE(finite(neighbour->pos)) << to.x << " " << to.y;
        neighbour->warpTo(CVector(80, -90, 80), identity());
    }
}

// ---- Parts without mass or size ------------------------------------------------------

// Parts of no mass make an object that stands and falls without numbers
// going astray (an object of no mass at all keeps the body's own mass);
// parts of zero size are refused with the geom's error.
TEST_F(PhysicsObjectExtremesTest, PartsWithoutMassOrSizeSimulateOrAreRefused)
{
    struct Case {
        const char* name;
        float massOne, massTwo;
        float size;
        bool setsUp;
    };
    const Case cases[] = {
        {"NoMass", 0.0f, 0.0f, 1.0f, true},
        {"HalfMass", 0.0f, 1.0f, 1.0f, true},
        {"NoSize", 1.0f, 1.0f, 0.0f, false},
        {"Nothing", 0.0f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        CPhys2bBuilder b;
        SPhys2bDefinition d;
        d.name = c.name;
        addBoxComponent(d, 2, 100.0f, 0.0f, 0, "Piece");
        addBoxComponent(d, 2, 5.0f, 2.0f, 0, "Piece");
        linkChain(d);
        d.logicalParts[0].mass = physBoxMass(c.massOne, 0.0f);
        d.logicalParts[1].mass = physBoxMass(c.massTwo, 2.0f);
        for (SPhys2bCollisionPart& part : d.collisionParts)
            part.size[0] = part.size[1] = part.size[2] = c.size;
        b.definitions = {d, pieceDefinition()};
        b.properties = {quietProperties()};
        loadFile(c.name, b.build());
        CPhysicsObject* o = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
        o->definitionName = c.name;
        game->addActorToList(o);
        o->warpTo(CVector(0, 10, 0), identity());
        error.empty();
        ASSERT_EQ(o->setupGracefully(error, warnings), c.setsUp) << c.name;
        if (!c.setsUp) {
            EXPECT_NE(std::strstr(error, "Error creating geom for collision part"), nullptr) << c.name;
            continue;
        }
        ASSERT_NE(o->body, nullptr) << c.name;
        EXPECT_TRUE(finite(o->cog)) << c.name;
        EXPECT_GT(o->getMass(), 0.0f) << c.name;
        o->wakeUp();
        o->getHurt(hit(10.0f, 0.0f, CVector(2, 10, 0)));
        for (int f = 0; f < 20; ++f)
            frame();
        for (CPhysicsObjectBase* p : levelObjects()) {
            if (!p->body)
                continue;
            EXPECT_TRUE(finite(p->pos)) << c.name << " " << p->name;
            EXPECT_TRUE(finite(BodyGetPosition(p->body))) << c.name << " " << p->name;
        }
        o->warpTo(CVector(0, -80, 0), identity());
    }
}

// Breaking off components that have no collision part makes a chunk with
// nothing to show; it dies at once and the breaking goes on.
TEST_F(PhysicsObjectExtremesTest, AChunkWithoutGeomsOrPartsDiesAtOnce)
{
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Hollow";
    addBoxComponent(d, 2, 100.0f, 0.0f, 1, "Piece");
    addBoxComponent(d, 2, 5.0f, 2.0f, 0, "Piece");
    addBoxComponent(d, 2, 100.0f, 4.0f, 0, "Piece");
    addBoxComponent(d, 2, 100.0f, 6.0f, 0, "Piece");
    linkChain(d);
    // Components 2 and 3 keep their logical parts but lose their geoms.
    d.collisionParts.resize(2);
    b.definitions = {d, pieceDefinition()};
    b.properties = {quietProperties()};
    loadFile("Hollow", b.build());
    CPhysicsObject* o = place("Hollow");
    o->getHurt(hit(10.0f, 0.0f, CVector(2, 10, 0)));
    EXPECT_EQ(o->componentStatus[2].enabled, 0);
    EXPECT_EQ(o->componentStatus[3].enabled, 0);
    for (CPhysicsObjectBase* p : levelObjects())
        if (p != o && p->definition == o->definition) {
            EXPECT_TRUE(p->dieCalled) << p->name;
            EXPECT_FALSE(p->isEnabled()) << p->name;
        }
    for (int f = 0; f < 5; ++f)
        frame();
    EXPECT_FALSE(o->dieCalled);
}

// Breaks that follow each other in one frame: a chunk is broken again as
// soon as it is made, the object it left is broken again, and a chunk that
// died in that frame is reused by the next break. Every piece keeps only the
// components it was given, with hit points that are numbers.
TEST_F(PhysicsObjectExtremesTest, BreaksChainedWithinOneFrame)
{
    CPhys2bBuilder b;
    SPhys2bDefinition wall;
    wall.name = "Wall";
    for (int i = 0; i < 6; ++i)
        addBoxComponent(wall, 2, i == 0 ? 1000.0f : 20.0f, 2.0f * float(i), i == 0 ? 1 : 0, "Pair");
    linkChain(wall);
    SPhys2bDefinition pair;
    pair.name = "Pair";
    addBoxComponent(pair, 3, 10.0f, 0.0f, 0, "Piece");
    addBoxComponent(pair, 3, 10.0f, 2.0f, 0, "Piece");
    linkChain(pair);
    b.definitions = {wall, pair, pieceDefinition()};
    b.properties = {quietProperties()};
    loadFile("Wall", b.build());
    CPhysicsObject* w = place("Wall", CVector(0, 10, 0));
    for (int round = 0; round < 4; ++round) {
        w->getHurt(hit(25.0f, 0.0f, CVector(10, 10, 0)));
        // Every piece made so far is broken again before any step.
        for (int pass = 0; pass < 3; ++pass)
            for (CPhysicsObjectBase* o : levelObjects())
                if (o != w && o->isEnabled() && o->getHitPoints() > 0.0f)
                    o->getHurt(hit(15.0f, 0.0f, o->pos));
        // Temporary pieces die within the frame; the next round reuses them.
        for (CPhysicsObjectBase* o : levelObjects())
            if (o != w && o->dieTimer > 0.0f)
                o->process(kDefaultDebrisChunkLife + 1.0f);
        frame();
        for (CPhysicsObjectBase* o : levelObjects()) {
            EXPECT_FALSE(std::isnan(o->getHitPoints())) << round << " " << o->name;
            if (!o->isEnabled() || !o->definition)
                continue;
            float sum = 0.0f;
            for (int i = 0; i < o->componentStatus.n(); ++i)
                if (o->componentStatus[i].enabled)
                    sum += o->componentStatus[i].hitPoints;
            EXPECT_LE(sum, o->definition->hitPoints) << round << " " << o->name;
            if (o->body) {
                EXPECT_TRUE(finite(BodyGetPosition(o->body))) << round << " " << o->name;
            }
        }
    }
    EXPECT_FALSE(w->dieCalled);
    EXPECT_EQ(w->componentStatus[0].enabled, 1);
    EXPECT_GT(recycledCount(), 0);
}

// ---- Saved state -------------------------------------------------------------------

// Crafted records with values no save writes: the object loads, takes a
// hit, draws its status and steps without leaving the ranges of its
// definition, and a body that the record puts at no number does not carry
// that into its neighbour.
TEST_F(PhysicsObjectExtremesTest, CraftedSavedStatesStayInRange)
{
    struct Case {
        const char* what;
        int16_t enabled, damageState;
        float hitPoints;
        uint32_t partStatus;
        float bodyPos;
    };
    const Case cases[] = {
        {"huge damage state", 1, 32767, 100.0f, kPartStatusCollidable, 10.0f},
        {"negative damage state", 1, -32768, 100.0f, kPartStatusCollidable, 10.0f},
        {"odd enabled", -1, 0, 100.0f, kPartStatusCollidable, 10.0f},
        {"every status bit", 1, 0, 100.0f, 0xFFFFFFFFu, 10.0f},
        {"removed but enabled", 1, 0, 100.0f, kPartStatusRemoved, 10.0f},
        {"negative hit points", 1, 0, -1e30f, kPartStatusCollidable, 10.0f},
        {"NaN hit points", 1, 0, kNaN, kPartStatusCollidable, 10.0f},
        {"NaN body", 1, 0, 100.0f, kPartStatusCollidable, kNaN},
        {"far body", 1, 0, 100.0f, kPartStatusCollidable, 1e30f},
    };
    loadFile("Chain", chainFile());
    gPhysics->setGravity(CVector(0, 0, 0));
    for (const Case& c : cases) {
        CPhysicsObject* o = place("Chain", CVector(0, 10, 0));
        CPhysicsObject* neighbour = place("Chain", CVector(0, 11, 0));
        BodyEnable(neighbour->body);
        SPhysObjState s;
        s.pos[1] = 10.0f;
        s.actorFlags = o->actorFlags;
        s.hitPoints = c.hitPoints;
        s.bodyPos[1] = c.bodyPos;
        s.bodyPrevPos[1] = c.bodyPos;
        for (int i = 0; i < 5; ++i)
            s.components.push_back({c.enabled, c.damageState, c.hitPoints});
        s.partStatus.assign(5, c.partStatus);
        const std::vector<uint8_t> bytes = s.build();
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        error.empty();
        o->loadState(in, error);
        BodyEnable(o->body);
        o->getHurt(hit(20.0f, 0.0f, CVector(2, 10, 0)));
        for (int f = 0; f < 5; ++f)
            frame();
        for (int i = 0; i < o->componentStatus.n(); ++i) {
            const int state = o->componentStatus[i].damageState;
            if (o->componentStatus[i].enabled) {
                EXPECT_TRUE(state >= 0 && state <= o->definition->components[i].damageStateCount) << c.what;
            }
        }
        EXPECT_TRUE(finite(o->pos)) << c.what;
        EXPECT_TRUE(finite(BodyGetPosition(neighbour->body))) << c.what;
        EXPECT_TRUE(finite(neighbour->pos)) << c.what;
        for (CPhysicsObjectBase* p : levelObjects())
            if (p->isEnabled())
                p->warpTo(CVector(90, -90, 90), identity());
    }
}

// A free object whose record puts its body where no number describes it
// is taken below the world by its first step and dies there, instead of
// standing on with a body that is not a number.
TEST_F(PhysicsObjectExtremesTest, ABodyLoadedOutOfReachTakesTheObjectBelowTheWorld)
{
    loadFile("Block", blockFile());
    for (float where : {kNaN, 1e30f}) {
        CPhysicsObject* o = place("Block", CVector(0, 10, 0));
        SPhysObjState s;
        s.pos[1] = 10.0f;
        s.actorFlags = o->actorFlags;
        s.hitPoints = 100.0f;
        s.bodyPos[1] = where;
        s.bodyPrevPos[1] = where;
        s.components = {{1, 0, 100.0f}};
        s.partStatus = {o->logicalPartStatus[0]};
        const std::vector<uint8_t> bytes = s.build();
        CInStreamMemory in(bytes.data(), int(bytes.size()));
        ASSERT_TRUE(o->loadState(in, error)) << static_cast<const char*>(error);
        o->wakeUp();
        for (int f = 0; f < 3; ++f)
            frame();
        EXPECT_TRUE(o->dieCalled) << where;
        EXPECT_TRUE(finite(o->pos)) << where;
    }
}

// ---- Joints --------------------------------------------------------------------------

// A joint whose other actor is deleted stays in its slot, holds nothing,
// steps and is removed without touching the deleted actor.
TEST_F(PhysicsObjectExtremesTest, AJointOutlivesTheActorItJoined)
{
    loadFile("Block", blockFile());
    CPhysicsObject* a = place("Block", CVector(0, 10, 0));
    CPhysicsObject* other = place("Block", CVector(2, 10, 0));
    SJointData data;
    data.setDefaults();
    data.type = ePhysicsJointBall;
    data.wPos = CVector(1, 10, 0);
    data.setActor(other);
    ASSERT_NE(a->addJoint(&data), nullptr);
    data.type = ePhysicsJointHinge;
    ASSERT_NE(a->addJoint(&data), nullptr);
    game->removeActorFromList(other);
    delete other;
    a->wakeUp();
    for (int f = 0; f < 10; ++f)
        frame();
    EXPECT_TRUE(finite(BodyGetPosition(a->body)));
    EXPECT_LT(BodyGetPosition(a->body)[1], 10.0f);  // it falls: nothing holds it
    a->removeAllJoints();
    EXPECT_EQ(a->joints[0], nullptr);
    EXPECT_EQ(a->joints[1], nullptr);
}

// ---- Over many frames ------------------------------------------------------------------

// An object broken, loaded back to its undamaged state and broken again
// every frame leaves a bounded number of actors and geoms behind: its
// temporary chunks die after their life time and are reused.
TEST_F(PhysicsObjectExtremesTest, BrokenResetAndBrokenAgainEveryFrame)
{
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Shelf";
    addBoxComponent(d, 3, 100.0f, 0.0f, 1, "Piece");
    addBoxComponent(d, 3, 5.0f, 2.0f, 0, "Piece");
    linkChain(d);
    b.definitions = {d, pieceDefinition()};
    b.properties = {quietProperties()};
    loadFile("Shelf", b.build());
    CPhysicsObject* o = place("Shelf", CVector(0, 10, 0));
    std::vector<uint8_t> undamaged(o->getSaveStateSize());
    COutStreamMemory out(undamaged.data(), int(undamaged.size()));
    o->saveState(out);
    size_t most = 0;
    for (int f = 0; f < 600; ++f) {
        CInStreamMemory in(undamaged.data(), int(undamaged.size()));
        ASSERT_TRUE(o->loadState(in, error)) << f << " " << static_cast<const char*>(error);
        ASSERT_FLOAT_EQ(o->getHitPoints(), 105.0f) << f;
        o->getHurt(hit(10.0f, 0.0f, CVector(2, 10, 0)));
        ASSERT_EQ(o->componentStatus[1].enabled, 0) << f;
        frame();
        const size_t live = levelObjects().size();
        if (f >= 300) {
            EXPECT_LE(live, most) << f;  // no growth once chunks start dying
        }
        if (live > most)
            most = live;
    }
    // 8 seconds of chunks at 30 frames a second, and the shelf.
    EXPECT_LE(most, size_t(8 * 30 + 4));
    EXPECT_LE(CPhysicsObjectBase::nextTransientID, 8 * 30 + 4);
}

// ---- Pools -------------------------------------------------------------------------------

// Far more gibs than the debris pool holds: the pool gives out what it has,
// never more, and every record comes back when the chunks' lives end or the
// physics files go.
TEST_F(PhysicsObjectExtremesTest, ThousandsOfGibsShareTheDebrisPoolAndReturnIt)
{
    const int kRandomGibs = 0x8;
    SPhys2bProperties p = quietProperties(kRandomGibs);
    p.value1 = 1.0f;  // gib chance
    CPhys2bBuilder b;
    b.models = {"shard"};
    b.gibSets = {{{0, 0}, {0, 1}, {0, 2}}};
    SPhys2bDefinition d = pieceDefinition("Urn");
    // A wide component: twenty random gibs fit in half its diagonal.
    d.collisionParts[0].size[0] = 100.0f;
    d.components[0].gibSetIndex = 0;
    b.definitions = {d};
    b.properties = {p};
    loadFile("Urn", b.build());
    ASSERT_EQ(gChunks.countFree(), kChunkPoolSize);
    for (int i = 0; i < 150; ++i) {
        CPhysicsObject* o = place("Urn", CVector(float(i % 10), 10, 0));
        o->getHurt(hit(1000.0f, 0.0f));
        ASSERT_TRUE(o->dieCalled) << i;
        EXPECT_EQ(gChunks.countFree() + gChunks.countInUse(), kChunkPoolSize) << i;
    }
    EXPECT_EQ(gChunks.countInUse(), kChunkPoolSize);
    gChunks.process(kDefaultDebrisChunkLife + 1.0f);
    EXPECT_EQ(gChunks.countFree(), kChunkPoolSize);
    // Files dropped while their debris flies hand it back too.
    place("Urn")->getHurt(hit(1000.0f, 0.0f));
    EXPECT_GT(gChunks.countInUse(), 0);
    destroyActors();
    resetPhysicsManager();
    EXPECT_EQ(gChunks.countFree(), kChunkPoolSize);
    EXPECT_EQ(gChunks.countInUse(), 0);
}

// An object that breaks into more chunks in one pass than the wake-up list
// holds wakes every one of them, and chunks that have died are reused by the
// next break instead of new ones.
TEST_F(PhysicsObjectExtremesTest, MoreChunksThanTheWakeUpListAreAllWokenAndReused)
{
    const int kBreaksWhole = 0x10;
    const int kComponents = CPhysicsObjectBase::kWakeUpListSize + 200;
    CPhys2bBuilder b;
    SPhys2bDefinition d;
    d.name = "Pile";
    for (int i = 0; i < kComponents; ++i)
        addBoxComponent(d, 3, 1.0f, float(i % 40) * 2.0f - 40.0f, 0, "Piece");
    b.definitions = {d, pieceDefinition()};
    b.properties = {quietProperties(kBreaksWhole)};
    loadFile("Pile", b.build());
    CPhysicsObject* pile = place("Pile", CVector(0, 10, 0));
    pile->getHurt(hit(1e9f, 0.0f));
    EXPECT_TRUE(CPhysicsObjectBase::wakeUpNow);
    EXPECT_EQ(CPhysicsObjectBase::wakeUpCount, 0);
    int chunks = 0;
    for (CPhysicsObjectBase* o : levelObjects())
        if (o != pile) {
            ++chunks;
            EXPECT_TRUE(BodyIsEnabled(o->body)) << o->name;
        }
    EXPECT_EQ(chunks, kComponents);
    // The chunks live out their time and are parked.
    for (CPhysicsObjectBase* o : levelObjects())
        if (o != pile)
            o->process(kDefaultDebrisChunkLife + 1.0f);
    EXPECT_EQ(recycledCount(), kComponents);
    const int named = CPhysicsObjectBase::nextTransientID;
    place("Pile", CVector(0, 20, 0))->getHurt(hit(1e9f, 0.0f));
    EXPECT_EQ(CPhysicsObjectBase::nextTransientID, named);
    EXPECT_EQ(recycledCount(), 0);
}

} // namespace physobj_extremes_test
