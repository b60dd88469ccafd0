// The actor filters of a query through a test implementation of the actor
// seam: which actors go on the ignore list, the class filter text, and
// whether an actor is skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/collide/collide_actor_hooks.h"
#include "engine/collide/collision_info.h"

namespace {

// Stand-ins for actors: a flags word and a class name with its ancestors.
struct SFakeActor {
    uint32_t flags;
    const char* classes;  // "Derived|Base"
};

CActor* asActor(SFakeActor& a)
{
    return reinterpret_cast<CActor*>(&a);
}

uint32_t fakeFlags(const CActor* actor)
{
    return reinterpret_cast<const SFakeActor*>(actor)->flags;
}

// True when any class of the actor is one of the alternatives.
bool fakeIsOfType(const CActor* actor, const char* expression)
{
    const std::string classes = reinterpret_cast<const SFakeActor*>(actor)->classes;
    std::string expr = expression;
    size_t start = 0;
    while (start <= expr.size()) {
        const size_t bar = expr.find('|', start);
        const std::string name = expr.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        size_t cs = 0;
        while (cs <= classes.size()) {
            const size_t cb = classes.find('|', cs);
            if (classes.substr(cs, cb == std::string::npos ? std::string::npos : cb - cs) == name)
                return true;
            if (cb == std::string::npos)
                break;
            cs = cb + 1;
        }
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return false;
}

struct QueryFilters : ::testing::Test {
    void SetUp() override
    {
        gCollisionActorHooks.entityFlags = fakeFlags;
        gCollisionActorHooks.isOfType = fakeIsOfType;
    }
    void TearDown() override { gCollisionActorHooks = SCollisionActorHooks{}; }
};

TEST_F(QueryFilters, OnlyIgnorableNewActorsAreListed)
{
    SFakeActor hero{0x4, "CHero|CActor"}, prop{0x0, "CProp|CActor"}, crate{0x6, "CCrate|CActor"};
    CCollisionInfo q;
    q.ignoreActor(nullptr);
    q.ignoreActor(asActor(prop));  // lacks the flag
    EXPECT_EQ(q.ignoredActorCount, 0);
    q.ignoreActor(asActor(hero));
    q.ignoreActor(asActor(hero));  // already listed
    q.ignoreActor(asActor(crate));
    ASSERT_EQ(q.ignoredActorCount, 2);
    EXPECT_EQ(q.ignoredActors[0], asActor(hero));
    EXPECT_EQ(q.ignoredActors[1], asActor(crate));
    EXPECT_TRUE(q.isIgnoredActor(asActor(hero)));
    EXPECT_FALSE(q.isIgnoredActor(asActor(prop)));
    EXPECT_FALSE(q.isIgnoredActor(nullptr));
    // A negative count switches the list off.
    q.ignoredActorCount = -1;
    q.ignoreActor(asActor(hero));
    EXPECT_EQ(q.ignoredActorCount, -1);
    EXPECT_FALSE(q.isIgnoredActor(asActor(hero)));
    // setDefaults empties the list.
    q.setDefaults();
    EXPECT_EQ(q.ignoredActorCount, 0);
}

TEST_F(QueryFilters, ListHoldsTwelveActors)
{
    SFakeActor actors[13];
    CCollisionInfo q;
    for (SFakeActor& a : actors) {
        a = SFakeActor{0x4, "CThing"};
        q.ignoreActor(asActor(a));
    }
    EXPECT_EQ(q.ignoredActorCount, 12);
    EXPECT_TRUE(q.isIgnoredActor(asActor(actors[11])));
    EXPECT_FALSE(q.isIgnoredActor(asActor(actors[12])));
}

TEST_F(QueryFilters, ClassFilterSkipsActorsAndTheirListing)
{
    SFakeActor hero{0x4, "CHero|CCharacter|CActor"}, npc{0x4, "CNpc|CCharacter|CActor"},
        crate{0x4, "CCrate|CActor"};
    CCollisionInfo q;
    q.ignoreActorType("CCharacter");
    q.ignoreActorType("CPickup");
    EXPECT_STREQ(q.ignoredActorTypes, "CCharacter|CPickup");
    q.ignoreActor(asActor(hero));  // covered by its class: not listed
    EXPECT_EQ(q.ignoredActorCount, 0);
    EXPECT_TRUE(q.isIgnoredActor(asActor(hero)));
    EXPECT_TRUE(q.isIgnoredActor(asActor(npc)));
    EXPECT_FALSE(q.isIgnoredActor(asActor(crate)));
    // Copies carry the filters.
    CCollisionInfo copy;
    copy = q;
    EXPECT_TRUE(copy.isIgnoredActor(asActor(npc)));
}

TEST_F(QueryFilters, ClassNamesThatDoNotFitAreRefused)
{
    CCollisionInfo q;
    const std::string longName(120, 'A');
    q.ignoreActorType(longName.c_str());
    EXPECT_EQ(std::strlen(q.ignoredActorTypes), 120u);
    q.ignoreActorType("CSevenX");  // "|CSevenX" would need 129 bytes with its zero
    EXPECT_EQ(std::strlen(q.ignoredActorTypes), 120u);
    q.ignoreActorType("CSix");  // 125 + zero fits
    EXPECT_EQ(std::strlen(q.ignoredActorTypes), 125u);
    q.ignoreActorType("");
    q.ignoreActorType(nullptr);
    EXPECT_EQ(std::strlen(q.ignoredActorTypes), 125u);
}

TEST(QueryFiltersNoSeam, WithoutTheSeamEveryActorMayBeListed)
{
    gCollisionActorHooks = SCollisionActorHooks{};
    SFakeActor a{0x0, "CProp"};
    CCollisionInfo q;
    q.ignoreActorType("CProp");
    q.ignoreActor(asActor(a));
    EXPECT_EQ(q.ignoredActorCount, 1);
    EXPECT_TRUE(q.isIgnoredActor(asActor(a)));
}

} // namespace
