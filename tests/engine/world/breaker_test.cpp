// Breakable parts: the breaker records read back from a set, their damage
// levels, refusals, the part status pushed into the room parts, pieces
// thrown by damage, the events, sounds and effects of a break, the script
// class and bad records.
#include "tests/engine/world/breaker_fixture.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/heap.h"
#include "engine/entity/damage_info.h"
#include "engine/file/qmstream_memory.h"
#include "engine/math/random.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/game.h"
#include "sdk/ax/control.h"
#include "sound/snd_engine_api.h"
#include "sound/sound_engine.h"
#include "tests/support/bank_builder.h"
#include "tests/support/byte_view.h"
#include "tests/support/native_call.h"

namespace breakertest {

using namespace breakerfixture;

// Intact (0), damage stages of levels 0, 1 and 2 (1 to 3), a wreck (4) and
// three pieces (5 to 7): maximum damage level 3.
HostVector<SBreakerPart> stagedCrate()
{
    // The order of the list matters: crateBreaker ties logical part i to render part i, so the
    // tests use these positions for both logicalParts and renderPart(). Part 0 is the first of
    // kind 1 and therefore also owns the crate's collision part.
    return {logicalPart(1, 0, kCrateCentre, CVector(2, 2, 2)),
            logicalPart(2, 0, kCrateCentre, CVector(2, 2, 2)),
            logicalPart(2, 1, kCrateCentre, CVector(2, 1.8f, 2)),
            logicalPart(2, 2, kCrateCentre, CVector(2, 1.5f, 2)),
            logicalPart(3, 0, kCrateCentre, CVector(2, 0.5f, 2)),
            logicalPart(4, 0, CVector(19.5f, 1.5f, 19.5f), CVector(1, 1, 1)),
            logicalPart(4, 0, CVector(20.5f, 1.5f, 20.5f), CVector(1, 1, 1)),
            logicalPart(4, 0, CVector(20, 0.5f, 20), CVector(1, 1, 1))};
}

// Four pieces and nothing else, in a row along x.
HostVector<SBreakerPart> piecesOnly()
{
    // The pieces stand 2 feet apart, so a hit point given along x has one clear nearest piece.
    // With no part of kind 1 in the list, crateBreaker gives the collision part to piece 0.
    return {logicalPart(4, 0, CVector(17, 1, 20), CVector(1, 1, 1)), logicalPart(4, 0, CVector(19, 1, 20), CVector(1, 1, 1)),
            logicalPart(4, 0, CVector(21, 1, 20), CVector(1, 1, 1)), logicalPart(4, 0, CVector(23, 1, 20), CVector(1, 1, 1))};
}

bool isOff(uint32_t flags) { return (flags & kPartFlag_Off) != 0; }

// Shared base of the breaker tests, the script and sound groups included. Damage adds up only over
// separate records: getHurt refuses a record whose attackId it has just taken, so a test that
// wants two hits has to call hit() twice.
class Breakers : public BreakerSetTest
{
protected:
    // A fresh attack of the given strength, hitting at `at`.
    static SDamageInfo hit(float strength, const CVector& at = kCrateCentre)
    {
        SDamageInfo d;
        d.strength = strength;
        // The point decides which pieces leave first when a breaker without intact parts is
        // damaged. Tests that look only at levels can leave it at the crate's centre.
        d.notify.result.point = at;
        return d;
    }
};

TEST_F(Breakers, TheRecordReadsBackWithItsDerivedLevels)
{
    SBreaker b = crateBreaker(stagedCrate());
    b.maxHitPoints = 80;
    b.damageThreshold = 5;
    b.weightInLbs = 12;
    b.breakEffect = "sparks";
    b.breakSound = "Crash";
    b.pieceSound = "Clink";
    // The file's levels of intact and wreck parts are not kept.
    b.parts[0].level = 7;
    // Loading replaces both values: an intact part gets level 0 and a wreck gets one more than the
    // breaker's maximum damage level, here 3 + 1 = 4.
    b.parts[4].level = -3;
    ASSERT_TRUE(load(crateSet({b})));
    ASSERT_EQ(1, gPortalSet->breakerCount);
    CBreaker& crate = breaker();
    EXPECT_STREQ("crate", crate.name);
    // The record's name is in lower case, so this also shows that the lookup ignores case.
    EXPECT_EQ(0, gPortalSet->findBreakerByName("CRATE"));
    EXPECT_EQ(80.0f, crate.props.maxHitPoints);
    EXPECT_EQ(5.0f, crate.props.damageThreshold);
    EXPECT_EQ(12.0f, crate.props.weightInLbs);
    EXPECT_STREQ("sparks", crate.props.breakEffectName);
    HostVector<std::pair<const HSound*, const char*>> sounds = {{&crate.props.breakSound, "Crash"},
                                                                 {&crate.props.pieceSound, "Clink"}};
    // A sound keeps an id and not its name, so the expected id is made by caching the same name in
    // a second handle.
    for (const auto& s : sounds) {
        HSound expected;
        expected.cache(s.second);
        EXPECT_EQ(expected.getId(), s.first->getId()) << s.second;
    }
    // The fixture writes the orientation as (0.1, 0.2, 0.3); heading is the second number.
    EXPECT_EQ(0.2f, crate.orientation.heading);
    EXPECT_EQ(CVector(21, 2, 21), crate.bounds.max);
    EXPECT_EQ(8, crate.logicalPartCount);
    // Eight references to render parts, one per logical part, and one to the collision part.
    EXPECT_EQ(9, crate.partRefCount);
    // The highest stage level in the record is 2, and the maximum is one above it.
    EXPECT_EQ(3, crate.maxDamageLevel);
    EXPECT_TRUE(crate.hasIntactParts);
    EXPECT_EQ(0, crate.logicalParts[0].level);
    EXPECT_EQ(4, crate.logicalParts[4].level);
    // The crate's collision part is marked with its breaker, the floor not.
    EXPECT_EQ(0, crateCollision().breakerIndex);
    EXPECT_EQ(-1, gPortalSet->rooms[0].collisionParts[0].breakerIndex);
    // Three pieces: three chunk slots.
    EXPECT_EQ(3, gPortalSet->chunkSlotCount);
    int bytes = 0;
    crate.getMemoryUsage(&bytes);
    // The global qualifier picks the engine's own reference type; the plain name would also find
    // the writer's type of the same name, which the fixture's using directives bring in.
    EXPECT_EQ(int(sizeof(CBreaker) + 8 * sizeof(SBreakerLogicalPart) + 9 * sizeof(::SBreakerPartRef)), bytes);
    // The set's memory report counts it.
    char text[8192] = {};
    // One byte is held back so that the zeroed buffer still ends in a terminator when strstr reads
    // it.
    COutStreamMemory out(text, sizeof text - 1);
    gPortalSet->getMemoryUsageReport(out, false);
    char line[64];
    // The "parts" in this line are the 9 part references, not the 8 logical parts, and the
    // overhead is the byte count taken above in units of 1024.
    std::snprintf(line, sizeof line, "\t1 breakers: 9 parts, %.1fK overhead\n", bytes / 1024.0);
    EXPECT_NE(nullptr, std::strstr(text, line)) << text;
}

// With a maximum level of 3 the 100 hit points fall into thirds. 33.4 is just past the first third
// and gives level 2, 66.7 is just past the second and gives level 3, and 0.5 already leaves level
// 0. Level 4 comes only with the full break.
TEST_F(Breakers, DamageGivesItsLevel)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(stagedCrate())})));
    CBreaker& crate = breaker();
    const struct {
        float damage;
        int level;
    } cases[] = {{10, 1}, {34, 2}, {99, 3}, {100, 4}, {0.5f, 1}, {33.4f, 2}, {66.7f, 3}, {250, 4}};
    for (const auto& c : cases) {
        // Without the reset the damage of the rows would add up, and after the row of 100 the
        // broken breaker would refuse the rest.
        crate.resetState();
        SDamageInfo d = hit(c.damage);
        EXPECT_TRUE(crate.getHurt(d)) << c.damage;
        EXPECT_EQ(c.level, crate.currentDamageLevel) << c.damage;
        // Stored damage stops at the hit points: the row of 250 leaves 100.
        EXPECT_EQ(c.damage < 100 ? c.damage : 100.0f, crate.currentDamage) << c.damage;
        EXPECT_EQ(c.damage >= 100, crate.broken) << c.damage;
    }
    // Damage adds up: 10 and 24 reach level 2.
    crate.resetState();
    // Two records are needed, because one record sent twice would count as a repeated attack. 34
    // of 100 is just past the first third.
    SDamageInfo first = hit(10), second = hit(24);
    crate.getHurt(first);
    crate.getHurt(second);
    EXPECT_EQ(2, crate.currentDamageLevel);
    EXPECT_EQ(34.0f, crate.currentDamage);
}

TEST_F(Breakers, RepeatedAttacksWeakHitsAndBrokenBreakersAreRefused)
{
    SBreaker b = crateBreaker(stagedCrate());
    b.damageThreshold = 20;
    ASSERT_TRUE(load(crateSet({b})));
    CBreaker& crate = breaker();

    // The threshold is compared with the strength of the single hit. A refused hit leaves no
    // damage behind to build on.
    SDamageInfo weak = hit(19.99f);
    EXPECT_FALSE(crate.getHurt(weak));
    EXPECT_EQ(0.0f, crate.currentDamage);
    // Equal to the threshold is taken, once per attack.
    SDamageInfo exact = hit(20);
    EXPECT_TRUE(crate.getHurt(exact));
    EXPECT_EQ(20.0f, crate.currentDamage);
    // The record is unchanged, so it still carries the id kept in lastAttackId and is refused as
    // the same attack.
    EXPECT_FALSE(crate.getHurt(exact));
    EXPECT_EQ(20.0f, crate.currentDamage);
    EXPECT_EQ(exact.attackId, crate.lastAttackId);

    // 20 and 100 exceed the hit points, so this one breaks it.
    SDamageInfo kill = hit(100);
    EXPECT_TRUE(crate.getHurt(kill));
    SDamageInfo after = hit(50);
    EXPECT_FALSE(crate.getHurt(after));
    EXPECT_TRUE(crate.broken);
    // Reset, it takes damage again.
    crate.resetState();
    // The same record that was just refused is now accepted, so the refusal came from the broken
    // state and does not bar the attack after a reset.
    EXPECT_TRUE(crate.getHurt(after));
}

TEST_F(Breakers, WithoutDamageStagesOnlyTheFullBreakChangesTheLevel)
{
    // With no part of kind 2 there are no levels between whole and broken. 99 of 100 points leave
    // level 0 and the intact part on view; the last point moves to level 1, which shows the wreck.
    ASSERT_TRUE(load(crateSet({crateBreaker({logicalPart(1, 0, kCrateCentre, CVector(2, 2, 2)),
                                              logicalPart(3, 0, kCrateCentre, CVector(2, 1, 2))})})));
    CBreaker& crate = breaker();
    EXPECT_EQ(0, crate.maxDamageLevel);
    SDamageInfo d = hit(99);
    crate.getHurt(d);
    EXPECT_EQ(0, crate.currentDamageLevel);
    EXPECT_FALSE(isOff(renderPart(0).flags));
    SDamageInfo last = hit(1);
    crate.getHurt(last);
    EXPECT_EQ(1, crate.currentDamageLevel);
    EXPECT_TRUE(isOff(renderPart(0).flags));
    EXPECT_FALSE(isOff(renderPart(1).flags));
}

TEST_F(Breakers, TheRoomPartsFollowTheLevelAndTheMasterSwitch)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(stagedCrate())})));
    CBreaker& crate = breaker();
    // Shown parts by level: intact, stages 0 to 2, wreck, three pieces.
    auto shown = [&] {
        // Reads the flags from the room's render parts and not from the breaker, so it checks what
        // the breaker has pushed out to the room.
        std::vector<bool> on;
        for (int i = 0; i < 8; ++i)
            on.push_back(!isOff(renderPart(i).flags));
        return on;
    };
    // Undamaged: the intact part and the level-0 stage; the pieces wait
    // behind the intact part.
    EXPECT_EQ((std::vector<bool>{true, true, false, false, false, false, false, false}), shown());
    EXPECT_FALSE(isOff(crateCollision().flags));
    // 50 of 100 lies in the second third, which is level 2, and the stage recorded with level 2 is
    // part 3. The collision part goes off together with the intact part that owns it.
    crate.setCurrentDamage(50);
    EXPECT_EQ(2, crate.currentDamageLevel);
    EXPECT_EQ((std::vector<bool>{false, false, false, true, false, false, false, false}), shown());
    EXPECT_TRUE(isOff(crateCollision().flags));

    SDamageInfo kill = hit(100);
    crate.getHurt(kill);
    // The wreck shows; the pieces fly and are drawn through their chunks.
    EXPECT_EQ((std::vector<bool>{false, false, false, false, true, true, true, true}), shown());
    // A flying piece's render part points at the transform inside its logical part, so the room
    // draws it where the piece is now. Parts that stay in place, such as the wreck, keep a null
    // transform.
    for (int i = 5; i < 8; ++i) {
        EXPECT_EQ(eBreakerPartState_Flying, crate.logicalParts[i].state) << i;
        EXPECT_EQ(&crate.logicalParts[i].transform, renderPart(i).transform) << i;
    }
    EXPECT_EQ(nullptr, renderPart(4).transform);

    // Switched off, nothing of it takes part; on again, the state shows.
    crate.setMasterEnableSwitch(false);
    EXPECT_EQ(std::vector<bool>(8, false), shown());
    EXPECT_EQ(nullptr, renderPart(5).transform);
    EXPECT_TRUE(isOff(crateCollision().flags));
    crate.setMasterEnableSwitch(true);
    EXPECT_EQ((std::vector<bool>{false, false, false, false, true, true, true, true}), shown());

    // Fixed, it is whole again; the set's reset does the same.
    crate.resetState();
    EXPECT_EQ((std::vector<bool>{true, true, false, false, false, false, false, false}), shown());
    EXPECT_EQ(nullptr, renderPart(5).transform);
    // Broken once more, so that the set's reset has something to undo. It must also end the
    // chunks, or pieces of a whole crate would stay active.
    crate.setCurrentDamage(100);
    gPortalSet->resetState();
    EXPECT_EQ((std::vector<bool>{true, true, false, false, false, false, false, false}), shown());
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
}

TEST_F(Breakers, SetCurrentDamageOfZeroGivesThePiecesBack)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(piecesOnly())})));
    CBreaker& crate = breaker();
    // The hit is right on piece 0, so that piece is among those that leave.
    SDamageInfo d = hit(60, CVector(17, 1, 20));
    crate.getHurt(d);
    EXPECT_EQ(eBreakerPartState_Flying, crate.logicalParts[0].state);
    // Zero damage must do more than lower the level: pieces already in flight have to return to
    // their places and be shown again.
    crate.setCurrentDamage(0);
    EXPECT_EQ(0, crate.currentDamageLevel);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(eBreakerPartState_Shown, crate.logicalParts[i].state) << i;
    EXPECT_FALSE(crate.broken);
}

TEST_F(Breakers, HealthShareIsZeroWithoutHitPoints)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(stagedCrate())})));
    CBreaker& crate = breaker();
    // Health is hit points less damage, and the share is that over the hit points. With -5 hit
    // points and no damage the plain quotient would be -5 / -5 = 1, a full share, yet the expected
    // share is 0, as it is for 0 hit points.
    const struct {
        float hitPoints, damage, health, share;
    } cases[] = {{100, 25, 75, 0.75f}, {100, 0, 100, 1}, {0, 0, 0, 0}, {-5, 0, -5, 0}};
    for (const auto& c : cases) {
        crate.props.maxHitPoints = c.hitPoints;
        crate.currentDamage = c.damage;
        EXPECT_EQ(c.health, crate.getHealth()) << c.hitPoints;
        EXPECT_EQ(c.share, crate.getHealthPct()) << c.hitPoints;
    }
}

TEST_F(Breakers, DamageOrHitPointsThatAreNotANumberGiveNoDamageLevel)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(stagedCrate())})));
    CBreaker& crate = breaker();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Level -1 marks the control row, for which any level above 0 will do.
    const struct {
        float hitPoints, damage;
        int level;
    } cases[] = {{nan, 10, 0}, {100, nan, 0}, {nan, nan, 0}, {100, 50, -1}};
    for (const auto& c : cases) {
        crate.resetState();
        // Written straight into the loaded breaker, after the reset, so each row starts undamaged
        // with its own hit points.
        crate.props.maxHitPoints = c.hitPoints;
        crate.setCurrentDamage(c.damage);
        if (c.level >= 0) {
            EXPECT_EQ(c.level, crate.currentDamageLevel) << c.hitPoints << " " << c.damage;
        } else {
            EXPECT_GT(crate.currentDamageLevel, 0);  // an ordinary hit still counts
        }
        // Comparisons with a value that is not a number are false, and 50 of 100 falls short, so
        // none of the rows may end up broken.
        EXPECT_FALSE(crate.broken);
    }
}

TEST_F(Breakers, HitPointsThatAreNotANumberThrowNoPieces)
{
    // Without hit points to measure the damage against no share of the
    // pieces is due: every piece stays in place.
    ASSERT_TRUE(load(crateSet({crateBreaker(piecesOnly())})));
    CBreaker& crate = breaker();
    crate.props.maxHitPoints = std::numeric_limits<float>::quiet_NaN();
    // The same hit throws the last piece when the hit points are 100. Here it is still accepted as
    // a hit, but no piece may move.
    SDamageInfo d = hit(25, CVector(22.9f, 1, 20));
    EXPECT_TRUE(crate.getHurt(d));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(eBreakerPartState_Shown, crate.logicalParts[i].state) << i;
    EXPECT_EQ(0, gPortalSet->activeChunkCount);
    EXPECT_FALSE(crate.broken);
}

TEST_F(Breakers, LoosePiecesOfABreakerWithIntactPartsFlyOrStayAtTheFullBreak)
{
    HostVector<SBreakerPart> parts = {logicalPart(1, 0, kCrateCentre, CVector(2, 2, 2))};
    // The ten loose pieces become logical parts 1 to 10, and the fixed part added after them is
    // number 11. Only the loose ones take chunk slots, hence the count of 10.
    for (int i = 0; i < 10; ++i)
        parts.push_back(logicalPart(5, 0, CVector(15.0f + i, 1, 20), CVector(1, 1, 1)));
    parts.push_back(logicalPart(6, 0, kCrateCentre, CVector(2, 0.2f, 2)));
    ASSERT_TRUE(load(crateSet({crateBreaker(parts)})));
    CBreaker& crate = breaker();
    EXPECT_EQ(10, gPortalSet->chunkSlotCount);
    // Loose pieces wait behind the intact part; the fixed part always shows.
    EXPECT_TRUE(isOff(renderPart(1).flags));
    EXPECT_FALSE(isOff(renderPart(11).flags));
    // Which pieces fly is left to chance, so the seed is fixed to make the run repeatable. The
    // checks ask only that some fly and some stay.
    gRandomNumber = 4242;
    SDamageInfo d = hit(100);
    crate.getHurt(d);
    int flying = 0, stayed = 0;
    for (int i = 1; i <= 10; ++i) {
        // The comparison adds 1 or 0. The sum checked below proves that no piece ended in a third
        // state, and the number flying has to match the set's active chunks.
        flying += crate.logicalParts[i].state == eBreakerPartState_Flying;
        stayed += crate.logicalParts[i].state == eBreakerPartState_Shown;
    }
    EXPECT_EQ(10, flying + stayed);
    EXPECT_GT(flying, 0);
    EXPECT_GT(stayed, 0);
    EXPECT_EQ(flying, gPortalSet->activeChunkCount);
    EXPECT_FALSE(isOff(renderPart(11).flags));
}

TEST_F(Breakers, PiecesOfABreakerWithoutIntactPartsLeaveNearestTheHitFirst)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(piecesOnly())})));
    CBreaker& crate = breaker();
    // Unlike pieces behind an intact part, these are the breaker's whole look and so are shown
    // from the start.
    EXPECT_EQ(std::vector<bool>(4, false), (std::vector<bool>{isOff(renderPart(0).flags), isOff(renderPart(1).flags),
                                                               isOff(renderPart(2).flags), isOff(renderPart(3).flags)}));
    // The states are compared as numbers: 1 is a piece in place, 2 one in flight.
    auto states = [&] {
        std::vector<int> s;
        for (int i = 0; i < 4; ++i)
            s.push_back(crate.logicalParts[i].state);
        return s;
    };
    // A quarter of the hit points keeps three of four: the piece nearest
    // the hit (x 22.9 is nearest the last) goes.
    SDamageInfo a = hit(25, CVector(22.9f, 1, 20));
    crate.getHurt(a);
    EXPECT_EQ((std::vector<int>{1, 1, 1, 2}), states());
    // Half keeps two: the one nearest x 16 goes next.
    SDamageInfo b = hit(25, CVector(16, 1, 20));
    crate.getHurt(b);
    EXPECT_EQ((std::vector<int>{2, 1, 1, 2}), states());
    // A small hit that keeps the count throws nothing.
    SDamageInfo c = hit(5, CVector(19, 1, 20));
    crate.getHurt(c);
    EXPECT_EQ((std::vector<int>{2, 1, 1, 2}), states());
    // The full break throws the rest at once; all four are in flight.
    SDamageInfo d = hit(100, CVector(19, 1, 20));
    crate.getHurt(d);
    EXPECT_EQ((std::vector<int>{2, 2, 2, 2}), states());
    EXPECT_EQ(4, gPortalSet->activeChunkCount);
}

// What the effects seam was asked.
struct SStartedEffect {
    // Held as a string of its own, so the record does not depend on how long the caller's text
    // lives.
    std::string name;
    CVector position;
    CEulerAngles angles;
};
// The lambdas set as hooks capture nothing, so what they are asked is collected in these globals
// and cleared when the test begins.
std::vector<SStartedEffect> gStartedEffects;
std::vector<std::string> gCachedEffects;

TEST_F(Breakers, TheFullBreakStartsTheEffectAtTheCentreAndTellsNearbyActors)
{
    // The hooks are global to the engine, so the old ones are kept here and put back at the end of
    // the test.
    const SBreakerEffectHooks savedHooks = gBreakerEffectHooks;
    gStartedEffects.clear();
    gCachedEffects.clear();
    gBreakerEffectHooks.cacheEffect = [](const char* name) { gCachedEffects.push_back(name); };
    gBreakerEffectHooks.startEffect = [](const char* name, const CVector& at, const CEulerAngles& angles) {
        gStartedEffects.push_back({name, at, angles});
        return 7;
    };
    // The second breaker has an empty effect name, so it must neither cache nor start an effect.
    // Its render parts follow the first one's in the same room, from index 8 on.
    SBreaker withEffect = crateBreaker(stagedCrate());
    withEffect.breakEffect = "crate_dust";
    SBreaker plain = crateBreaker(stagedCrate());
    plain.name = "plain";
    ASSERT_TRUE(load(crateSet({withEffect, plain})));
    CStrList errors, warnings;
    gPortalSet->cache(errors, warnings);
    EXPECT_EQ(std::vector<std::string>{"crate_dust"}, gCachedEffects);

    SDamageInfo partial = hit(50);
    breaker(0).getHurt(partial);
    EXPECT_TRUE(gStartedEffects.empty());
    // 50 and 60 pass the 100 hit points. The half damage before it must not start the effect.
    SDamageInfo full = hit(60);
    breaker(0).getHurt(full);
    ASSERT_EQ(1u, gStartedEffects.size());
    EXPECT_EQ("crate_dust", gStartedEffects[0].name);
    EXPECT_EQ(kCrateCentre, gStartedEffects[0].position);
    // Bank is the third number of the orientation (0.1, 0.2, 0.3), so the effect takes on the
    // breaker's own turn.
    EXPECT_EQ(0.3f, gStartedEffects[0].angles.bank);
    // A breaker without an effect starts none.
    SDamageInfo other = hit(100);
    breaker(1).getHurt(other);
    EXPECT_EQ(1u, gStartedEffects.size());
    gBreakerEffectHooks = savedHooks;
}

TEST_F(Breakers, BadBreakerRecordsAreRefused)
{
    SSet good = crateSet({crateBreaker(stagedCrate())});
    ASSERT_TRUE(load(good));
    gPortalSet->unload();
    // Each row rewrites one reference of a good set to lie just outside a table: there is one room
    // with 8 render parts and 2 collision parts, and the breaker has 8 logical parts. Reference 8
    // is the collision one, the others are render references.
    const struct {
        const char* what;
        int ref;
        int16_t logical, room, part;
        bool collision;
    } cases[] = {
        {"room past the table", 0, 0, 1, 0, false},
        {"negative room", 0, 0, -1, 0, false},
        {"render part past the room's", 0, 0, 0, 8, false},
        {"collision part past the room's", 8, 0, 0, 2, true},
        {"logical part past the breaker's", 0, 8, 0, 0, false},
        {"negative logical part", 0, -1, 0, 0, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so that the bad reference is the single fault in the set.
        SSet set = good;
        bst_write::SBreakerPartRef& ref = set.breakers[0].refs[size_t(c.ref)];
        ref.logicalPart = c.logical;
        ref.room = c.room;
        ref.part = c.part;
        ref.collision = c.collision;
        std::string error;
        EXPECT_FALSE(load(set, &error)) << c.what;
        EXPECT_NE(std::string::npos, error.find("Breaker crate: part reference")) << c.what << ": " << error;
        gPortalSet->unload();
    }
    const HostBytes record = writeBreakerRecord(good.breakers[0]);
    std::string error;
    // Every cut of a breaker record fails cleanly.
    const HostBytes whole = writeSet(good);
    size_t recordAt = 0;
    // The breaker's position in the file is found by searching for its own bytes, so the test need
    // not know the layout of what is written before it.
    for (size_t at = 0; at + record.size() <= whole.size(); ++at)
        if (std::equal(record.begin(), record.end(), whole.begin() + at)) {
            recordAt = at;
            break;
        }
    // Zero means the record was not found. The cuts below would then fall elsewhere in the file
    // and prove nothing about breakers.
    ASSERT_GT(recordAt, 0u);
    int refused = 0;
    // The first cut ends the file right before the record, the last one drops just its final byte.
    for (size_t cut = recordAt; cut < recordAt + record.size(); ++cut) {
        const HostBytes shortFile(whole.begin(), whole.begin() + cut);
        EXPECT_FALSE(loadBytes(shortFile, &error)) << cut;
        gPortalSet->unload();
        ++refused;
    }
    EXPECT_EQ(int(record.size()), refused);
    // A logical part count past the file's end.
    HostBytes huge = whole;
    // Counted back from the record's end: 8 logical parts of 44 bytes, 9 references of 6 bytes and
    // 8 bytes of counts, so 352 + 54 + 8 = 414 bytes. A change to the record's layout or to
    // stagedCrate has to be followed here.
    const size_t counts = recordAt + record.size() - 8 * 44 - 9 * 6 - 8;
    // 0x7000 is 28672 parts; at 44 bytes each they would need over 1.2 million bytes. The reader
    // must refuse by the count itself, with its own message.
    putLE32(huge, counts, 0x7000);
    EXPECT_FALSE(loadBytes(huge, &error));
    EXPECT_NE(std::string::npos, error.find("more than the file holds")) << error;
}

// A wrong version ends the process and does not return an error, so each load runs as a death test
// in a child process. The breaker and its properties carry separate versions, tried one at a time.
TEST_F(Breakers, BadVersionsStopTheProgram)
{
    SBreaker b = crateBreaker(stagedCrate());
    b.version = 10;
    EXPECT_DEATH(load(crateSet({b})), "CBreaker::loadBinary - Bad version 10 must be 11");
    SBreaker p = crateBreaker(stagedCrate());
    p.propertiesVersion = 2;
    EXPECT_DEATH(load(crateSet({p})), "CBreakerProperties::loadBinary - Bad version 2 must be 3");
}

// ---- Events and the script class ----

std::vector<std::pair<uint32_t, uint32_t>> gHurtCalls;
std::vector<uint32_t> gBrokenCalls;
float gStrengthSeen = 0;

// Stands in for a script handler. The function returns nothing, so its arguments start at byte 0:
// first the word of the breaker, then at byte 4 the word of the damage record.
void crate_onGetHurt_proxy(void* frame)
{
    gHurtCalls.push_back({veskoFrameWord(frame, 0), veskoFrameWord(frame, 4)});
    // The strength is read during the call, because a record handed on as a copy need not outlive
    // it.
    if (SDamageInfo* d = veskoFrameObject<SDamageInfo>(frame, 4))
        gStrengthSeen = d->strength;
}
void crate_onBroken_proxy(void* frame) { gBrokenCalls.push_back(veskoFrameWord(frame, 0)); }

class BreakerScript : public Breakers
{
protected:
    // The virtual machine has to be up before the classes and the two handlers are registered with
    // it. The handlers are exported under a null class name, which makes them global functions.
    void SetUp() override
    {
        Breakers::SetUp();
        CEventBase::eventCallStackPtr = 0;
        savedLateBinding = CEventBase::allowLateBinding;
        CEventBase::allowLateBinding = false;
        VeskoVirtualMachine::init();
        CBreaker::initClass();
        PortalGlobals::initClass();
        VeskoVirtualMachine::exportNativeFunction(
            nullptr, "void crate_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", crate_onGetHurt_proxy);
        VeskoVirtualMachine::exportNativeFunction(nullptr, "void crate_onBroken(@CBreaker breaker)",
                                                  crate_onBroken_proxy);
        gHurtCalls.clear();
        gBrokenCalls.clear();
    }
    // Takes down the machine first, then restores the binding flag saved in SetUp, and leaves the
    // rest to the base class.
    void TearDown() override
    {
        VeskoVirtualMachine::kill();
        CEventBase::allowLateBinding = savedLateBinding;
        Breakers::TearDown();
    }
    bool savedLateBinding = false;
    // Turns a declaration into the key a breaker record stores for its event. The declaration must
    // match the one used for the export in SetUp, or the event will not find its handler.
    static std::string key(const char* declaration)
    {
        char text[256];
        EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, declaration, text, sizeof text));
        return text;
    }
    // The script's call of a method: a frame with the result, the object
    // and the arguments, on the heap where scripts reach.
    struct SFrame {
        // 64 bytes give 16 words, zeroed so that an argument or object left unset reads as null.
        uint32_t* words = static_cast<uint32_t*>(ourMalloc2(64));
        SFrame() { std::memset(words, 0, 64); }
        ~SFrame() { ourFree2(words); }
    };
};

TEST_F(BreakerScript, TheEventsFireWithTheBreakerAndTheRecord)
{
    SBreaker b = crateBreaker(stagedCrate());
    b.getHurtEvent = key("void crate_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)").c_str();
    b.brokenEvent = key("void crate_onBroken(@CBreaker breaker)").c_str();
    SBreaker missing = crateBreaker(stagedCrate());
    missing.name = "shelf";
    // No handler of this name is exported, so setupEvents must return false with a single warning
    // for this breaker, while the crate's two events still bind.
    missing.brokenEvent = "void shelf_onBroken(CBreaker@)";
    ASSERT_TRUE(load(crateSet({b, missing})));
    CStrList warnings;
    EXPECT_FALSE(gPortalSet->setupEvents(warnings));
    ASSERT_EQ(1, warnings.count);
    EXPECT_EQ(0, std::strncmp(warnings[0], "shelf\t", 6)) << warnings[0];

    CBreaker& crate = breaker();
    // Allocated with new so that scripts can reach it: the handler then gets the address of this
    // very record, which the check on the second word relies on.
    SDamageInfo* d = new SDamageInfo();
    d->strength = 40;
    EXPECT_TRUE(crate.getHurt(*d));
    ASSERT_EQ(1u, gHurtCalls.size());
    EXPECT_EQ(ptrToWord(&crate), gHurtCalls[0].first);
    EXPECT_EQ(ptrToWord(d), gHurtCalls[0].second);
    EXPECT_EQ(40.0f, gStrengthSeen);
    EXPECT_TRUE(gBrokenCalls.empty());
    // A refused hit fires nothing; the full break fires both.
    EXPECT_FALSE(crate.getHurt(*d));
    EXPECT_EQ(1u, gHurtCalls.size());
    // The reset makes the record count as a new attack, and the strength is set after it. 40 and
    // 60 add up to the full 100.
    d->reset();
    d->strength = 60;
    crate.getHurt(*d);
    EXPECT_EQ(2u, gHurtCalls.size());
    ASSERT_EQ(1u, gBrokenCalls.size());
    EXPECT_EQ(ptrToWord(&crate), gBrokenCalls[0]);
    // A record held where scripts cannot reach is handed on through a copy.
    crate.resetState();
    // This one lives on the stack, so only its strength is compared and not its address.
    SDamageInfo local;
    local.strength = 10;
    crate.getHurt(local);
    EXPECT_EQ(3u, gHurtCalls.size());
    EXPECT_EQ(10.0f, gStrengthSeen);
    delete d;
}

TEST_F(BreakerScript, ScriptMethodsReadAndChangeTheBreaker)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(stagedCrate())})));
    CBreaker& crate = breaker();
    SFrame f;
    // Global lookup by name.
    veskoFrameString(f.words, 4) = "Crate";
    callNativeExport(nullptr, "@CBreaker findBreakerByName(string name)", f.words);
    EXPECT_EQ(ptrToWord(&crate), f.words[0]);
    // Has to come before the memset, which writes over the string object held in the frame.
    veskoFrameString(f.words, 4).empty();

    std::memset(f.words, 0, 64);
    // A method without a result has its object in word 0 and the first argument at byte 4. 40 of
    // 100 is in the second third, hence level 2.
    f.words[0] = ptrToWord(&crate);
    setVeskoFrameFloat(f.words, 4, 40);
    callNativeExport("CBreaker", "void setCurrentDamage(float amount)", f.words);
    EXPECT_EQ(2, crate.currentDamageLevel);
    std::memset(f.words, 0, 64);
    // A float result takes word 0 and moves the object to word 1. The next call has the same
    // layout and reuses the frame, as the object word is still in place.
    f.words[1] = ptrToWord(&crate);
    callNativeExport("CBreaker", "float getHealthPct()", f.words);
    EXPECT_EQ(0.6f, veskoFrameFloat(f.words, 0));
    callNativeExport("CBreaker", "float getCurrentDamage()", f.words);
    EXPECT_EQ(40.0f, veskoFrameFloat(f.words, 0));
    std::memset(f.words, 0, 64);
    // A vector result fills words 0 to 2, so the object follows in word 3.
    f.words[3] = ptrToWord(&crate);
    callNativeExport("CBreaker", "vector getPosAtCenter()", f.words);
    EXPECT_EQ(kCrateCentre, veskoFrameVector(f.words, 0));

    // die: a fresh attack of the full hit points breaks it.
    const uint32_t lastId = crate.lastAttackId;
    std::memset(f.words, 0, 64);
    f.words[0] = ptrToWord(&crate);
    callNativeExport("CBreaker", "void die()", f.words);
    EXPECT_TRUE(crate.broken);
    EXPECT_NE(lastId, crate.lastAttackId);
    // die, fixIt and enable return nothing, so the object in word 0 serves all three calls; enable
    // adds its flag in word 1.
    callNativeExport("CBreaker", "void fixIt()", f.words);
    EXPECT_FALSE(crate.broken);
    EXPECT_EQ(0.0f, crate.currentDamage);
    f.words[1] = 0;
    callNativeExport("CBreaker", "void enable(bool flag)", f.words);
    EXPECT_FALSE(crate.masterEnable);
    std::memset(f.words, 0, 64);
    f.words[1] = ptrToWord(&crate);
    callNativeExport("CBreaker", "bool isEnabled()", f.words);
    EXPECT_EQ(0u, f.words[0]);
}

TEST_F(BreakerScript, NullObjectsAndArgumentsRaiseTheirMessages)
{
    ASSERT_TRUE(load(crateSet({crateBreaker(stagedCrate())})));
    CBreaker& crate = breaker();
    SFrame f;
    // The messages name the engine's method, which can differ from the script's: fixIt reports
    // resetState, and isEnabled reports getMasterEnableSwitch.
    const struct {
        const char* declaration;
        const char* message;
    } nullObject[] = {
        {"float getCurrentDamage()", "CBreaker::getCurrentDamage - called on NULL object"},
        {"void fixIt()", "CBreaker::resetState - called on NULL object"},
        {"bool isEnabled()", "CBreaker::getMasterEnableSwitch - called on NULL object"},
        {"void die()", "CBreaker::die - called on NULL object"},
        {"float getHealthPct()", "CBreaker::getHealthPct - called on NULL object"},
        {"vector getOrient()", "CBreaker::getOrient - called on NULL object"},
        {"string getName()", "CBreaker::getName - called on NULL object"},
    };
    for (const auto& c : nullObject) {
        // With the whole frame zero the object is null wherever it lies, so one loop fits methods
        // whose results have different sizes.
        std::memset(f.words, 0, 64);
        // Cleared before the call, so that the code found afterwards must come from this row.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        callNativeExport("CBreaker", c.declaration, f.words);
        EXPECT_EQ(eProcessTick_NativeException, VeskoVirtualMachine::nativeFunctionExceptionCode) << c.declaration;
        EXPECT_STREQ(c.message, VeskoVirtualMachine::nativeFunctionExceptionMessage) << c.declaration;
    }
    std::memset(f.words, 0, 64);
    // Here the object is valid and the argument in word 1 stays null.
    f.words[0] = ptrToWord(&crate);
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    callNativeExport("CBreaker", "void vesko_getHurt(@SDamageInfo info)", f.words);
    EXPECT_STREQ("CBreaker::getHurt() called with NULL pointer", VeskoVirtualMachine::nativeFunctionExceptionMessage);
    std::memset(f.words, 0, 64);
    f.words[1] = ptrToWord(&crate);
    // The result word starts at 5, so the later check for 0 proves that the failed call wrote a
    // result and did not leave the old word standing.
    setVeskoFrameFloat(f.words, 0, 5);
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    callNativeExport("CBreaker", "float getDistanceFromActor(@CActor a)", f.words);
    EXPECT_STREQ("CBreaker::getDistanceFromActor() called with NULL pointer",
                 VeskoVirtualMachine::nativeFunctionExceptionMessage);
    EXPECT_EQ(0.0f, veskoFrameFloat(f.words, 0));
    // Leaves no exception pending for whatever runs next.
    VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
    EXPECT_EQ(0.0f, crate.currentDamage);
}

// ---- Sounds ----

class BreakerSounds : public Breakers
{
protected:
    // The sound engine has to be running before the bank can load. The bank holds events named
    // "Crash" and "Clink", the names the test puts into its breaker record.
    void SetUp() override
    {
        Breakers::SetUp();
        AXControlSetClock(AX_CLOCK_MANUAL);
        installGameSoundServices();
        ASSERT_TRUE(gSoundBase->init("Tarn", false));
        HostBytes chunk = CBankBuilder::packageContent(toneEventBank(0x5A5C, {"Crash", "Clink"}, 1920));
        CInStreamMemory stream(chunk.data(), int(chunk.size()));
        ASSERT_TRUE(gSound->loadBank("Tones", stream));
    }
    // Shuts the sound engine down before the output and the clock go back to their defaults, and
    // the world's own teardown comes last.
    void TearDown() override
    {
        gSoundBase->kill();
        AXControlOutputNone();
        AXControlSetClock(AX_CLOCK_DEFAULT);
        Breakers::TearDown();
    }
    // Sounds posted since mark(), taken from the engine's running id. The test calls mark() after
    // loading, so ids used up before that do not count.
    uint32_t posts() const { return SND::SoundEngine::g_PlayingID - first; }
    void mark() { first = SND::SoundEngine::g_PlayingID; }
    uint32_t first = 0;
};

TEST_F(BreakerSounds, OnePieceSoundPerHitAndTheBreakSoundAtTheFullBreak)
{
    SBreaker b = crateBreaker(piecesOnly());
    b.breakSound = "Crash";
    b.pieceSound = "Clink";
    ASSERT_TRUE(load(crateSet({b})));
    CBreaker& crate = breaker();
    mark();
    // Two pieces leave on one hit: one piece sound.
    SDamageInfo a = hit(50, CVector(17, 1, 20));
    crate.getHurt(a);
    EXPECT_EQ(1u, posts());
    // A hit that throws nothing plays nothing.
    SDamageInfo b2 = hit(1, CVector(17, 1, 20));
    crate.getHurt(b2);
    EXPECT_EQ(1u, posts());
    // The full break: the break sound.
    SDamageInfo c = hit(100);
    crate.getHurt(c);
    EXPECT_EQ(2u, posts());
    // Script damage changes the look alone.
    crate.resetState();
    // Neither breaking nor mending through setCurrentDamage may post a sound, so the count stays
    // at 2.
    crate.setCurrentDamage(100);
    crate.setCurrentDamage(0);
    EXPECT_EQ(2u, posts());
}

}  // namespace breakertest
