// Camera-path followers over many frames: several riders at their own
// speeds, one paused, one taken off mid-way, one deleted, the end of a
// clamped path, a rider put back on, and a path deleted under its riders.
#include "tests/engine/actors/trigger_fixture.h"

#include "engine/actors/camera_path_actor.h"

#include <algorithm>

namespace trigger_test {

namespace {

std::vector<std::string> gPathLog;

template <bool kStart> void recordPathEvent(void* frame)
{
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(frame) + 4, 4);
    const CActor* follower = wordToPtr<CActor>(word);
    gPathLog.push_back(std::string(kStart ? "start:" : "end:") + (follower ? asActorBase(follower)->getName() : "-"));
}

// An end event that deletes every rider listed, logging the one it is
// given (or "<deleted>" for one already deleted).
std::vector<CActor*> gDoomedRiders;
std::vector<CActor*> gDeletedRiders;
std::vector<CActor*>* gRiderOwners = nullptr;

void deleteRidersAtEnd(void* frame)
{
    uint32_t word = 0;
    std::memcpy(&word, static_cast<const uint8_t*>(frame) + 4, 4);
    CActor* follower = wordToPtr<CActor>(word);
    const bool gone = std::find(gDeletedRiders.begin(), gDeletedRiders.end(), follower) != gDeletedRiders.end();
    gPathLog.push_back(std::string("end:") + (gone ? "<deleted>" : asActorBase(follower)->getName()));
    for (CActor* doomed : gDoomedRiders) {
        gRiderOwners->erase(std::remove(gRiderOwners->begin(), gRiderOwners->end(), doomed), gRiderOwners->end());
        gDeletedRiders.push_back(doomed);
        deleteActor(doomed);
    }
    gDoomedRiders.clear();
}

const char* const kStartText = "void Test_pathStart(@CCameraPathActor thisPtr, @CActor followerPtr)";
const char* const kEndText = "void Test_pathEnd(@CCameraPathActor thisPtr, @CActor followerPtr)";
const char* const kEndKillText = "void Test_pathEndKill(@CCameraPathActor thisPtr, @CActor followerPtr)";

}  // namespace

class CameraPathFlow : public TriggerTest {
protected:
    void SetUp() override
    {
        TriggerTest::SetUp();
        exportNatives({{kStartText, &recordPathEvent<true>},
                       {kEndText, &recordPathEvent<false>},
                       {kEndKillText, &deleteRidersAtEnd}});
        if (HasFatalFailure())
            return;
        gPathLog.clear();
        gDoomedRiders.clear();
        gDeletedRiders.clear();
        gRiderOwners = &actors;
    }
    // A clamped straight path along x from 0 to 20, total time 2, with both
    // events set.
    CCameraPathActor* makePath()
    {
        CCameraPathActor* path = new CCameraPathActor;
        std::snprintf(asActorBase(path)->name, CActorBase::kNameSize, "Path");
        path->loopType = CSplinePath::eLoop_Clamp;
        path->setKeyCount(3);
        for (int i = 0; i < 3; ++i) {
            CSplinePath::SSplineKey* key = path->getKey(i);
            key->position = CVector(10.0f * i, 0, 0);
            key->duration = 1.0f;
        }
        path->onFollowerReachedStart.setData(kStartText);
        path->onFollowerReachedEnd.setData(kEndText);
        game->addActorToList(path);
        actors.push_back(path);
        FastString error;
        CStrList warnings;
        EXPECT_TRUE(path->setup(error, warnings)) << static_cast<const char*>(error);
        return path;
    }
    CWayPoint* rider(const char* name, int32_t priority)
    {
        CWayPoint* w = makeMover(name, CVector(0, 50, 0));
        asActorBase(w)->processPriority = priority;
        return w;
    }
    std::vector<std::string> step(CCameraPathActor* path, float dt)
    {
        gPathLog.clear();
        if (asActorBase(path)->actorFlags & kActorFlagWantsProcessing)
            path->process(dt);
        return gPathLog;
    }
    void forget(CActor* actor) { actors.erase(std::remove(actors.begin(), actors.end(), actor), actors.end()); }
};

TEST_F(CameraPathFlow, RidersKeepTheirOwnTimesThroughRemovalsDeletionAndTheEnd)
{
    CCameraPathActor* path = makePath();
    ASSERT_FLOAT_EQ(2.0f, path->getTotalTime());
    CWayPoint* a = rider("A", 7);
    CWayPoint* b = rider("B", 8);
    CWayPoint* c = rider("C", 9);
    CWayPoint* d = rider("D", 10);
    for (CActor* r : {a, b, c, d})
        path->addFollower(r);
    ASSERT_EQ(4, path->getFollowerCount());
    for (CActor* r : {a, b, c, d})
        EXPECT_EQ(CCameraPathActor::kFollowerProcessPriority, asActorBase(r)->processPriority);
    path->setFollowerSpeed(b, 0.5f);
    path->setFollowerSpeed(c, 0.0f);   // paused
    path->setFollowerSpeed(d, 0.25f);

    // First frame: every moving rider leaves the start; the paused one does not.
    std::vector<std::string> events = step(path, 0.5f);
    std::sort(events.begin(), events.end());
    EXPECT_EQ((Events{"start:A", "start:B", "start:D"}), events);
    EXPECT_FLOAT_EQ(0.5f, path->getFollowerTime(a));
    EXPECT_FLOAT_EQ(0.25f, path->getFollowerTime(b));
    EXPECT_FLOAT_EQ(0.0f, path->getFollowerTime(c));
    EXPECT_TRUE(step(path, 0.5f).empty());
    // A rider is placed where it was before the frame's step.
    CVector expected;
    path->evalCamera(0.5f, &expected, nullptr, nullptr);
    EXPECT_NEAR(expected.x, asActorBase(a)->pos.x, 0.001f);
    EXPECT_GT(expected.x, 0.0f);

    // B is taken off mid-way: its own priority comes back, the others keep
    // their entries.
    path->removeFollower(b);
    EXPECT_FALSE(path->hasFollower(b));
    EXPECT_EQ(8, asActorBase(b)->processPriority);
    EXPECT_EQ(nullptr, asActorBase(b)->attachParent);
    EXPECT_EQ(nullptr, b->followedCameraPath);
    EXPECT_FLOAT_EQ(1.0f, path->getFollowerTime(a));
    EXPECT_FLOAT_EQ(0.0f, path->getFollowerSpeed(c));
    EXPECT_FLOAT_EQ(0.25f, path->getFollowerSpeed(d));
    EXPECT_FLOAT_EQ(0.25f, path->getFollowerTime(d));

    // D is deleted mid-way (a script deleting it): it leaves the path.
    forget(d);
    deleteActor(d);
    EXPECT_EQ(2, path->getFollowerCount());
    EXPECT_FLOAT_EQ(1.0f, path->getFollowerTime(a));
    EXPECT_FLOAT_EQ(0.0f, path->getFollowerTime(c));

    // A reaches the end and leaves in that frame; C stays paused.
    EXPECT_TRUE(step(path, 0.5f).empty());
    EXPECT_EQ((Events{"end:A"}), step(path, 0.5f));
    EXPECT_FALSE(path->hasFollower(a));
    EXPECT_EQ(7, asActorBase(a)->processPriority);
    EXPECT_EQ(1, path->getFollowerCount());
    EXPECT_TRUE(path->hasFollower(c));

    // Resumed, C runs at speed 1 from where it waited.
    path->setFollowerSpeed(c, 1.0f);
    EXPECT_EQ((Events{"start:C"}), step(path, 1.0f));
    EXPECT_EQ((Events{"end:C"}), step(path, 1.0f));
    EXPECT_EQ(0, path->getFollowerCount());
    EXPECT_EQ(9, asActorBase(c)->processPriority);
    EXPECT_EQ(0u, asActorBase(path)->actorFlags & kActorFlagWantsProcessing);

    // Put back on, A starts over at time 0.
    path->addFollower(a);
    EXPECT_FLOAT_EQ(0.0f, path->getFollowerTime(a));
    EXPECT_FLOAT_EQ(1.0f, path->getFollowerSpeed(a));
    EXPECT_EQ((Events{"start:A"}), step(path, 0.5f));
    EXPECT_EQ(1, path->getFollowerCount());
}

TEST_F(CameraPathFlow, ThirtyThreeRidersAndOneLeavingLetTheNextOn)
{
    CCameraPathActor* path = makePath();
    std::vector<CWayPoint*> riders;
    for (int i = 0; i < 33; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "R%02d", i);
        riders.push_back(rider(name, 100));
        path->addFollower(riders.back());
    }
    EXPECT_EQ(CCameraPathActor::kMaxFollowers, path->getFollowerCount());
    EXPECT_FALSE(path->hasFollower(riders[32]));
    EXPECT_EQ(nullptr, asActorBase(riders[32])->attachParent);
    path->setFollowerTime(riders[5], 1.5f);
    path->removeFollower(riders[0]);
    path->addFollower(riders[32]);
    EXPECT_TRUE(path->hasFollower(riders[32]));
    EXPECT_EQ(CCameraPathActor::kMaxFollowers, path->getFollowerCount());
    EXPECT_FLOAT_EQ(1.5f, path->getFollowerTime(riders[5]));
    EXPECT_FLOAT_EQ(0.0f, path->getFollowerTime(riders[32]));
}

TEST_F(CameraPathFlow, DeletingThePathGivesItsRidersBack)
{
    CCameraPathActor* path = makePath();
    CWayPoint* a = rider("A", 7);
    CWayPoint* b = rider("B", 8);
    path->addFollower(a);
    path->addFollower(b);
    step(path, 0.5f);
    forget(path);
    deleteActor(path);
    for (CWayPoint* r : {a, b}) {
        EXPECT_EQ(nullptr, asActorBase(r)->attachParent);
        // No pointer to the deleted path is left behind.
        EXPECT_EQ(nullptr, r->followedCameraPath);
    }
    EXPECT_EQ(7, asActorBase(a)->processPriority);
    EXPECT_EQ(8, asActorBase(b)->processPriority);
}

}  // namespace trigger_test

namespace trigger_test {

TEST_F(CameraPathFlow, AnEndEventThatDeletesTheOtherRidersArrivingSkipsThem)
{
    CCameraPathActor* path = makePath();
    path->onFollowerReachedEnd.setData(kEndKillText);
    FastString error;
    ASSERT_TRUE(path->onFollowerReachedEnd.setup(error)) << static_cast<const char*>(error);
    CWayPoint* a = rider("A", 7);
    CWayPoint* b = rider("B", 8);
    CWayPoint* c = rider("C", 9);
    for (CActor* r : {a, b, c})
        path->addFollower(r);
    step(path, 1.0f);
    // All three arrive in one frame; the first event deletes them all.
    gDoomedRiders = {a, b, c};
    const std::vector<std::string> events = step(path, 1.0f);
    ASSERT_EQ(1u, events.size());
    EXPECT_NE("end:<deleted>", events[0]);
    EXPECT_EQ(0, path->getFollowerCount());
    EXPECT_EQ(0u, asActorBase(path)->actorFlags & kActorFlagWantsProcessing);
}

}  // namespace trigger_test
