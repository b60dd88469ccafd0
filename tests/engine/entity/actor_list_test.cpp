// Actor base: the game base's list links, creation by class name and
// deletion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/entity/entity_registry.h"
#include "tests/engine/entity/actor_fixture.h"

using namespace actor_test;

namespace {

class CFailingActor : public CTestActor {
public:
    static CEntityClassType registryEntry;
    // createActorOfType sets the actor up right after creating it, so the failure has to be armed
    // inside create, before a test could reach the object.
    static CEntity* create()
    {
        CFailingActor* a = new CFailingActor;
        a->failSetup = true;
        return a;
    }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
CEntityClassType CFailingActor::registryEntry("CFailingActor", &CFailingActor::create, nullptr, 1,
                                              &CTestActor::registryEntry, sizeof(CFailingActor), nullptr);

// A registered, creatable class that derives from CEntity but not from CActorBase, for the
// refusals below.
class CNotAnActor : public CEntity {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CNotAnActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
CEntityClassType CNotAnActor::registryEntry("CNotAnActor", &CNotAnActor::create, nullptr, 1, &CEntity::registryEntry,
                                            sizeof(CNotAnActor), nullptr);

class ActorListTest : public ActorTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first, since CTestActor must have its properties before
        // CFailingActor inherits them. The registry outlives each test, hence the one-time
        // registration.
        ActorTest::SetUp();
        static bool registered = false;
        if (!registered) {
            registered = true;
            CFailingActor::registryEntry.inheritProperties();
            gActorClassRegistry->registerEntityClassType(&CFailingActor::registryEntry);
            gActorClassRegistry->registerEntityClassType(&CNotAnActor::registryEntry);
        }
    }
};

}  // namespace

TEST_F(ActorListTest, ActorsAppendAtTheTailAndKnowTheirPredecessor)
{
    CTestActor* a = makeReady("A");
    CTestActor* b = makeReady("B");
    CTestActor* c = makeReady("C");
    EXPECT_EQ(listedActors(), (std::vector<CActorBase*>{a, b, c}));
    EXPECT_EQ(world.tail, asActor(c));
    EXPECT_EQ(a->getPrevActorInSituation(), nullptr);
    EXPECT_EQ(b->getPrevActorInSituation(), asActor(a));
    EXPECT_EQ(c->getPrevActorInSituation(), asActor(b));

    // Out of the middle: the neighbours close up.
    b->detachFromList();
    EXPECT_FALSE(b->isInList());
    EXPECT_EQ(b->getPrevActorInSituation(), nullptr);
    EXPECT_EQ(listedActors(), (std::vector<CActorBase*>{a, c}));
    EXPECT_EQ(c->getPrevActorInSituation(), asActor(a));

    // The last one: the tail moves back.
    c->detachFromList();
    // The links close up inside the actor base, but the tail belongs to the game base and moves
    // through updatePointerToLastActorInList.
    EXPECT_EQ(world.tail, asActor(a));
    EXPECT_EQ(a->getNextActor(), nullptr);

    // The only one: the list empties.
    a->detachFromList();
    EXPECT_EQ(world.head, nullptr);
    EXPECT_EQ(world.tail, nullptr);
    b->detachFromList();  // in no list: nothing
    // Detached actors are out of TearDown's reach, so they are deleted here.
    delete a;
    delete b;
    delete c;
}

TEST_F(ActorListTest, TheFirstActorLeavingHandsTheHeadOn)
{
    CTestActor* a = makeReady("A");
    CTestActor* b = makeReady("B");
    a->detachFromList();
    EXPECT_EQ(world.head, asActor(b));
    // The new head must lose its link back to a, while the tail was b already.
    EXPECT_EQ(b->getPrevActorInSituation(), nullptr);
    EXPECT_EQ(world.tail, asActor(b));
    delete a;
}

TEST_F(ActorListTest, AddingAListedActorMovesItToAnotherList)
{
    CTestActor* a = makeReady("A");
    CTestActor* b = makeReady("B");
    CActor* otherHead = nullptr;
    CActor* otherTail = nullptr;
    // b is this world's tail, so leaving moves the tail back to a; the next call then empties this
    // list. The order in the other list is that of the calls: b, a.
    b->addToEndOfList(&otherHead, &otherTail);
    a->addToEndOfList(&otherHead, &otherTail);
    EXPECT_EQ(world.head, nullptr);
    EXPECT_EQ(world.tail, nullptr);
    EXPECT_EQ(otherHead, asActor(b));
    EXPECT_EQ(otherTail, asActor(a));
    EXPECT_EQ(a->getPrevActorInSituation(), asActor(b));
    // world.tail is null by now, so the hook changes nothing; what the test checks is that b's
    // next link is cleared.
    delete a;  // the tail leaves through the game base, which only knows its own list
    EXPECT_EQ(b->getNextActor(), nullptr);
    delete b;
}

TEST_F(ActorListTest, CreateActorOfTypeNamesListsSetsUpAndPlacesTheActor)
{
    world.frame = 42;
    CActor* actor = createActorOfType("CTestActor", CVector(1.0f, 2.0f, 3.0f));
    ASSERT_NE(actor, nullptr);
    CActorBase* a = asActorBase(actor);
    // The actor starts nameless, so the game base names it; nameCounter begins at 0 for each test.
    EXPECT_STREQ(a->getName(), "Actor0");
    EXPECT_EQ(listedActors(), std::vector<CActorBase*>{a});
    EXPECT_EQ(a->setupState, kActorSetupDone);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(a->pos, CVector(1.0f, 2.0f, 3.0f));
    // The bounds follow the placement: the centre sits 4 above the position, 2 + 4 = 6.
    EXPECT_EQ(a->worldBoundsCenter, CVector(1.0f, 6.0f, 3.0f));
    CMatrix identity;
    identity.identity();
    EXPECT_EQ(a->rotation, identity);
    EXPECT_EQ(a->orient.pitch, 0.0f);
    EXPECT_EQ(a->orient.heading, 0.0f);
    EXPECT_EQ(a->orient.bank, 0.0f);
    // The class name is matched as the registry matches it.
    CActor* second = createActorOfType("c_test-actor", CVector(0.0f, 0.0f, 0.0f));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(asActorBase(second)->getName(), "Actor1");
}

TEST_F(ActorListTest, CreateActorOfTypeRefusesUnknownNonActorAndFailingClasses)
{
    // In turn: an unregistered name, a class that is no actor, an abstract class and a null name.
    EXPECT_EQ(createActorOfType("CNoSuchActor", CVector(0.0f, 0.0f, 0.0f)), nullptr);
    EXPECT_EQ(createActorOfType("CNotAnActor", CVector(0.0f, 0.0f, 0.0f)), nullptr);
    EXPECT_EQ(createActorOfType("CActorBase", CVector(0.0f, 0.0f, 0.0f)), nullptr);
    EXPECT_EQ(createActorOfType(static_cast<const char*>(nullptr), CVector(0.0f, 0.0f, 0.0f)), nullptr);
    EXPECT_TRUE(world.aboutToRemove.empty());

    // A failed set-up deletes the actor again, through the game base.
    EXPECT_EQ(createActorOfType("CFailingActor", CVector(0.0f, 0.0f, 0.0f)), nullptr);
    // Deletion tells the game base once and must leave no trace in its list.
    EXPECT_EQ(world.aboutToRemove.size(), 1u);
    EXPECT_EQ(world.head, nullptr);
    EXPECT_EQ(world.tail, nullptr);
}

TEST_F(ActorListTest, CreateActorOfTypeWithAnErrorBufferOnlyCreates)
{
    char error[kEntityErrorBufferSize];
    // Filled without a terminator, so the empty string expected after a success proves that the
    // function wrote the buffer.
    std::memset(error, 'x', sizeof error);
    CActor* actor = createActorOfType("CTestActor", error);
    ASSERT_NE(actor, nullptr);
    EXPECT_STREQ(error, "");
    EXPECT_FALSE(asActorBase(actor)->isInList());
    EXPECT_EQ(asActorBase(actor)->setupState, kActorSetupNone);
    EXPECT_STREQ(asActorBase(actor)->getName(), "");
    // Unlisted, so the test deletes it; deleteActor also works for actors in no list.
    deleteActor(actor);

    EXPECT_EQ(createActorOfType("CNoSuchActor", error), nullptr);
    // The buffer held other text or none before this call, so the exact wording is left open and
    // only a non-empty message is required.
    EXPECT_NE(error[0], 0);
    EXPECT_EQ(createActorOfType("CNotAnActor", error), nullptr);
    EXPECT_STREQ(error, "Class type CNotAnActor is not an actor class");
    // A null buffer means no error text is wanted; creation still works.
    CActor* quiet = createActorOfType("CTestActor", static_cast<char*>(nullptr));
    EXPECT_NE(quiet, nullptr);
    deleteActor(quiet);
    EXPECT_EQ(world.head, nullptr);
}
