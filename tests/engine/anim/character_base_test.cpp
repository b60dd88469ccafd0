// The character base: its class record, its defaults and its part as the
// poser of a model instance.
#include "engine/anim/character_base.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/entity/entity_registry.h"
#include "engine/script/vesko_vm.h"
#include "tests/engine/anim/instance_fixture.h"

namespace {

// Registers the character base as an actor class, compares its record with CActor's, then uses a
// minimal subclass as the poser of a model instance. The dancer notes each channel number it is
// told about, which is how the test sees the instance call back into its poser. The fixture starts
// the script machine before registering classes and kills it after each test.
class CTestDancer : public CCharacterBase {
public:
    bool isJumping() const override { return false; }
    void onAnimationChanged(int channel) override { changedChannels.push_back(channel); }
    HostVector<int> changedChannels;
};

class CharacterBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        // SetUp runs before each test but the registry is global, so the classes may already be
        // there; the lookup prevents a second registration. CActorBase goes first, as the parent
        // end of the chain.
        if (!gActorClassRegistry->findByClassName("CActor")) {
            CActorBase::initClass(gActorClassRegistry);
            CActor::initClass(gActorClassRegistry);
        }
        // Looked up separately, because CActor may have been registered without this class.
        if (!gActorClassRegistry->findByClassName("CCharacterBase")) CCharacterBase::initClass(gActorClassRegistry);
    }
    void TearDown() override { VeskoVirtualMachine::kill(); }
};

TEST_F(CharacterBase, IsAnAbstractActorClassWithTheActorsProperties)
{
    const CEntityClassType* type = gActorClassRegistry->findByClassName("CCharacterBase");
    ASSERT_NE(nullptr, type);
    EXPECT_TRUE(type->isAbstract());
    EXPECT_EQ(&CActor::registryEntry, type->parent);
    EXPECT_EQ(1, type->latestFileVersion);
    // Equal counts mean the base adds no properties of its own to those of the actor.
    EXPECT_EQ(CActor::registryEntry.propertyCount, type->propertyCount);
    EXPECT_EQ(CActor::registryEntry.numNetworkProperties, type->numNetworkProperties);
}

TEST_F(CharacterBase, StartsWithoutASoftBodyAndPosesItsInstances)
{
    CInstanceRig rig;
    rig.load();
    CTestDancer* dancer = new CTestDancer;
    EXPECT_EQ(&CCharacterBase::registryEntry, dancer->getClassType());
    EXPECT_EQ(0.25f, dancer->derivedValue);
    EXPECT_EQ(0.0f, dancer->getCapsuleHeight());
    EXPECT_FALSE(dancer->isSoftBodyActive());
    CSoftBodySim sim;
    // A simulation that is merely attached is not enough; its active flag must be set too.
    dancer->softBodySim = &sim;
    EXPECT_FALSE(dancer->isSoftBodyActive());
    sim.active = true;
    EXPECT_TRUE(dancer->isSoftBodyActive());
    // The simulation lives on the stack, so it is detached before the dancer is deleted.
    dancer->softBodySim = nullptr;

    CDeformableModelInstance instance;
    instance.setModelPtr(&rig.model);
    instance.setPoser(dancer);
    instance.setAnimation(kWalk, 0.0f, 0.0f, 0);
    EXPECT_EQ(HostVector<int>{0}, dancer->changedChannels);
    // The instance outlives the dancer, so it must drop its pointer before the delete below.
    instance.setPoser(nullptr);

    // Deleting through the poser part ends the whole character.
    IDeformableModelPoser* poser = dancer;
    delete poser;
}

}  // namespace
