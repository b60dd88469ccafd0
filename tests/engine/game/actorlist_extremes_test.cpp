// The actor list, names, groups and spawning with values at and past their
// limits: names at the length limit, duplicate, empty and case-only
// different names, huge name numbers, groups holding actors that go away,
// NaN positions in a group sort, spawns at invalid places and actors
// recycled and spawned again over many frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/entity/entity_handle.h"
#include "tests/engine/game/actorlist_fixture.h"

using namespace actorlist_test;

namespace actorlist_extremes_test {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

class ActorListExtremesTest : public ActorListTest {
protected:
    int chainLength(CActor* head) const
    {
        int n = 0;
        for (CActor* a = head; a; a = base(a)->getNextActor()) ++n;
        return n;
    }
    CActor* chainTail(CActor* head) const
    {
        CActor* last = nullptr;
        for (CActor* a = head; a; a = base(a)->getNextActor()) last = a;
        return last;
    }
};

TEST_F(ActorListExtremesTest, NamesAtTheLengthLimitAreFoundAndLongerOnesAreNot)
{
    const std::string full(CActorBase::kNameSize - 1, 'N');
    CActor* a = listed(full.c_str());
    EXPECT_EQ(a, game->findActorByName(full.c_str()));
    EXPECT_EQ(nullptr, game->findActorByName((full + "N").c_str()));
    EXPECT_EQ(nullptr, game->findActorByName(std::string(5000, 'N').c_str()));
    EXPECT_EQ(nullptr, game->findActorByName(""));

    // A unique name made from a stem at the limit still fits and is unique.
    char unique[CActorBase::kNameSize];
    for (int i = 0; i < 12; ++i) {
        game->makeUniqueActorName(unique, full.c_str());
        EXPECT_LT(std::strlen(unique), size_t(CActorBase::kNameSize));
        EXPECT_EQ(nullptr, game->findActorByName(unique)) << unique;
        listed(unique);
    }
}

TEST_F(ActorListExtremesTest, HugeNumbersAfterAStemStillGiveAFreshName)
{
    listed("Light2147483647");
    listed("Light99999999999999999999999");
    listed("Light-2147483648");
    char unique[CActorBase::kNameSize];
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        game->makeUniqueActorName(unique, "Light");
        EXPECT_LT(std::strlen(unique), size_t(CActorBase::kNameSize));
        EXPECT_EQ(nullptr, game->findActorByName(unique)) << unique;
        EXPECT_TRUE(seen.insert(unique).second) << unique;
        listed(unique);
    }
}

TEST_F(ActorListExtremesTest, NamesDifferingOnlyInCaseAndDuplicates)
{
    CActor* lower = listed("light7");
    CActor* upper = listed("LIGHT9");
    CActor* d1 = listed("Dup");
    CActor* d2 = listed("DUP");
    EXPECT_EQ(lower, game->findActorByName("LiGhT7"));
    EXPECT_EQ(upper, game->findActorByName("light9"));
    CActor* found = game->findActorByName("dup");
    EXPECT_TRUE(found == d1 || found == d2);
    // The stem's numbers are counted without regard to case.
    CActor* fresh = listed("");
    EXPECT_STREQ("Light10", nameOf(fresh));
    // Deleting one of the duplicates leaves the other to be found.
    deleteActor(found);
    CActor* other = found == d1 ? d2 : d1;
    EXPECT_EQ(other, game->findActorByName("Dup"));
    // Unnamed actors never stay unnamed in the list.
    for (int i = 0; i < 50; ++i) EXPECT_NE(0, nameOf(listed(""))[0]);
    EXPECT_EQ(nullptr, game->findActorByName(""));
}

TEST_F(ActorListExtremesTest, WildcardsOfEveryLengthAreSafe)
{
    listed("Lamp1");
    listed("Lamp2");
    CActorGroup* group = addGroup("g");
    const std::string longPattern = "Lamp" + std::string(5000, '?');
    const struct {
        std::string pattern;
        int expected;
    } cases[] = {{"", 0}, {"*", 0}, {"?", 0}, {"Lamp*", 2}, {longPattern, 0},
                 {std::string(5000, 'L'), 0}, {"dir\\sub\\Lamp?.ext", 2}, {"Lamp" + std::string(300, '*'), 2}};
    for (const auto& c : cases) {
        group->removeAll();
        EXPECT_EQ(c.expected, game->findActorsByWildcard(group, c.pattern.c_str())) << c.pattern.size();
        EXPECT_EQ(c.expected, group->n());
    }
}

// A full group whose actors all go away is left empty, without a pointer
// to any of them.
TEST_F(ActorListExtremesTest, AFullGroupEmptiesAsItsActorsAreDeleted)
{
    CActorGroup* group = addGroup("all");
    std::vector<CActor*> actors;
    for (int i = 0; i < CActorGroup::kMaxActors; ++i) {
        actors.push_back(listed(""));
        group->add(actors.back());
    }
    EXPECT_EQ(CActorGroup::kMaxActors, group->n());
    for (size_t i = 0; i < actors.size(); i += 2) deleteActor(actors[i]);
    EXPECT_EQ(CActorGroup::kMaxActors / 2, group->n());
    for (int i = 0; i < group->n(); ++i) EXPECT_EQ(actors[size_t(i) * 2 + 1], group->get(i));
    for (size_t i = 1; i < actors.size(); i += 2) deleteActor(actors[i]);
    EXPECT_EQ(0, group->n());
}

// NaN positions or a NaN point do not hang the sort nor lose members.
TEST_F(ActorListExtremesTest, SortingByDistanceWithNaNKeepsEveryMember)
{
    CActorGroup* group = addGroup("nan");
    std::vector<CActor*> actors;
    for (int i = 0; i < 40; ++i) {
        CActor* a = listed("");
        base(a)->pos = (i % 3 == 0) ? CVector(kNaN, 0.0f, 0.0f) : CVector(float(40 - i), 0.0f, 0.0f);
        group->add(a);
        actors.push_back(a);
    }
    for (const CVector& point : {CVector(0.0f, 0.0f, 0.0f), CVector(kNaN, kNaN, kNaN)}) {
        group->sortByDistanceToPoint(point);
        std::vector<CActor*> sorted;
        for (int i = 0; i < group->n(); ++i) sorted.push_back(group->get(i));
        std::vector<CActor*> expected = actors;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, sorted);
    }
}

// Spawning at an invalid place is the placement's fatal stop, not a crash
// elsewhere.
TEST_F(ActorListExtremesTest, SpawningAtAnInvalidPlaceStopsTheProgram)
{
    CActor* templ = asActor(static_cast<CActorBase*>(new CSpawnable));
    game->addActorToList(templ);
    const CVector bad[] = {{kNaN, 0.0f, 0.0f}, {0.0f, 32768.0f, 0.0f}, {0.0f, 0.0f, -1e30f}};
    for (const CVector& b : bad)
        EXPECT_DEATH(game->spawnDynamicActor(templ, b, CEulerAngles(0, 0, 0)), "tried to move to invalid position");
    // At the limit it is placed.
    CActor* edge = game->spawnDynamicActor(templ, CVector(32767.0f, -32767.0f, 32767.0f), CEulerAngles(0, 0, 0));
    ASSERT_NE(nullptr, edge);
    EXPECT_EQ(CVector(32767.0f, -32767.0f, 32767.0f), base(edge)->pos);
}

// Many frames of spawning and despawning from a few templates: the actors
// are reused, nothing leaks, and both chains and their tails stay sound.
TEST_F(ActorListExtremesTest, RecycledActorsSpawnedAgainOverManyFrames)
{
    std::vector<CActor*> templates;
    for (int t = 0; t < 3; ++t) {
        CActor* templ = asActor(static_cast<CActorBase*>(new CSpawnable));
        game->addActorToList(templ);
        templates.push_back(templ);
    }
    CActorGroup* group = addGroup("spawned");
    const int liveBefore = CEntityHandleBase::getFactory()->getLiveCount();
    std::set<CActor*> everSpawned;
    for (int frame = 0; frame < 500; ++frame) {
        std::vector<CActor*> spawned;
        const int count = 1 + frame % 5;
        for (int i = 0; i < count; ++i) {
            CActor* templ = templates[size_t((frame + i) % 3)];
            CActor* a = game->spawnDynamicActor(templ, CVector(float(i), float(frame % 7), 0.0f), CEulerAngles(0, 0, 0));
            ASSERT_NE(nullptr, a);
            spawned.push_back(a);
            everSpawned.insert(a);
            group->add(a);
            ASSERT_EQ(a, game->findActorByName(nameOf(a)));
        }
        // Despawn in a changing order, sometimes the same actor twice.
        if (frame % 2) std::reverse(spawned.begin(), spawned.end());
        for (CActor* a : spawned) EXPECT_TRUE(game->despawnDynamicActor(a));
        if (frame % 11 == 0) game->despawnDynamicActor(spawned.front());
        ASSERT_EQ(0, group->n());
        ASSERT_EQ(game->getLastActor(), chainTail(game->getFirstActor()));
        ASSERT_EQ(3, chainLength(game->getFirstActor()));
    }
    // At most the largest frame's worth of each template was ever made.
    EXPECT_LE(everSpawned.size(), size_t(3 * 2));
    EXPECT_EQ(int(everSpawned.size()), chainLength(game->getFirstRecycledActor()));
    EXPECT_EQ(liveBefore + int(everSpawned.size()), CEntityHandleBase::getFactory()->getLiveCount());
}

}  // namespace actorlist_extremes_test
