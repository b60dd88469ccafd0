// The process list with values at their ends: priorities at the ends of
// the int range, NaN, infinite and negative process radii.
#include "tests/engine/game/processlist_fixture.h"

#include "engine/game/processlist.h"

#include <climits>
#include <cmath>
#include <limits>

namespace processlist_extremes_test {

using namespace gameloop_test;
using Names = std::vector<std::string>;

int compare(CActor* a, CActor* b)
{
    return actorSortByProcessPriority(&a, &b);
}

// The priority order must hold across the whole int range: a difference of
// two far-apart priorities does not fit an int.
TEST_F(GameLoopTest, PrioritiesAtTheEndsOfTheIntRangeStillSortInOrder)
{
    CLoopActor* lo = spawn<CLoopActor>("lo", INT_MIN);
    CLoopActor* hi = spawn<CLoopActor>("hi", INT_MAX);
    CLoopActor* mid = spawn<CLoopActor>("mid", 0);
    CLoopActor* neg = spawn<CLoopActor>("neg", -2);
    const struct {
        CActor* a;
        CActor* b;
        int sign;
    } cases[] = {{lo, hi, -1}, {hi, lo, 1}, {lo, mid, -1}, {hi, mid, 1}, {neg, hi, -1}, {hi, neg, 1}, {hi, hi, 0},
                 {lo, lo, 0}};
    for (const auto& c : cases) {
        const int r = compare(c.a, c.b);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << gameloop_test::base(c.a)->getName() << " vs " << gameloop_test::base(c.b)->getName();
    }

    gPresetRoomDistance[0] = 0.0f;
    CCharacter* hero = spawn<CCharacter>("hero", 100);
    makeHero(hero);
    spawn<CLoopActor>("p100", 100);
    buildFrame();
    EXPECT_EQ((Names{"hero", "lo", "neg", "mid", "p100", "hi"}), processNames());
}

// A negative radius keeps the actor out of range; an infinite one keeps it
// in range at any distance; a NaN one is never exceeded by a distance, so
// its actor stays in range. None of them reach another actor.
TEST_F(GameLoopTest, OddProcessRadiiDecideOnlyTheirOwnActor)
{
    gPresetRoomDistance[0] = 0.0f;
    gPresetRoomDistance[1] = 1e30f;
    CCharacter* hero = spawn<CCharacter>("hero", 100);
    makeHero(hero);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    gameloop_test::base(spawn<CLoopActor>("nan", 10, {0}))->processRadius = nan;
    gameloop_test::base(spawn<CLoopActor>("negative", 20, {0}))->processRadius = -1.0f;
    gameloop_test::base(spawn<CLoopActor>("infinite", 30, {1}))->processRadius = inf;
    gameloop_test::base(spawn<CLoopActor>("zero", 40, {0}))->processRadius = 0.0f;
    spawn<CLoopActor>("plain", 50, {0});
    buildFrame();
    EXPECT_EQ((Names{"hero", "nan", "infinite", "zero", "plain"}), processNames());
}

}  // namespace processlist_extremes_test
