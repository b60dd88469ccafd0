// Saved state of the actor base: layout, round trip with attachment, short
// streams and missing actors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/byteorder.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/entity/actor_lookup_fixture.h"

namespace actor_test {
namespace {

// Saves an actor's state into a byte vector and checks it from both ends: some tests read fixed
// offsets in the bytes, others feed them to another actor's loadState. References to other actors
// travel as 32-byte names, so a load needs actors with those names in the current world. The
// loading tests therefore set up, rename or delete such actors before they load.
class ActorStateTest : public ActorLookupTest {
protected:
    // Copies the bytes out before the stream is destroyed, so a test can cut or overwrite them, or
    // delete the actor, and still use the vector.
    std::vector<uint8_t> save(CActorBase* actor)
    {
        COutStreamMemory out;
        actor->saveState(out);
        return std::vector<uint8_t>(out.getBuffer(), out.getBuffer() + out.getLength());
    }
};

TEST_F(ActorStateTest, LayoutIsBigEndianFieldsInTableOrder)
{
    CTestActor* support = makeReady("Floor");
    CTestActor* a = makeReady("Box");
    a->warpToEulerAngles(CVector(1.5f, 2.0f, -3.0f), CEulerAngles(0.25f, 0.5f, 0.0f));
    a->restOnActor(asActor(support), 7);
    a->actorFlags = 0x4D;
    const std::vector<uint8_t> b = save(a);
    // The fields add up to 164 bytes: 4 for ct, 12 each for p and o, 4 for flgs, 16 each for lvel
    // and avel, three names of 32, and 4 for restPart.
    ASSERT_EQ(size_t(CActorBase::kSaveStateSize), b.size());
    EXPECT_EQ(164, a->getSaveStateSize());
    EXPECT_EQ(a->createStatus, readBE32(&b[0]));
    EXPECT_EQ(1.5f, readBEFloat(&b[4]));
    EXPECT_EQ(-3.0f, readBEFloat(&b[12]));
    // Compared with the actor's own orient rather than the angles passed to the warp, so the check
    // is on what was saved, not on how the warp stores angles.
    EXPECT_EQ(a->orient.pitch, readBEFloat(&b[16]));
    EXPECT_EQ(a->orient.heading, readBEFloat(&b[20]));
    EXPECT_EQ(0x4Du, readBE32(&b[28]));
    for (int i = 32; i < 64; ++i) EXPECT_EQ(0, b[i]) << "velocity byte " << i;
    // An actor without a parent or tag saves empty names, which shows as a zero in the first byte
    // of each field.
    EXPECT_EQ(0, b[64]);
    EXPECT_EQ(0, b[96]);
    EXPECT_STREQ("Floor", reinterpret_cast<const char*>(&b[128]));
    EXPECT_EQ(7u, readBE32(&b[160]));
}

TEST_F(ActorStateTest, AttachedToTagRoundTripsIntoAFreshLevel)
{
    CTestActor* parent = makeReady("Dancer");
    parent->hasHand = true;
    parent->handOffset = CVector(0.0f, 1.0f, 0.0f);
    CTestActor* child = makeReady("Fan");
    parent->attachActorToTag(asActor(child), "hand", false);
    const CVector savedPos = child->pos;
    const std::vector<uint8_t> b = save(child);
    EXPECT_STREQ("Dancer", reinterpret_cast<const char*>(&b[64]));
    EXPECT_STREQ("hand", reinterpret_cast<const char*>(&b[96]));
    // The child is attached, not resting, so the support name stays empty.
    EXPECT_EQ(0, b[128]);

    // A fresh level with an actor of the parent's name.
    while (world.head) deleteActor(world.head);
    // The stream holds the parent's name, not its address, so a different object called "Dancer"
    // must be picked up. The hand is set again because no saved field carries it.
    CTestActor* newParent = makeReady("Dancer");
    newParent->hasHand = true;
    newParent->handOffset = CVector(0.0f, 1.0f, 0.0f);
    newParent->warpToEulerAngles(CVector(5.0f, 0.0f, 0.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    CTestActor* newChild = makeReady("Fan");
    CInStreamMemory in(b.data(), int(b.size()));
    DynamicString error;
    ASSERT_TRUE(newChild->loadState(in, error)) << static_cast<const char*>(error);
    // Both ends of the link are checked: the child's parent pointer and the parent's child chain.
    EXPECT_EQ(asActor(newParent), newChild->attachParent);
    EXPECT_EQ(asActor(newChild), newParent->firstAttachedChild);
    EXPECT_STREQ("hand", (const char*)newChild->attachedToTagName);
    EXPECT_EQ(CVector(5.0f, 0.0f, 0.0f), newParent->pos);  // the parent is not moved
    EXPECT_EQ(nullptr, newChild->restingOn);
    (void)savedPos;
}

TEST_F(ActorStateTest, RestoresPoseFlagsAndSupport)
{
    CTestActor* support = makeReady("Floor");
    CTestActor* a = makeReady("Box");
    a->warpToEulerAngles(CVector(1.0f, 2.0f, 3.0f), CEulerAngles(0.1f, 0.2f, 0.3f));
    a->actorFlags = 0x45;
    a->restOnActor(asActor(support), 2);
    const std::vector<uint8_t> b = save(a);

    // The saved fields don't include the actor's own name, so state from "Box" loads into an actor
    // called "Other".
    CTestActor* other = makeReady("Other");
    CInStreamMemory in(b.data(), int(b.size()));
    DynamicString error;
    ASSERT_TRUE(other->loadState(in, error));
    EXPECT_EQ(a->pos, other->pos);
    EXPECT_EQ(a->orient.heading, other->orient.heading);
    EXPECT_EQ(a->orient.bank, other->orient.bank);
    EXPECT_EQ(0x45u, other->actorFlags);
    EXPECT_EQ(asActor(support), other->restingOn);
    EXPECT_EQ(2, other->restPart);
    // Calling back() on an empty vector is undefined, so the test stops here if loading made no
    // enable call.
    ASSERT_FALSE(other->enabledCalls.empty());
    EXPECT_EQ(a->isEnabled(), other->enabledCalls.back());
}

TEST_F(ActorStateTest, ShortStreamNamesTheFirstMissingField)
{
    CTestActor* a = makeReady("Box");
    const std::vector<uint8_t> b = save(a);
    // Each length is the number of bytes on offer, and the field is the first that doesn't fit.
    // With 15 bytes, p has only 11 of its 12 and is named; with 16 it is complete and o is named.
    const struct {
        int length;
        const char* field;
    } cases[] = {{0, "ct"},          {3, "ct"},     {4, "p"},
                 {15, "p"},          {16, "o"},     {28, "flgs"},
                 {32, "lvel"},       {47, "lvel"},  {48, "avel"},
                 {64, "attachParentName"},          {96, "attachedToTagName"},
                 {128, "restingOnActorName"},       {160, "restPart"},
                 {163, "restPart"}};
    for (const auto& c : cases) {
        // A new target for each length keeps a half-finished load from affecting the next case.
        CTestActor* target = make("Target");
        CInStreamMemory in(b.data(), c.length);
        DynamicString error;
        EXPECT_FALSE(target->loadState(in, error)) << c.length;
        EXPECT_STREQ((std::string("CActorBase::loadState - error reading ") + c.field).c_str(),
                     (const char*)error)
            << c.length;
        delete target;
    }
}

TEST_F(ActorStateTest, UnterminatedNameIsCutAtTheField)
{
    CTestActor* a = makeReady("Box");
    std::vector<uint8_t> b = save(a);
    // Fills the whole field, bytes 128 to 159, and leaves restPart behind it intact. The load must
    // keep 31 characters and end the name itself, or the lookup would miss the support.
    std::memset(&b[128], 'Q', 32);  // no terminating zero
    CTestActor* support = makeReady("QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ");  // 31 characters
    CTestActor* target = makeReady("Target");
    CInStreamMemory in(b.data(), int(b.size()));
    DynamicString error;
    ASSERT_TRUE(target->loadState(in, error));
    EXPECT_EQ(asActor(support), target->restingOn);
}

using ActorStateDeathTest = ActorStateTest;

TEST_F(ActorStateDeathTest, MissingParentOrSupportIsFatal)
{
    CTestActor* parent = makeReady("Gone");
    CTestActor* child = makeReady("Kid");
    parent->attachActor(asActor(child));
    std::vector<uint8_t> attached = save(child);
    // Detaching first makes the second stream name "Gone" only as the support, so each stream
    // leads to its own message.
    child->detachMe();
    child->restOnActor(asActor(parent), 0);
    std::vector<uint8_t> resting = save(child);
    deleteActor(asActor(parent));
    CTestActor* target = makeReady("Target");
    // The statement dies in a child process, so target is unchanged here and can be used again
    // below.
    EXPECT_DEATH(
        {
            CInStreamMemory in(attached.data(), int(attached.size()));
            DynamicString error;
            target->loadState(in, error);
        },
        "Unable to find actor Gone to attach to actor Target");
    EXPECT_DEATH(
        {
            CInStreamMemory in(resting.data(), int(resting.size()));
            DynamicString error;
            target->loadState(in, error);
        },
        "Unable to find actor Gone to rest actor Target on");
}

}  // namespace
}  // namespace actor_test
