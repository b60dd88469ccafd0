// Tags through the blend tree: body-space tags sampled and interpolated
// with the root, bone-bound tags following the instance's bone matrix,
// mirroring, crossfades and forwarding nodes.
#include "engine/math/quat.h"
#include "tests/engine/anim/instance_fixture.h"

namespace treetagtest {

// "tagged.ani", 11 frames: the body-space tag "floor" at x = frame, the root
// moving +1 z per frame, and the tag "grip" one foot above the left leg.
// "other.ani": "floor" at x = 100 on every frame.
HostBytes taggedAnimation(float floorX0, float floorX10)
{
    CAniBuilder b;
    b.frameCount = 11;
    b.tracks.push_back({"hips", {0, {key(0, 0, 0, 0), key(10, 0, 0, 0)}}});
    b.rootTranslation = {0, {key(0, 0, 0, 0), key(10, 0, 0, 10)}};
    SAniBuildTag floor;
    floor.name = "floor";
    floor.translation = {0, {key(0, floorX0, 0, 0), key(10, floorX10, 0, 0)}};
    SAniBuildTag grip;
    grip.name = "grip";
    grip.bone = "legL";
    grip.translation = {0, {key(0, 0.5f, 1, 0)}};
    b.tags = {floor, grip};
    HostBytes bytes;
    HostString error;
    EXPECT_TRUE(b.build(bytes, error)) << error;
    return bytes;
}

class TreeTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        cacheInstanceAnimation("tagged.ani", taggedAnimation(0.0f, 10.0f));
        cacheInstanceAnimation("other.ani", taggedAnimation(100.0f, 100.0f));
        rig.rig.variables.push_back({"blend", 0.0f, 0.0f, 1.0f});
        rig.rig.outputs.push_back(skbRawTree("tagged", "tagged.ani"));
        SSkbBuildTree fade = skbRawTree("fade", "tagged.ani");
        SSkbBuildNode other = fade.nodes[0];
        other.name = other.filename = "other.ani";
        SSkbBuildNode mix;
        mix.className = "CSkeletalAnimationCrossfade";
        mix.name = "mix";
        mix.inputs = {0, 2};
        mix.variables = {0};
        fade.nodes = {fade.nodes[0], mix, other, fade.nodes[1]};
        fade.nodes[3].inputs = {1};
        fade.outputNode = 3;
        rig.rig.outputs.push_back(fade);
        SSkbBuildTree empty;
        empty.self.name = "empty";
        rig.rig.outputs.push_back(empty);
        rig.load();
        instance.setModelPtr(&rig.model);
    }
    // The tag's translation through the named tree; NAN when not found.
    CVector tagAt(const char* tree, const char* tag, float frame, bool mirror = false, float blend = 0.0f)
    {
        const int index = rig.skeleton.findAnimationByName(tree, nullptr);
        vars.setValue(rig.skeleton.getVariableDefByIndex(0), blend);
        CXForm out;
        out.identity();
        if (!rig.skeleton.getAnimation(index)->getTagToBodyMatrix(&instance, tag, &out, frame, mirror, vars,
                                                                   &rig.skeleton))
            return CVector(NAN, NAN, NAN);
        return out.extractTrans();
    }

    CInstanceRig rig;
    CDeformableModelInstance instance;
    CAnimationVarContext vars;
};

void expectNear(const CVector& expected, const CVector& actual, const char* what)
{
    EXPECT_NEAR(expected.x, actual.x, 1e-4f) << what;
    EXPECT_NEAR(expected.y, actual.y, 1e-4f) << what;
    EXPECT_NEAR(expected.z, actual.z, 1e-4f) << what;
}

TEST_F(TreeTags, BodySpaceTagsSampleAndInterpolateAlongTheRoot)
{
    const struct {
        const char* what;
        float frame;
        bool mirror;
        float blend;
        const char* tree;
        CVector expected;
    } cases[] = {
        {"whole frame", 4.0f, false, 0.0f, "tagged", CVector(4, 0, 0)},
        {"between frames", 4.5f, false, 0.0f, "tagged", CVector(4.5f, 0, 0)},
        {"past the end", 30.0f, false, 0.0f, "tagged", CVector(10, 0, 0)},
        {"mirrored", 4.0f, true, 0.0f, "tagged", CVector(-4, 0, 0)},
        {"crossfade at A", 4.0f, false, 0.0f, "fade", CVector(4, 0, 0)},
        {"crossfade at B", 4.0f, false, 1.0f, "fade", CVector(100, 0, 0)},
        {"crossfade halfway", 4.0f, false, 0.5f, "fade", CVector(52, 0, 0)},
    };
    for (const auto& c : cases)
        expectNear(c.expected, tagAt(c.tree, "floor", c.frame, c.mirror, c.blend), c.what);
}

TEST_F(TreeTags, BoneTagsFollowTheInstancesBoneAndItsMirror)
{
    const CSkeleton& s = rig.skeleton;
    const int legL = s.findBoneByName("legL", nullptr);
    const int legR = s.findBoneByName("legR", nullptr);
    // The legs stand apart, so the mirrored tag shows which leg it used.
    instance.setBoneOrgInBodySpace(legL, CVector(2, 1, 0));
    instance.setBoneOrgInBodySpace(legR, CVector(-2, 1, 0));
    const CVector above(0.5f, 1, 0);
    expectNear(CVector(2.5f, 2, 0), tagAt("tagged", "grip", 3.0f), "left leg");
    expectNear(above * instance.getOneMatrix(legL), tagAt("tagged", "grip", 3.0f), "left leg matrix");
    expectNear(CVector(-2.5f, 2, 0), tagAt("tagged", "grip", 3.0f, true), "mirrored onto the right leg");
}

TEST_F(TreeTags, MissingTagsFilesAndOutputsFindNothing)
{
    EXPECT_TRUE(std::isnan(tagAt("tagged", "hat", 0.0f).x));
    EXPECT_TRUE(std::isnan(tagAt("empty", "floor", 0.0f).x));
    // A bone-bound tag without an instance to give the bone's matrix.
    CXForm out;
    const CSkeletalAnimation* tagged = rig.skeleton.getAnimation(rig.skeleton.findAnimationByName("tagged", nullptr));
    EXPECT_FALSE(tagged->getTagToBodyMatrix(nullptr, "grip", &out, 0.0f, false, vars, &rig.skeleton));
}

}  // namespace treetagtest
