// Actor names read from an actor's own property text: the level goes on
// finding every actor by its name afterwards.
#include "tests/engine/game/level_fixture.h"

#include "engine/core/strlist.h"
#include "tests/support/level_builder.h"

#include <cmath>
#include <cstring>
#include <string>

namespace level_test {
namespace {

// The first actor block renames its actor; the name index built for that
// look-up must not hide the actors read after it.
TEST_F(LevelTest, RenamingAnActorInItsBlockKeepsTheOthersFindable)
{
    CLevelBuilder level;
    level.version(19)
        .actor("A", "CLevelTestActor", {{"name", "Z"}})
        .actor("B", "CLevelTestActor", {{"note", "b"}})
        .actor("C", "CLevelTestActor", {{"note", "c"}})
        .actor("D", "CLevelTestActor", {{"note", "d"}})
        .actor("E", "CLevelTestActor", {{"note", "e"}})
        .group("All", {"Z", "B", "C", "D", "E"});
    ASSERT_TRUE(loadText("rename.lvl", level.build())) << (const char*)error;
    EXPECT_EQ((std::vector<std::string>{"Z", "B", "C", "D", "E"}), actorNames());
    for (const char* name : {"Z", "B", "C", "D", "E"})
        EXPECT_NE(nullptr, actor(name)) << name;
    EXPECT_EQ(nullptr, actor("A"));
    EXPECT_EQ("b", static_cast<CLevelTestActor*>(actor("B"))->note);
    EXPECT_EQ("e", static_cast<CLevelTestActor*>(actor("E"))->note);
}


// Hostile values in an actor's base properties load and set up without
// undefined behaviour; the set-up keeps its fields usable.
TEST_F(LevelTest, HostileBasePropertyValuesLoadAndSetUp)
{
    const std::string longName(31, 'N');
    CLevelBuilder level;
    level.version(19)
        .actor("Odd", "CLevelTestActor",
               {{"name", longName},
                {"createStatus", "-2147483648"},
                {"levelSection", "2147483647"},
                {"processRadius", "nan"},
                {"sortBias", "-inf"},
                {"effectGroup", "4294967295"},
                {"orient", "1e38, -1e38, 3.5"},
                {"pos", "1, 2, 3"}})
        .actor("Other", "CLevelTestActor", {{"note", "kept"}});
    ASSERT_TRUE(loadText("odd.lvl", level.build())) << (const char*)error;
    CActorBase* odd = actor(longName.c_str());
    ASSERT_NE(nullptr, odd);
    EXPECT_EQ(31u, std::strlen(odd->getName()));
    EXPECT_EQ(uint32_t(kCreateStatusDisabled), odd->createStatus);
    ASSERT_NE(nullptr, actor("Other"));

    DynamicString setupError;
    CStrList warnings;
    EXPECT_TRUE(odd->setupGracefully(setupError, warnings)) << (const char*)setupError;
    EXPECT_LE(std::fabs(odd->orient.bank), 3.1415927f);
}

}  // namespace
}  // namespace level_test
