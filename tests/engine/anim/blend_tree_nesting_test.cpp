// Blend trees nested deeply, through inputs several nodes share and through
// library trees that play one another: each node is cached once, and input
// chains too long to evaluate are refused.
#include "engine/anim/skeletal_animation.h"
#include "engine/core/strlist.h"
#include "tests/engine/anim/anim_fixture.h"

#include <string>

namespace {

// A tree of `depth` crossfades, each taking the next one as both of its
// inputs, down to a raw node whose file does not exist.
SSkbBuildTree sharedInputTree(int depth)
{
    SSkbBuildTree t;
    t.self.name = "Shared";
    for (int i = 0; i < depth; ++i) {
        SSkbBuildNode fade;
        fade.className = "CSkeletalAnimationCrossfade";
        fade.name = "fade";
        fade.inputs = {i + 1, i + 1};
        t.nodes.push_back(fade);
    }
    SSkbBuildNode raw;
    raw.className = "CSkeletalAnimationRaw";
    raw.name = "raw";
    raw.filename = "absent.ani";
    t.nodes.push_back(raw);
    t.outputNode = 0;
    return t;
}

// Library trees lib0 .. lib(count-1): each plays the next through an
// instance node that is also its library output's input; the last holds a
// raw node whose file does not exist.
void addLibraryChain(CSkbBuilder& b, int count)
{
    for (int i = 0; i < count; ++i) {
        SSkbBuildTree t;
        t.self.name = ("lib" + std::to_string(i)).c_str();
        SSkbBuildNode first;
        first.className = i + 1 < count ? "CSkeletalAnimationInstance" : "CSkeletalAnimationRaw";
        first.name = ("lib" + std::to_string(i + 1)).c_str();
        if (i + 1 == count)
            first.filename = "absent.ani";
        SSkbBuildNode out;
        out.className = "CSkeletalAnimationLibraryOutput";
        out.name = "out";
        out.inputs = {0};
        t.nodes = {first, out};
        t.outputNode = 1;
        b.library.push_back(t);
    }
}

int missingFileWarnings(const CStrList& warnings)
{
    int n = 0;
    for (int i = 0; i < warnings.count; ++i)
        if (std::string(warnings[i]).find("absent.ani") != std::string::npos)
            ++n;
    return n;
}

}  // namespace

// Walking every path again would visit the raw node 2^depth times (and
// warn as often).
TEST(BlendTreeNesting, SharedInputsAreCachedOncePerPass) {
    CSkbBuilder b = spineRig();
    b.outputs.push_back(sharedInputTree(12));
    CSkeleton s;
    loadSkeleton(s, b.build());
    FastString error;
    CStrList warnings;
    EXPECT_FALSE(s.getAnimation(0)->cacheAnimations(&s, error, warnings));
    EXPECT_EQ(missingFileWarnings(warnings), 1);

}

// Evaluating such a tree visits every path too: 2^13 - 1 visits are
// accepted, 2^14 - 1 refused, and forty levels do not hang the loader.
TEST(BlendTreeNesting, TreesWhoseEvaluationWouldVisitTooManyNodesAreRefused) {
    CSkbBuilder ok = spineRig();
    ok.outputs.push_back(sharedInputTree(12));
    CSkeleton s;
    loadSkeleton(s, ok.build());
    EXPECT_EQ(s.getAnimationCount(), 1);
    for (int depth : {13, 40}) {
        CSkbBuilder bad = spineRig();
        bad.outputs.push_back(sharedInputTree(depth));
        CSkeleton t;
        EXPECT_DEATH(loadSkeleton(t, bad.build()),
                     "tree 'Shared' in skeleton rig.skb shares inputs so that node 'fade' would visit more than "
                     "10000 nodes")
            << depth;
    }
}

TEST(BlendTreeNesting, LibraryTreesPlayedThroughInstancesAreCachedOncePerPass) {
    CSkbBuilder b = spineRig();
    addLibraryChain(b, 16);
    CSkeleton s;
    loadSkeleton(s, b.build());
    ASSERT_EQ(s.getLibraryCount(), 16);
    FastString error;
    CStrList warnings;
    EXPECT_FALSE(s.getLibraryTree(0)->cacheAnimations(&s, error, warnings));
    EXPECT_EQ(missingFileWarnings(warnings), 1);

    // Forty levels load at once.
    CSkbBuilder deep = spineRig();
    addLibraryChain(deep, 40);
    CSkeleton d;
    loadSkeleton(d, deep.build());
    EXPECT_EQ(d.getLibraryCount(), 40);
}

namespace {

// A tree whose output heads a chain of `length` nodes, each the input of
// the one before; listed from the end of the chain when `reversed`.
SSkbBuildTree inputChainTree(int length, bool reversed)
{
    SSkbBuildTree t;
    t.self.name = "Chain";
    for (int k = 0; k < length; ++k) {
        // Position in the chain: 0 heads it, length - 1 is the raw node.
        const int at = reversed ? length - 1 - k : k;
        SSkbBuildNode node;
        node.className = at + 1 < length ? "CSkeletalAnimationOutput" : "CSkeletalAnimationRaw";
        node.name = "link";
        if (at + 1 < length)
            node.inputs = {reversed ? k - 1 : k + 1};
        t.nodes.push_back(node);
    }
    t.outputNode = reversed ? length - 1 : 0;
    return t;
}

}  // namespace

TEST(BlendTreeNesting, InputChainsLongerThanAThousandNodesAreRefused) {
    for (bool reversed : {false, true}) {
        CSkbBuilder ok = spineRig();
        ok.outputs.push_back(inputChainTree(1000, reversed));
        CSkeleton s;
        loadSkeleton(s, ok.build());
        SPoseBone pose[MAX_BONES];
        CAnimationVarContext vars;
        SGetPoseInfo info = {0, 0.0f, false, nullptr, pose, -1, &vars};
        s.getPoseFrame(info);
        EXPECT_EQ(pose[1].translation.x, 0.0f);

        CSkbBuilder bad = spineRig();
        bad.outputs.push_back(inputChainTree(1001, reversed));
        CSkeleton t;
        EXPECT_DEATH(loadSkeleton(t, bad.build()),
                     "tree 'Chain' in skeleton rig.skb chains more than 1000 nodes of inputs")
            << reversed;
    }
}
