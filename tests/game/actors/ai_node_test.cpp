// AI nodes: who may use a node (filters, the hero's pass, other characters
// standing on it, its status and idle time), the hero's marker and context
// text by distance, set-up with its events and context tag, the look-at
// point, and the animation names' level text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/strutil.h"
#include "engine/core/textdb.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/file/writer.h"
#include "engine/game/editortools.h"
#include "engine/math/euler_angles.h"
#include "game/actors/ai_node.h"
#include "tests/game/actors/character_fixture.h"

namespace {

// The overlay's messages as the node hands them to the game shell.
struct SNodeHudMessage {
    int kind;
    std::string text;
    float duration;
};
// Holds what recordNodeHudMessage received since the last clear. SetUp empties it, and the
// distance and permission tests empty it again before a process call, so its size is the message
// count of that one call.
std::vector<SNodeHudMessage> gNodeHudMessages;

void recordNodeHudMessage(int kind, const char* text, float duration)
{
    // The text is copied into a std::string, so it can be compared after the call. Building that
    // string from a null pointer would be undefined, hence the "(null)" substitute.
    gNodeHudMessages.push_back({kind, text ? text : "(null)", duration});
}

// The one context text the fake text database holds: "USE_LEVER".
const CDialogDatabaseEntry* findNodeLine(const char* tag)
{
    static CDialogDatabaseEntry* line = nullptr;
    // The entry is built on the first call and never deleted, so a pointer a node got from set-up
    // stays valid through later tests.
    if (!line) {
        line = new CDialogDatabaseEntry;
        line->tag = "USE_LEVER";
        line->text = "Pull the lever";
    }
    // The compare ignores letter case, so "use_lever" and "USE_LEVER" both find the entry. Another
    // tag gets null, which set-up reports as a warning.
    return __zel_stricmp(tag, "use_lever") == 0 ? line : nullptr;
}

// Ten feet out along x rather than at the origin, so a result that left out the node's own
// position would fail. Tests place characters as offsets from this point.
const CVector kNodeAt(10.0f, 0.0f, 0.0f);

// Runs nodes in the character world with two hooks replaced: the text lookup, which answers from
// findNodeLine, and the message display, which goes to the recorder. Tests build nodes with
// makeNode, change their public fields directly, then ask isAvailable or call process and count
// what was queued.
class AINodeTest : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        // The class is registered only if the registry lacks it, so running SetUp for one test
        // after another does not add it twice.
        if (!gActorClassRegistry->findByClassName("CAINode"))
            CAINode::initClass(gActorClassRegistry);
        // Must come before the next assignment: TearDown puts this copy back, and a copy taken
        // later would already hold the fake lookup.
        savedVeskoHooks = gVeskoGameHooks;
        gVeskoGameHooks.findUIDatabaseEntry = findNodeLine;
        gActorGameShellHooks.displayHudMessage = recordNodeHudMessage;
        gNodeHudMessages.clear();
        gEd->clearQueuedRenderCalls();
        loadLevel(character_world::flatFloor());
    }
    void TearDown() override
    {
        // The nodes go before the base TearDown, while the world they were made in is still up.
        for (CAINode* node : nodes)
            delete node;
        nodes.clear();
        gEd->clearQueuedRenderCalls();
        gVeskoGameHooks = savedVeskoHooks;
        CharacterWorldTest::TearDown();
    }
    // A node at kNodeAt, set up; null (and a failure) when set-up fails.
    CAINode* makeNode(const char* contextTag = "")
    {
        CAINode* node = new CAINode;
        // Listed before set-up runs, so TearDown deletes the node even when set-up fails and the
        // caller gets null.
        nodes.push_back(node);
        // Set-up warnings begin with this name, as in "Lever - Undefined context display tag ...".
        std::strcpy(node->name, "Lever");
        node->contextDisplayTag = contextTag;
        node->warpToEulerAngles(kNodeAt, CEulerAngles(0, 0, 0));
        FastString error;
        if (!node->setup(error, warnings)) {
            ADD_FAILURE() << "node set-up failed: " << static_cast<const char*>(error);
            return nullptr;
        }
        return node;
    }
    // Takes a plain CActor, so a test can also make something that is no character the hero.
    void makeHero(CActor* actor)
    {
        gHeroList[0] = actor;
        gHeroCount = 1;
    }
    // The spheres queued since the queue was last cleared.
    int markers() const { return gEd->getQueuedRenderCallCount(); }

    SVeskoGameHooks savedVeskoHooks;
    std::vector<CAINode*> nodes;
    CStrList warnings;
};

TEST_F(AINodeTest, TheClassAndNameFiltersChooseWhoMayUseTheNode)
{
    CAINode* node = makeNode();
    ASSERT_NE(node, nullptr);
    // Six feet off, outside the four feet in which a character blocks the node, and the sole
    // character the test makes. The results below depend on the filters alone.
    CFixtureCharacter* walker = makeCharacter(kNodeAt + CVector(6, 0, 0));  // named "walker1"
    ASSERT_NE(walker, nullptr);
    // Both filters must pass: "CProp" with the exact name "walker1" still fails. In the class
    // filter "|" joins alternatives, so "CProp|CCharacter" passes by its second part, "!" shuts a
    // class out, and an empty filter admits nobody.
    const struct {
        const char* classes;
        const char* name;
        bool available;
    } cases[] = {
        {"CCharacter", "*", true},  // the defaults: subclasses pass
        {"*", "*", true},
        {"CFixtureCharacter", "*", true},
        {"ccharacter", "*", true},
        {"CProp", "*", false},
        {"!CFixtureCharacter", "*", false},
        {"CProp|CCharacter", "*", true},
        {"", "*", false},
        {"*", "walk*", true},
        {"*", "WALKER?", true},  // letter case ignored
        {"*", "walker", false},  // the whole name must match
        {"*", "runner*", false},
        {"CProp", "walker1", false},
    };
    for (const auto& c : cases) {
        // The filters are changed without another set-up, so isAvailable has to work from their
        // current values.
        node->allowedClasses = c.classes;
        node->filterBaseName = c.name;
        EXPECT_EQ(node->isAvailable(walker), c.available) << c.classes << " / " << c.name;
    }
    EXPECT_FALSE(node->isAvailable(nullptr));
}

TEST_F(AINodeTest, AnotherCharacterWithinFourFeetKeepsTheNode)
{
    CAINode* node = makeNode();
    ASSERT_NE(node, nullptr);
    // The asker may stand on the node itself.
    CFixtureCharacter* asker = makeCharacter(kNodeAt);
    // Starts 20 feet away, so the first check covers just the asker at distance zero: a character
    // does not block itself.
    CFixtureCharacter* other = makeCharacter(kNodeAt + CVector(0, 0, 20));
    ASSERT_TRUE(asker && other);
    EXPECT_TRUE(node->isAvailable(asker));
    // The limit is inclusive and measured in three dimensions: an offset of 4 on x or on y alone
    // blocks, while 4.01 is clear. For (3, 0, 3) the distance is the root of 18, so it is clear
    // although each axis is under 4.
    const struct {
        CVector offset;
        bool available;
    } cases[] = {
        {CVector(3, 0, 0), false},
        {CVector(4, 0, 0), false},  // exactly 4 feet is still too near
        {CVector(0, 4, 0), false},  // height counts
        {CVector(4.01f, 0, 0), true},
        {CVector(3, 0, 3), true},   // 4.24 feet
        {CVector(0, 0, -12), true},
    };
    for (const auto& c : cases) {
        asActorBase(other)->pos = kNodeAt + c.offset;
        EXPECT_EQ(node->isAvailable(asker), c.available)
            << c.offset.x << ", " << c.offset.y << ", " << c.offset.z;
    }
}

TEST_F(AINodeTest, TheHeroPassesTheFiltersButNotAnotherCharacterOnTheNode)
{
    CAINode* node = makeNode();
    ASSERT_NE(node, nullptr);
    CFixtureCharacter* hero = makeCharacter(kNodeAt + CVector(6, 0, 0));
    CFixtureCharacter* other = makeCharacter(kNodeAt + CVector(0, 0, -6));
    ASSERT_TRUE(hero && other);
    makeHero(hero);
    // Both filters now refuse the hero, so a later true result can come from heroCanUseMe alone.
    node->allowedClasses = "CProp";
    node->filterBaseName = "nobody";
    EXPECT_FALSE(node->isAvailable(hero));  // no pass without the flag
    node->heroCanUseMe = 1;
    EXPECT_TRUE(node->isAvailable(hero));
    EXPECT_FALSE(node->isAvailable(other));  // not the hero: the filters hold
    // Two feet from the node, the other character blocks even a hero with the pass; at five feet
    // it no longer does.
    asActorBase(other)->pos = kNodeAt + CVector(0, 0, -2);
    EXPECT_FALSE(node->isAvailable(hero));
    asActorBase(other)->pos = kNodeAt + CVector(0, 0, -5);
    EXPECT_TRUE(node->isAvailable(hero));
    // The pass does not override the status either: a node in use refuses the hero.
    node->status = 1;
    EXPECT_FALSE(node->isAvailable(hero));
}

TEST_F(AINodeTest, OnlyTheIdleStatusFreesItselfWhenItsTimeRunsOut)
{
    CAINode* node = makeNode();
    CFixtureCharacter* walker = makeCharacter(kNodeAt + CVector(6, 0, 0));
    ASSERT_TRUE(node && walker);
    node->status = CAINode::eStatus_IdleTimed;
    node->idleTimer = 0.5f;
    // The first step leaves 0.5 - 0.3 = 0.2 s, so the node stays taken. The second would reach
    // -0.1, but the timer must end at exactly 0 as the status turns free.
    node->process(0.3f);
    EXPECT_EQ(node->status, CAINode::eStatus_IdleTimed);
    EXPECT_FLOAT_EQ(node->idleTimer, 0.2f);
    EXPECT_FALSE(node->isAvailable(walker));
    node->process(0.3f);
    EXPECT_EQ(node->status, CAINode::eStatus_Free);
    EXPECT_EQ(node->idleTimer, 0.0f);
    EXPECT_TRUE(node->isAvailable(walker));
    // Any other status stays in use, and its timer is left alone.
    for (int status : {1, 2, 4, -1}) {
        node->status = status;
        node->idleTimer = 0.1f;
        // Ten seconds is far beyond the 0.1 s on the timer, so a countdown in these statuses would
        // show as a changed timer or status.
        node->process(10.0f);
        EXPECT_EQ(node->status, status);
        EXPECT_EQ(node->idleTimer, 0.1f);
        EXPECT_FALSE(node->isAvailable(walker)) << status;
    }
}

TEST_F(AINodeTest, TheHeroNearAnAvailableNodeGetsItsMarkerAndContextText)
{
    CAINode* node = makeNode("use_lever");
    CFixtureCharacter* hero = makeCharacter(kNodeAt);
    ASSERT_TRUE(node && hero);
    ASSERT_NE(node->getContextDisplayEntry(), nullptr);
    makeHero(hero);
    node->heroCanUseMe = 1;
    // Two limits apply. The text shows up to and including 9 feet (81 squared) and is gone at 9.1
    // (82.81). The marker still shows at 15.5 feet and is gone at 15.6, so its squared limit lies
    // between 240.25 and 243.36.
    const struct {
        float distance;
        int markers, messages;
    } cases[] = {
        {0.0f, 1, 1},
        {8.0f, 1, 1},
        {9.0f, 1, 1},   // 81: still near enough for the text
        {9.1f, 1, 0},
        {15.5f, 1, 0},  // 240.25
        {15.6f, 0, 0},  // 243.36
        {30.0f, 0, 0},
    };
    for (const auto& c : cases) {
        asActorBase(hero)->pos = kNodeAt + CVector(0, 0, c.distance);
        // Both records are emptied before process, so the counts belong to a single frame and do
        // not add up over the rows.
        gEd->clearQueuedRenderCalls();
        gNodeHudMessages.clear();
        node->process(1.0f / 30);
        // Asserted rather than expected, because the checks below read element 0 and would run
        // past an empty queue or list.
        ASSERT_EQ(markers(), c.markers) << c.distance;
        ASSERT_EQ(int(gNodeHudMessages.size()), c.messages) << c.distance;
        if (c.markers) {
            const CDisplayListPrim_Sphere& sphere = gEd->getQueuedRenderCall(0).prim.sphere;
            EXPECT_EQ(sphere.centre, kNodeAt + CVector(0, 4, 0));
            EXPECT_EQ(sphere.radius, 1.0f);
            EXPECT_EQ(sphere.colour, 0x99FFFF00u);
        }
        if (c.messages) {
            EXPECT_EQ(gNodeHudMessages[0].kind, 1);
            EXPECT_EQ(gNodeHudMessages[0].text, "Pull the lever");
            EXPECT_EQ(gNodeHudMessages[0].duration, -1.0f);
        }
    }
}

TEST_F(AINodeTest, NoMarkerOrTextUnlessTheHeroMayUseTheNode)
{
    CAINode* node = makeNode("USE_LEVER");
    CFixtureCharacter* hero = makeCharacter(kNodeAt + CVector(0, 0, 6));
    CFixtureCharacter* walker = makeCharacter(kNodeAt + CVector(0, 0, -6));
    ASSERT_TRUE(node && hero && walker);
    // Runs one frame and returns markers plus messages: 2 means both appeared, 0 neither. A 1 does
    // not tell which, so the last case also checks markers().
    auto shown = [&]() {
        gEd->clearQueuedRenderCalls();
        gNodeHudMessages.clear();
        node->process(1.0f / 30);
        return markers() + int(gNodeHudMessages.size());
    };
    node->heroCanUseMe = 1;
    EXPECT_EQ(shown(), 0);  // no hero at all
    makeHero(hero);
    // The hero stands 6 feet away, within both distance limits, and the walker is 6 feet off on
    // the other side, too far to block.
    EXPECT_EQ(shown(), 2);
    node->heroCanUseMe = 0;
    EXPECT_EQ(shown(), 0);
    node->heroCanUseMe = 1;
    node->status = 1;
    EXPECT_EQ(shown(), 0);
    node->status = 0;
    // Two feet from the node, the walker blocks it, so the hero's marker and text go too.
    asActorBase(walker)->pos = kNodeAt + CVector(0, 0, 2);
    EXPECT_EQ(shown(), 0);
    // The hero that is not a character is not asked.
    asActorBase(walker)->pos = kNodeAt + CVector(0, 0, -6);
    // makeNode puts this one at the same spot as the first, so distance cannot be the reason
    // nothing shows.
    CAINode* other = makeNode();
    makeHero(other);
    EXPECT_EQ(shown(), 0);
    // Without a context text only the marker shows.
    makeHero(hero);
    node->contextDisplayTag = "";
    FastString error;
    // Set-up runs again to look the changed tag up; an empty tag leaves the entry null without
    // failing.
    ASSERT_TRUE(node->setup(error, warnings));
    EXPECT_EQ(node->getContextDisplayEntry(), nullptr);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(markers(), 1);
}

TEST_F(AINodeTest, SetUpHidesTheNodeBindsItsEventsAndLooksUpItsText)
{
    CAINode* node = makeNode("use_lever");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(asActorBase(node)->actorFlags & (kActorFlagRenderable | kActorFlagCollidable), 0u);
    EXPECT_TRUE(asActorBase(node)->actorFlags & kActorFlagWantsProcessing);
    // A one-foot cube, centred on the node in x and z and standing on its y.
    EXPECT_EQ(node->getBoundingBox().min, CVector(-0.5f, 0, -0.5f));
    EXPECT_EQ(node->getBoundingBox().max, CVector(0.5f, 1, 0.5f));
    EXPECT_EQ(node->arrivalEvent.getKind(), eEventKind_Nop);
    EXPECT_EQ(node->animationSignalEvent.getKind(), eEventKind_Nop);
    EXPECT_EQ(node->arrivalEvent.getFrameBytes(), 8);
    EXPECT_EQ(node->animationSignalEvent.getFrameBytes(), 12);
    ASSERT_NE(node->getContextDisplayEntry(), nullptr);
    // The list is shared by the set-ups of this test and is not emptied between them, so zero here
    // makes the later count of 1 belong to the unknown tag.
    EXPECT_EQ(warnings.count, 0);

    // A tag no database holds: a warning, and no text.
    node->contextDisplayTag = "NO_SUCH_LINE";
    FastString error;
    // An unknown tag must not fail set-up: the node stays usable, just without a text.
    ASSERT_TRUE(node->setup(error, warnings)) << (const char*)error;
    EXPECT_EQ(node->getContextDisplayEntry(), nullptr);
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings[0], "Lever - Undefined context display tag 'NO_SUCH_LINE'");

    // An event that does not bind fails set-up with its error.
    node->enRouteEvent.setData("true");
    // Emptied so that text from an earlier set-up cannot satisfy or spoil the comparison below.
    error = "";
    EXPECT_FALSE(node->setup(error, warnings));
    EXPECT_STREQ(error, "'true' or 'false' constants are only allowed for event conditions, not event commands.");
    // The bad command is taken out again, so the next failure can come only from the animation
    // signal event.
    node->enRouteEvent.setData("");
    node->animationSignalEvent.setData("void noSuchFunction()");
    const bool lateBinding = CEventBase::allowLateBinding;
    // With late binding off, an unknown function has to be an error during set-up. The flag is
    // static and shared with other tests, so its old value goes back at the end; the checks
    // between are EXPECTs, which do not return early.
    CEventBase::allowLateBinding = false;
    error = "";
    EXPECT_FALSE(node->setup(error, warnings));
    EXPECT_STREQ(error, "Function 'void noSuchFunction()' not found");
    CEventBase::allowLateBinding = lateBinding;
}

TEST_F(AINodeTest, TheLookAtPointIsTwoFeetAheadAndFourUp)
{
    CAINode* node = makeNode();
    ASSERT_NE(node, nullptr);
    // With heading 0 the node faces +z, so the point is (10, 0, 0) plus 2 along z and 4 up: (10,
    // 4, 2).
    const CVector ahead = node->getLookAtPoint();
    EXPECT_NEAR(ahead.x, kNodeAt.x, 1e-5f);
    EXPECT_NEAR(ahead.y, 4.0f, 1e-5f);
    EXPECT_NEAR(ahead.z, 2.0f, 1e-5f);
    // Half a turn in radians swings only the forward part round, giving z = -2 while the height
    // stays 4.
    node->warpToEulerAngles(kNodeAt, CEulerAngles(0, 3.14159265f, 0));  // turned about
    const CVector behind = node->getLookAtPoint();
    EXPECT_NEAR(behind.x, kNodeAt.x, 1e-5f);
    EXPECT_NEAR(behind.y, 4.0f, 1e-5f);
    EXPECT_NEAR(behind.z, -2.0f, 1e-5f);
}

// ---- Level text -------------------------------------------------------------------

// Reads an actor's property text (as written by writeText) into the node.
bool readNodeText(CAINode& node, const std::string& text, std::string* message)
{
    CInStreamMemory in(text.data(), int(text.size()));
    CReader reader(in);
    FastString error;
    const bool ok = node.readText(reader, error);
    *message = static_cast<const char*>(error);
    return ok;
}

std::string writeNodeText(CAINode& node)
{
    static char buffer[16384];
    // The buffer is static and so keeps the previous text. Clearing it, and giving the stream one
    // byte less than its size, leaves a zero after the text, where the returned string ends.
    std::memset(buffer, 0, sizeof buffer);
    COutStreamMemory out(buffer, sizeof buffer - 1);
    CWriter writer(out);
    FastString error;
    EXPECT_TRUE(node.writeText(writer, error)) << static_cast<const char*>(error);
    return buffer;
}

TEST_F(AINodeTest, TheAnimationNamesRoundTripUnderEitherBlockName)
{
    CAINode* node = makeNode();
    ASSERT_NE(node, nullptr);
    node->animationCount = 3;
    // The names sit in the first slot, a middle one and the last, [6][3], with the other slots
    // left empty. "lever pull" has a space, so it must survive as one value.
    node->animationNames[0][0] = "lever_reach";
    node->animationNames[3][2] = "lever pull";
    node->animationNames[6][3] = "walk_off";
    node->idleTime = 2.5f;
    node->allowedClasses = "CFixtureCharacter";
    const std::string text = writeNodeText(*node);
    ASSERT_NE(text.find("<Animation_list>"), std::string::npos) << text;
    ASSERT_NE(text.find("animationNames_6_3"), std::string::npos) << text;

    for (const char* blockName : {"Animation_list", "Animation_List", "ANIMATION_LIST"}) {
        std::string renamed = text;
        // find returns the first occurrence, so one is renamed and later ones keep the written
        // spelling.
        renamed.replace(renamed.find("Animation_list"), std::strlen("Animation_list"), blockName);
        CAINode copy;
        std::string message;
        ASSERT_TRUE(readNodeText(copy, renamed, &message)) << blockName << ": " << message;
        EXPECT_EQ(copy.animationCount, 3) << blockName;
        // Goes through the full 7 by 4 table, so slots that were empty must also come back empty.
        for (int g = 0; g < CAINode::kAnimationGroups; ++g)
            for (int i = 0; i < CAINode::kAnimationsPerGroup; ++i)
                EXPECT_STREQ(copy.animationNames[g][i], node->animationNames[g][i]) << blockName << g << i;
        EXPECT_EQ(copy.idleTime, 2.5f);
        EXPECT_STREQ(copy.allowedClasses, "CFixtureCharacter");
    }
}

TEST_F(AINodeTest, ABrokenAnimationBlockFailsAndOtherBlocksAreSkipped)
{
    // Builds a block with the first so many names in order, four to a group: name 27 becomes
    // animationNames_6_3 = "a27". The count line can be swapped or left out to break the block.
    auto block = [](int names, const char* count = "numAnis = 2\n") {
        std::string text = std::string("<Animation_List>\n") + count;
        for (int n = 0; n < names; ++n)
            text += "animationNames_" + std::to_string(n / 4) + "_" + std::to_string(n % 4) + " = \"a" +
                    std::to_string(n) + "\"\n";
        return text + "</Animation_List>\n";
    };
    std::string message;
    CAINode whole;
    ASSERT_TRUE(readNodeText(whole, block(28), &message)) << message;
    // The count is 2 although 28 names follow: it does not limit how many names are read, and a27
    // must still arrive.
    EXPECT_EQ(whole.animationCount, 2);
    EXPECT_STREQ(whole.animationNames[6][3], "a27");

    // Each row breaks one well-formed block in its own way. 27 names lack just the last slot, and
    // the final row starts at 0_1 where 0_0 is due.
    const struct {
        std::string text;
        const char* what;
    } broken[] = {
        {block(27), "a name missing"},
        {block(0), "no names"},
        {block(28, ""), "no count"},
        {block(28, "numAnis = many\n"), "a count that is no number"},
        {"<Animation_List>\nnumAnis = 1\nanimationNames_0_1 = \"x\"\n</Animation_List>\n", "names out of order"},
    };
    for (const auto& b : broken) {
        // A fresh node for each row, so nothing read from one broken block carries over to the
        // next.
        CAINode node;
        EXPECT_FALSE(readNodeText(node, b.text, &message)) << b.what;
    }

    // Another block is the base's business: skipped.
    CAINode other;
    // idleTime stands after the skipped block, so reading 7 proves that the reader resumed in the
    // right place, and KeyCount must not end up in animationCount.
    ASSERT_TRUE(readNodeText(other, "<Keys>\nKeyCount = 3\n</Keys>\nidleTime = 7\n", &message)) << message;
    EXPECT_EQ(other.idleTime, 7.0f);
    EXPECT_EQ(other.animationCount, 0);
}

}  // namespace
