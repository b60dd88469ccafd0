// The skbtool program: skeletons and transition tables from text read back
// in the engine as written; bad sources get clear errors.
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_file.h"
#include "tests/support/skb_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

namespace {

// Compiles small text sources with the tool and holds the output against two independent
// references: the bytes CSkbBuilder makes from the same skeleton, and what the engine's loader and
// the tool's dump read back. A test writes rig.txt first, since createRig compiles that file and
// returns the bytes of rig.skb, which the later dump commands read again. Names in the source
// become indices in the binary, so the builder calls spell out the numbers the tool has to arrive
// at. Bad sources must end with status 1 and a message containing the expected text.
class SkeletonTool : public ToolTest {
protected:
    // gtest constructs the fixture anew for each test, so the animation classes are set up before
    // any test body loads a skeleton in this process.
    SkeletonTool() : ToolTest("skbtool") { initAnimationSystemClasses(); }
    void writeSource(const char* name, const std::string& text) { writeHostFile(path(name), text); }
    // "rig.skb" made from "rig.txt"; empty when the tool fails.
    HostBytes createRig()
    {
        std::string output;
        HostBytes bytes;
        // The checks here do not stop the test, because a function that returns a value cannot use
        // ASSERT. Callers therefore assert that the bytes are not empty before they go on.
        EXPECT_EQ(0, run("create " + path("rig.skb") + " " + path("rig.txt"), output)) << output;
        EXPECT_TRUE(readHostFile(path("rig.skb"), bytes));
        return bytes;
    }
};

TEST_F(SkeletonTool, HelpAndUsageErrors) {
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: skbtool create OUT.skb SOURCE.txt"));
    EXPECT_EQ(1, run("", output));
    EXPECT_EQ(1, run("create only-one", output));
    EXPECT_NE(std::string::npos, output.find("create takes OUT.skb and SOURCE.txt"));
    EXPECT_EQ(1, run("create " + path("o.skb") + " " + path("missing.txt"), output));
    EXPECT_NE(std::string::npos, output.find("skbtool: cannot read"));
}

TEST_F(SkeletonTool, RoundTripThroughTheEngine) {
    // A mirror may name a bone that comes later, as legL does with legR, while a parent has to be
    // defined before its child. The bones get their indices in source order: root 0, hips 1, legL
    // 2, legR 3, neck 4.
    writeSource("rig.txt",
                "# a small rig\n"
                "bone root\n"
                "bone hips root\n"
                "bone legL hips mirror legR\n"
                "bone legR hips mirror legL orient 0 1 0 -1 0 0 0 0 1\n"
                "bone neck hips\n"
                "range upper 7\n"
                "variable speed 1.5 0.5 2\n"
                "head neck\n"
                "eyes neck neck\n");
    const HostBytes bytes = createRig();
    ASSERT_FALSE(bytes.empty());
    std::string output;

    // The same skeleton through the builder gives the same bytes.
    CSkbBuilder b;
    b.addBone("root", -1);
    b.addBone("hips", 0);
    // The arguments after the name are the parent and the mirror bone, both as indices. The mirror
    // 3 is given before legR exists, so the order of these calls must match the source.
    b.addBone("legL", 1, 3);
    const int legR = b.addBone("legR", 1, 2);
    const float turned[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::copy(turned, turned + 9, b.bones[size_t(legR)].orientation);
    b.addBone("neck", 1);
    b.ranges.push_back({"upper", 7});
    b.variables.push_back({"speed", 1.5f, 0.5f, 2.0f});
    // The head line and both names on the eyes line refer to neck, which is bone 4.
    b.headBone = b.eyeBone1 = b.eyeBone2 = 4;
    EXPECT_EQ(bytes, b.build());

    CSkeleton s;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    s.loadStreamBinary(stream, "rig.skb");
    EXPECT_EQ(s.getBoneCount(), 5);
    EXPECT_EQ(s.getBone(2).mirrorBone, 3);
    // The nine orient numbers fill the matrix row by row, so the fourth one, -1, lands in row 1,
    // column 0. A transposed matrix would have 1 there.
    EXPECT_EQ(s.getBone(3).orientation.m[1][0], -1.0f);
    // Bones 2 to 4 are all children of hips, so its last descendant is 4. A bone without children
    // names itself, as legR does with "last 3" in the dump below.
    EXPECT_EQ(s.getBone(1).lastDescendant, 4);
    EXPECT_EQ(s.findRangeByName("upper", nullptr), 7);
    EXPECT_EQ(s.headBone, 4);

    ASSERT_EQ(0, run("dump " + path("rig.skb"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("skeleton rig.skl: 5 bones, 1 ranges, 1 variables"));
    EXPECT_NE(std::string::npos, output.find("bone 3 legR parent 1 mirror 2 last 3"));
    EXPECT_NE(std::string::npos, output.find("variable speed 1.5 0.5 2"));
}

TEST_F(SkeletonTool, TransitionTablesRoundTrip) {
    // The table is square: two rows, so two entries in each. Entry names need not match row names,
    // as a and b in the second row show.
    writeSource("t.txt", "row idle 0.2 0.3\nentry idle 0 0\nentry walk 1 2\nrow walk 0.5 0.5\nentry a 3 4\nentry b 5 6\n");
    std::string output;
    ASSERT_EQ(0, run("create-atb " + path("t.atb") + " " + path("t.txt"), output)) << output;
    ASSERT_EQ(0, run("dump " + path("t.atb"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("row walk 0.5 0.5\n  entry a 3 4\n  entry b 5 6\n")) << output;
    // The row idle is one entry short, which only shows once the number of rows is known. The
    // message therefore names the row and both counts.
    writeSource("bad.txt", "row idle 0.2 0.3\nentry idle 0 0\nrow walk 1 1\nentry x 1 1\n");
    EXPECT_EQ(1, run("create-atb " + path("b.atb") + " " + path("bad.txt"), output));
    EXPECT_NE(std::string::npos, output.find("transition row 'idle' has 1 entries, the table has 2 rows"));
}

TEST_F(SkeletonTool, BadSourcesNameTheLine) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"bone root\nbone arm torso\n", "rig.txt:2: parent 'torso' is not a bone defined before"},
        {"bone root\nbone root\n", "rig.txt:2: bone 'root' is defined twice"},
        {"bone a\nrange up\n", "rig.txt:2: range needs NAME VALUE"},
        {"bone a\nhead b\n", "rig.txt:2: 'b' is not a bone"},
        {"bone a mirror z\n", "mirror bone 'z' is not a bone"},
        {"bone a\nspin 3\n", "rig.txt:2: unknown item 'spin 3'"},
        {"bone averyveryveryverylongbonename\n", "longer than 23 characters"},
        {"bone a\nnode x Raw\n", "rig.txt:2: 'node' before the first tree"},
        {"bone a\ntree t\nnode x Wobble\n", "rig.txt:3: 'Wobble' is not a node class"},
        {"bone a\ntree t\nnode x HierarchyOutput\n", "rig.txt:3: 'HierarchyOutput' is not a node class"},
        {"bone a\ntree t\nnode x Output inputs=y\n", "rig.txt:2: tree 't': input 'y' is not a node of the tree"},
        {"bone a\ntree t next=u\n", "rig.txt:2: tree 't': next 'u' is not a playable tree"},
        {"bone a\ntree t\nnode x Crossfade variable=v\n", "rig.txt:3: 'v' is not a variable"},
        {"bone a\ntree t\nnode x Raw speed=2\n", "rig.txt:3: unknown key 'speed'"},
        {"bone a\ntree t\nnode x Raw\nnode x Raw\n", "rig.txt:4: node 'x' is defined twice in tree 't'"},
    };
    for (const Case& c : cases) {
        writeSource("rig.txt", c.source);
        std::string output;
        EXPECT_EQ(1, run("create " + path("o.skb") + " " + path("rig.txt"), output)) << c.source;
        EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    }
    std::string many;
    for (int i = 0; i < 56; ++i)
        many += "bone b" + std::to_string(i) + (i ? " b" + std::to_string(i - 1) : "") + "\n";
    writeSource("rig.txt", many);
    std::string output;
    EXPECT_EQ(1, run("create " + path("o.skb") + " " + path("rig.txt"), output));
    EXPECT_NE(std::string::npos, output.find("rig.txt:56: more than 55 bones")) << output;
}

TEST_F(SkeletonTool, TreesRoundTripThroughTheEngine) {
    // Covers a library tree and two playable ones. Node mix uses a and b before they are defined,
    // walk names the later tree again as its next, and again has no output line.
    writeSource("rig.txt",
                "bone root\n"
                "bone hips root\n"
                "range upper 7\n"
                "variable speed 1 0 2\n"
                "tree base library\n"
                "node clip Raw file=clip.ani\n"
                "node out LibraryOutput inputs=clip\n"
                "output out\n"
                "tree walk entry=-1 exit=0.25 next=again flags=32\n"
                "tree-range upper 1 5\n"
                "node mix Crossfade inputs=a,b variable=speed\n"
                "node a Raw file=a.ani fps=24 frames=9\n"
                "node b Instance\n"
                "node add Layer inputs=a,b,mix layer-type=1\n"
                "output mix\n"
                "tree again\n"
                "node walk HierarchyInstance\n");
    const HostBytes bytes = createRig();
    ASSERT_FALSE(bytes.empty());
    std::string output;

    CSkbBuilder b;
    b.addBone("root", -1);
    b.addBone("hips", 0);
    b.ranges.push_back({"upper", 7});
    b.variables.push_back({"speed", 1.0f, 0.0f, 2.0f});
    // Makes a node with only its class, name and file; inputs, variables and other settings are
    // filled in afterwards through the node's index. The class name is the full one, which the
    // tool has to derive from the short form in the source.
    auto node = [](const char* cls, const char* name, const char* file = "") {
        SSkbBuildNode n;
        n.className = cls;
        n.name = name;
        n.filename = file;
        return n;
    };
    SSkbBuildTree base;
    base.self.name = "base";
    base.nodes = {node("CSkeletalAnimationRaw", "clip", "clip.ani"), node("CSkeletalAnimationLibraryOutput", "out")};
    // Inputs are positions in the node list of the same tree, so clip is 0 here.
    base.nodes[1].inputs = {0};
    base.outputNode = 1;
    b.library.push_back(base);
    SSkbBuildTree walk;
    walk.self.name = "walk";
    walk.self.entryTweenTime = -1.0f;
    walk.self.exitTweenTime = 0.25f;
    // Counts playable trees only: walk is 0 and again is 1, while the library tree base is kept in
    // its own list and takes no number.
    walk.self.nextAnimation = 1;
    walk.self.flags = 32;
    // The first number is the value of the range upper, 7, and not its position in the list of
    // ranges, which would be 0.
    walk.self.ranges.push_back({7, 1.0f, 5.0f});
    walk.nodes = {node("CSkeletalAnimationCrossfade", "mix"), node("CSkeletalAnimationRaw", "a", "a.ani"),
                  node("CSkeletalAnimationInstance", "b"), node("CSkeletalAnimationLayer", "add")};
    walk.nodes[0].inputs = {1, 2};
    walk.nodes[0].variables = {0};
    walk.nodes[1].fps = 24.0f;
    walk.nodes[1].frameCount = 9;
    // The inputs a,b,mix become 1, 2, 0, because mix is the first node of the tree. Their order is
    // that of the source, not sorted by index.
    walk.nodes[3].inputs = {1, 2, 0};
    walk.nodes[3].layerType = 1;
    walk.outputNode = 0;
    b.outputs.push_back(walk);
    SSkbBuildTree again;
    again.self.name = "again";
    again.nodes = {node("CSkeletalAnimationHierarchyInstance", "walk")};
    b.outputs.push_back(again);
    EXPECT_EQ(bytes, b.build());

    ASSERT_EQ(0, run("dump " + path("rig.skb"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("library base: 2 nodes, output out")) << output;
    // The file keeps the entry time of -1, as the byte comparison above shows, but the dump prints
    // 0.2 for it.
    EXPECT_NE(std::string::npos, output.find("animation walk: 4 nodes, output mix, entry 0.2 exit 0.25 next 1 flags 32"))
        << output;
    EXPECT_NE(std::string::npos, output.find("  node mix CSkeletalAnimationCrossfade input a input b variable speed"))
        << output;
    EXPECT_NE(std::string::npos, output.find("  node add CSkeletalAnimationLayer input a input b input mix")) << output;
    // A tree without an output line dumps a dash in place of the node name.
    EXPECT_NE(std::string::npos, output.find("animation again: 1 nodes, output -")) << output;
}

TEST_F(SkeletonTool, EventsRoundTripInFrameOrder) {
    // The frames are deliberately out of order, and frame 6 is used by both an effect and a plain
    // event, which tests the order of equal frames.
    writeSource("rig.txt",
                "bone root\n"
                "bone hand root\n"
                "tree clap\n"
                "effect 6 Sparks.qnt probability=0.5 tag=palm\n"
                "sound 5 Clap bone=hand\n"
                "event 6 3\n"
                "sound 2 Whoosh probability=0 tag=palm\n");
    const HostBytes bytes = createRig();
    ASSERT_FALSE(bytes.empty());

    CSkbBuilder b;
    b.addBone("root", -1);
    b.addBone("hand", 0);
    SSkbBuildTree clap;
    clap.self.name = "clap";
    SSkbBuildSoundEvent s1;
    s1.name = "Clap";
    s1.bone = 1;
    SSkbBuildSoundEvent s2;
    s2.name = "Whoosh";
    // An explicit probability of 0 has to survive; Clap, which gives none, dumps as 1.
    s2.probability = 0.0f;
    s2.tag = "palm";
    // Sounds stay in source order, so Clap is 0 and Whoosh is 1, although Whoosh plays first. Only
    // the event list is sorted.
    clap.self.sounds = {s1, s2};
    SSkbBuildEffectEvent fx;
    fx.name = "Sparks.qnt";
    fx.probability = 0.5f;
    fx.tag = "palm";
    clap.self.effects = {fx};
    // Frame order; the two events of frame 6 keep their source order.
    auto ev = [](int frame, int type, int value) {
        SSkbBuildEvent e;
        e.frame = int16_t(frame);
        e.type = int16_t(type);
        e.value = value;
        return e;
    };
    // Type 1 is a sound and type 2 an effect, with the value as index into the matching list; type
    // 0 carries the number from the source. So ev(2, 1, 1) is Whoosh at frame 2, and ev(6, 0, 3)
    // is the line "event 6 3".
    clap.self.events = {ev(2, 1, 1), ev(5, 1, 0), ev(6, 2, 0), ev(6, 0, 3)};
    b.outputs.push_back(clap);
    EXPECT_EQ(bytes, b.build());

    std::string output;
    ASSERT_EQ(0, run("dump " + path("rig.skb"), output)) << output;
    EXPECT_NE(std::string::npos, output.find("  sound 2 Whoosh probability 0 bone -1 tag 'palm'\n"
                                             "  sound 5 Clap probability 1 bone 1 tag ''\n"
                                             "  effect 6 Sparks.qnt probability 0.5 bone -1 tag 'palm'\n"
                                             "  event 6 type 0 value 3\n"))
        << output;

    // Each line is tried as the third of its source, after a bone and a tree, hence rig.txt:3 in
    // the messages. Frames are stored as int16_t, so 40000 has to be refused and not wrapped. The
    // long tag has 30 characters against a limit of 27.
    const struct {
        const char* line;
        const char* message;
    } bad[] = {
        {"sound 1\n", "rig.txt:3: sound needs FRAME and NAME"},
        {"event x 2\n", "rig.txt:3: event needs FRAME and VALUE"},
        {"event 40000 1\n", "rig.txt:3: frame 40000 is outside -32768 to 32767"},
        {"sound 1 Clap bone=foot\n", "rig.txt:3: 'foot' is not a bone"},
        {"sound 1 Clap probability=2\n", "rig.txt:3: probability '2' is not a number from 0 to 1"},
        {"effect 1 Fx tag=abcdefghijklmnopqrstuvwxyz0123\n", "longer than 27 characters"},
        {"sound 1 Clap volume=2\n", "rig.txt:3: expected probability=P, bone=BONE or tag=TAG, found 'volume=2'"},
    };
    for (const auto& c : bad) {
        writeSource("rig.txt", std::string("bone root\ntree t\n") + c.line);
        EXPECT_EQ(1, run("create " + path("o.skb") + " " + path("rig.txt"), output)) << c.line;
        EXPECT_NE(std::string::npos, output.find(c.message)) << output;
    }
}

TEST_F(SkeletonTool, DumpOfABadFileStopsWithTheEnginesReport) {
    CSkbBuilder b;
    b.addBone("root", -1);
    // The builder makes the file because only its version is to be wrong. The message comes from
    // the engine's loader, so the test asks just for a status other than 0.
    b.version = 35;
    ASSERT_TRUE(::writeHostFile(path("old.skb"), b.build()));
    std::string output;
    EXPECT_NE(0, run("dump " + path("old.skb"), output));
    EXPECT_NE(std::string::npos, output.find("CSkeleton::loadStreamBinary - Bad version 35 must be 36")) << output;
}

}  // namespace
