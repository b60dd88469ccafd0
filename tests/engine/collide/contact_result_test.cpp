// The contact maker and the result-slot rules of a query.
#include <gtest/gtest.h>

#include "engine/collide/collision_info.h"
#include "tests/engine/collide/collide_test_util.h"

namespace {

// Exercises how a query fills a caller-supplied array of contact results. The fixture installs a
// four-slot list before each test, and some tests then reinstall it with fewer slots. One helper
// goes through createResult, so its contacts meet the normal, range, merge and full-list rules,
// while the other writes slots directly to lay out an exact starting list. The tests then read
// both the array and resultCount. The later tests skip contacts and ask nextResult or
// setResultList directly about slot reuse and list ownership.
class ContactListFixture : public ::testing::Test
{
protected:
    SCollisionResult list[4];
    CCollisionInfo query;

    void SetUp() override { query.setResultList(list, 0, 4); }

    bool add(float x, float y, float z, float depth = 0.1f, const CVector& n = CVector(0, 0, 1))
    {
        return query.createResult(x, y, z, n.x, n.y, n.z, depth, nullptr, 0.0f, 0.0f, "test");
    }
    // Stores a contact directly, as a filled list would hold it.
    void store(int slot, float x, float y, float depth = 0.1f)
    {
        list[slot].reset();
        list[slot].point = CVector(x, y, 0);
        list[slot].normal = CVector(0, 0, 1);
        list[slot].depth = depth;
        // The count follows the last slot written, so slots must be stored in ascending order;
        // going back to a lower one would shorten the list.
        query.resultCount = slot + 1;
    }
};

TEST_F(ContactListFixture, RejectsNonUnitNormalsAndFarPoints)
{
    EXPECT_FALSE(add(0, 0, 0, 0.1f, CVector(0, 0, 1.002f)));
    EXPECT_EQ(query.resultCount, 0);
    // A length of 1.0004 passes and 1.002 does not, so the unit tolerance lies between them. Only
    // this contact and the one at x = 32767 count, giving 2.
    EXPECT_TRUE(add(0, 0, 0, 0.1f, CVector(0, 0, 1.0004f)));
    EXPECT_TRUE(add(32767.0f, 0, 0));
    EXPECT_FALSE(add(32767.5f, 5, 0));
    EXPECT_FALSE(add(0, -32768.0f, 0));
    EXPECT_EQ(query.resultCount, 2);
}

TEST_F(ContactListFixture, NearbyContactsMergeKeepingTheDeeper)
{
    EXPECT_TRUE(add(0, 0, 0, 0.1f));
    EXPECT_TRUE(add(0.005f, 0, 0, 0.3f));
    ASSERT_EQ(query.resultCount, 1);
    EXPECT_FLOAT_EQ(list[0].depth, 0.3f);
    // Only the depth is taken from the second contact: the point stays exactly at the first one's
    // position, not at x = 0.005.
    EXPECT_VEC_NEAR(list[0].point, 0, 0, 0, 0.0f);
    // Same place, facing another way: a second contact.
    EXPECT_TRUE(add(0.005f, 0, 0, 0.2f, CVector(1, 0, 0)));
    EXPECT_EQ(query.resultCount, 2);
}

TEST_F(ContactListFixture, WrittenContactCarriesContextAndTriangle)
{
    query.context.partIndex = 7;
    query.context.surface = 3;
    const SCollisionTri tri = makeTri(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), 0x15);
    ASSERT_TRUE(query.createResult(1, 2, 3, 0, 0, 1, 0.25f, &tri, 0.5f, 0.75f, "test"));
    const SCollisionResult& r = list[0];
    EXPECT_EQ(r.context.partIndex, 7);
    EXPECT_EQ(r.context.surface, 3u);
    // The result holds the caller's own pointer beside a copy of the triangle, so the pointer is
    // good only while the caller's triangle lives.
    EXPECT_EQ(r.hitTriangle, &tri);
    EXPECT_EQ(r.triangleCopy.surfaceFlags, 0x15u);
    EXPECT_EQ(r.triangleCopyTail, 0u);
    EXPECT_VEC_NEAR(r.point, 1, 2, 3, 0.0f);
    EXPECT_FLOAT_EQ(r.depth, 0.25f);
    EXPECT_FLOAT_EQ(r.time, 0.5f);
    EXPECT_FLOAT_EQ(r.timeEnd, 0.75f);
}

TEST_F(ContactListFixture, FullListDropsACentreContact)
{
    store(0, -1, -1);
    store(1, 1, -1);
    store(2, 0, 1);
    // Slots 0 to 2 form a triangle and this contact lies inside it. The new point (0, -0.3) is
    // inside too, so it adds nothing to the outline.
    store(3, 0, -0.2f);
    EXPECT_TRUE(add(0, -0.3f, 0)) << "dropped, but reported as handled";
    ASSERT_EQ(query.resultCount, 4);
    EXPECT_VEC_NEAR(list[3].point, 0, -0.2f, 0, 0.0f);
    for (int i = 0; i < 4; i++)
        EXPECT_NE(list[i].point.y, -0.3f);
}

TEST_F(ContactListFixture, OuterContactReplacesAnInnerOne)
{
    store(0, -1, -1);
    store(1, 1, -1);
    store(2, 0, 1);
    store(3, 0, -0.2f);
    // The point (2, 2) lies outside the stored triangle, so it widens the outline and takes slot
    // 3; the other slots keep their places.
    EXPECT_TRUE(add(2, 2, 0));
    ASSERT_EQ(query.resultCount, 4);
    EXPECT_VEC_NEAR(list[0].point, -1, -1, 0, 0.0f);
    EXPECT_VEC_NEAR(list[1].point, 1, -1, 0, 0.0f);
    EXPECT_VEC_NEAR(list[2].point, 0, 1, 0, 0.0f);
    EXPECT_VEC_NEAR(list[3].point, 2, 2, 0, 0.0f);  // the inner contact made way
}

TEST_F(ContactListFixture, DissimilarContactReplacesTheShallowerOfTheClosestPair)
{
    query.setResultList(list, 0, 2);
    EXPECT_TRUE(add(0, 0, 0, 0.2f));
    EXPECT_TRUE(add(1, 0, 0, 0.1f));
    // Slots 0 and 1 are 1 apart, far closer than either is to the new contact. Of that pair slot 1
    // is shallower, 0.1 against 0.2, and gives way.
    EXPECT_TRUE(add(5, 5, 5, 0.3f, CVector(1, 0, 0)));
    ASSERT_EQ(query.resultCount, 2);
    EXPECT_VEC_NEAR(list[0].point, 0, 0, 0, 0.0f);
    EXPECT_VEC_NEAR(list[1].point, 5, 5, 5, 0.0f);
}

TEST_F(ContactListFixture, SingleSlotKeepsTheDeeperContact)
{
    query.setResultList(list, 0, 1);
    EXPECT_TRUE(add(0, 0, 0, 0.2f));
    // With one slot a refused contact returns false, unlike the drop from a full four-slot list,
    // which returns true.
    EXPECT_FALSE(add(3, 0, 0, 0.1f, CVector(1, 0, 0)));
    EXPECT_TRUE(add(3, 0, 0, 0.4f, CVector(1, 0, 0)));
    EXPECT_VEC_NEAR(list[0].point, 3, 0, 0, 0.0f);
}

TEST(ResultSlots, FullListOverwritesTheLastWithoutKeepAll)
{
    SCollisionResult list[2];
    CCollisionInfo query;
    query.setResultList(list, 0, 2);
    query.nextResult(0.0f)->depth = 1.0f;
    query.nextResult(0.0f)->depth = 2.0f;
    SCollisionResult* third = query.nextResult(0.0f);
    EXPECT_EQ(third, &list[1]);
    EXPECT_EQ(third->depth, 0.0f) << "the slot is reset";
    EXPECT_EQ(query.resultCount, 2);
    EXPECT_EQ(list[0].depth, 1.0f);
}

TEST(ResultSlots, KeepAllReplacesTheLargestKeyOnly)
{
    SCollisionResult list[2];
    CCollisionInfo query;
    query.keepAllResults = true;
    query.setResultList(list, 0, 2);
    query.nextResult(0.3f)->rayT = 0.3f;
    query.nextResult(0.6f)->rayT = 0.6f;
    // The kept keys are 0.3 and 0.6. A key of 0.7 is beyond both and gets no slot, while 0.4 takes
    // over the slot of 0.6.
    EXPECT_EQ(query.nextResult(0.7f), nullptr);
    SCollisionResult* r = query.nextResult(0.4f);
    EXPECT_EQ(r, &list[1]);
}

TEST(ResultSlots, InstallingTheSameListKeepsAnOwnedList)
{
    CCollisionInfo big;
    SCollisionResult list[12];
    big.setResultList(list, 0, 12);
    CCollisionInfo copy;
    copy = big;
    ASSERT_TRUE(copy.ownsResults);
    SCollisionResult* owned = copy.results;
    // The pointer passed in is the array the copy already owns, so only the count may change;
    // ownership has to survive.
    copy.setResultList(owned, 3, 12);
    EXPECT_TRUE(copy.ownsResults);
    EXPECT_EQ(copy.results, owned);
    EXPECT_EQ(copy.resultCount, 3);
}

} // namespace
