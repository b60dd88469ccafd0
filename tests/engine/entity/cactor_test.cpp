// The project's actor base: class record and network calls, dynamic actors,
// camera-path following, network priority and the two-pass display-list
// adds of skinned instances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/byteorder.h"
#include "engine/entity/actor.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/entity_registry.h"
#include "tests/engine/entity/actor_fixture.h"
#include "tests/engine/entity/actor_place_network.h"

using namespace actor_test;

namespace {

// A concrete project actor.
class CTestCActor : public CActor {
public:
    // One static record serves all instances, and getClassType returns it. Its parent link to
    // CActor's record is what makes isOfType("CActor") hold.
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CTestCActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Tests use the role to choose a branch: with 1 the spline calls go to the path through the
    // hooks, with 0 and no network they only set or clear followedCameraPath.
    void setRole(int32_t role) { localRole = role; }
    void setPriority(float priority) { networkPriority = priority; }
};
CEntityClassType CTestCActor::registryEntry("CTestCActor", &CTestCActor::create, nullptr, 1, &CActor::registryEntry,
                                            sizeof(CTestCActor), nullptr);

// Stands in for the actor library's camera path: followers are attached
// children, told when they are put on and taken off.
class CFakeCameraPath : public CActor {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Attaching comes first, so the follower already has the path as its parent when it is told
    // about it. The later take-off relies on that parent link.
    void take(CActor* follower)
    {
        attachActor(follower);
        follower->net_putOnSplineV(NetHActor(this));
    }
    // Runs when a child leaves, whether by detachMe or by being deleted, and passes the news on so
    // that the follower drops its path pointer.
    void detachNotify(CActor* child) override
    {
        ++detachNotifies;
        child->net_takeOffSplineV();
    }
    int detachNotifies = 0;
};
// The record bears the name CCameraPathActor although the C++ class is unrelated to that type.
// Code that tells a camera path by its class record thus accepts this one, while an ordinary actor
// is turned down.
CEntityClassType CFakeCameraPath::registryEntry("CCameraPathActor", nullptr, nullptr, 1, &CActor::registryEntry,
                                                sizeof(CFakeCameraPath), nullptr);

// An entity that is not an actor.
class CPlainEntity : public CEntity {
public:
    // Its parent record is CEntity's, not an actor's, so createDynamic must refuse it as a
    // template.
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CPlainEntity; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
CEntityClassType CPlainEntity::registryEntry("CPlainEntity", &CPlainEntity::create, nullptr, 1,
                                             &CEntity::registryEntry, sizeof(CPlainEntity), nullptr);

// ---- Stand-ins behind the seams -------------------------------------------------

std::vector<CActor*> gRemovedFromList;
// Counts list notifications. It rises once for each actor that is put in the game successfully and
// not for one whose set-up fails.
int gListChanged = 0;
// Besides logging the call it really unlinks the actor, because the tests compare the world's list
// afterwards.
void removeActorFromList(CActor* actor)
{
    gRemovedFromList.push_back(actor);
    asActorBase(actor)->detachFromList();
}
void actorListChanged() { ++gListChanged; }

// A log of hook calls in order. Numbers go through std::to_string, which prints six decimals, so a
// speed of 3.0f is logged as "speed 3.000000".
std::vector<std::string> gPathCalls;
void addFollower(CCameraPathActor*, CActor* a) { gPathCalls.push_back(std::string("add ") + asActorBase(a)->name); }
void removeFollower(CCameraPathActor*, CActor* a)
{
    gPathCalls.push_back(std::string("remove ") + asActorBase(a)->name);
}
void setFollowerSpeed(CCameraPathActor*, CActor*, float s) { gPathCalls.push_back("speed " + std::to_string(s)); }
void setFollowerTime(CCameraPathActor*, CActor*, float t) { gPathCalls.push_back("time " + std::to_string(t)); }
// The two fixed answers, 2.5 here and 7.0 for the time, are the values the join update is expected
// to send on.
float getFollowerSpeed(CCameraPathActor*, CActor*) { return 2.5f; }
float getFollowerTime(CCameraPathActor*, CActor*) { return 7.0f; }

// Display-list nodes are records of these.
struct SFakeNode {
    // The tests treat a node pointer as the address of one of these. The braces in addDfmInstance
    // fill only the first four fields, so next starts null and data at 0.
    bool pass1, pass2, trivialReject;
    int flags;
    SFakeNode* next = nullptr;
    int data = 0;
};
// Pointers to elements are handed out as nodes, so the vector must not reallocate while a test
// holds them. SetUp reserves room for 8, and a test adds at most two between clears.
std::vector<SFakeNode> gNodes;
// Index 0 makes the add for the first pass fail, index 1 the one for the second.
bool gRejectPass[2] = {false, false};
int gDisplayFlags = 0;
CDisplayListNode* addDfmInstance(CDisplayList&, CDeformableModelInstance*, CActor*, bool pass1, bool pass2,
                                 bool trivialReject, int flags)
{
    // A rejected add returns null and records nothing, so the size of gNodes is the number of adds
    // that succeeded.
    if ((pass1 && gRejectPass[0]) || (pass2 && gRejectPass[1])) return nullptr;
    gNodes.push_back({pass1, pass2, trivialReject, flags});
    return reinterpret_cast<CDisplayListNode*>(&gNodes.back());
}
int dfmDisplayListFlags(CDeformableModelInstance*) { return gDisplayFlags; }
// The address of the node's data field stands for its display-list data. It differs for each node,
// so a callback given the wrong node's data would be noticed.
SDeformableModelDisplayListData* nodeData(CDisplayListNode* node)
{
    return reinterpret_cast<SDeformableModelDisplayListData*>(&reinterpret_cast<SFakeNode*>(node)->data);
}
void linkNode(CDisplayListNode* node, CDisplayListNode* next)
{
    reinterpret_cast<SFakeNode*>(node)->next = reinterpret_cast<SFakeNode*>(next);
}
// Holds exactly what a callback was given, so node, data and user pointer can be compared by
// address.
struct SCallback {
    CDisplayListNode* node;
    SDeformableModelDisplayListData* data;
    void* user;
};
std::vector<SCallback> gCallbacks;
void onNode(CDisplayList&, CDisplayListNode* node, SDeformableModelDisplayListData* data, void* user)
{
    gCallbacks.push_back({node, data, user});
}

void registerProjectClasses()
{
    // The records and the registry outlive a single test, so the registration runs once per
    // process.
    static bool done = false;
    if (done) return;
    done = true;
    // CActor comes first because the records below take over its properties, the three network
    // calls among them.
    CActor::initClass(gActorClassRegistry);
    CTestCActor::registryEntry.inheritProperties();
    gActorClassRegistry->registerEntityClassType(&CTestCActor::registryEntry);
    CFakeCameraPath::registryEntry.inheritProperties();
    CPlainEntity::registryEntry.inheritProperties();
    gActorClassRegistry->registerEntityClassType(&CPlainEntity::registryEntry);
}

class CActorTest : public ActorTest {
protected:
    void SetUp() override
    {
        ActorTest::SetUp();
        registerProjectClasses();
        // Tests expect exact names such as "DynamicCreated_0", so the numbering has to restart for
        // each of them.
        CActor::dynamicCreatedNameID = 0;
        gRemovedFromList.clear();
        gListChanged = 0;
        gPathCalls.clear();
        gNodes.clear();
        // Clearing keeps the capacity, so this one reservation also covers the clears inside a
        // test.
        gNodes.reserve(8);
        gCallbacks.clear();
        gRejectPass[0] = gRejectPass[1] = false;
        gDisplayFlags = 0;
        gActorSpawnHooks = SActorSpawnHooks{removeActorFromList, actorListChanged};
        gCameraPathHooks = SCameraPathHooks{addFollower,     removeFollower,  setFollowerSpeed,
                                            setFollowerTime, getFollowerSpeed, getFollowerTime};
        // Starts from an empty table, so that only the four hooks set below are filled in.
        gActorModelHooks = SActorModelHooks{};
        gActorModelHooks.addDfmInstance = addDfmInstance;
        gActorModelHooks.dfmDisplayListFlags = dfmDisplayListFlags;
        gActorModelHooks.nodeData = nodeData;
        gActorModelHooks.linkNode = linkNode;
    }
    void TearDown() override
    {
        gActorSpawnHooks = SActorSpawnHooks{};
        gCameraPathHooks = SCameraPathHooks{};
        gActorModelHooks = SActorModelHooks{};
        // A test turns this off and may leave early through an ASSERT, so it is put back here
        // rather than in the test.
        CEventBase::allowLateBinding = true;
        ActorTest::TearDown();
    }
    // Puts the actor at the end of the world's list directly, without putInGame, so it takes no
    // DynamicCreated number and doesn't notify the list hook. A name too long for the field is cut
    // by snprintf.
    template <class T> T* makeListed(const char* name)
    {
        T* a = new T;
        std::snprintf(a->name, sizeof a->name, "%s", name);
        a->addToEndOfList(&world.head, &world.tail);
        return a;
    }
};

}  // namespace

TEST_F(CActorTest, TheClassRecordAddsThreeNetworkCalls)
{
    const CEntityClassType& t = CActor::registryEntry;
    EXPECT_STREQ(t.name, "CActor");
    EXPECT_EQ(t.parent, &CActorBase::registryEntry);
    EXPECT_TRUE(t.isAbstract());
    EXPECT_EQ(t.objectSize, static_cast<int32_t>(sizeof(CActor)));
    EXPECT_EQ(t.netClassType, &CActor::NetCActor_networkPropertyList);
    EXPECT_EQ(*t.fileVersion, 1);
    // The properties are the inherited ones plus one for each network call.
    EXPECT_EQ(t.propertyCount, CActorBase::registryEntry.propertyCount + 3);
    EXPECT_EQ(CActor::NetCActor_networkPropertyList.networkCallCount, 3);

    // The sizes are payload bytes: a handle takes 8, so speed and time bring that call to 16, and
    // taking off carries nothing. The last column says whether eFlag_Network3 is expected.
    const struct {
        const char* key;
        int32_t index;
        int size;
        bool flag16;
    } calls[] = {
        {"CActor_CRPC_net_putOnSpline", CActor::CRPC_net_putOnSpline::propertyIndex, 8, true},
        {"CActor_CRPC_net_takeOffSpline", CActor::CRPC_net_takeOffSpline::propertyIndex, 0, true},
        {"CActor_CRPC_net_setSplineSpeedAndTime", CActor::CRPC_net_setSplineSpeedAndTime::propertyIndex, 16, false},
    };
    for (const auto& c : calls) {
        // Found by key, then checked against the index that the call class holds, since that index
        // is what gets sent to the network.
        const CEntityProperty* p = t.findPropertyByKey(c.key);
        ASSERT_NE(p, nullptr) << c.key;
        EXPECT_EQ(p->index, c.index) << c.key;
        EXPECT_EQ(p->dataType, CEntityProperty::eDataType_RPC) << c.key;
        EXPECT_EQ(p->size, c.size) << c.key;
        EXPECT_TRUE(p->hasFlag(CEntityProperty::eFlag_Network1)) << c.key;
        EXPECT_EQ(p->hasFlag(CEntityProperty::eFlag_Network3), c.flag16) << c.key;
    }

    CTestCActor* a = makeListed<CTestCActor>("Plain");
    EXPECT_EQ(a->followedCameraPath, nullptr);
    EXPECT_EQ(a->poGetGameModelInstance(), nullptr);
    EXPECT_EQ(a->getDeadState(), 1);
    EXPECT_FALSE(a->canSpawn());
    EXPECT_FALSE(a->canCarryMe());
    // The base spawn does nothing: the position stays at the origin despite the one passed in.
    a->spawn(CVector(1.0f, 2.0f, 3.0f), CEulerAngles(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(a->pos, CVector(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(a->isOfType("CActor"));
}

TEST_F(CActorTest, DynamicActorsAreNumberedListedAndSetUp)
{
    // The template is never listed, so it doesn't appear in listedActors and the test deletes it
    // itself.
    CTestCActor* templ = new CTestCActor;
    templ->processRadius = 77.0f;
    std::vector<CActor*> made;
    // The name passed in has no effect; the copies are named from the counter.
    for (int i = 0; i < 3; ++i) made.push_back(CActor::createDynamic(templ, "ignored"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(made[i], nullptr);
        EXPECT_STREQ(made[i]->getName(), ("DynamicCreated_" + std::to_string(i)).c_str());
        EXPECT_TRUE(made[i]->actorFlags & kActorFlagDynamic);
        EXPECT_EQ(made[i]->setupState, kActorSetupDone);
        EXPECT_EQ(made[i]->processRadius, 77.0f);
        EXPECT_EQ(made[i]->getTemplateEntity(), templ);
    }
    EXPECT_EQ(listedActors(), (std::vector<CActorBase*>{made[0], made[1], made[2]}));
    EXPECT_EQ(gListChanged, 3);

    // A copy whose set-up fails uses its number up, leaves the list and is
    // deleted.
    CEventBase::allowLateBinding = false;
    // Names a handler that doesn't exist. With late binding off this makes the copy's set-up fail
    // instead of being put off.
    templ->damageFilterEvent.setData("void missing(@CActor, @SDamageInfo)");
    EXPECT_EQ(CActor::createDynamic(templ, nullptr), nullptr);
    EXPECT_EQ(gRemovedFromList.size(), 1u);
    EXPECT_EQ(world.aboutToRemove.size(), 1u);
    EXPECT_EQ(listedActors().size(), 3u);
    EXPECT_EQ(gListChanged, 3);
    templ->damageFilterEvent.setData("");
    CActor* next = CActor::createDynamic(templ, nullptr);
    ASSERT_NE(next, nullptr);
    // The first three copies took 0 to 2 and the failed one took 3, so this one gets 4.
    EXPECT_STREQ(next->getName(), "DynamicCreated_4");
    delete templ;

    // No template, or a template that is not an actor.
    EXPECT_EQ(CActor::createDynamic(nullptr, nullptr), nullptr);
    CPlainEntity plain;
    EXPECT_EQ(CActor::createDynamic(&plain, nullptr), nullptr);
    EXPECT_EQ(CActorBase::createDynamic(&plain, nullptr), nullptr);
    // Three copies, one failure and one more success make 5. The refused templates used no number,
    // so they are turned away before one is taken.
    EXPECT_EQ(CActor::dynamicCreatedNameID, 5);
}

TEST_F(CActorTest, PutInGameWithoutSetUpOnlyListsAndNetworkCreationSetsUp)
{
    CTestCActor* a = new CTestCActor;
    // Passing false skips set-up, yet the actor is still named, listed and announced.
    EXPECT_TRUE(a->putInGame(false));
    EXPECT_STREQ(a->getName(), "DynamicCreated_0");
    EXPECT_EQ(a->setupState, kActorSetupNone);
    EXPECT_EQ(listedActors(), std::vector<CActorBase*>{a});
    EXPECT_EQ(gListChanged, 1);

    CTestCActor* b = new CTestCActor;
    // Network creation does the whole job: it marks the actor as dynamic, takes the next number
    // and runs set-up.
    b->onNetworkCreated(true);
    EXPECT_TRUE(b->actorFlags & kActorFlagDynamic);
    EXPECT_STREQ(b->getName(), "DynamicCreated_1");
    EXPECT_EQ(b->setupState, kActorSetupDone);
}

TEST_F(CActorTest, FollowersRecordThePathTheyRideWithoutANetwork)
{
    CFakeCameraPath* path = makeListed<CFakeCameraPath>("Path");
    CTestCActor* rider = makeListed<CTestCActor>("Rider");
    path->take(rider);
    // The cast is only for comparing addresses. The fake is not a real CCameraPathActor and must
    // not be used through this pointer.
    EXPECT_EQ(rider->followedCameraPath, reinterpret_cast<CCameraPathActor*>(path));
    EXPECT_EQ(rider->attachParent, static_cast<CActor*>(path));

    // Speed and time change nothing here; nor does a join update.
    rider->net_setSplineSpeedAndTimeV(NetHActor(path), 3.0f, 1.0f);
    rider->sendJoinProgressUpdate();
    EXPECT_TRUE(gPathCalls.empty());
    EXPECT_EQ(rider->followedCameraPath, reinterpret_cast<CCameraPathActor*>(path));

    // Leaving the path clears it through the path's detach notification.
    rider->detachMe();
    EXPECT_EQ(rider->followedCameraPath, nullptr);
    EXPECT_EQ(path->detachNotifies, 1);

    // A handle to something that is not a camera path records nothing.
    CTestCActor* other = makeListed<CTestCActor>("Other");
    rider->net_putOnSplineV(NetHActor(other));
    EXPECT_EQ(rider->followedCameraPath, nullptr);
    // An empty handle is accepted and leaves the pointer null.
    rider->net_putOnSplineV(NetHActor());
    EXPECT_EQ(rider->followedCameraPath, nullptr);
}

TEST_F(CActorTest, DestroyingAFollowerTakesItOffThePathFirst)
{
    CFakeCameraPath* path = makeListed<CFakeCameraPath>("Path");
    CTestCActor* a = makeListed<CTestCActor>("A");
    CTestCActor* b = makeListed<CTestCActor>("B");
    path->take(a);
    path->take(b);
    // Deleting the actor has to go through the path's detachNotify, which is what the count shows.
    deleteActor(b);
    EXPECT_EQ(path->detachNotifies, 1);
    // The child chain must close over the deleted actor: a is the first child and has no sibling,
    // and its own link to the path is untouched.
    EXPECT_EQ(path->firstAttachedChild, static_cast<CActor*>(a));
    EXPECT_EQ(a->nextAttachedSibling, nullptr);
    EXPECT_EQ(a->followedCameraPath, reinterpret_cast<CCameraPathActor*>(path));
}

TEST_F(CActorTest, WithARoleTheCallsAskThePathItself)
{
    CFakeCameraPath* path = makeListed<CFakeCameraPath>("Path");
    CTestCActor* rider = makeListed<CTestCActor>("Rider");
    // From here the calls reach the path's hooks, and followedCameraPath stays null throughout.
    rider->setRole(1);
    rider->net_putOnSplineV(NetHActor(path));
    rider->net_setSplineSpeedAndTimeV(NetHActor(path), 3.0f, 1.5f);
    // Taking off finds the path through the attach parent rather than through a handle, so without
    // one there is nothing to ask.
    rider->net_takeOffSplineV();  // not attached to the path: nothing
    // Attaches directly instead of using take, which would log a second "add Rider".
    path->attachActor(rider);
    rider->net_takeOffSplineV();
    // The single speed-and-time call gives two entries, speed before time. The one "remove" comes
    // from the second take-off.
    EXPECT_EQ(gPathCalls,
              (std::vector<std::string>{"add Rider", "speed 3.000000", "time 1.500000", "remove Rider"}));
    EXPECT_EQ(rider->followedCameraPath, nullptr);
}

TEST_F(CActorTest, ASendingNetworkGetsTheCallsAndTheirPayloads)
{
    CFakeCameraPath* path = makeListed<CFakeCameraPath>("Path");
    CTestCActor* rider = makeListed<CTestCActor>("Rider");
    const NetHActor handle(path);
    CSendingNetwork network;
    {
        // The network is in place only until the closing brace. Inside, the calls are recorded and
        // not run, so the rider has no path afterwards.
        net_test::CNetworkScope scope(&network);
        rider->net_putOnSplineV(handle);
        rider->net_setSplineSpeedAndTimeV(handle, 2.0f, -0.5f);
        rider->net_takeOffSplineV();
    }
    EXPECT_EQ(rider->followedCameraPath, nullptr);
    ASSERT_EQ(network.calls.size(), 3u);
    EXPECT_EQ(network.calls[0].index, CActor::CRPC_net_putOnSpline::propertyIndex);
    ASSERT_EQ(network.calls[0].payload.size(), 8u);
    // The packed handle takes the first four bytes in big-endian order, and the byte after it is
    // zero.
    EXPECT_EQ(readBE32(network.calls[0].payload.data()), static_cast<uint32_t>(handle.packed));
    EXPECT_EQ(network.calls[0].payload[4], 0);
    EXPECT_EQ(network.calls[1].index, CActor::CRPC_net_setSplineSpeedAndTime::propertyIndex);
    ASSERT_EQ(network.calls[1].payload.size(), 16u);
    // Speed and time follow the 8-byte handle, at offsets 8 and 12.
    EXPECT_EQ(readBEFloat(network.calls[1].payload.data() + 8), 2.0f);
    EXPECT_EQ(readBEFloat(network.calls[1].payload.data() + 12), -0.5f);
    EXPECT_EQ(network.calls[2].index, CActor::CRPC_net_takeOffSpline::propertyIndex);
    EXPECT_TRUE(network.calls[2].payload.empty());

    // Where calls are sent, a delivered call does not run again.
    {
        net_test::CNetworkScope scope(&network);
        rider->putOnSplineRpc.unpack_exec_local(network.calls[0].payload.data());
        EXPECT_EQ(rider->followedCameraPath, nullptr);
    }
    // The calls run from their payloads where they arrive.
    rider->putOnSplineRpc.unpack_exec_local(network.calls[0].payload.data());
    EXPECT_EQ(rider->followedCameraPath, reinterpret_cast<CCameraPathActor*>(path));
    // Role 1 sends speed and time to the hooks, where they can be seen in the log. It goes back to
    // 0 below so that taking off clears the pointer instead of asking the path.
    rider->setRole(1);
    rider->setSplineSpeedAndTimeRpc.unpack_exec_local(network.calls[1].payload.data());
    EXPECT_EQ(gPathCalls, (std::vector<std::string>{"speed 2.000000", "time -0.500000"}));
    rider->setRole(0);
    // The call has no arguments and so reads no payload, which is why null will do.
    rider->takeOffSplineRpc.unpack_exec_local(nullptr);
    EXPECT_EQ(rider->followedCameraPath, nullptr);

    // A joining station hears the enable state, the path, its speed and time.
    rider->followedCameraPath = reinterpret_cast<CCameraPathActor*>(path);
    network.calls.clear();
    {
        net_test::CNetworkScope scope(&network);
        rider->sendJoinProgressUpdate();
    }
    // The order matters to the receiver as well as the count: enable state, then the path, then
    // the speed and time that apply to it.
    ASSERT_EQ(network.calls.size(), 3u);
    EXPECT_EQ(network.calls[0].index, CActorBase::CRPC_net_enableProxy::propertyIndex);
    EXPECT_EQ(network.calls[1].index, CActor::CRPC_net_putOnSpline::propertyIndex);
    EXPECT_EQ(network.calls[2].index, CActor::CRPC_net_setSplineSpeedAndTime::propertyIndex);
    EXPECT_EQ(readBEFloat(network.calls[2].payload.data() + 8), 2.5f);
    EXPECT_EQ(readBEFloat(network.calls[2].payload.data() + 12), 7.0f);
    // The pointer was set by hand without attaching the rider, so no detach would clear it.
    rider->followedCameraPath = nullptr;
}

TEST_F(CActorTest, NetworkPriorityGrowsWithDistanceAndBehindTheViewer)
{
    CTestCActor* viewer = makeListed<CTestCActor>("Viewer");
    CTestCActor* a = makeListed<CTestCActor>("Seen");
    // The length that distance is measured against, about 56754. It is the diagonal of a cube with
    // sides of 32767.
    const float diagonal = 32767.0f * std::sqrt(3.0f);
    // The second value decides whether the viewer counts: with 0 the actor's own priority comes
    // back whatever the distance.
    SNetViewerInfo info{viewer, 1};
    SNetViewerInfo nobody{viewer, 0};

    // The priority is 100, multiplied by five behind the viewer, plus 1000 times distance over
    // diagonal. Half the diagonal in front gives 100 + 500 = 600. Ten units behind gives 500 +
    // 0.18, so the distance part is not multiplied.
    const struct {
        CVector at;
        float expected;
        float tolerance;
    } cases[] = {
        {CVector(0.0f, 0.0f, 0.0f), 100.0f, 0.0f},                   // at the viewer: no direction
        {CVector(0.0f, 0.0f, diagonal * 0.5f), 600.0f, 0.1f},        // in front, half a world away
        {CVector(0.0f, 0.0f, -10.0f), 500.0f + 10000.0f / diagonal, 0.01f},  // behind
        {CVector(0.0f, 0.0f, -30000.0f), 500.0f + 30000000.0f / diagonal, 0.1f},
    };
    for (const auto& c : cases) {
        a->pos = c.at;
        EXPECT_NEAR(a->getNetworkPriority(info), c.expected, c.tolerance) << c.at.z;
        EXPECT_EQ(a->getNetworkPriority(nobody), 100.0f);
    }
    // A high priority behind the viewer is capped.
    a->setPriority(450.0f);
    a->pos = CVector(0.0f, 0.0f, -10.0f);
    // Five times 450 is 2250, which is cut to 2000.
    EXPECT_EQ(a->getNetworkPriority(info), 2000.0f);
    a->setPriority(100.0f);

    // The viewer's facing follows its orientation: turned round, -Z is ahead.
    viewer->orient = CEulerAngles(0.0f, 3.1415927f, 0.0f);
    a->pos = CVector(0.0f, 0.0f, -10.0f);
    // The same spot that gave about 500.18 now gives about 100.18, because it lies ahead of the
    // turned viewer.
    EXPECT_NEAR(a->getNetworkPriority(info), 100.0f + 10000.0f / diagonal, 0.01f);
}

TEST_F(CActorTest, SkinnedInstancesGoInTwoLinkedNodes)
{
    CTestCActor* a = makeListed<CTestCActor>("Dancer");
    CDisplayList& list = *reinterpret_cast<CDisplayList*>(&gNodes);
    CDeformableModelInstance* instance = reinterpret_cast<CDeformableModelInstance*>(a);
    static int user;

    // One request turns into two adds, one for each pass, and the first node is returned with the
    // second linked behind it. The callback runs once for each node.
    CDisplayListNode* first = CActor::addDfmInstanceToDisplayList(list, instance, a, onNode, &user);
    ASSERT_EQ(gNodes.size(), 2u);
    EXPECT_EQ(first, reinterpret_cast<CDisplayListNode*>(&gNodes[0]));
    EXPECT_TRUE(gNodes[0].pass1 && !gNodes[0].pass2 && gNodes[0].trivialReject);
    EXPECT_TRUE(!gNodes[1].pass1 && gNodes[1].pass2 && gNodes[1].trivialReject);
    EXPECT_EQ(gNodes[0].next, &gNodes[1]);
    ASSERT_EQ(gCallbacks.size(), 2u);
    EXPECT_EQ(gCallbacks[1].node, reinterpret_cast<CDisplayListNode*>(&gNodes[1]));
    EXPECT_EQ(gCallbacks[1].data, reinterpret_cast<SDeformableModelDisplayListData*>(&gNodes[1].data));
    EXPECT_EQ(gCallbacks[0].user, &user);

    // The first pass rejected: the second node is the result, unlinked.
    gNodes.clear();
    gCallbacks.clear();
    gRejectPass[0] = true;
    CDisplayListNode* only = CActor::addDfmInstanceToDisplayList(list, instance, a, nullptr, nullptr);
    ASSERT_EQ(gNodes.size(), 1u);
    EXPECT_EQ(only, reinterpret_cast<CDisplayListNode*>(&gNodes[0]));
    EXPECT_EQ(gNodes[0].next, nullptr);
    // With both passes rejected there is no node to return and none to call back for.
    gRejectPass[1] = true;
    EXPECT_EQ(CActor::addDfmInstanceToDisplayList(list, instance, a, onNode, nullptr), nullptr);
    EXPECT_TRUE(gCallbacks.empty());
    EXPECT_EQ(CActor::addDfmInstanceToDisplayList(list, nullptr, a, onNode, nullptr), nullptr);

    // Without trivial rejection the nodes carry the instance's flags, the
    // first with 4 added when they hold 1.
    gRejectPass[0] = gRejectPass[1] = false;
    // The value 3 becomes 7 in the first node, so its other bit survives the addition. With 2 and
    // 0 both nodes carry the same flags.
    const struct {
        int flags, first, second;
    } cases[] = {{1, 5, 1}, {2, 2, 2}, {3, 7, 3}, {0, 0, 0}};
    for (const auto& c : cases) {
        gNodes.clear();
        gDisplayFlags = c.flags;
        CActor::addDfmInstanceToDisplayListNoTrivialReject(list, instance, a, nullptr, nullptr);
        ASSERT_EQ(gNodes.size(), 2u);
        EXPECT_FALSE(gNodes[0].trivialReject);
        EXPECT_EQ(gNodes[0].flags, c.first) << c.flags;
        EXPECT_EQ(gNodes[1].flags, c.second) << c.flags;
    }
}
