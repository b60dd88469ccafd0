// The game's physics object on the base: the damage threshold an undamaged
// object absorbs, and the chunk event that chunks inherit.
#include "tests/engine/actors/physics_object_fixture.h"

#include <utility>

namespace physobj_test {

// Calls of the chunk event: (object, chunk).
std::vector<std::pair<CActor*, CActor*>>& chunkCalls()
{
    static std::vector<std::pair<CActor*, CActor*>> calls;
    return calls;
}

void recordChunkCreated(void* frame)
{
    uint32_t words[2];
    std::memcpy(words, frame, sizeof words);
    chunkCalls().push_back({wordToPtr<CActor>(words[0]), wordToPtr<CActor>(words[1])});
}

const char* const kChunkEventText = "void Test_chunk(@CPhysicsObject physicsActor, @CPhysicsObject chunk)";

class PhysicsObjectGameTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        PhysicsObjectTest::SetUp();
        char reason[kVeskoErrorBufferSize] = {};
        ASSERT_NE(nullptr, VeskoVirtualMachine::addExport(0, VeskoExport::eKind_Native, kChunkEventText,
                                                         int(ptrToWord(reinterpret_cast<void*>(&recordChunkCreated))),
                                                         reason))
            << reason;
        chunkCalls().clear();
        savedLateBinding = CEventBase::allowLateBinding;
        CEventBase::allowLateBinding = false;
    }
    void TearDown() override
    {
        CEventBase::allowLateBinding = savedLateBinding;
        PhysicsObjectTest::TearDown();
    }
    // A block whose game record has the damage threshold.
    CPhysicsObject* thresholdBlock(float threshold)
    {
        SPhys2bProperties p = quietProperties();
        p.damageThreshold = threshold;
        loadFile("Block", blockFile(p));
        return place("Block");
    }
    bool savedLateBinding = false;
};

TEST_F(PhysicsObjectGameTest, AnUndamagedObjectAbsorbsHitsUpToItsThreshold)
{
    CPhysicsObject* o = thresholdBlock(10.0f);
    SDamageInfo& first = hit(4.0f, 0.0f);
    EXPECT_FALSE(o->getHurt(first));
    EXPECT_EQ(first.handled, 1);
    EXPECT_FALSE(o->getHurt(hit(4.0f, 0.0f)));
    EXPECT_FLOAT_EQ(o->accumulatedDamage, 8.0f);
    EXPECT_FLOAT_EQ(o->getHitPoints(), 100.0f);
    // The same attack again adds only its continuous part.
    EXPECT_FALSE(o->getHurt(first));
    EXPECT_FLOAT_EQ(o->accumulatedDamage, 8.0f);
    // Beyond the threshold the whole total hurts at once, as a new attack.
    EXPECT_TRUE(o->getHurt(hit(4.0f, 0.0f)));
    EXPECT_FLOAT_EQ(o->accumulatedDamage, 12.0f);
    EXPECT_FLOAT_EQ(o->getHitPoints(), 88.0f);
    // Hurt now: the next hit goes straight through.
    EXPECT_TRUE(o->getHurt(hit(1.0f, 0.0f)));
    EXPECT_FLOAT_EQ(o->getHitPoints(), 87.0f);
}

TEST_F(PhysicsObjectGameTest, ReachingTheThresholdExactlyIsStillAbsorbed)
{
    CPhysicsObject* o = thresholdBlock(10.0f);
    EXPECT_FALSE(o->getHurt(hit(4.0f, 0.0f)));
    EXPECT_FALSE(o->getHurt(hit(6.0f, 0.0f)));
    EXPECT_FLOAT_EQ(o->getHitPoints(), 100.0f);
    // The pool no longer lies below the threshold: hits pass as they are.
    EXPECT_TRUE(o->getHurt(hit(1.0f, 0.0f)));
    EXPECT_FLOAT_EQ(o->getHitPoints(), 99.0f);
}

TEST_F(PhysicsObjectGameTest, WithoutAThresholdEveryHitGoesStraightThrough)
{
    CPhysicsObject* o = thresholdBlock(0.0f);
    EXPECT_TRUE(o->getHurt(hit(4.0f, 0.0f)));
    EXPECT_FLOAT_EQ(o->getHitPoints(), 96.0f);
    EXPECT_FLOAT_EQ(o->accumulatedDamage, 0.0f);
}

TEST_F(PhysicsObjectGameTest, ChunksInheritTheChunkEventAndRaiseItWhenTheyBreakAgain)
{
    loadFile("Chain", chainFile());
    CPhysicsObject* o = static_cast<CPhysicsObject*>(CPhysicsObject::CreateFunc());
    o->definitionName = "Chain";
    std::snprintf(o->name, CActorBase::kNameSize, "Chain");
    o->chunkCreatedEvent.setData(kChunkEventText);
    game->addActorToList(o);
    o->warpTo(CVector(0, 10, 0), identity());
    ASSERT_TRUE(o->setupGracefully(error, warnings)) << static_cast<const char*>(error);

    EXPECT_TRUE(o->getHurt(hit(10.0f, 0.0f, CVector(2, 10, 0))));
    const std::vector<CPhysicsObjectBase*> all = levelObjects();
    ASSERT_EQ(all.size(), 3u);
    CPhysicsObject* half = static_cast<CPhysicsObject*>(all[2]);
    ASSERT_EQ(chunkCalls().size(), 2u);
    EXPECT_EQ(chunkCalls()[0].first, asActor(o));
    EXPECT_EQ(chunkCalls()[0].second, asActor(all[1]));
    EXPECT_EQ(chunkCalls()[1].first, asActor(o));
    EXPECT_EQ(chunkCalls()[1].second, asActor(half));

    // The loose half (components 2 and 3) breaks once more: the event runs
    // with the half as the object.
    EXPECT_TRUE(half->getHurt(hit(500.0f, 0.0f, CVector(4, 10, 0))));
    ASSERT_GE(chunkCalls().size(), 3u);
    EXPECT_EQ(chunkCalls()[2].first, asActor(half));
}

} // namespace physobj_test
