// Entity handles: taking, resolving and giving up slots, serials, the table
// limit, packed actor handles.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/entity/entity_handle.h"
#include "tests/engine/entity/entity_fixture.h"

using namespace entity_test;

namespace {

CEntityHandleFactory& table()
{
    return *CEntityHandleBase::getFactory();
}

// A trigger whose network handle a test can set.
class CNetTrigger : public CTrigger {
public:
    void setNetHandle(int32_t value) { netHandle.unpack(value); }
};

}  // namespace

TEST(EntityHandleTest, AHandleResolvesUntilItsEntityIsGone)
{
    CEntityHandleBase handle;
    uint16_t index;
    {
        CTrigger a;
        EXPECT_NE(a.getHandleIndex(), 0);
        EXPECT_NE(a.getHandleSerial(), 0);
        handle = CEntityHandleBase(&a);
        index = handle.handleIndex;
        EXPECT_EQ(handle.ptr(), &a);
        EXPECT_EQ(CEntityHandle<CTrigger>(&a).ptr(), &a);
    }
    EXPECT_EQ(handle.ptr(), nullptr);
    // The slot is reused first, with a new serial: the old handle stays null.
    CTrigger b;
    EXPECT_EQ(b.getHandleIndex(), index);
    EXPECT_NE(b.getHandleSerial(), handle.handleSerial);
    EXPECT_EQ(handle.ptr(), nullptr);
    EXPECT_EQ(CEntityHandleBase(&b).ptr(), &b);
}

TEST(EntityHandleTest, NullAndOutOfRangeHandlesResolveToNull)
{
    CTrigger a;
    const uint16_t index = a.getHandleIndex();
    const uint16_t serial = a.getHandleSerial();
    struct Case {
        uint16_t index, serial;
    } cases[] = {{0, serial}, {0, 0}, {index, 0}, {uint16_t(kMaxEntities), serial}, {65535, serial},
                 {uint16_t(index + 1), serial}};
    for (const Case& c : cases) {
        const CEntityHandleBase h(c.index, c.serial);
        EXPECT_EQ(h.ptr(), nullptr) << c.index << "/" << c.serial;
    }
    EXPECT_TRUE(CEntityHandleBase().isNull());
    EXPECT_TRUE(CEntityHandleBase(nullptr).isNull());
    EXPECT_EQ(CEntityHandleBase(index, serial).ptr(), &a);
    // Slot 0 is never handed out.
    EXPECT_EQ(table().slots[0], -1);
}

TEST(EntityHandleTest, SerialsWrapPastZero)
{
    table().nextSerial = 65535;
    CTrigger last;
    EXPECT_EQ(last.getHandleSerial(), 65535);
    CTrigger next;
    EXPECT_EQ(next.getHandleSerial(), 1);
}

TEST(EntityHandleTest, UnregisteringTwiceChangesNothingTheSecondTime)
{
    CTrigger a;
    const CEntityHandleBase handle(&a);
    const int live = table().getLiveCount();
    a.unregisterMe();
    EXPECT_EQ(a.getHandleIndex(), 0);
    EXPECT_EQ(a.getHandleSerial(), 0);
    EXPECT_EQ(handle.ptr(), nullptr);
    EXPECT_EQ(table().getLiveCount(), live - 1);
    const uint16_t head = table().freeHead;
    a.unregisterMe();
    EXPECT_EQ(table().freeHead, head);
    EXPECT_EQ(table().getLiveCount(), live - 1);
    EXPECT_EQ(table().freeHead, handle.handleIndex);
}

TEST(EntityHandleTest, The8000thLiveEntityIsFatal)
{
    std::vector<CTrigger*> entities;
    std::set<uint16_t> indices;
    while (table().getLiveCount() < kMaxEntities - 1) {
        entities.push_back(new CTrigger);
        indices.insert(entities.back()->getHandleIndex());
    }
    // 7,999 entities hold slots 1 to 7999; the table is then full.
    EXPECT_EQ(*indices.begin() >= 1, true);
    EXPECT_EQ(*indices.rbegin(), kMaxEntities - 1);
    EXPECT_EQ(table().freeHead, 65535);
    EXPECT_DEATH(new CTrigger, "Out of handle slots - increase kMaxEntities");
    for (CTrigger* e : entities) delete e;
    CTrigger again;
    EXPECT_NE(again.getHandleIndex(), 0);
}

TEST(EntityHandleTest, PackedActorHandlesRoundTrip)
{
    const NetHActor none;
    EXPECT_EQ(none.packed, 0);
    EXPECT_FALSE(none.isNetHandle);
    EXPECT_EQ(none.getPtr(), nullptr);
    const NetHActor fromNull(nullptr);
    EXPECT_EQ(fromNull.packed, 0);
    EXPECT_FALSE(fromNull.isNetHandle);
    EXPECT_EQ(fromNull.getPtr(), nullptr);

    NetHActor packed;
    {
        CTrigger actor;
        packed = NetHActor(&actor);
        EXPECT_FALSE(packed.isNetHandle);
        EXPECT_EQ(packed.packed, actor.getHandleIndex() * 65536 + actor.getHandleSerial());
        EXPECT_EQ(packed.getPtr(), &actor);
    }
    EXPECT_EQ(packed.getPtr(), nullptr);

    // A network handle packs through the network layer, which is absent.
    CNetTrigger networked;
    networked.setNetHandle(12);
    const NetHActor net(&networked);
    EXPECT_TRUE(net.isNetHandle);
    EXPECT_EQ(net.packed, -1);
    EXPECT_EQ(net.getPtr(), nullptr);
}

// The current range is unset until adopted, takes the initial range (the
// slots handed out) once, and a range already set is kept.
TEST(EntityHandleTest, TheCurrentRangeTakesTheInitialOneOnlyWhileUnset)
{
    CEntityHandleFactory fresh;
    fresh.init();
    EXPECT_EQ(fresh.initialRange[0], 1);
    EXPECT_EQ(fresh.initialRange[1], kMaxEntities - 1);
    EXPECT_EQ(fresh.currentRange[0], 0);
    EXPECT_EQ(fresh.currentRange[1], 0);
    fresh.adoptInitialRange();
    EXPECT_EQ(fresh.currentRange[0], 1);
    EXPECT_EQ(fresh.currentRange[1], kMaxEntities - 1);

    fresh.currentRange[0] = 100;
    fresh.currentRange[1] = 200;
    fresh.adoptInitialRange();
    EXPECT_EQ(fresh.currentRange[0], 100);
    EXPECT_EQ(fresh.currentRange[1], 200);
    // Only the first word tells whether the range is set.
    fresh.currentRange[0] = 0;
    fresh.adoptInitialRange();
    EXPECT_EQ(fresh.currentRange[0], 1);
    EXPECT_EQ(fresh.currentRange[1], kMaxEntities - 1);
    delete[] fresh.slots;
}
