// The level builder writes the text a level file holds, checked against
// text written by hand from the level file's layout.
#include "tests/support/level_builder.h"

#include <gtest/gtest.h>

namespace {

// The builder calls come in the same order as the blocks of the expected text, so this test pins
// the layout of each item and not a reordering.
TEST(LevelBuilder, WritesEveryItemInTheLevelOrder)
{
    CLevelBuilder level;
    level.version(19)
        .setFilename("stage01")
        .actorVersion("CProp", 3)
        .actor("Lamp", "CProp", {{"processRadius", "12"}})
        .actor("Dancer0", "CDancer")
        .hero(0, "Dancer0")
        .group("Lights", {"Lamp", "Dancer0"})
        .section("s", "stage01_b")
        .cinematVersion("CCameraEvent", 2)
        .cinemat("intro", {}, true);

    // Dancer0 has no properties, so it is named in the actor list but gets no block under
    // "actors", while Lamp gets one for its processRadius. In the same way the cinematic's empty
    // property list leaves out the "properties" block, though the "intro" block itself is still
    // written.
    const char* expected =
        "version = 19\n"
        "set-filename = stage01\n"
        "<actor-version-list>\n"
        "\tCProp = 3\n"
        "</actor-version-list>\n"
        "<actor-list>\n"
        "\tLamp = CProp\n"
        "\tDancer0 = CDancer\n"
        "</actor-list>\n"
        "<actors>\n"
        "\t<Lamp>\n"
        "\t\tprocessRadius = 12\n"
        "\t</Lamp>\n"
        "</actors>\n"
        "<list-of-heros>\n"
        "\thero_0 = Dancer0\n"
        "</list-of-heros>\n"
        "<actor-groups>\n"
        "\tLights = <\n"
        "\t\tLamp\n"
        "\t\tDancer0\n"
        "\t>\n"
        "</actor-groups>\n"
        "<section-list>\n"
        "\ts = stage01_b\n"
        "</section-list>\n"
        "<cinemat-version-list>\n"
        "\tCCameraEvent = 2\n"
        "</cinemat-version-list>\n"
        "<cinemat-list>\n"
        "\tcinemat = intro\n"
        "</cinemat-list>\n"
        "<cinemats>\n"
        "\t<intro>\n"
        "\t</intro>\n"
        "</cinemats>\n";
    EXPECT_EQ(expected, level.build());
}

TEST(LevelBuilder, CinematicBlocksHoldTheirPropertiesAndEventBlocks)
{
    CLevelBuilder level;
    level.cinemat("intro", {{"duration", "2.5"}, {"numEvents", "2"}},
                  {{"CCinematEventFade", {{"startTime", "0"}, {"fadeType", "1"}}}, {"CCinematEventDOF", {}}});

    // An event without properties keeps its opening and closing tags, as CCinematEventDOF shows.
    // The numEvents line is the value passed in, written once; the test sets it to 2 to match its
    // two events.
    const char* expected =
        "<cinemat-list>\n"
        "\tcinemat = intro\n"
        "</cinemat-list>\n"
        "<cinemats>\n"
        "\t<intro>\n"
        "\t\t<properties>\n"
        "\t\t\tduration = 2.5\n"
        "\t\t\tnumEvents = 2\n"
        "\t\t</properties>\n"
        "\t\t<CCinematEventFade>\n"
        "\t\t\tstartTime = 0\n"
        "\t\t\tfadeType = 1\n"
        "\t\t</CCinematEventFade>\n"
        "\t\t<CCinematEventDOF>\n"
        "\t\t</CCinematEventDOF>\n"
        "\t</intro>\n"
        "</cinemats>\n";
    EXPECT_EQ(expected, level.build());
}

TEST(LevelBuilder, EmptyBuilderWritesNothingButRawText)
{
    EXPECT_EQ("", CLevelBuilder().build());
    // Raw text is copied as it stands: the tag opened here is not closed by the builder.
    EXPECT_EQ("<actors>\n", CLevelBuilder().raw("<actors>\n").build());
}

// The version call before the bad name is valid, yet its line is not kept either: one refused name
// drops the whole text, not just the item.
TEST(LevelBuilder, RefusedNameGivesNoText)
{
    // A space is not allowed in a tag.
    EXPECT_EQ("", CLevelBuilder().version(19).actor("bad name", "CProp").build());
}

}  // namespace
