// The game base's actor list: listing order, unique names, lookups by name
// and wildcard, the name index limit, the recycler, enabling and heroes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/entity/actorbase_hooks.h"
#include "tests/engine/game/actorlist_fixture.h"

using namespace actorlist_test;

namespace {

// Lets expected names be written as braced lists and compared directly with what listNames and
// recyclerNames return.
typedef std::vector<std::string> Names;

}  // namespace

TEST_F(ActorListTest, ActorsAreListedInOrderAndUnnamedOnesGetTheirClassStem)
{
    // Cleared first, so that the flag seen below was set by this listing.
    game->clearActorListChanged();
    listed("Lamp");
    EXPECT_TRUE(game->isActorListChanged());
    listed("");
    // The stem is the class name without its leading C, and each stem has its own numbers: the
    // door becomes Door0 between Light0 and Light1.
    listed("", true);
    listed("");
    game->addActorToList(nullptr);
    EXPECT_EQ((Names{"Lamp", "Light0", "Door0", "Light1"}), listNames());
    EXPECT_EQ(nameOf(game->getLastActor()), std::string("Light1"));
}

TEST_F(ActorListTest, UniqueNamesFollowTheHighestNumberOfTheStem)
{
    const struct {
        Names existing;
        const char* expected;
    } cases[] = {
        {{}, "Light0"},
        {{"Light7"}, "Light8"},
        {{"Light0", "Light5"}, "Light6"},  // not the first free number
        {{"light3"}, "Light4"},            // the stem compares case-blind
        {{"Lightning"}, "Light0"},         // no number after the stem
        {{"Light12b", "Light2"}, "Light13"},  // a number that text follows counts
        {{"Door9", "Lamp4"}, "Light0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The existing actors are made as doors, whatever their names say. The numbers must
        // therefore come from the names in the list, not from the actors' classes.
        for (const std::string& name : c.existing) listed(name.c_str(), true);
        // An unnamed light, so the stem is Light in each case. With Light0 and Light5 present the
        // highest number is 5 and the new name is Light6.
        CActor* fresh = listed("");
        EXPECT_STREQ(c.expected, nameOf(fresh));
        while (CActor* a = game->getFirstActor()) deleteActor(a);
    }
}

TEST_F(ActorListTest, LongStemsAreCutSoThatTheNameFitsWithItsNumber)
{
    // Forty characters, well past the limit. With a one-digit number 30 of them are kept, which
    // makes a name of 31 characters.
    const std::string stem40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    char out[CActorBase::kNameSize];
    game->makeUniqueActorName(out, stem40.c_str());
    EXPECT_EQ(stem40.substr(0, 30) + "0", out);

    // Number 10 makes 32 characters: one more stem character goes.
    listed((stem40.substr(0, 30) + "9").c_str());
    game->makeUniqueActorName(out, stem40.c_str());
    EXPECT_EQ(stem40.substr(0, 29) + "10", out);

    // A taken name raises the number, keeping the shortened stem.
    listed((stem40.substr(0, 29) + "10").c_str());
    game->makeUniqueActorName(out, stem40.c_str());
    EXPECT_EQ(stem40.substr(0, 29) + "11", out);
}

TEST_F(ActorListTest, GivingAUniqueNameRenamesANamedActorToo)
{
    listed("Light4");
    CActor* a = listed("Lamp");
    // Besides checking the name, this lookup makes the index hold the actor as Lamp, so the
    // lookups after the renaming would show a stale index.
    EXPECT_EQ(a, game->findActorByName("lamp"));
    // Called through the hook that actors use, not on the game base directly. Light4 is the
    // highest number of the stem, so Lamp becomes Light5.
    gActorGameHooks.giveActorUniqueName(a);
    EXPECT_STREQ("Light5", nameOf(a));
    EXPECT_EQ(nullptr, game->findActorByName("Lamp"));
    EXPECT_EQ(a, game->findActorByName("LIGHT5"));
}

TEST_F(ActorListTest, ActorsAreFoundByNameWithoutRegardToCase)
{
    // Neither sorted nor of one case, and each name is looked up in capitals. The search therefore
    // has to reach the first and last entries as well as those in the middle.
    const char* names[] = {"Zeta", "alpha", "Light6", "mid", "Beta", "light10"};
    std::vector<CActor*> actors;
    for (const char* n : names) actors.push_back(listed(n));
    for (size_t i = 0; i < actors.size(); ++i) {
        std::string upper = names[i];
        for (char& ch : upper) ch = static_cast<char>(toupper(ch));
        EXPECT_EQ(actors[i], game->findActorByName(upper.c_str())) << names[i];
    }
    // Light is only the beginning of Light6 and light10; a lookup by name needs the whole name.
    EXPECT_EQ(nullptr, game->findActorByName("Light"));
    EXPECT_EQ(nullptr, game->findActorByName(""));
    EXPECT_EQ(nullptr, game->findActorByName(nullptr));
    // An actor listed after a lookup is found: the index is rebuilt.
    CActor* late = listed("aardvark");
    EXPECT_EQ(late, game->findActorByName("AARDVARK"));
}

TEST_F(ActorListTest, WildcardsAddTheMatchingActorsToTheGroup)
{
    // Listed out of name order on purpose: Lamp comes third here but first in the result of L*.
    for (const char* n : {"Light0", "Light5", "Lamp", "Door1", "light_big", "Lig"}) listed(n);
    const struct {
        const char* pattern;
        Names expected;  // in name order
    } cases[] = {
        {"Light*", {"Light0", "Light5", "light_big"}},
        {"*Light", {}},         // no prefix: nothing
        {"", {}},
        {"Li?ht0", {"Light0"}},
        {"L*", {"Lamp", "Lig", "Light0", "Light5", "light_big"}},
        {"world\\Door*.lvl", {"Door1"}},  // directory and extension dropped
        {"Door1.x*", {"Door1"}},          // the pattern ends at its full stop
        {"Zed*", {}},
        {"Lig", {"Lig"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        CActorGroup group;
        // The return value is the number of matches, here equal to the group's size because each
        // case starts with an empty group.
        EXPECT_EQ(static_cast<int>(c.expected.size()), game->findActorsByWildcard(&group, c.pattern));
        Names found;
        for (int i = 0; i < group.n(); ++i) found.push_back(nameOf(group.get(i)));
        EXPECT_EQ(c.expected, found);
    }
    // Members already in the group count again but are not added twice.
    CActorGroup group;
    // The question mark stands for exactly one character, so Light0 and Light5 match and light_big
    // does not.
    EXPECT_EQ(2, game->findActorsByWildcard(&group, "Light?"));
    EXPECT_EQ(2, game->findActorsByWildcard(&group, "Light?"));
    EXPECT_EQ(2, group.n());
    // Without a group to fill, nothing is counted either.
    EXPECT_EQ(0, game->findActorsByWildcard(nullptr, "Light*"));
}

TEST_F(ActorListTest, TheRecyclerIsNeverSearchedByName)
{
    CActor* a = listed("Spare");
    base(a)->actorFlags |= kActorFlagDynamic;
    // Takes the actor out of the level's list and puts it on the recycler's chain; it keeps its
    // name there, so only the choice of chain hides it from the searches.
    game->addActorToTransientRecycler(a);
    EXPECT_EQ(nullptr, game->findActorByName("Spare"));
    CActorGroup group;
    EXPECT_EQ(0, game->findActorsByWildcard(&group, "Sp*"));
}

TEST_F(ActorListTest, MoreThan7000ActorsAreFatalAtTheFirstLookup)
{
    // The statement runs in a child process, so the thousands of actors never enter this process's
    // list and TearDown has nothing of them to delete.
    EXPECT_DEATH(
        {
            for (int i = 0; i <= CGameBase::kMaxNameIndexActors; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "A%d", i);
                listed(name);
            }
            game->findActorByName("A1");
        },
        "Too many actors in situation \\(max is 7000\\)");
}

TEST_F(ActorListTest, RemovingAndDeletingActorsKeepsTheChainAndItsTail)
{
    CActor* a = listed("A");
    CActor* b = listed("B");
    CActor* c = listed("C");
    // C is the tail, so removing it has to move the tail back to B. The chain is singly walked
    // from its head, and a wrong tail shows only when something is appended.
    game->removeActorFromList(c);
    EXPECT_FALSE(base(c)->isInList());
    EXPECT_EQ(b, game->getLastActor());
    game->removeActorFromList(c);  // not listed: nothing happens
    game->removeActorFromList(nullptr);
    // Deletes the tail again. D is appended next, and with a stale tail it would hang on the freed
    // B instead of on A.
    deleteActor(b);
    EXPECT_EQ(a, game->getLastActor());
    CActor* d = listed("D");
    EXPECT_EQ((Names{"A", "D"}), listNames());
    deleteActor(a);
    deleteActor(d);
    EXPECT_EQ(nullptr, game->getFirstActor());
    EXPECT_EQ(nullptr, game->getLastActor());
    // Listing into an emptied list has to set head and tail anew.
    listed("E");
    EXPECT_EQ((Names{"E"}), listNames());
    EXPECT_EQ(nullptr, game->findActorByName("C"));
    // C was taken out of the list above, so TearDown doesn't reach it and the test deletes it
    // itself.
    delete asActorBase(c);
}

// An actor deleted between two lookups (a spawned actor going away mid-frame)
// leaves the name index: the next lookup must not reach the freed actor.
TEST_F(ActorListTest, ADeletedActorIsNoLongerFoundByName)
{
    CActor* a = listed("LA");
    CActor* b = listed("LB");
    CActor* c = listed("LC");
    // This lookup builds the index with all three actors. Without it the deletion below would have
    // no index entry to leave behind.
    ASSERT_EQ(b, game->findActorByName("LB"));
    game->clearActorListChanged();
    deleteActor(b);
    EXPECT_TRUE(game->isActorListChanged());
    // A negative count marks the index as out of date. The next lookup rebuilds it, after which
    // the count is the number of listed actors, 2.
    EXPECT_LT(game->nameIndexState(), 0);  // rebuilt without the deleted actor
    EXPECT_EQ(nullptr, game->findActorByName("LB"));
    EXPECT_EQ(c, game->findActorByName("LC"));
    EXPECT_EQ(2, game->nameIndexState());
    CActorGroup group;
    // The wildcard search uses names as well, so it must find LA and LC without touching the freed
    // LB.
    EXPECT_EQ(2, game->findActorsByWildcard(&group, "L?"));
    ASSERT_EQ(2, group.n());
    EXPECT_EQ(a, group.get(0));
    EXPECT_EQ(c, group.get(1));
}

TEST_F(ActorListTest, DespawnedDynamicActorsWaitInTheRecyclerUntilReused)
{
    CActor* fixed = listed("Fixed");
    CActor* dyn = listed("Dyn");
    // Despawning acts only on actors with this flag, which a newly made one doesn't have.
    base(dyn)->actorFlags |= kActorFlagDynamic;
    CActorGroup* group = addGroup("all");
    group->add(fixed);
    group->add(dyn);

    EXPECT_FALSE(game->despawnDynamicActor(nullptr));
    // The result is true although nothing happens; only null gives false. A caller can't take true
    // as proof that the actor was recycled.
    EXPECT_TRUE(game->despawnDynamicActor(fixed));  // not dynamic: left alone
    EXPECT_EQ((Names{"Fixed", "Dyn"}), listNames());

    game->clearActorListChanged();
    const int removesBefore = gBspRemoves;
    EXPECT_TRUE(game->despawnDynamicActor(dyn));
    EXPECT_TRUE(game->isActorListChanged());
    // Asks for at least one removal from the BSP, not for an exact number.
    EXPECT_GT(gBspRemoves, removesBefore);
    EXPECT_EQ((Names{"Fixed"}), listNames());
    EXPECT_EQ((Names{"Dyn"}), recyclerNames());
    // Despawning also takes the actor out of the groups, although it still exists in the recycler.
    EXPECT_EQ(-1, group->find(dyn));
    EXPECT_EQ(0, group->find(fixed));

    EXPECT_EQ(nullptr, game->getActorFromTransientRecycler("CNoSuchClass"));
    // A known class with no recycled actor gives null, just like an unknown class name, and the
    // recycler keeps what it has.
    EXPECT_EQ(nullptr, game->getActorFromTransientRecycler("CDoor"));
    // The class name compares without regard to case. The actor goes back to the tail of the
    // level's list under its old name, which the lookup below can find again.
    EXPECT_EQ(dyn, game->getActorFromTransientRecycler("cLIGHT"));
    EXPECT_EQ((Names{"Fixed", "Dyn"}), listNames());
    EXPECT_TRUE(recyclerNames().empty());
    EXPECT_EQ(dyn, game->findActorByName("Dyn"));
}

TEST_F(ActorListTest, TheRecyclerHandsOutOnlyTheExactClassAndNamesUnnamedActors)
{
    CActor* street = make("", false);
    delete asActorBase(street);
    street = asActor(static_cast<CActorBase*>(new CStreetLight));
    base(street)->actorFlags |= kActorFlagDynamic;
    // Going into the recycler names an unnamed actor just as listing does, here StreetLight0.
    game->addActorToTransientRecycler(street);  // not listed before
    EXPECT_STREQ("StreetLight0", nameOf(street));
    CActor* light = make("");
    base(light)->actorFlags |= kActorFlagDynamic;
    game->addActorToTransientRecycler(light);
    EXPECT_EQ((Names{"StreetLight0", "Light0"}), recyclerNames());

    // The street light is first in the chain and derives from CLight, yet it is passed over. The
    // second request gives null while the street light is still waiting.
    EXPECT_EQ(light, game->getActorFromTransientRecycler("CLight"));
    EXPECT_EQ(nullptr, game->getActorFromTransientRecycler("CLight"));
    EXPECT_EQ(street, game->getActorFromTransientRecycler("CStreetLight"));
    // The recycler's tail followed the removals: a new member is its head.
    CActor* again = listed("Again");
    base(again)->actorFlags |= kActorFlagDynamic;
    game->despawnDynamicActor(again);
    EXPECT_EQ((Names{"Again"}), recyclerNames());
}

TEST_F(ActorListTest, EnablingTellsTheActorOnlyOnARealChange)
{
    // A fixed frame number, so that the frame stamped on the actor can be told apart from that of
    // the later change, 80.
    gActorGameHooks.getFrameNumber = [] { return 77; };
    CLight* light = static_cast<CLight*>(base(listed("L")));
    game->clearActorListChanged();
    // Enabling an enabled actor still stamps the frame, but neither calls onEnabled nor marks the
    // list as changed.
    game->enableActor(asActor(light), true);  // already enabled: frame only
    EXPECT_EQ(77, light->enabledFrame);
    EXPECT_TRUE(light->enabledCalls.empty());
    EXPECT_FALSE(game->isActorListChanged());

    base(asActor(light))->enable(false);  // through the actor's seam
    EXPECT_EQ((std::vector<bool>{false}), light->enabledCalls);
    EXPECT_TRUE(game->isActorListChanged());
    // The actor is already disabled, so the number of onEnabled calls stays at one.
    game->enableActor(asActor(light), false);
    EXPECT_EQ(1u, light->enabledCalls.size());
    gActorGameHooks.getFrameNumber = [] { return 80; };
    game->enableActor(asActor(light), true);
    EXPECT_EQ((std::vector<bool>{false, true}), light->enabledCalls);
    EXPECT_EQ(80, light->enabledFrame);

    light->createStatus = kCreateStatusDestroyed;
    game->enableActor(asActor(light), true);
    EXPECT_EQ(2u, light->enabledCalls.size());
    game->enableActor(nullptr, true);
    // The hooks are global and TearDown resets only those of the BSP, so the test clears this one
    // itself.
    gActorGameHooks.getFrameNumber = nullptr;
}

TEST_F(ActorListTest, LevelSectionsAreEnabledByName)
{
    game->setSection(0, "Upstairs");
    game->setSection(1, "Cellar");
    CActor* top = listed("Top");
    CActor* down = listed("Down");
    CActor* level = listed("Level");
    // An actor's section number is one higher than the index of the section: 1 means section 0,
    // Upstairs, and 2 means section 1, Cellar. The third actor gets no section and stays enabled
    // whichever section is switched.
    base(top)->levelSection = 1;
    base(down)->levelSection = 2;
    game->enableActorsInLevelSection("cellar", false);
    EXPECT_TRUE(base(top)->isEnabled());
    EXPECT_FALSE(base(down)->isEnabled());
    EXPECT_TRUE(base(level)->isEnabled());
    game->enableActorsInLevelSection("Attic", false);  // unknown: nothing
    game->enableActorsInLevelSection("UPSTAIRS", false);
    EXPECT_FALSE(base(top)->isEnabled());
    EXPECT_TRUE(base(level)->isEnabled());
    game->enableActorsInLevelSection("Cellar", true);
    EXPECT_TRUE(base(down)->isEnabled());
}

TEST_F(ActorListTest, AnActorAboutToGoIsTakenOutOfEveryGroup)
{
    CActor* a = listed("A");
    CActor* b = listed("B");
    addGroup("first");
    addGroup("second");
    // The array may move while it grows: take the groups afterwards.
    CActorGroup* first = &game->getActorGroups()[0];
    CActorGroup* second = &game->getActorGroups()[1];
    // A is put into both groups. Its deletion must leave the second empty and move B down to index
    // 0 in the first.
    first->add(a);
    first->add(b);
    second->add(a);
    deleteActor(a);
    EXPECT_EQ(1, first->n());
    EXPECT_EQ(b, first->get(0));
    EXPECT_EQ(0, second->n());
    EXPECT_EQ(first, game->findActorGroupByName("FIRST"));
    EXPECT_EQ(second, game->findActorGroupByName("second"));
    EXPECT_EQ(nullptr, game->findActorGroupByName("third"));
}

TEST_F(ActorListTest, AGameBaseThatGoesAwayUnlinksItsActors)
{
    CActor* a = listed("A");
    CActor* b = listed("B");
    // The game base goes while both actors are still listed. It unlinks them but doesn't delete
    // them, so the test does that at its end.
    delete game;
    // TearDown walks and deletes the game base, so it needs a new one here.
    game = new CListGame;
    EXPECT_FALSE(base(a)->isInList());
    EXPECT_FALSE(base(b)->isInList());
    deleteActor(a);
    deleteActor(b);
}

TEST_F(ActorListTest, AnotherGameBaseGoingAwayLeavesTheSeamToTheOneThatStays)
{
    // The older base goes first: the newer one, the game base now, keeps
    // hearing of its actors leaving.
    CListGame* newer = new CListGame;
    delete game;
    game = newer;
    CActor* a = listed("A");
    CActor* b = listed("B");
    // Puts both actors into the frame lists. With the hero entry set next, B is known in three
    // places, and its deletion has to clear each of them.
    game->buildSetActorList();
    game->setHero(b, -1);
    deleteActor(b);
    // Stops the test on failure, because listing C behind a freed tail would write to freed
    // memory.
    ASSERT_EQ(a, game->getLastActor());  // not the deleted actor
    EXPECT_EQ(0, gHeroCount);
    ASSERT_EQ(1, game->getActorLists().setCount);  // the frame lists forgot it too
    EXPECT_EQ(a, game->getActorLists().set[0]);
    listed("C");
    EXPECT_EQ((Names{"A", "C"}), listNames());

    // A base that comes and goes beside this one leaves the seam in place
    // (it takes gGameBase along; this base is made the game base again).
    CListGame* passing = new CListGame;
    delete passing;
    gGameBase = game;
    game->setHero(a, -1);
    // The deletion reaches this game base only if the hooks still lead to it; the emptied hero
    // list and the remaining chain of C alone show that.
    deleteActor(a);
    EXPECT_EQ(0, gHeroCount);
    EXPECT_EQ(nullptr, gHeroList[0]);
    EXPECT_EQ((Names{"C"}), listNames());
}

// ---- Heroes ------------------------------------------------------------------------------

TEST_F(ActorListTest, AtMostTwoHeroesArePackedAtTheFront)
{
    CActor* a = listed("A");
    CActor* b = listed("B");
    CActor* c = listed("C");
    // An index of -1 means append at the first free place.
    EXPECT_TRUE(game->setHero(a, -1));
    EXPECT_TRUE(game->setHero(b, -1));
    EXPECT_EQ(2, gHeroCount);
    EXPECT_FALSE(game->setHero(c, -1));  // a third is refused
    // Naming an occupied index doesn't help either: with two heroes, an actor that isn't one of
    // them is refused.
    EXPECT_FALSE(game->setHero(c, 0));
    EXPECT_EQ(a, gHeroList[0]);
    EXPECT_EQ(b, gHeroList[1]);
    EXPECT_TRUE(isHero(b));
    EXPECT_FALSE(isHero(c));
    EXPECT_FALSE(isHero(nullptr));

    // The same hero at another index ends up once.
    EXPECT_TRUE(game->setHero(a, 1));
    EXPECT_EQ(b, gHeroList[0]);
    EXPECT_EQ(a, gHeroList[1]);
    EXPECT_EQ(2, gHeroCount);

    // Removing the first of [B, A] moves A to the front and clears the place it left.
    removeHero(b);
    EXPECT_EQ(a, gHeroList[0]);
    EXPECT_EQ(nullptr, gHeroList[1]);
    EXPECT_EQ(1, gHeroCount);

    // An index without an actor removes that hero.
    EXPECT_TRUE(game->setHero(nullptr, 0));
    EXPECT_EQ(0, gHeroCount);
    EXPECT_EQ(nullptr, gHeroList[0]);
}

TEST_F(ActorListTest, HeroIndicesKeepTheListPackedAndInRange)
{
    CActor* a = listed("A");
    CActor* b = listed("B");
    CActor* c = listed("C");
    // Index 1 on an empty list would leave entry 0 empty: it appends.
    EXPECT_TRUE(game->setHero(a, 1));
    EXPECT_EQ(a, gHeroList[0]);
    EXPECT_EQ(1, gHeroCount);
    // Index 0 replaces the first hero.
    EXPECT_TRUE(game->setHero(b, 0));
    EXPECT_EQ(b, gHeroList[0]);
    EXPECT_EQ(1, gHeroCount);
    EXPECT_FALSE(isHero(a));
    // Indices beyond the list change nothing; null appends change nothing.
    EXPECT_TRUE(game->setHero(c, 5));
    EXPECT_TRUE(game->setHero(nullptr, -1));
    EXPECT_TRUE(game->setHero(nullptr, 7));
    EXPECT_EQ(1, gHeroCount);
    EXPECT_EQ(b, gHeroList[0]);
    EXPECT_EQ(nullptr, gHeroList[1]);
    // With the list full a null append writes nothing past its end.
    game->setHero(c, -1);
    // A null append is accepted even with two heroes, where appending a new actor would give
    // false.
    EXPECT_TRUE(game->setHero(nullptr, -1));
    EXPECT_EQ(2, gHeroCount);
    EXPECT_EQ(c, gHeroList[1]);
}

TEST_F(ActorListTest, ADeletedHeroLeavesTheHeroList)
{
    CActor* a = listed("A");
    CActor* b = listed("B");
    game->setHero(a, -1);
    game->setHero(b, -1);
    // Deletes the first hero, so the second has to move down to index 0 for the list to stay
    // packed.
    deleteActor(a);
    EXPECT_EQ(1, gHeroCount);
    EXPECT_EQ(b, gHeroList[0]);
}

// ---- Spawning ----------------------------------------------------------------------------

TEST_F(ActorListTest, SpawningReusesTheTemplatesRecycledActorBeforeMakingACopy)
{
    CActor* templ = asActor(static_cast<CActorBase*>(new CSpawnable));
    game->addActorToList(templ);
    // Without a template there is nothing to copy, and the result is null.
    EXPECT_EQ(nullptr, game->spawnDynamicActor(nullptr, CVector(0, 0, 0), CEulerAngles(0, 0, 0)));

    // Three different angles, so that a mix-up of the axes would show in the matrix compared
    // below.
    const CEulerAngles turn(0.25f, 1.0f, -0.5f);
    CActor* first = game->spawnDynamicActor(templ, CVector(1, 2, 3), turn);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(templ, first);
    EXPECT_TRUE(base(first)->actorFlags & kActorFlagDynamic);
    // The copy remembers its template, not just its class.
    EXPECT_EQ(asActorBase(templ), base(first)->getTemplateEntity());
    EXPECT_EQ(CVector(1, 2, 3), base(first)->pos);
    CMatrix expected;
    expected.genMatrix(turn);
    EXPECT_EQ(expected, base(first)->rotation);
    EXPECT_EQ(first, game->findActorByName(nameOf(first)));  // listed by the copy itself

    game->despawnDynamicActor(first);
    EXPECT_EQ((Names{nameOf(first)}), recyclerNames());

    CActor* again = game->spawnDynamicActor(templ, CVector(4, 5, 6), CEulerAngles(0, 0, 0));
    // The very same object comes back, now at the new position, out of the recycler and in the
    // name index again.
    EXPECT_EQ(first, again);
    EXPECT_EQ(CVector(4, 5, 6), base(again)->pos);
    EXPECT_TRUE(recyclerNames().empty());
    EXPECT_EQ(again, game->findActorByName(nameOf(again)));

    // With nothing recycled a new copy is made.
    CActor* second = game->spawnDynamicActor(templ, CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
}
