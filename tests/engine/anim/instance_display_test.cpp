// Skinned instances in the display list: the packets a node selects, the
// pose copied into it, and the two-pass nodes the actors add.
#include <memory>

#include "engine/anim/instance_services.h"
#include "engine/entity/actor.h"
#include "engine/entity/actor_hooks.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "tests/engine/anim/instance_fixture.h"

namespace {

// The rig's model with a second, translucent material on a second packet
// shown by the head part.
CBfmBuilder twoPassBfm()
{
    CBfmBuilder b = smallBfm();
    SMaterialBuild glass;
    // This blend function puts the material in the translucent pass; the last test sees it as a
    // kind above 1.
    glass.blendFunction = 1;
    b.materials.push_back(glass);
    SBfmBuildPacket packet = triangleBonePacket(3, 4);
    // Packets name their material by index. Index 1 is the glass just added, as the rig's own
    // material takes index 0.
    packet.material = 1;
    packet.showParts = {1};
    b.levels[0].packets.push_back(packet);
    return b;
}

// Fixture with a two-packet model built in memory, bound to the rig's skeleton, and a display list
// to submit it to. The tests give the model to the instance themselves, so the case without a
// model can use the same fixture.
class InstanceDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.load();
        FastString error;
        // The stream reads from this buffer, so bytes must stay alive until loadData is done. The
        // header is read first, and the skeleton is bound once the model is complete.
        const HostBytes bytes = twoPassBfm().build();
        CInStreamMemory stream(bytes.data(), int(bytes.size()));
        model.loadHeader(stream, "glass.bfm");
        model.loadData(stream);
        model.setSkeletonPtr(&rig.skeleton, error);
        list.reset(new CDisplayList);
        // Both boxes reach far around the origin, so a null node in these tests comes from the
        // options, the parts or a missing model, not from clipping.
        list->visibleClipVolume.setToBox(CBoundingBox3D(CVector(-50, -50, -50), CVector(50, 50, 50)));
        list->masterClipVolume.setToBox(CBoundingBox3D(CVector(-100, -100, -100), CVector(100, 100, 100)));
        options.setDefaults();
    }
    void TearDown() override
    {
        // The instance is a member and outlives this function, so it lets go of the model before
        // that is freed. The list goes first too, since its nodes point at the model.
        instance.setModelPtr(nullptr);
        list.reset();
        model.freeMemory();
    }
    static const SDeformableModelDisplayListData* dataOf(const CDisplayListNode* node)
    {
        // userData carries no type, so this cast holds only for nodes added by a skinned instance.
        return static_cast<const SDeformableModelDisplayListData*>(node->userData);
    }

    CInstanceRig rig;
    CDeformableModel model;
    std::unique_ptr<CDisplayList> list;
    SDeformableModelRenderOptions options;
    CDeformableModelInstance instance;
};

TEST_F(InstanceDisplay, TheNodeCarriesItsOwnCopyOfThePose)
{
    instance.setModelPtr(&model);
    SPoseBone moved[7];
    // The whole array is filled from the current pose, so the hips are the only bone that differs
    // afterwards.
    std::memcpy(moved, instance.getPosePtr(), sizeof moved);
    moved[kHipsBone].translation.x = 2.0f;
    instance.setPose(moved, nullptr);
    CDisplayListNode* node = instance.addToDisplayList(*list, nullptr, options);
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(&instance, node->instance);
    const SDeformableModelDisplayListData* data = dataOf(node);
    EXPECT_EQ(&model, data->model);
    ASSERT_EQ(2, data->packetCount);
    EXPECT_EQ(instance.getMaterialPalette()[1], data->materials[1]);
    // Row 3 of the bone matrix holds the translation, so m[3][0] is the x of 2 set above.
    EXPECT_EQ(2.0f, data->bones[kHipsBone].m[3][0]);
    EXPECT_EQ(nullptr, data->morph);
    // Posing again leaves the submitted copy alone.
    moved[kHipsBone].translation.x = 5.0f;
    instance.setPose(moved, nullptr);
    // The box itself is not used. Asking for it lets any work the instance does for the new pose
    // happen before the node is checked again.
    instance.getGoodBoundingBox();
    EXPECT_EQ(2.0f, data->bones[kHipsBone].m[3][0]);
}

TEST_F(InstanceDisplay, OptionsAndPartsChooseThePackets)
{
    // The opaque packet needs drawOpaque; the glass one needs drawTranslucent and the head part.
    // With translucent alone and the head off, nothing is left, so no node is made.
    struct Case {
        bool opaque, translucent, headOn;
        int packets;  // -1: no node
    } cases[] = {
        {true, true, true, 2},   {true, false, true, 1}, {false, true, true, 1},
        {false, false, true, -1}, {true, true, false, 1}, {false, true, false, -1},
    };
    instance.setModelPtr(&model);
    for (const Case& c : cases) {
        options.drawOpaque = c.opaque;
        options.drawTranslucent = c.translucent;
        instance.setPartStatus(1, c.headOn);
        CDisplayListNode* node = instance.addToDisplayListNoTrivialReject(*list, kNodeOpaque, nullptr, options);
        if (c.packets < 0) {
            EXPECT_EQ(nullptr, node) << c.opaque << c.translucent << c.headOn;
            // Without a node there is no data to read, so the case ends here.
            continue;
        }
        ASSERT_NE(nullptr, node) << c.opaque << c.translucent << c.headOn;
        EXPECT_EQ(c.packets, dataOf(node)->packetCount) << c.opaque << c.translucent << c.headOn;
    }
    // Both flags off are rejected before any packet is looked at.
    options.drawOpaque = options.drawTranslucent = false;
    EXPECT_EQ(nullptr, instance.addToDisplayList(*list, nullptr, options));
}

TEST_F(InstanceDisplay, AnInstanceWithoutAModelDrawsNothing)
{
    EXPECT_EQ(nullptr, instance.addToDisplayList(*list, nullptr, options));
    EXPECT_EQ(nullptr, instance.addToDisplayListNoTrivialReject(*list, kNodeOpaque, nullptr, options));
}

TEST_F(InstanceDisplay, ActorsAddOneLinkedNodePerPassKind)
{
    // The services are installed first, because adding through CActor and the gActorModelHooks
    // call below depend on them.
    installModelInstanceServices();
    instance.setModelPtr(&model);
    CDisplayListNode* first = CActor::addDfmInstanceToDisplayList(*list, &instance, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, first->linkedNode);
    EXPECT_EQ(1, dataOf(first)->packetCount);
    // The comparison yields 0 when the kind is 0 or 1, so the first node holds the opaque packet
    // and its linked node the glass.
    EXPECT_EQ(0, dataOf(first)->materials[0]->getKind() > 1);
    EXPECT_EQ(1, dataOf(first->linkedNode)->packetCount);
    EXPECT_GT(dataOf(first->linkedNode)->materials[0]->getKind(), 1);
    EXPECT_EQ(dataOf(first), gActorModelHooks.nodeData(first));
}

}  // namespace
