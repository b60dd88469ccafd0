// The network event manager: listener registration, the ring of pending
// events (order, wrap, full ring), delivery and posting from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/entity/net_event_manager.h"

namespace {

std::atomic<int> eventsDestroyed{0};

class CRecordingListener;

// An event that hands its tag to a recording listener.
class CTagEvent : public CNetEvent {
public:
    explicit CTagEvent(int eventTag) : tag(eventTag) {}
    ~CTagEvent() override { ++eventsDestroyed; }
    void deliver(INetEventListener* listener) override;

    int tag;
};

// Records the tags it receives; can run an action on each delivery.
class CRecordingListener : public INetEventListener {
public:
    void onServerCommand(SServerCommandBase*) override {}
    void onClientEvent(CNetStationHandle, SClientEventBase*) override {}
    void onStationInfoUpdate(const CNetBuffer&) override {}
    void onStationJoined(CNetStationHandle) override {}
    void onPlayerJoined(CNetStationHandle, CNetPlayerHandle) override {}
    void onStationLeft(CNetStationHandle) override {}
    void onPlayerLeft(CNetStationHandle, CNetPlayerHandle) override {}
    void onSessionTerminated() override {}
    void onHostMigration(CNetStationHandle, CNetStationHandle) override {}
    void onNetworkError(ENetworkError) override {}

    void receive(int tag)
    {
        tags.push_back(tag);
        if (onReceive) onReceive(tag);
    }

    std::vector<int> tags;
    void (*onReceive)(int) = nullptr;
};

void CTagEvent::deliver(INetEventListener* listener)
{
    static_cast<CRecordingListener*>(listener)->receive(tag);
}

class NetEventManagerTest : public ::testing::Test {
protected:
    void SetUp() override { eventsDestroyed = 0; }

    // Posts events tagged first..last; every post must succeed.
    void postRange(int first, int last)
    {
        for (int tag = first; tag <= last; ++tag) ASSERT_TRUE(manager.postEvent(new CTagEvent(tag))) << tag;
    }
    std::vector<int> drain()
    {
        while (manager.broadcastOne()) {
        }
        return a.tags;
    }

    CNetEventManager manager;
    CRecordingListener a, b, c, d, e;
};

std::vector<int> range(int first, int last)
{
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST_F(NetEventManagerTest, TheProgramHasOneManagerWithItsMutex)
{
    EXPECT_NE(gNetEventManager, nullptr);
    EXPECT_NE(CNetEventManager::eventMutex, nullptr);
    EXPECT_FALSE(gNetEventManager->broadcastOne());
}

TEST_F(NetEventManagerTest, ListenersAreRefusedWhenNullDuplicateOrBeyondFour)
{
    EXPECT_FALSE(manager.addListener(nullptr));
    EXPECT_TRUE(manager.addListener(&a));
    EXPECT_FALSE(manager.addListener(&a));
    EXPECT_TRUE(manager.addListener(&b));
    EXPECT_TRUE(manager.addListener(&c));
    EXPECT_TRUE(manager.addListener(&d));
    EXPECT_FALSE(manager.addListener(&e));
    EXPECT_EQ(manager.getListenerCount(), 4);

    EXPECT_FALSE(manager.removeListener(nullptr));
    EXPECT_FALSE(manager.removeListener(&e));
    EXPECT_TRUE(manager.removeListener(&d));
    EXPECT_FALSE(manager.removeListener(&d));
    // Room again for the one refused.
    EXPECT_TRUE(manager.addListener(&e));
}

TEST_F(NetEventManagerTest, RemovingAListenerKeepsTheOrderOfTheOthers)
{
    // Each listener records into one shared log so the order shows.
    static std::vector<int> log;
    log.clear();
    a.onReceive = [](int) { log.push_back(1); };
    b.onReceive = [](int) { log.push_back(2); };
    c.onReceive = [](int) { log.push_back(3); };
    manager.addListener(&a);
    manager.addListener(&b);
    manager.addListener(&c);
    ASSERT_TRUE(manager.removeListener(&b));
    EXPECT_EQ(manager.getListenerCount(), 2);
    postRange(0, 0);
    ASSERT_TRUE(manager.broadcastOne());
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
    EXPECT_TRUE(b.tags.empty());
}

TEST_F(NetEventManagerTest, AnEmptyRingDeliversNothing)
{
    manager.addListener(&a);
    EXPECT_FALSE(manager.broadcastOne());
    EXPECT_TRUE(a.tags.empty());
    EXPECT_FALSE(manager.postEvent(nullptr));
    EXPECT_FALSE(manager.broadcastOne());
}

TEST_F(NetEventManagerTest, EventsGoOneAtATimeOldestFirstToEveryListener)
{
    manager.addListener(&a);
    manager.addListener(&b);
    postRange(1, 3);
    ASSERT_TRUE(manager.broadcastOne());
    EXPECT_EQ(a.tags, (std::vector<int>{1}));
    EXPECT_EQ(b.tags, (std::vector<int>{1}));
    EXPECT_EQ(eventsDestroyed, 1);
    drain();
    EXPECT_EQ(a.tags, range(1, 3));
    EXPECT_EQ(b.tags, range(1, 3));
    EXPECT_EQ(eventsDestroyed, 3);
    // An event with nobody listening is still taken out and destroyed.
    manager.removeListener(&a);
    manager.removeListener(&b);
    postRange(4, 4);
    EXPECT_TRUE(manager.broadcastOne());
    EXPECT_EQ(eventsDestroyed, 4);
}

TEST_F(NetEventManagerTest, AFullRingRefusesTheTwentyFifthEvent)
{
    manager.addListener(&a);
    postRange(0, CNetEventManager::kMaxPendingEvents - 1);
    CTagEvent extra(99);
    EXPECT_FALSE(manager.postEvent(&extra));
    EXPECT_EQ(eventsDestroyed, 0);
    // One delivered makes room for exactly one more.
    ASSERT_TRUE(manager.broadcastOne());
    postRange(24, 24);
    EXPECT_FALSE(manager.postEvent(&extra));
    EXPECT_EQ(drain(), range(0, 24));
    EXPECT_EQ(eventsDestroyed, 25);
}

TEST_F(NetEventManagerTest, TheRingWrapsAndKeepsOrder)
{
    manager.addListener(&a);
    // Positions go round the ring several times with varying fill levels.
    int next = 0;
    const int batches[] = {5, 24, 1, 17, 23, 24, 3};
    std::vector<int> expected;
    for (int batch : batches) {
        postRange(next, next + batch - 1);
        for (int i = 0; i < batch; ++i) expected.push_back(next + i);
        next += batch;
        // Leave a few pending across the wrap before draining.
        for (int i = 0; i < batch / 2; ++i) ASSERT_TRUE(manager.broadcastOne());
        postRange(next, next);
        expected.push_back(next++);
        drain();
        ASSERT_EQ(a.tags, expected);
    }
    EXPECT_EQ(eventsDestroyed, next);
}

TEST_F(NetEventManagerTest, ListenersMayPostWhileAnEventIsDelivered)
{
    static CNetEventManager* target;
    target = &manager;
    // Each event below 3 posts its successor from inside its delivery.
    a.onReceive = [](int tag) {
        if (tag < 3) target->postEvent(new CTagEvent(tag + 1));
    };
    manager.addListener(&a);
    postRange(0, 0);
    EXPECT_EQ(drain(), range(0, 3));
}

TEST_F(NetEventManagerTest, AListenerThatLeavesDuringDeliveryGetsNoMoreAndSkipsNobody)
{
    static CNetEventManager* target;
    static CRecordingListener* leaving;
    static CRecordingListener* removedByOther;
    target = &manager;
    leaving = &a;
    removedByOther = &c;
    // a leaves on its own first event; b removes c before c's turn.
    a.onReceive = [](int) { target->removeListener(leaving); };
    b.onReceive = [](int) { target->removeListener(removedByOther); };
    manager.addListener(&a);
    manager.addListener(&b);
    manager.addListener(&c);
    manager.addListener(&d);
    postRange(0, 1);
    drain();
    EXPECT_EQ(a.tags, (std::vector<int>{0}));
    EXPECT_EQ(b.tags, range(0, 1));
    EXPECT_TRUE(c.tags.empty());
    EXPECT_EQ(d.tags, range(0, 1));
}

TEST_F(NetEventManagerTest, DestroyingTheManagerDeliversWhatIsPending)
{
    {
        CNetEventManager local;
        local.addListener(&e);
        for (int tag = 0; tag < 5; ++tag) ASSERT_TRUE(local.postEvent(new CTagEvent(tag)));
    }
    EXPECT_EQ(e.tags, range(0, 4));
    EXPECT_EQ(eventsDestroyed, 5);
}

// Three transport threads post while the main thread delivers: nothing is
// lost or delivered twice, and each thread's events arrive in its order.
TEST_F(NetEventManagerTest, PostingFromSeveralThreadsLosesNothing)
{
    constexpr int kThreads = 3;
    constexpr int kPerThread = 3000;
    manager.addListener(&a);
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([this, t, &finished] {
            for (int i = 0; i < kPerThread; ++i) {
                CTagEvent* event = new CTagEvent(t * kPerThread + i);
                // A full ring refuses; try again once the reader has caught up.
                while (!manager.postEvent(event)) std::this_thread::yield();
            }
            ++finished;
        });
    }
    int delivered = 0;
    while (finished < kThreads || delivered < kThreads * kPerThread) {
        if (manager.broadcastOne())
            ++delivered;
        else
            std::this_thread::yield();
        ASSERT_LE(delivered, kThreads * kPerThread);
    }
    for (std::thread& p : producers) p.join();
    EXPECT_FALSE(manager.broadcastOne());
    ASSERT_EQ(static_cast<int>(a.tags.size()), kThreads * kPerThread);
    EXPECT_EQ(eventsDestroyed, kThreads * kPerThread);
    int nextOf[kThreads] = {};
    for (int tag : a.tags) {
        const int t = tag / kPerThread;
        ASSERT_EQ(tag % kPerThread, nextOf[t]) << "thread " << t;
        ++nextOf[t];
    }
}
