// Skeleton files, transition files and the skeleton's queries.
#include "engine/anim/skeleton.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/math/math_consts.h"
#include "tests/engine/anim/anim_fixture.h"
#include "tests/engine/file/file_test_disc.h"
#include "tests/support/host_file.h"
#include "tests/support/scratch_folder.h"

#include <cstdio>
#include <cstring>
#include <random>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Hand-written: one bone "Ab" (parent -1, mirror -1, identity, last 0), one
// range "up" = 7, one variable "v" 0.5 in 0..2, head bone 0, no eyes, no
// trees.
HostBytes handWrittenSkeleton()
{
    // Version 36 and a zero word. Integers are written low byte first throughout.
    HostBytes b = {36, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), 20, 0);  // empty dependency list: 16 bytes, name, padding
    b.insert(b.end(), {1, 0, 0, 0});
    // A bone name fills a fixed field of 24 bytes, padded with zeros.
    HostBytes name(24, 0);
    name[0] = 'A';
    name[1] = 'b';
    b.insert(b.end(), name.begin(), name.end());
    // The hash comes from the engine's function, so these bytes fix only its place and byte order.
    // Its value is checked separately in NameHashMatchesTheEngine.
    const uint32_t hash = computeStringHashIgnoreCase("Ab", 0);
    // Writes the low byte first: a hash of 0x11223344 would become 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(hash >> (8 * i)));
    // Parent and mirror bone, both -1 for "none", as two integers with all bits set.
    b.insert(b.end(), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    // 1.0f is 0x3f800000, stored from its low byte up.
    const uint8_t one[4] = {0, 0, 0x80, 0x3f};
    // The orientation is nine floats, 36 bytes in all, with ones on the diagonal.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (r == c)
                b.insert(b.end(), one, one + 4);
            else
                b.insert(b.end(), 4, 0);
    b.insert(b.end(), {0, 0, 0, 0});                      // last descendant
    b.insert(b.end(), {1, 0, 0, 0, 'u', 'p'});            // one range
    // Fills up the range's name field: 2 letters and 30 zeros make 32 bytes, and the value 7
    // follows.
    b.insert(b.end(), 30, 0);
    b.insert(b.end(), {7, 0, 0, 0});
    b.insert(b.end(), {1, 0, 0, 0, 'v'});                 // one variable
    // A variable's name field is 24 bytes, shorter than a range's: 1 letter and 23 zeros.
    b.insert(b.end(), 23, 0);
    // Default 0.5 (0x3f000000), minimum 0 and maximum 2 (0x40000000).
    b.insert(b.end(), {0, 0, 0, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0x40});
    // Head bone 0, then the two eye bones, both -1.
    b.insert(b.end(), {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    b.insert(b.end(), 8, 0);                              // no trees
    return b;
}

// Compares the builder with bytes made without it. The other tests build their files with
// CSkbBuilder, so an error shared by the builder and the reader could otherwise go unseen.
TEST(SkbBuilder, MatchesHandWrittenBytes) {
    CSkbBuilder b;
    // The hand-written bytes contain no class entries, so the builder's table is cleared to match.
    b.classes.clear();
    b.addBone("Ab", -1);
    b.ranges.push_back({"up", 7});
    b.variables.push_back({"v", 0.5f, 0.0f, 2.0f});
    b.headBone = 0;
    EXPECT_EQ(b.build(), handWrittenSkeleton());
}

// The builder has a hash function of its own, which must agree with the engine's. The names
// include an empty one, two that differ only in case, and one with bytes above 127, where a signed
// and an unsigned char could give different results.
TEST(SkbBuilder, NameHashMatchesTheEngine) {
    for (const char* name : {"", "root", "ROOT", "Bip01 L Hand", "eye_l", "\xe9t\xe9", "a-b.c"})
        EXPECT_EQ(skbNameHash(name), computeStringHashIgnoreCase(name, 0)) << name;
    EXPECT_EQ(skbNameHash("x", -5), computeStringHashIgnoreCase("x", -5));
}

// A transition file is a version and a row count, then for each row its own entry followed by its
// children. An entry is a 128-byte name and two floats, 136 bytes, so this file has 8 + 2 * 136 =
// 280 bytes.
TEST(AtbBuilder, MatchesHandWrittenBytes) {
    CAtbBuilder b;
    b.rows.push_back({{"idle", 1.0f, 2.0f}, {{"idle", 0.5f, 0.25f}}});
    HostBytes bytes;
    HostString error;
    ASSERT_TRUE(b.build(bytes, error));
    HostBytes expected = {1, 0, 0, 0, 1, 0, 0, 0};
    auto entry = [&expected](const char* text, HostBytes floats) {
        HostBytes field(128, 0);
        std::memcpy(field.data(), text, std::strlen(text));
        expected.insert(expected.end(), field.begin(), field.end());
        expected.insert(expected.end(), floats.begin(), floats.end());
    };
    entry("idle", {0, 0, 0x80, 0x3f, 0, 0, 0, 0x40});
    // 0.5 is 0x3f000000 and 0.25 is 0x3e800000, again low byte first.
    entry("idle", {0, 0, 0, 0x3f, 0, 0, 0x80, 0x3e});
    EXPECT_EQ(bytes, expected);
    // The table has to be square, with as many children in a row as there are rows. The builder
    // refuses a row with 0 children in a table of 1 row.
    b.rows[0].children.clear();
    EXPECT_FALSE(b.build(bytes, error));
    EXPECT_EQ(error, "transition row 'idle' has 0 entries, the table has 1 rows");
}

// Changes a few fields of the usual rig so that the values read back can't be mistaken for
// defaults, then goes through the queries by name, hash and index.
TEST(Skeleton, ReadsBonesRangesVariablesAndHeadBones) {
    CSkbBuilder b = spineRig();
    b.ranges.push_back({"upper", 12});
    b.ranges.push_back({"zero", 0});
    b.variables.push_back({"speed", 1.5f, 0.5f, 3.0f});
    b.eyeBone1 = 3;
    // Element 1 of the nine must arrive as m[0][1], which shows that the file stores the matrix
    // row by row.
    b.bones[2].orientation[1] = 0.5f;
    CSkeleton s;
    loadSkeleton(s, b.build(), "chars\\dancer.skb");
    // Loading keeps the folder and swaps the extension for ".skl"; the error messages below use
    // this stored name.
    EXPECT_STREQ(s.getName(), "chars\\dancer.skl");
    ASSERT_EQ(s.getBoneCount(), 7);
    EXPECT_STREQ(s.getBone(3).name, "head");
    EXPECT_EQ(s.getBone(3).parent, 2);
    // Bones are stored so that a subtree is one unbroken run: everything below bone 1 lies in
    // 2..5, and bone 6 belongs to another branch.
    EXPECT_EQ(s.getBone(1).lastDescendant, 5);
    EXPECT_EQ(s.getBone(2).orientation.m[0][1], 0.5f);
    EXPECT_EQ(s.getBone(4).nameHash, int32_t(computeStringHashIgnoreCase("legL", 0)));
    EXPECT_EQ(s.headBone, 3);
    EXPECT_EQ(s.eyeBone1, 3);
    EXPECT_EQ(s.eyeBone2, -1);
    EXPECT_TRUE(s.getAllBones().isAllBones());
    EXPECT_EQ(s.getAllBones().block(0).weight, 1.0f);

    char error[256] = "";
    EXPECT_EQ(s.findRangeByName("UPPER", error), 12);
    // A missing range gives 0, which a real range such as "zero" can hold too. Only the error text
    // tells the two apart.
    EXPECT_EQ(s.findRangeByName("missing", error), 0);
    EXPECT_STREQ(error, "Can't find range \"missing\" in skeleton 'chars\\dancer.skl'");
    // The error buffer may be null when the caller doesn't want the text.
    EXPECT_EQ(s.findBoneByName("LEGR", nullptr), 5);
    EXPECT_EQ(s.findBoneByName("tail", error), -1);
    EXPECT_STREQ(error, "Can't find bone tail in skeleton chars\\dancer.skl!");
    EXPECT_EQ(s.findBoneByNameHash(s.getBone(6).nameHash, nullptr), 6);
    EXPECT_EQ(s.findBoneByNameHash(0x1234, error), -1);
    EXPECT_STREQ(error, "Can't find bone with hash 1234 in skeleton chars\\dancer.skl!");
    EXPECT_EQ(s.findAnimationByName("walk", error), -1);
    EXPECT_STREQ(error, "Can't find animation \"walk\" in skeleton \"chars\\dancer.skl\"");

    ASSERT_EQ(s.getVariableDefinitionCount(), 1);
    SAnimationVarDef* speed = s.getVariableDefByName("SPEED");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->value, 1.5f);
    EXPECT_EQ(speed->maximum, 3.0f);
    // Empty and null names are answered with null rather than with a definition.
    EXPECT_EQ(s.getVariableDefByName(""), nullptr);
    EXPECT_EQ(s.getVariableDefByName(nullptr), nullptr);
    FastString unused;
    // A new definition goes to the end, at index 1 after "speed", and starts with a maximum of 1.
    SAnimationVarDef* added = s.addVariableDef(unused);
    EXPECT_EQ(added->maximum, 1.0f);
    EXPECT_EQ(s.getVariableDefByIndex(1), added);
}

// Each list pairs a name hash with a bone index and is ordered by the hash. The mirrored list
// keeps the bone but carries the hash of its mirror bone.
TEST(Skeleton, MatchupListsAreSortedAndMirrored) {
    CSkeleton s;
    loadSkeleton(s, spineRig().build());
    const SBoneMatchup* plain = s.getBoneMatchupList();
    const SBoneMatchup* mirrored = s.getMirroredBoneMatchupList();
    for (int i = 1; i < s.getBoneCount(); ++i) {
        EXPECT_LE(plain[i - 1].nameHash, plain[i].nameHash);
        EXPECT_LE(mirrored[i - 1].nameHash, mirrored[i].nameHash);
    }
    // Sorting must move the bone index along with its hash, so each pair is checked against the
    // skeleton.
    for (int i = 0; i < s.getBoneCount(); ++i) {
        const int bone = plain[i].bone;
        EXPECT_EQ(plain[i].nameHash, s.getBone(bone).nameHash);
    }
    // legL (4) is driven by legR's tracks when mirrored; spine keeps its own.
    for (int i = 0; i < s.getBoneCount(); ++i) {
        if (mirrored[i].bone == 4) {
            EXPECT_EQ(mirrored[i].nameHash, s.getBone(5).nameHash);
        }
        if (mirrored[i].bone == 2) {
            EXPECT_EQ(mirrored[i].nameHash, s.getBone(2).nameHash);
        }
    }
}

// The level is the number of parent steps from a bone up to the ancestor. From bone 3 the path is
// 2, 1, 0, -1, so root is 3 steps away and -1 is 4. The answer is -1 when the ancestor is not on
// that path.
TEST(Skeleton, BoneBranchLevelTable) {
    CSkeleton s;
    loadSkeleton(s, spineRig().build());
    struct Case {
        int bone, ancestor, expected;
    };
    const Case cases[] = {
        {3, 3, 0},   // itself
        {3, 2, 1},   // parent
        {3, 0, 3},   // root
        {3, -1, 4},  // past the root: depth + 1
        {0, -1, 1},
        {0, 1, -1},  // an ancestor that is a descendant
        {6, 1, -1},  // another branch
        {5, 1, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.boneBranchLevel(c.bone, c.ancestor), c.expected) << c.bone << " " << c.ancestor;
}

// Checks the matrices against a slow calculation that climbs to the root separately for every
// bone.
TEST(Skeleton, MatricesForPoseChainParents) {
    // computeMatricesForPose borrows from the scratch memory, which has to exist first. It is set
    // up only when no earlier test has done so.
    if (!gScratchMemory)
        initScratchMemory();
    CSkeleton s;
    loadSkeleton(s, spineRig().build());
    SPoseBone pose[7];
    for (int i = 0; i < 7; ++i) {
        // Every bone gets a different rotation, uneven scale and position, so a wrong parent or a
        // wrong order of multiplication would show. Bone 3, for instance, has a y scale of 1.3 and
        // stands at (3, 1, -1.5).
        pose[i].rotation = quatHPB(0.1f * i, -0.05f * i, 0.2f);
        pose[i].scale = CVector(1.0f, 1.0f + 0.1f * i, 1.0f);
        pose[i].translation = CVector(float(i), 1.0f, -0.5f * i);
    }
    CXForm out[7];
    s.computeMatricesForPose(out, pose);
    for (int i = 0; i < 7; ++i) {
        CXForm expected;
        pose[i].computeBoneToParentMatrix(&expected);
        // The parent is multiplied on the right at each step, so bone 3 becomes M3 * M2 * M1 * M0.
        // Swapping the factors would give a different matrix.
        for (int p = s.getBone(i).parent; p >= 0; p = s.getBone(p).parent) {
            CXForm parent;
            pose[p].computeBoneToParentMatrix(&parent);
            expected = expected * parent;
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[i].m[r][c], expected.m[r][c], 1e-4f) << i << " " << r << " " << c;
    }
    EXPECT_EQ(gScratchMemoryStackPtr, gScratchMemory);  // the local matrix is given back
}

// Each case starts from a good rig and breaks one thing, so the report can be tied to that one
// check.
TEST(SkeletonDeath, BadFilesStopWithTheirReports) {
    struct Case {
        const char* what;
        CSkbBuilder file;
        const char* message;
    };
    std::vector<Case> cases;
    CSkbBuilder b = spineRig();
    b.version = 35;
    cases.push_back({"old version", b, "CSkeleton::loadStreamBinary - Bad version 35 must be 36"});
    b = spineRig();
    b.version = 37;
    cases.push_back({"new version", b, "Bad version 37 must be 36"});
    b = spineRig();
    // One entry more than the engine registers, 11 against 10, so the count check stops the load
    // before the entries are compared.
    b.classes.push_back({1234, 1});
    cases.push_back({"class table", b, "class registry count mismatch.  11 must be 10"});
    b = CSkbBuilder();
    // A single chain in which each bone's parent is the one before it and the first has -1.
    // Everything but the number of bones is valid, and 56 is one over the limit.
    for (int i = 0; i < 56; ++i)
        b.addBone("b" + hostNumber(i), i - 1);
    cases.push_back({"56 bones", b, "'rig.skb' has 56 bones, the limit is 55"});
    b = spineRig();
    b.boneCountOverride = -1;
    // A parent must come before its child, so bone 2 may name only -1, 0 or 1. The skeleton can
    // then be worked through in one forward pass.
    b.bones[2].parent = 4;
    cases.push_back({"parent after child", b, "bone 2 has parent 4, outside -1..1"});
    b = spineRig();
    // The rig's bones are 0 to 6, so 7 is the first index outside.
    b.bones[4].mirror = 7;
    cases.push_back({"mirror outside", b, "bone 4 has mirror bone 7, outside the skeleton's 7 bones \\(limit 55\\)"});
    b = spineRig();
    // A last descendant can't come before the bone itself or after the last bone, which for bone 1
    // means 1..6.
    b.bones[1].lastDescendant = 9;
    cases.push_back({"subtree outside", b, "bone 1 has last descendant 9, outside 1..6"});
    b = spineRig();
    b.eyeBone2 = 30;
    cases.push_back({"eye outside", b, "head or eye bone 30 outside the skeleton's 7 bones \\(limit 55\\)"});
    b = spineRig();
    // The number of classes stays right and only one version differs, so the load passes the count
    // check and stops at the comparison of entries.
    b.classes[3].second = 2;
    cases.push_back({"class version", b, "class registry data mismatch."});
    b = spineRig();
    // The header promises two trees that the file doesn't contain, so the reader runs out of data
    // and must say so.
    b.outputCount = 2;
    cases.push_back({"trees cut short", b, "CSkeletalAnimation::loadStreamBinary - skeleton rig.skb ends early"});
    for (const Case& c : cases) {
        CSkeleton s;
        // The load ends a child process and leaves this one running, so the loop goes on to the
        // next case.
        EXPECT_DEATH(loadSkeleton(s, c.file.build()), c.message) << c.what;
    }
}

TEST(SkeletonDeath, TruncatedFilesStopWithoutReadingPastTheEnd) {
    const HostBytes good = spineRig().build();
    // Cuts inside the 4-byte version, at two places further on, and one byte before the end.
    // Either of two reports is accepted, because the cut may fall in a plain read or in a part
    // being skipped.
    for (size_t cut : {size_t(2), size_t(30), size_t(100), good.size() - 1}) {
        HostBytes part(good.begin(), good.begin() + long(cut));
        CSkeleton s;
        EXPECT_DEATH(loadSkeleton(s, part), "CSkeleton::loadStreamBinary - 'rig.skb' ends early|Corrupt skipping")
            << cut;
    }
}

// The builder doesn't check the version, so the file is well formed and the reader's own check has
// to refuse it.
TEST(SkeletonDeath, TransitionFileVersionMustBeOne) {
    CAtbBuilder b;
    b.version = 2;
    HostBytes bytes;
    HostString error;
    ASSERT_TRUE(b.build(bytes, error));
    CSkeleton s;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    EXPECT_DEATH(s.loadStreamBinary_ATB(stream, "x.atb"), "CSkeleton::loadStreamBinary_ATB - Bad version 2 must be 1");
}

// ---------------------------------------------------------------------------
// Loading by name from the disc

class SkeletonDisc : public FileTestDisc {
protected:
    void SetUp() override
    {
        FileTestDisc::SetUp();
        initAnimationSystemClasses();
    }
};

TEST_F(SkeletonDisc, LoadsSkeletonAndTransitions) {
    CSkbBuilder rig = spineRig();
    addFile("skeletal/dancer.skb", rig.build());
    CAtbBuilder atb;
    // Two rows with two children each. All the numbers differ, so a value read from the wrong
    // place would be noticed.
    atb.rows.push_back({{"idle", 0.3f, 0.4f}, {{"a", 1, 2}, {"b", 3, 4}}});
    atb.rows.push_back({{"walk", 0.5f, 0.6f}, {{"c", 5, 6}, {"d", 7, 8}}});
    HostBytes bytes;
    HostString why;
    ASSERT_TRUE(atb.build(bytes, why));
    addFile("skeletal/dancer.atb", bytes);
    mountDisc();

    CSkeleton s;
    FastString error;
    CStrList warnings;
    // The extension given doesn't matter: it is replaced by ".skb" for the skeleton and ".atb" for
    // the transitions, and ".skl" goes into the stored name. The spelling "Dancer" is kept, though
    // the disc has "dancer".
    ASSERT_TRUE(s.load("Dancer.smb", error, warnings));
    EXPECT_TRUE(error.isEmpty()) << static_cast<const char*>(error);
    EXPECT_STREQ(s.getName(), "Dancer.skl");
    EXPECT_EQ(s.getBoneCount(), 7);
    ASSERT_EQ(s.getTransitionCount(), 2);
    EXPECT_TRUE(s.getTransition(1).name == "walk");
    EXPECT_EQ(s.getTransition(1).values[1], 0.6f);
    ASSERT_EQ(s.getTransition(1).children.n(), 2);
    EXPECT_TRUE(s.getTransition(1).children[1].name == "d");
    EXPECT_EQ(s.getTransition(1).children[1].values[0], 7.0f);

    CAnimTransitionNode copy;
    // Assigning a node has to bring its children along as well as its own name and values.
    copy = s.getTransition(0);
    EXPECT_TRUE(copy.children[0].name == "a");
    EXPECT_EQ(copy.children.n(), 2);
}

// A missing skeleton is replaced by the placeholder, and a missing transition file is tolerated.
// Neither makes the load fail.
TEST_F(SkeletonDisc, MissingFilesUseThePlaceholderOrFail) {
    CSkbBuilder placeholder;
    // One bone instead of the usual seven, so the bone count tells which file was read.
    placeholder.addBone("only", -1);
    addFile("skeletal/placeholder.skb", placeholder.build());
    addFile("skeletal/solo.skb", spineRig().build());
    mountDisc();

    CSkeleton s;
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(s.load("ghost", error, warnings));
    // The skeleton keeps the name that was asked for, not the placeholder's.
    EXPECT_STREQ(s.getName(), "ghost.skl");
    EXPECT_EQ(s.getBoneCount(), 1);
    EXPECT_STREQ(s.getBone(0).name, "only");

    // No ".atb": still a success, with the message left in the error.
    error = "";
    // Loads into the same object, which must now describe "solo" and have no transitions. A caller
    // has to go by the return value, as the error text is set even on success.
    ASSERT_TRUE(s.load("solo", error, warnings));
    EXPECT_EQ(s.getTransitionCount(), 0);
    EXPECT_STREQ(error, "Can't open 'skeletal\\solo.atb'");
}

TEST_F(SkeletonDisc, NoSkeletonAndNoPlaceholderFails) {
    mountDisc();
    CSkeleton s;
    FastString error;
    CStrList warnings;
    EXPECT_FALSE(s.load("ghost.skb", error, warnings));
    // When the placeholder is missing too, the message names the file that was asked for.
    EXPECT_STREQ(error, "Can't open 'skeletal\\ghost.skb'");
}

}  // namespace

namespace {

// Seeded byte mutations of a skeleton file: every outcome is a load or one
// of the reader's fatal reports, never a crash. Each run is a child process
// so that a fatal report ends only the child; its report goes to a scratch
// file, where it must be the engine's own and not a sanitizer's.
TEST(SkeletonDeath, SeededMutationsLoadOrStopWithAReport) {
    CSkbBuilder rig = spineRig();
    // A range and a variable are added so that the changed bytes can fall in those parts of the
    // file as well.
    rig.ranges.push_back({"upper", 3});
    rig.variables.push_back({"speed", 1, 0, 2});
    const HostBytes good = rig.build();
    // The fixed seed gives the same files on every run, so a failing run number can be repeated.
    std::mt19937 rng(0x5eed);
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.init("skbfuzz"));
    const std::string reportPath = std::string(scratch.path()) + "/report.txt";
    int loaded = 0, stopped = 0;
    for (int run = 0; run < 150; ++run) {
        HostBytes bytes = good;
        const int edits = 1 + int(rng() % 3);
        // About one edit in three writes 0xff, which tends to turn counts and indices into
        // negative or very large numbers; the others write a random byte.
        for (int e = 0; e < edits; ++e)
            bytes[rng() % bytes.size()] = uint8_t(rng() % 3 == 0 ? 0xff : rng());
        // About one file in five is also cut, to any length from 0 up to one byte short of the
        // whole.
        if (rng() % 5 == 0)
            bytes.resize(rng() % bytes.size());
        // Output still waiting in a buffer would be copied into the child by fork and might be
        // printed twice.
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Opening with "w" empties the file, so it holds only this child's report.
            if (!std::freopen(reportPath.c_str(), "w", stderr))
                _exit(4);
            CSkeleton s;
            loadSkeleton(s, bytes);
            // _exit leaves at once, without running the exit handlers and destructors that the
            // child inherited from the test program.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Ending by a signal means a crash, which is never an accepted outcome; a fatal report has
        // to end in a normal exit.
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended by signal " << WTERMSIG(status);
        if (WEXITSTATUS(status) == 0) {
            ++loaded;
            continue;
        }
        ++stopped;
        HostBytes report;
        ASSERT_TRUE(readHostFile(reportPath, report));
        const HostString text(report.begin(), report.end());
        // "Msg: " marks the engine's own report. A non-zero exit without it would mean that
        // something else stopped the child.
        EXPECT_NE(text.find("Msg: "), HostString::npos) << "run " << run << ": " << text;
        EXPECT_EQ(text.find("Sanitizer"), HostString::npos) << "run " << run << ": " << text;
    }
    // Both outcomes have to occur. If every file loaded, or every one was refused, the mutations
    // would be exercising only half of the reader's behaviour.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(stopped, 0);
}

}  // namespace
