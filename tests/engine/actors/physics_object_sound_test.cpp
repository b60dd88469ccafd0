// Physics objects' sounds through the program's sound layer: impact sounds
// and their cool-down, and silent damage, counted as posted events.
#include "tests/engine/actors/physics_object_fixture.h"
#include "tests/engine/actors/posted_sounds.h"

namespace physobj_test {

class PhysicsObjectSoundTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        PhysicsObjectTest::SetUp();
        posted.start(0x4E2, "PhysSounds", {"Crack", "Knock"});
        if (HasFatalFailure())
            return;
        gPhysicsPropsHooks.cacheSound = [](uint32_t& soundId, const char* name, String&, CStrList&) {
            HSound sound;
            if (!sound.find(name))
                return false;
            soundId = sound.getId();
            return true;
        };
    }
    void TearDown() override
    {
        PhysicsObjectTest::TearDown();
        gPhysicsPropsHooks = SPhysicsPropsHooks{};
        posted.stop();
    }
    int postedSince() { return posted.since(); }
    // The chain, its record naming a break and an impact sound.
    static std::vector<uint8_t> noisyChainFile()
    {
        SPhys2bProperties p = quietProperties();
        p.names[0] = "Crack";
        p.names[6] = "Knock";
        return chainFile(p);
    }

    CPostedSounds posted;
};

TEST_F(PhysicsObjectSoundTest, SilentDamageBreaksWithoutTheBreakSound)
{
    loadFile("Chain", noisyChainFile());
    CPhysicsObject* quiet = place("Chain");
    CPhysicsObject* loud = place("Chain", CVector(0, 20, 0));
    postedSince();
    SDamageInfo& silent = hit(10.0f, 0.0f, CVector(2, 10, 0));
    silent.damageType = eDamageSilent;
    EXPECT_TRUE(quiet->getHurt(silent));
    EXPECT_EQ(quiet->componentStatus[1].enabled, 0);
    EXPECT_EQ(postedSince(), 0);
    // The same break of generic damage plays the sound once.
    EXPECT_TRUE(loud->getHurt(hit(10.0f, 0.0f, CVector(2, 20, 0))));
    EXPECT_EQ(loud->componentStatus[1].enabled, 0);
    EXPECT_EQ(postedSince(), 1);
}

TEST_F(PhysicsObjectSoundTest, TwoImpactsWithinHalfASecondStartOneSound)
{
    loadFile("Chain", noisyChainFile());
    CPhysicsObject* o = place("Chain");
    // A hard, plain contact: the other side comes down at 10 feet a second.
    SCollisionNotify note;
    note.reset();
    note.flagC = 1;
    note.result.point = CVector(0, 9.5f, 0);
    note.result.normal = CVector(0, 1, 0);
    note.otherVelocity = CVector(0, -10, 0);
    postedSince();
    EXPECT_FALSE(o->convertCollisionToDamage(1, &note));
    const uint32_t first = o->impactSound.getPlayingID();
    EXPECT_NE(first, 0u);
    EXPECT_FLOAT_EQ(o->impactCooldown, 0.5f);
    EXPECT_TRUE(o->actorFlags & kActorFlagWantsProcessing);
    EXPECT_EQ(o->contactState, 1);
    o->process(0.3f);
    EXPECT_FALSE(o->convertCollisionToDamage(1, &note));
    EXPECT_EQ(o->impactSound.getPlayingID(), first);
    EXPECT_EQ(postedSince(), 1);
    // Once the half second is over, the next impact sounds again.
    o->process(0.3f);
    EXPECT_FALSE(o->actorFlags & kActorFlagWantsProcessing);
    EXPECT_FALSE(o->convertCollisionToDamage(1, &note));
    EXPECT_EQ(postedSince(), 1);
    // A slow touch is no impact.
    o->process(0.6f);
    note.otherVelocity = CVector(0, -4, 0);
    EXPECT_FALSE(o->convertCollisionToDamage(1, &note));
    EXPECT_EQ(postedSince(), 0);
}

} // namespace physobj_test

namespace physobj_test {

TEST_F(PhysicsObjectSoundTest, ABallRollsAQuarterSecondBeforeItsRollSoundAndStopsWithTheStopSound)
{
    SPhys2bDefinition d = pieceDefinition("Ball");
    d.collisionParts[0].type = 2;  // a sphere of radius 0.5
    CPhys2bBuilder b;
    b.definitions = {d};
    SPhys2bProperties p = quietProperties();
    p.names[3] = "Knock";  // the roll loop
    p.names[5] = "Crack";  // the roll stop
    b.properties = {p};
    loadFile("Ball", b.build());
    CPhysicsObject* o = place("Ball");
    ASSERT_EQ(o->rollGeom, 0);
    EXPECT_TRUE(o->needsToProcess());
    postedSince();
    auto frame = [&](float spin) {
        BodySetAngularVel(o->body, spin, 0, 0);
        o->contactState = 1;
        o->process(0.1f);
    };
    frame(3.0f);
    frame(3.0f);
    EXPECT_FALSE(o->rollSound.isActive());
    EXPECT_EQ(postedSince(), 0);
    frame(3.0f);
    EXPECT_TRUE(o->rollSound.isActive());
    EXPECT_FLOAT_EQ(o->rollTime, 0.25f);
    EXPECT_EQ(postedSince(), 1);
    // Spinning on keeps the one loop.
    frame(3.0f);
    EXPECT_EQ(postedSince(), 0);
    // At pi/6 or below it winds down and the stop sound plays once.
    frame(0.5f);
    frame(0.5f);
    EXPECT_EQ(postedSince(), 0);
    frame(0.5f);
    EXPECT_LE(o->rollTime, 0.0f);
    EXPECT_TRUE(o->rollStopSound.isActive());
    EXPECT_EQ(postedSince(), 1);
}

} // namespace physobj_test
