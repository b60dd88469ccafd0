// Animation blend trees: node classes and their registry, tree records in
// skeleton files, reference resolution, and the poses, rates and root
// motion the nodes answer.
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "tests/engine/anim/anim_fixture.h"

#include <cmath>

namespace {

// Animation files put in the cache as package chunks: "xN.ani" holds the
// hips at (N, 0, 0) on every frame; "ramp41.ani" moves the hips from x = 0
// to x = 40 over 41 frames; "ramp61.ani" likewise over 61 frames.
const int kHips = 1;

// Keys sit on the first and last frame, so the x of a frame in between is interpolated: with 41
// frames from 0 to 40, x equals the frame number. With equal ends the pose is constant. For a
// single frame both keys fall on frame 0, so the caller must pass the same x twice. A failed build
// is reported without stopping the test, and whatever bytes exist are returned.
HostBytes animationBytes(int frames, float startX, float endX)
{
    CAniBuilder b;
    b.frameCount = frames;
    b.tracks.push_back({"hips", {0, {key(0, startX, 0, 0), key(frames - 1, endX, 0, 0)}}});
    HostBytes bytes;
    HostString error;
    EXPECT_TRUE(b.build(bytes, error)) << error;
    return bytes;
}

// Hands the bytes to the cache the way a level package would, so a raw node can find the file by
// name with no disc mounted.
void addAnimation(const char* name, const HostBytes& bytes)
{
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeletalAnimationFileCache::packageHandler__ani(0, name, stream);
}

SSkbBuildNode node(const char* className, const char* name = "", const char* file = "")
{
    SSkbBuildNode n;
    n.className = className;
    n.name = name;
    n.filename = file;
    return n;
}

SSkbBuildNode raw(const char* file)
{
    return node("CSkeletalAnimationRaw", file, file);
}

// A tree whose output node (the last) passes on node 0.
SSkbBuildTree tree(const char* name, HostVector<SSkbBuildNode> nodes, const char* outputClass = "CSkeletalAnimationOutput")
{
    SSkbBuildTree t;
    t.self.name = name;
    t.nodes = nodes;
    // The output node goes after the caller's nodes so that the input indexes already written into
    // them stay right. A crossfade of two files becomes node 0 the crossfade, nodes 1 and 2 the
    // raws, node 3 the output.
    SSkbBuildNode out = node(outputClass, "out");
    out.inputs = {0};
    t.nodes.push_back(out);
    t.outputNode = int32_t(t.nodes.size()) - 1;
    return t;
}

// The crossfade is node 0 and file i is node i + 1, in the order given. It reads skeleton variable
// 0, so the rig must declare at least one variable or the load stops.
SSkbBuildTree crossfadeTree(const char* name, HostVector<const char*> files)
{
    SSkbBuildNode cf = node("CSkeletalAnimationCrossfade", "blend");
    cf.variables = {0};
    HostVector<SSkbBuildNode> nodes = {cf};
    for (size_t i = 0; i < files.size(); ++i) {
        // The vector holds a copy of cf, so the inputs must be added to nodes[0]. It is indexed
        // afresh on each pass because push_back may move the elements.
        nodes[0].inputs.push_back(int32_t(i) + 1);
        nodes.push_back(raw(files[i]));
    }
    return tree(name, nodes);
}

// SetUp fills the file cache and starts a rig. A test then adds its trees to rig, calls load()
// once and samples through hipsX or a hand-made SGetPoseInfo. Trees added after load() do not
// reach the skeleton.
class BlendTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scratch memory is global and outlives a test, so it is set up just once.
        if (!gScratchMemory)
            initScratchMemory();
        initAnimationSystemClasses();
        initSkeletalSystem();
        // Each of these files holds one constant x, so the x of a blended pose shows the weights
        // directly: 5 from x0 and x10 means half of each, whatever the frame.
        for (int x : {0, 10, 20, 30}) {
            const HostString file = "x" + hostNumber(x) + ".ani";
            addAnimation(file.c_str(), animationBytes(31, float(x), float(x)));
        }
        addAnimation("ramp41.ani", animationBytes(41, 0.0f, 40.0f));
        addAnimation("ramp61.ani", animationBytes(61, 0.0f, 60.0f));
        addAnimation("one.ani", animationBytes(1, 7.0f, 7.0f));
        rig = spineRig();
        // This is the rig's one variable, index 0, with a range of 0 to 1. crossfadeTree, hipsX
        // and the bad variable record below all count on that.
        rig.variables.push_back({"blend", 0.0f, 0.0f, 1.0f});
        // The 4 is the id that a tree's range record refers to, not an index: the definition
        // itself is range 0 of the skeleton.
        rig.ranges.push_back({"hit", 4});
    }
    void TearDown() override
    {
        // The skeleton goes first, while the files its nodes point to still exist. Clearing the
        // counts then makes every remaining entry unused, so removeUnused can drop it and the next
        // SetUp can add files of the same names.
        skeleton.freeMemory();
        for (int i = 0; i < CSkeletalAnimationFileCache::count; ++i)
            CSkeletalAnimationFileCache::entries[i]->refCount = 0;
        CSkeletalAnimationFileCache::removeUnused(true);
    }

    void load() { loadSkeleton(skeleton, rig.build()); }

    // The hips' x in the pose of an animation at a frame with the blend
    // variable at v.
    float hipsX(const char* animation, float frame, float v = 0.0f, bool mirror = false)
    {
        // A failed EXPECT does not leave the function, so an unknown name returns NAN here, which
        // also fails the caller's comparison. Otherwise the index would go on to getPoseFrame,
        // which stops the program on -1.
        const int index = skeleton.findAnimationByName(animation, nullptr);
        EXPECT_GE(index, 0) << animation;
        if (index < 0)
            return NAN;
        // The value stays in vars after the call, so a later getFPS in the same test sees the
        // blend set here.
        vars.setValue(skeleton.getVariableDefByIndex(0), v);
        // Refilled before each sample, so a bone that the tree leaves alone shows -99 and not the
        // result of an earlier call.
        fillPose();
        SGetPoseInfo info = {index, frame, mirror, nullptr, pose, -1, &vars};
        skeleton.getPoseFrame(info);
        return pose[kHips].translation.x;
    }

    // Rotation, scale and translation all differ from the identity, so an unwritten bone cannot
    // pass isIdentity. The rotation is still a unit quaternion, since four times 0.25 is 1.
    void fillPose()
    {
        for (SPoseBone& b : pose) {
            b.rotation = CQuat(0.5f, 0.5f, 0.5f, 0.5f);
            b.scale = CVector(9, 9, 9);
            b.translation = CVector(-99, -99, -99);
        }
    }

    // Compares exactly, with no tolerance: the tests expect the identity to be written as such,
    // not reached by arithmetic.
    static bool isIdentity(const SPoseBone& b)
    {
        return b.rotation.w == 1 && b.rotation.x == 0 && b.rotation.y == 0 && b.rotation.z == 0 &&
               b.scale == CVector(1, 1, 1) && b.translation == CVector(0, 0, 0);
    }

    CSkbBuilder rig;
    CSkeleton skeleton;
    CAnimationVarContext vars;
    // Shared by the whole test and overwritten by each hipsX call. Some tests call hipsX just to
    // fill it and then look at the bones.
    SPoseBone pose[MAX_BONES];
};

}  // namespace

// ---------------------------------------------------------------------------
// Registry and records

TEST(BlendTreeClasses, RegistryMatchesTheFileClassTable) {
    initAnimationSystemClasses();
    initAnimationSystemClasses();  // a second call registers nothing more
    const auto table = skbNodeClassTable();
    // The count must hold before the loop, which indexes both the registry and the table up to 9.
    ASSERT_EQ(gSkeletalBlendClassTypeRegistry.getCount(), 10);
    gSkeletalBlendClassTypeRegistry.goLatestFileVersions();
    for (int i = 0; i < 10; ++i) {
        const CEntityClassType* type = gSkeletalBlendClassTypeRegistry.findByIndex(i);
        // The table pairs a class hash with its file version. Comparing by index checks the order
        // of registration as well as the values.
        EXPECT_EQ(type->nameHash, table[size_t(i)].first) << type->name;
        EXPECT_EQ(type->latestFileVersion, table[size_t(i)].second) << type->name;
    }
    const CEntityClassType& base = CSkeletalAnimation::registryEntry;
    ASSERT_EQ(base.propertyCount, 7);
    const char* keys[] = {"name", "filename", "entryTweenTime", "exitTweenTime", "entryFrame", "nextAnimation", "fps"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(base.getPropertyByIndex(i)->key, keys[i]);
    // Inherited properties are counted and come first, so the layer's own property is at index 7,
    // after the base's seven. The crossfade adds none.
    ASSERT_EQ(CSkeletalAnimationLayer::registryEntry.propertyCount, 8);
    EXPECT_STREQ(CSkeletalAnimationLayer::registryEntry.getPropertyByIndex(7)->key, "layerType");
    EXPECT_EQ(CSkeletalAnimationCrossfade::registryEntry.propertyCount, 7);
}

// The expected record is spelled out byte by byte, so a change to appendSkbNode that shifts,
// resizes or reorders a field shows up here. Most fields get values other than the defaults so
// that a swap cannot go unseen.
TEST(BlendTreeClasses, NodeRecordMatchesHandWrittenBytes) {
    SSkbBuildNode n = node("CSkeletalAnimationLayer", "ab", "f");
    n.frameCount = 5;
    n.exitTweenTime = 0.5f;
    n.nextAnimation = -2;
    n.flags = 0x21;
    n.ranges.push_back({4, 1.0f, 2.0f});
    n.inputs = {1, 2};
    n.variables = {0};
    n.layerType = 1;
    HostBytes built;
    appendSkbNode(built, n);

    HostBytes b;
    const uint32_t hash = uint32_t(CEntityClassTypeRegistry::computeHash("CSkeletalAnimationLayer"));
    // Shifting writes the lowest byte first whatever the host's byte order, like the other numbers
    // of the record.
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(hash >> (8 * i)));
    b.insert(b.end(), {2, 0, 0, 0, 'a', 'b'});
    // Strings are fixed fields padded with zeros: two letters and 62 zeros make 64 bytes for the
    // name, one letter and 127 zeros make 128 for the file name.
    b.insert(b.end(), 62, 0);
    b.push_back('f');
    b.insert(b.end(), 127, 0);
    b.insert(b.end(), {0, 0, 0xf0, 0x41});        // fps 30
    b.insert(b.end(), {5, 0, 0, 0});              // frames
    b.insert(b.end(), {0xcd, 0xcc, 0x4c, 0x3e});  // entry tween 0.2
    b.insert(b.end(), {0, 0, 0, 0x3f});           // exit tween 0.5
    b.insert(b.end(), {0, 0, 0, 0});              // entry frame
    b.insert(b.end(), {0xfe, 0xff, 0xff, 0xff});  // next -2
    b.insert(b.end(), {0x21, 0, 0, 0});           // flags
    b.insert(b.end(), 12, 0);                     // no events
    b.insert(b.end(), {1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40, 1, 0, 0, 0, 0, 0, 0, 0});
    // Lists carry their length in front: two inputs, 1 and 2, then below one variable, index 0.
    b.insert(b.end(), {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});  // inputs
    b.insert(b.end(), {1, 0, 0, 0, 0, 0, 0, 0});              // variables
    b.insert(b.end(), {1, 0, 0, 0});                          // layer type
    EXPECT_EQ(built, b);
}

TEST_F(BlendTree, ReadsTreesWithTheirFieldsAndLinks) {
    SSkbBuildTree t = crossfadeTree("Walk", {"x0.ani", "x10.ani"});
    // A negative tween time asks for the default: it reads back as 0.2 with entryTweenDefault set.
    // The exit time of 0.3 is kept and its flag stays clear.
    t.self.entryTweenTime = -1.0f;
    t.self.exitTweenTime = 0.3f;
    // Names the tree pushed after this one, so the link points forward in the file.
    t.self.nextAnimation = 1;
    t.self.ranges.push_back({4, 2.0f, 5.0f});
    rig.outputs.push_back(t);
    rig.outputs.push_back(tree("Idle", {raw("x20.ani")}));
    load();

    ASSERT_EQ(skeleton.getAnimationCount(), 2);
    // The tree is stored as "Idle", so finding it as "idle" shows that the lookup ignores case. A
    // caller that wants no message passes null for the error buffer.
    EXPECT_EQ(skeleton.findAnimationByName("idle", nullptr), 1);
    char error[256];
    EXPECT_EQ(skeleton.findAnimationByName("Run", error), -1);
    EXPECT_STREQ(error, "Can't find animation \"Run\" in skeleton \"rig.skl\"");
    const CSkeletalAnimationHierarchyOutput* walk = skeleton.getAnimation(0);
    EXPECT_EQ(walk->entryTweenTime, 0.2f);
    EXPECT_TRUE(walk->entryTweenDefault);
    EXPECT_EQ(walk->exitTweenTime, 0.3f);
    EXPECT_FALSE(walk->exitTweenDefault);
    EXPECT_EQ(walk->nextAnimation, 1);
    ASSERT_EQ(walk->ranges.n(), 1);
    EXPECT_EQ(walk->ranges[0].def, &skeleton.getRangeDef(0));
    EXPECT_EQ(walk->ranges[0].endFrame, 5.0f);
    EXPECT_EQ(walk->frameCount, 31);  // from its output node, from the crossfade's first input

    ASSERT_EQ(walk->nodes.n(), 4);
    const CSkeletalAnimation* cf = walk->nodes[0];
    EXPECT_EQ(cf->getClassType(), &CSkeletalAnimationCrossfade::registryEntry);
    EXPECT_EQ(cf->getAnimationInputCount(), 2);
    // Input 1 of the crossfade is the file at index 1, x10.ani, which sits at node 2. Links are
    // resolved to pointers into the same tree.
    EXPECT_EQ(cf->getAnimationInput(1), walk->nodes[2]);
    EXPECT_EQ(cf->getVariableInput(0), skeleton.getVariableDefByIndex(0));
    EXPECT_EQ(walk->outputNode, walk->nodes[3]);
    EXPECT_EQ(cf->owner, walk);
    EXPECT_STREQ(skeleton.getAnimationRawFileName(0), "x0.ani");
    EXPECT_NE(walk->nodes[1]->animationFile, nullptr);
}

TEST_F(BlendTree, MissingAnimationFileWarnsAndGivesTheIdentity) {
    rig.outputs.push_back(tree("Lost", {raw("nowhere.ani")}));
    load();
    EXPECT_EQ(skeleton.getAnimation(0)->nodes[0]->animationFile, nullptr);
    // Called for the pose it leaves behind. Every bone starts out as filler, so an identity on all
    // of them proves that the node wrote each one.
    hipsX("Lost", 3.0f);
    for (int i = 0; i < skeleton.getBoneCount(); ++i)
        EXPECT_TRUE(isIdentity(pose[i])) << i;
    EXPECT_EQ(skeleton.getAnimation(0)->getFPS(vars, &skeleton), 30.0f);
}

// ---------------------------------------------------------------------------
// Poses

TEST_F(BlendTree, CrossfadeOfThreeInputsPicksOrBlendsNeighbours) {
    rig.outputs.push_back(crossfadeTree("Fade", {"x0.ani", "x10.ani", "x20.ani"}));
    load();
    struct Case {
        float v;
        float x;
    } cases[] = {
        {0.0f, 0.0f}, {0.25f, 5.0f}, {0.5f, 10.0f}, {0.75f, 15.0f}, {1.0f, 20.0f},
        // The variable is clamped to its range; one that is not a number
        // counts as the start.
        {1.5f, 20.0f}, {-2.0f, 0.0f}, {NAN, 0.0f},
    };
    // The variable is spread over the gaps between inputs: with three inputs 0.25 becomes 0.5,
    // halfway from x0 to x10, giving 5, and 0.75 becomes 1.5, halfway from x10 to x20, giving 15.
    // At 0.5 the middle input stands alone. Frame 3 has no influence, since the files are
    // constant.
    for (const Case& c : cases)
        EXPECT_NEAR(hipsX("Fade", 3.0f, c.v), c.x, 1e-4f) << "v = " << c.v;
}

TEST_F(BlendTree, CrossfadeRescalesFramesToEachInput) {
    // The scale goes by last frames, not frame counts: 10 * 60 / 30 = 20, and the ramp's x equals
    // its frame.
    rig.outputs.push_back(crossfadeTree("Fade", {"x0.ani", "ramp61.ani"}));
    load();
    // The crossfade has its first input's 31 frames: frame 10 is frame 20
    // of the 61-frame input.
    EXPECT_NEAR(hipsX("Fade", 10.0f, 1.0f), 20.0f, 1e-4f);
}

TEST_F(BlendTree, CrossfadeWithoutVariableContextChangesNothing) {
    rig.outputs.push_back(crossfadeTree("Fade", {"x10.ani", "x20.ani"}));
    load();
    fillPose();
    // The last field, the variable context, is null. The crossfade then has no weight to use and
    // leaves the pose as it was, without even writing the identity.
    SGetPoseInfo info = {0, 0.0f, false, nullptr, pose, -1, nullptr};
    skeleton.getPoseFrame(info);
    EXPECT_EQ(pose[kHips].translation.x, -99.0f);
}

TEST_F(BlendTree, OneFrameInputsSampleFrameZero) {
    // The crossfade takes its length from the one-frame file, so its last frame is 0, and scaling
    // by it would divide zero by zero or worse. Frame 0 has to be chosen explicitly.
    rig.outputs.push_back(crossfadeTree("Still", {"one.ani", "ramp41.ani"}));
    SSkbBuildNode single = node("CSkeletalAnimationSingleFrame", "pick");
    single.inputs = {1};
    single.variables = {0};
    rig.outputs.push_back(tree("Pick", {single, raw("one.ani")}));
    load();
    EXPECT_EQ(hipsX("Still", 5.0f, 0.0f), 7.0f);
    EXPECT_EQ(hipsX("Still", 5.0f, 1.0f), 0.0f);  // frame 0 of the ramp, not NaN
    EXPECT_EQ(hipsX("Pick", 5.0f, 0.5f), 7.0f);
    EXPECT_TRUE(std::isfinite(skeleton.getAnimation(0)->getFPS(vars, &skeleton)));
}

TEST_F(BlendTree, SingleFrameShowsTheFrameTheVariableNames) {
    SSkbBuildNode single = node("CSkeletalAnimationSingleFrame", "pick");
    single.inputs = {1};
    single.variables = {0};
    rig.outputs.push_back(tree("Pick", {single, raw("ramp41.ani")}));
    load();
    // The variable scales the input's last frame: 0.5 * 40 = 20. The requested frame 33 is
    // ignored.
    EXPECT_NEAR(hipsX("Pick", 33.0f, 0.5f), 20.0f, 1e-4f);
    EXPECT_NEAR(hipsX("Pick", 0.0f, 1.0f), 40.0f, 1e-4f);
    EXPECT_NEAR(hipsX("Pick", 0.0f, 3.0f), 40.0f, 1e-4f);  // clamped
}

TEST_F(BlendTree, RawNodeClampsReversesAndMirrors) {
    rig.outputs.push_back(tree("Ramp", {raw("ramp41.ani")}));
    SSkbBuildNode reversed = raw("ramp41.ani");
    reversed.flags = eSkeletalAnimFlag_Reverse;
    rig.outputs.push_back(tree("Back", {reversed}));
    SSkbBuildNode mirrored = raw("ramp41.ani");
    mirrored.flags = eSkeletalAnimFlag_Mirror;
    rig.outputs.push_back(tree("Mirror", {mirrored}));
    load();
    EXPECT_EQ(hipsX("Ramp", -3.0f), 0.0f);
    EXPECT_EQ(hipsX("Ramp", 100.0f), 40.0f);
    EXPECT_NEAR(hipsX("Ramp", 12.5f), 12.5f, 1e-4f);
    // Reversed, the node counts from the far end, so frame 0 shows the ramp's last frame, x = 40.
    EXPECT_EQ(hipsX("Back", 0.0f), 40.0f);
    EXPECT_EQ(hipsX("Mirror", 10.0f), -10.0f);
    // The node's mirror flag and the caller's mirror argument cancel each other, so x is positive
    // again. Either one alone gives -10, as the lines around this one show.
    EXPECT_EQ(hipsX("Mirror", 10.0f, 0.0f, true), 10.0f);  // mirrored twice
    EXPECT_EQ(hipsX("Ramp", 10.0f, 0.0f, true), -10.0f);
}

TEST_F(BlendTree, RawNodeLeavesBonesOutsideTheSetAndWithoutKeys) {
    rig.outputs.push_back(tree("Ramp", {raw("ramp41.ani")}));
    load();
    CBoneSet spine;
    spine.reset(&skeleton, 2, 1.0f);  // spine and head only
    fillPose();
    SGetPoseInfo info = {0, 5.0f, false, &spine, pose, -1, &vars};
    skeleton.getPoseFrame(info);
    // Bones outside the set keep what the caller had in the pose, while a bone inside the set that
    // the file has no keys for is set to the identity. Callers must therefore fill the pose
    // themselves when they pass a partial set.
    EXPECT_EQ(pose[kHips].translation.x, -99.0f);
    EXPECT_TRUE(isIdentity(pose[2]));  // no keys for the spine
    EXPECT_EQ(pose[0].translation.x, -99.0f);
}

TEST_F(BlendTree, LayerAddsTheDifferenceOfItsStaticPoses) {
    // Layer type 0: base ramp, layer x10 against the base at frame 0 (x = 0).
    SSkbBuildNode layer = node("CSkeletalAnimationLayer", "add");
    layer.inputs = {1, 2};
    rig.outputs.push_back(tree("Add", {layer, raw("ramp41.ani"), raw("x10.ani")}));
    // Layer equal to the base at frame 0 changes nothing.
    SSkbBuildNode same = layer;
    // Both inputs are the ramp. Were the layer sampled at the current frame, frame 5 would add
    // another 5 and give 10. The expected 5 shows that its static pose at frame 0 is used.
    same.inputs = {1, 1};
    rig.outputs.push_back(tree("Same", {same, raw("ramp41.ani")}));
    // Layer type 1: the difference from a reference of x20 to x30.
    SSkbBuildNode ref = node("CSkeletalAnimationLayer", "ref");
    ref.layerType = 1;
    // For this type the inputs are base, layer and reference, in that order: 5 from the ramp plus
    // 30 - 20 gives 15.
    ref.inputs = {1, 2, 3};
    rig.outputs.push_back(tree("Ref", {ref, raw("ramp41.ani"), raw("x30.ani"), raw("x20.ani")}));
    load();
    EXPECT_NEAR(hipsX("Add", 5.0f), 15.0f, 1e-4f);
    EXPECT_NEAR(hipsX("Same", 5.0f), 5.0f, 1e-4f);
    EXPECT_NEAR(hipsX("Ref", 5.0f), 15.0f, 1e-4f);
}

TEST_F(BlendTree, InstancesPlayTheirTreesOrTheIdentity) {
    // An instance node finds its tree by the node's own name, ignoring case:
    // CSkeletalAnimationInstance searches the library trees, CSkeletalAnimationHierarchyInstance
    // the output trees. So "Again" reaches the ramp through "Use", which plays "Base".
    rig.library.push_back(tree("Base", {raw("ramp41.ani")}, "CSkeletalAnimationLibraryOutput"));
    rig.outputs.push_back(tree("Use", {node("CSkeletalAnimationInstance", "base")}));
    rig.outputs.push_back(tree("Again", {node("CSkeletalAnimationHierarchyInstance", "USE")}));
    rig.outputs.push_back(tree("Nothing", {node("CSkeletalAnimationInstance", "missing")}));
    rig.outputs.push_back(tree("Self", {node("CSkeletalAnimationHierarchyInstance", "Self")}));
    load();
    EXPECT_NEAR(hipsX("Use", 7.0f), 7.0f, 1e-4f);
    EXPECT_NEAR(hipsX("Again", 8.0f), 8.0f, 1e-4f);
    // The frame count travels up from the library's raw node through the instance to the tree that
    // uses it.
    EXPECT_EQ(skeleton.getAnimation(0)->frameCount, 41);
    hipsX("Nothing", 7.0f);
    EXPECT_TRUE(isIdentity(pose[kHips]));
    EXPECT_EQ(skeleton.getAnimation(2)->getFPS(vars, &skeleton), 30.0f);
    // A tree that plays itself is left unresolved instead of recursing.
    hipsX("Self", 7.0f);
    EXPECT_TRUE(isIdentity(pose[kHips]));
}

TEST_F(BlendTree, OutputWithoutOutputNodeAnswersIdentityAndRate30) {
    SSkbBuildTree t = tree("Empty", {raw("ramp41.ani")});
    // An output node of -1 means none and loads normally, unlike an index past the nodes, which
    // stops the loader. The raw node is still in the tree but does not contribute to the pose.
    t.outputNode = -1;
    rig.outputs.push_back(t);
    load();
    hipsX("Empty", 4.0f);
    EXPECT_TRUE(isIdentity(pose[kHips]));
    EXPECT_EQ(skeleton.getAnimation(0)->getFPS(vars, &skeleton), 30.0f);
    CVector move;
    CQuat turn;
    EXPECT_EQ(skeleton.getAnimation(0)->sumCanceledMovement(0, 4, &move, &turn, false, vars, &skeleton), 0);
}

TEST_F(BlendTree, EndFrameKeepsRoomForTheExitTween) {
    SSkbBuildNode r = raw("ramp61.ani");
    r.exitTweenTime = 0.2f;
    rig.outputs.push_back(tree("Ramp", {r}));
    load();
    CSkeletalAnimation* n = skeleton.getAnimation(0)->nodes[0];
    ASSERT_EQ(n->frameCount, 61);
    // The tween takes 0.2 seconds * 30 frames a second = 6 frames off the last frame: 60 - 6 = 54.
    // With the frozen flag set nothing is taken off.
    EXPECT_NEAR(n->getEndFrame(), 54.0f, 1e-4f);
    n->flags |= eSkeletalAnimFlag_FrozenFrame;
    EXPECT_EQ(n->getEndFrame(), 60.0f);
}

TEST_F(BlendTree, CrossfadeRateIsScaledToItsOwnFrames) {
    rig.outputs.push_back(crossfadeTree("Fade", {"x0.ani", "ramp61.ani"}));
    load();
    const CSkeletalAnimationHierarchyOutput* fade = skeleton.getAnimation(0);
    vars.setValue(skeleton.getVariableDefByIndex(0), 0.0f);
    EXPECT_NEAR(fade->getFPS(vars, &skeleton), 30.0f, 1e-4f);
    vars.setValue(skeleton.getVariableDefByIndex(0), 1.0f);
    // The tree has 31 frames, so the second input's rate is scaled by 30 / 60, which gives 15.
    // Between inputs the scaled rates are blended: half of 30 and half of 15 make 22.5.
    EXPECT_NEAR(fade->getFPS(vars, &skeleton), 15.0f, 1e-4f);  // 61 frames played in the time of 31
    vars.setValue(skeleton.getVariableDefByIndex(0), 0.5f);
    EXPECT_NEAR(fade->getFPS(vars, &skeleton), 22.5f, 1e-4f);
}

TEST(BlendTreeMaths, SlerpVectorFollowsTheArc) {
    const CVector x(1, 0, 0), y(0, 1, 0);
    const CVector half = slerpVector(x, y, 0.5f);
    // A straight blend would give 0.5 for each component. On the arc the vector keeps its length
    // of 1, so each is about 0.707.
    EXPECT_NEAR(half.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(half.y, std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(slerpVector(x, y, -1.0f), x);
    EXPECT_EQ(slerpVector(x, y, 2.0f), y);
    // Equal vectors enclose no angle, so dividing by its sine would not give a number. The result
    // must still be the vector itself.
    const CVector same = slerpVector(x, x, 0.3f);
    EXPECT_NEAR(same.x, 1.0f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Bad records

TEST_F(BlendTree, BadRecordsStopWithAMessageNamingTheFault) {
    struct Case {
        const char* what;
        SSkbBuildTree tree;
        const char* message;
    };
    HostVector<Case> cases;
    SSkbBuildTree t = crossfadeTree("Fade", {"x0.ani"});
    // crossfadeTree with one file gives three nodes: 0 the crossfade, 1 the raw and 2 the output.
    // Each case below starts from a fresh copy of it and spoils one thing.
    t.nodes[0].inputs = {7};
    cases.push_back({"input", t, "node 'blend' of tree 'Fade' in skeleton rig.skb names input node 7, outside the tree's 3 nodes"});
    t = crossfadeTree("Fade", {"x0.ani"});
    t.nodes[0].inputs = {-1};
    cases.push_back({"negative input", t, "names input node -1"});
    t = crossfadeTree("Fade", {"x0.ani"});
    t.nodes[0].variables = {1};
    cases.push_back({"variable", t, "node 'blend' of skeleton rig.skb names variable 1, outside the skeleton's 1 variables"});
    t = crossfadeTree("Fade", {"x0.ani"});
    // The valid indexes are 0 to 2, so this is the first one past the end.
    t.outputNode = 3;
    cases.push_back({"output", t, "tree 'Fade' in skeleton rig.skb names output node 3, outside the tree's 3 nodes"});
    t = crossfadeTree("Fade", {"x0.ani"});
    t.nodes[0].inputs = {0};
    cases.push_back({"own input", t, "tree 'Fade' in skeleton rig.skb links node 'blend' into a loop of inputs"});
    t = crossfadeTree("Fade", {"x0.ani"});
    t.nodes[1].className = "CSkeletalAnimationOutput";
    t.nodes[1].inputs = {2};
    // With the crossfade's own input 1 this closes the ring 0, 1, 2, 0. No node feeds itself
    // directly, so the check has to follow whole paths.
    t.nodes[2].inputs = {0};
    cases.push_back({"loop", t, "into a loop of inputs"});
    t = crossfadeTree("Fade", {"x0.ani"});
    t.nodes[1].hashOverride = true;
    // Written in place of the hash of the class name, so that no registered class matches. The
    // message prints it in hexadecimal.
    t.nodes[1].hash = 0x1234;
    cases.push_back({"class", t, "Error loading skeleton rig.skb, Unknown class hash 1234"});
    t = crossfadeTree("Fade", {"x0.ani"});
    t.nodes[1].className = "CSkeletalAnimation";
    cases.push_back({"abstract class", t, "Unknown class hash"});
    t = crossfadeTree("Fade", {"x0.ani"});
    t.nodes[1].versionOverride = 3;
    cases.push_back({"version", t, "File version mismatch in skeleton rig.skb"});
    for (const Case& c : cases) {
        // A copy, so the cases do not pile up in the shared rig. The load runs in the child
        // process of the death test, and its message is matched as a regular expression, so part
        // of the text is enough.
        CSkbBuilder b = rig;
        b.outputs.push_back(c.tree);
        CSkeleton s;
        EXPECT_DEATH(loadSkeleton(s, b.build()), c.message) << c.what;
    }
}

TEST_F(BlendTree, BogusAnimationIndexStops) {
    rig.outputs.push_back(tree("Ramp", {raw("ramp41.ani")}));
    load();
    // One tree is loaded, so 1 is the first index past the end, and -1 tests the other side.
    SGetPoseInfo info = {1, 0.0f, false, nullptr, pose, -1, &vars};
    EXPECT_DEATH(skeleton.getPoseFrame(info), "CSkeleton::getPoseFrame - bogus animation 1 requested from skeleton 'rig.skl'");
    info.animation = -1;
    EXPECT_DEATH(skeleton.getPoseFrame(info), "bogus animation -1");
}

namespace {

// Leaves non-zero bytes on the stack below the caller, where the callee's
// locals will live next.
__attribute__((noinline)) void dirtyStackForStats()
{
    // Volatile keeps the writes from being dropped although nothing reads them, and noinline gives
    // the array a stack frame of its own that is released on return.
    volatile uint8_t junk[16384];
    for (size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 0x5a;
}

}  // namespace

TEST_F(BlendTree, SkeletonStatsCountEachFileOnce) {
    // Two raw nodes on files of one track of two vector keys each: 2 keys and
    // 32 bytes of key data a file, 168 + 12 bytes of file overhead.
    rig.outputs.push_back(crossfadeTree("Fade", {"x0.ani", "x10.ani"}));
    load();
    // The second round must give the same totals as the first, so getStats can neither add to an
    // earlier result nor pick up what is left on the stack.
    for (int round = 0; round < 2; ++round) {
        dirtyStackForStats();
        CSkeleton::SStats stats;
        skeleton.getStats(&stats);
        // Two files with two keys each make 4 keys, and at 32 bytes a file 64 bytes of key data.
        EXPECT_EQ(stats.keyCount, 4) << "round " << round;
        EXPECT_EQ(stats.keyDataBytes, 64) << "round " << round;
        EXPECT_EQ(stats.animationFileOverhead, 2 * (168 + 12)) << "round " << round;
        EXPECT_EQ(stats.ownMemorySize, 9340);
        // One tree of 31 frames at 30 frames a second: its length is set by
        // its nodes, not summed over them.
        EXPECT_FLOAT_EQ(stats.totalAnimationSeconds, 1.0f);
    }
}
