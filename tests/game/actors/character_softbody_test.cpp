// A character going limp into its soft body and getting up again: the soft
// body built from the model's file at set-up, the start (physics mode,
// channels, the hit record), the get-up turned the way the body lies and
// put on the floor below the root, the dead who stay down, the stuck body,
// and the cloth stepped at each fidelity.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/anim/blend_channel.h"
#include "engine/anim/cloth_sim.h"
#include "engine/anim/skeletal_cache.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/entity/damage_info.h"
#include "engine/anim/soft_body_sim.h"
#include "engine/entity/damage_info.h"
#include "engine/file/dosio.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/actors/platform.h"
#include "engine/physics/body.h"
#include "engine/physics/contact.h"
#include "engine/physics/geom.h"
#include "engine/physics/joint.h"
#include "game/actors/ai_controller.h"
#include "game/actors/cloth_fidelity.h"
#include "sdk/dvd/control.h"
#include "tests/engine/anim/instance_fixture.h"
#include "tests/game/actors/character_fixture.h"
#include "tests/game/actors/spine_cloth.h"
#include "tests/support/sbs_builder.h"
#include "tests/support/scratch_folder.h"

namespace character_softbody_test {

using namespace character_world;

// A character with a soft body; a test may force the way it lies and sees
// what the get-up found when it chose its animation.
class CLimpCharacter : public CCharacter {
public:
    bool needsSoftBody() override { return wantsSoftBody; }
    bool earlyOutFromSoftBodySim() override { return stuckCounts; }
    bool getGetupFromSoftbodyDir() override { return forceDir ? faceUp : CCharacter::getGetupFromSoftbodyDir(); }
    int getGetupFromSoftbodyAni(float& tween) override
    {
        ++getups;
        headingBeforeGetup = softBodySim->getLyingHeading();
        posBeforeGetup = pos;
        return CCharacter::getGetupFromSoftbodyAni(tween);
    }
    int getClothFidelity() override { return fidelity; }

    bool wantsSoftBody = true;
    bool stuckCounts = false;
    bool forceDir = false;
    bool faceUp = false;
    int fidelity = 0;
    int getups = 0;
    float headingBeforeGetup = 0;
    CVector posBeforeGetup;
};

// Files of the test rig: a skeleton whose animation 1 is the get-up, a
// small model on it, the model's soft body and a second model without one.
class CharacterSoftBody : public CharacterWorldTest {
protected:
    void SetUp() override
    {
        CharacterWorldTest::SetUp();
        ASSERT_TRUE(scratch.init("softbodydisc"));
        outer = scratch.path();
        root = outer + "/disc";
        resetGetFileInfoHooks();
        gShouldNotHitTheDisk = false;
        initAnimationSystemClasses();
        initSkeletalSystem();
        cacheInstanceAnimation("limp_getup.ani", instanceAnimationBytes(31, 0.0f, 30.0f, false));
        CSkbBuilder rig = spineRig();
        rig.outputs = {skbRawTree("none", "limp_getup.ani"), skbRawTree("getup", "limp_getup.ani")};
        write("skeletal/limprig.skb", rig.build());
        CBfmBuilder model = smallBfm();
        model.skeleton = "limprig.skb";
        write("skeletal/limp.bfm", model.build());
        write("skeletal/stiff.bfm", model.build());
        SSbsBoneDesc hips;
        hips.name = "hips";
        SSbsBoneDesc spine;
        spine.name = "spine";
        spine.jointType = 1;
        const std::string sbs = buildSbs(13, {hips, spine});
        write("skeletal/limp.sbs", HostBytes(sbs.begin(), sbs.end()));
        ASSERT_TRUE(DVDControlSetRoot(root.c_str()));
    }
    void TearDown() override
    {
        // Bodies and geoms go before the physics world.
        for (CLimpCharacter* c : limp)
            delete c;
        limp.clear();
        CharacterWorldTest::TearDown();
        CSkeletalSimFileCache::reset();
        releaseSkeletalCaches();
        resetGetFileInfoHooks();
        DVDControlSetRoot(outer.c_str());
        scratch.kill();
    }
    template <class Bytes> void write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = root + "/" + name;
        for (size_t i = outer.size() + 1; i < path.size(); ++i)
            if (path[i] == '/')
                ::mkdir(path.substr(0, i).c_str(), 0755);
        std::ofstream out(path, std::ios::binary);
        out << std::string(bytes.begin(), bytes.end());
    }
    // A limp character of the model standing at `at`, set up.
    CLimpCharacter* makeLimp(const CVector& at, const char* model = "limp", bool wantsSoftBody = true)
    {
        CLimpCharacter* c = new CLimpCharacter;
        limp.push_back(c);
        c->wantsSoftBody = wantsSoftBody;
        c->capsuleRadius = CFixtureCharacter::kRadius;
        c->capsuleHeight = CFixtureCharacter::kHeight;
        c->collisionShape = eCharacterShape_Capsule;
        c->ownModel.setModelName(model);
        c->setPos(&at, nullptr);
        FastString err;
        CStrList warnings;
        lastSetupOk = c->setup(err, warnings);
        lastError = static_cast<const char*>(err);
        return c;
    }
    CLimpCharacter* ready(const CVector& at)
    {
        CLimpCharacter* c = makeLimp(at);
        EXPECT_TRUE(lastSetupOk) << lastError;
        return c;
    }

    ScratchFolder scratch;
    std::string outer, root;
    std::vector<CLimpCharacter*> limp;
    bool lastSetupOk = false;
    std::string lastError;
};

TEST_F(CharacterSoftBody, SetUpBuildsTheSoftBodyFromTheModelsFile)
{
    loadLevel(flatFloor());
    CLimpCharacter* c = ready(CVector(0, 0, 0));
    ASSERT_NE(nullptr, c->softBodySim);
    EXPECT_EQ(2, c->softBodySim->getBoneCount());
    EXPECT_FALSE(c->isSoftBodyActive());
    EXPECT_EQ(c->softBodySim->getBone(0)->geom ? static_cast<CActor*>(c) : nullptr,
              c->softBodySim->getBone(0)->geom ? GeomGetActor(c->softBodySim->getBone(0)->geom) : nullptr);

    // A model without a soft-body file fails the set-up.
    makeLimp(CVector(5, 0, 0), "stiff");
    EXPECT_FALSE(lastSetupOk);
    EXPECT_NE(std::string::npos, lastError.find("stiff.sbs")) << lastError;

    // A character that asks for none has none, and starting it does nothing.
    CLimpCharacter* plain = makeLimp(CVector(-5, 0, 0), "limp", false);
    ASSERT_TRUE(lastSetupOk) << lastError;
    EXPECT_EQ(nullptr, plain->softBodySim);
    const int mode = plain->physicsMode;
    CVector push(0, 0, 5);
    plain->startSoftBodySim(&push, nullptr, 3);
    plain->processSoftBodySim(1.0f / 30);
    EXPECT_EQ(mode, plain->physicsMode);
    EXPECT_FALSE(plain->isSoftBodyActive());
}

TEST_F(CharacterSoftBody, StartingGoesLimpWithAFreshHitRecord)
{
    loadLevel(flatFloor());
    CLimpCharacter* c = ready(CVector(0, 0, 0));
    c->setAnimation(1, 0, 0, 0);
    const int extra = c->ownModel.addChannel(5.0f, 0, "limp_extra", eChannelType_Replace);
    ASSERT_GT(extra, 0);
    c->setAnimation(1, 0, 0, extra);
    c->softBodyStartRequest = true;
    c->softBodyImpulse = CVector(0, 0, 3);
    c->softBodyBone = 4;
    const uint32_t before = SDamageInfo::nextAttackId;
    c->startSoftBodySim(nullptr, nullptr, 0);
    EXPECT_TRUE(c->isSoftBodyActive());
    EXPECT_EQ(1, c->physicsMode);
    EXPECT_EQ(int32_t(before + 1), c->softBodyAttackId);
    EXPECT_FLOAT_EQ(99999.9f, c->softBodyDamage);
    EXPECT_EQ(1, c->softBodyDamageKind);
    EXPECT_EQ(0.25f, c->softBodyImpactCooldown);
    EXPECT_EQ(0.5f, c->softBodyStillTimer);
    EXPECT_EQ(asActorBase(c)->pos, c->softBodyStillPos);
    EXPECT_FALSE(c->softBodyStartRequest);
    EXPECT_EQ(CVector(0, 0, 0), c->softBodyImpulse);
    EXPECT_EQ(-1, c->softBodyBone);
    // The channels above the base one stop.
    EXPECT_EQ(0, c->ownModel.getChannel(extra)->animation);
    // While limp, the character does not collide with other characters.
    c->processSoftBodySim(1.0f / 30);
    EXPECT_TRUE(c->characterCollisionDisabled);
    EXPECT_EQ(1, c->physicsMode);
    EXPECT_EQ(0, c->getups);
}

TEST_F(CharacterSoftBody, GettingUpTurnsTheWayTheBodyLiesOntoTheFloorBelowTheRoot)
{
    const struct {
        bool faceUp;
        bool floor;
    } cases[] = {{false, true}, {true, true}, {false, false}, {true, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.faceUp ? "face up" : "face down") + (k.floor ? ", floor" : ", no floor"));
        loadLevel(k.floor ? flatFloor() : bottomless());
        CLimpCharacter* c = ready(CVector(3, 0.5f, -2));
        c->forceDir = true;
        c->faceUp = k.faceUp;
        const CEulerAngles tilted(0.1f, 0.4f, -0.2f);
        asActorBase(c)->setPosEulerAngles(nullptr, &tilted);
        CAiControllerBase* ai = new CAiControllerBase(c);
        c->setAiController(ai);
        c->startSoftBodySim(nullptr, nullptr, 0);
        c->softBodyBlendTime = 0.5f;
        // A second on a platform is enough to get up.
        c->contactTimer = 1.5f;
        c->processSoftBodySim(1.0f / 30);
        ASSERT_EQ(1, c->getups);
        const float expected = wrapPi(c->headingBeforeGetup + (k.faceUp ? kPi : 0.0f));
        EXPECT_NEAR(expected, asActorBase(c)->orient.heading, 1e-5f);
        EXPECT_NEAR(0.1f, asActorBase(c)->orient.pitch, 1e-5f);
        EXPECT_NEAR(-0.2f, asActorBase(c)->orient.bank, 1e-5f);
        if (k.floor) {
            EXPECT_NEAR(0.0f, asActorBase(c)->pos.y, 1e-4f);
        } else {
            EXPECT_EQ(c->posBeforeGetup, asActorBase(c)->pos);
        }
        EXPECT_EQ(0, c->physicsMode);
        EXPECT_EQ(0.0f, c->softBodyBlendTime);
        EXPECT_EQ(1, c->ownModel.getChannel(0)->animation);
        EXPECT_TRUE(ai->isGridResolveRequested());
        EXPECT_TRUE(c->softBodySim->isTweeningActive());
    }
}

TEST_F(CharacterSoftBody, TheFaceUpTestReadsTheRootsForwardAxis)
{
    loadLevel(flatFloor());
    CLimpCharacter* c = ready(CVector(0, 0, 0));
    const struct {
        CQuat root;
        bool faceUp;
    } cases[] = {
        {quatRotAxis(-kPi / 2, CVector(1, 0, 0)), true},
        {quatRotAxis(kPi / 2, CVector(1, 0, 0)), false},
        {CQuat(1, 0, 0, 0), false},
    };
    for (const auto& k : cases) {
        c->ownModel.setBoneOrientInParentBoneSpace(0, k.root);
        const CVector forward = quat2xform(k.root).rotate(CVector(0, 0, 1));
        EXPECT_EQ(forward.y > 0, c->getGetupFromSoftbodyDir());
        EXPECT_EQ(k.faceUp, c->getGetupFromSoftbodyDir()) << forward.y;
    }
}

TEST_F(CharacterSoftBody, TheDeadStayDownAndTheStuckGetUpAndStop)
{
    loadLevel(flatFloor());
    CLimpCharacter* dead = ready(CVector(0, 0, 0));
    dead->startSoftBodySim(nullptr, nullptr, 0);
    dead->setDeadState(kCharacterDead);
    dead->contactTimer = 2.0f;
    dead->processSoftBodySim(1.0f / 30);
    EXPECT_EQ(1, dead->dying);
    EXPECT_EQ(0, dead->getups);
    EXPECT_EQ(1, dead->physicsMode);

    // A body that moved less than a foot since its last probe is stuck once
    // the probe's half second is up: it gets up and its soft body stops.
    CLimpCharacter* stuck = ready(CVector(10, 0, 0));
    stuck->stuckCounts = true;
    stuck->startSoftBodySim(nullptr, nullptr, 0);
    stuck->processSoftBodySim(0.2f);
    EXPECT_EQ(0, stuck->getups);
    stuck->updateTimers(0.55f);
    stuck->processSoftBodySim(0.35f);
    EXPECT_EQ(1, stuck->getups);
    EXPECT_FALSE(stuck->isSoftBodyActive());
    EXPECT_EQ(0, stuck->physicsMode);

    // Without the stuck test the same body stays down.
    CLimpCharacter* patient = ready(CVector(-10, 0, 0));
    patient->startSoftBodySim(nullptr, nullptr, 0);
    patient->processSoftBodySim(0.2f);
    patient->updateTimers(0.55f);
    patient->processSoftBodySim(0.35f);
    EXPECT_EQ(0, patient->getups);
    EXPECT_TRUE(patient->isSoftBodyActive());
}

// A contact group of `count` contacts between two geoms, laid out as the
// physics step lays out its contact blocks.
class CContactBlock {
public:
    CContactBlock(dxGeom* first, dxGeom* second, int count)
        : bytes(size_t(kContactJointBlockHeaderSize) + sizeof(dxJointContact) * size_t(count) + 16, 0)
    {
        header = reinterpret_cast<SContactJointBlockHeader*>(
            (reinterpret_cast<uintptr_t>(bytes.data()) + 15) & ~uintptr_t(15));
        header->group.geom1 = first;
        header->group.geom2 = second;
        header->group.count = count;
    }
    dxJointContactGroup* group() { return &header->group; }
    void set(int i, const CVector& at, const CVector& normal)
    {
        ContactGeom& g = contactGroupJoints(group())[i].contact.geom;
        g.pos[0] = at.x, g.pos[1] = at.y, g.pos[2] = at.z;
        g.normal[0] = normal.x, g.normal[1] = normal.y, g.normal[2] = normal.z;
    }

private:
    std::vector<unsigned char> bytes;
    SContactJointBlockHeader* header;
};

TEST_F(CharacterSoftBody, TheSoftBodysContactsTimePlatformsAndRecordImpacts)
{
    loadLevel(flatFloor());
    CLimpCharacter* c = ready(CVector(0, 0, 0));
    CLimpCharacter* other = ready(CVector(5, 0, 0));
    c->startSoftBodySim(nullptr, nullptr, 0);
    c->softBodyImpactCooldown = 0;
    dxGeom* mine = c->softBodySim->getBone(1)->geom;
    dxGeom* theirs = other->softBodySim->getBone(0)->geom;
    ASSERT_NE(nullptr, mine);
    ASSERT_NE(nullptr, theirs);
    BodySetLinearVel(c->softBodySim->getBone(1)->body, 0, -5, 0);

    // The normal turned away from the character, against its velocity:
    // an impact; along its velocity: none.
    const struct {
        bool mineFirst;
        CVector normal;
        bool recorded;
    } cases[] = {
        {true, CVector(0, -1, 0), true},
        {true, CVector(0, 1, 0), false},
        {false, CVector(0, 1, 0), true},
        {false, CVector(0, -1, 0), false},
    };
    for (const auto& k : cases) {
        c->softBodyImpactPending = false;
        CContactBlock block(k.mineFirst ? mine : theirs, k.mineFirst ? theirs : mine, 1);
        block.set(0, CVector(0, 1, 0.5f), k.normal);
        CCharacter::notifySBSContactFunc(c, block.group());
        EXPECT_EQ(k.recorded, c->softBodyImpactPending) << k.mineFirst << " " << k.normal.y;
        if (k.recorded) {
            EXPECT_EQ(CVector(0, 1, 0.5f), c->softBodyImpactPoint);
            EXPECT_EQ(CVector(0, -5, 0), c->softBodyImpactVelocity);
            EXPECT_EQ(1, c->softBodyImpactBone);
            EXPECT_EQ(k.mineFirst ? -k.normal : k.normal, c->softBodyImpactNormal);
        }
    }
    // Contacts of others, during the cooldown or after the body stopped
    // change nothing.
    CContactBlock foreign(theirs, theirs, 1);
    foreign.set(0, CVector(0, 0, 0), CVector(0, -1, 0));
    c->softBodyImpactPending = false;
    CCharacter::notifySBSContactFunc(c, foreign.group());
    EXPECT_FALSE(c->softBodyImpactPending);
    CContactBlock hit(mine, theirs, 1);
    hit.set(0, CVector(0, 0, 0), CVector(0, -1, 0));
    c->softBodyImpactCooldown = 0.1f;
    CCharacter::notifySBSContactFunc(c, hit.group());
    EXPECT_FALSE(c->softBodyImpactPending);

    // A character's bone on a platform starts the contact timer; any other
    // contact stops it. The body's own hard hits never hurt it.
    c->softBodyImpactCooldown = 0;
    CPlatform* platform = new CPlatform;
    GeomSetActor(theirs, platform);
    BodySetLinearVel(other->softBodySim->getBone(0)->body, 3, 0, 0);
    CContactBlock onPlatform(mine, theirs, 1);
    onPlatform.set(0, CVector(0, 0, 0), CVector(0, 1, 0));
    CCharacter::notifySBSContactFunc(c, onPlatform.group());
    EXPECT_TRUE(c->contactTimerRunning);
    EXPECT_EQ(0.0f, c->damageTaken);
    GeomSetActor(theirs, other);
    CCharacter::notifySBSContactFunc(c, onPlatform.group());
    EXPECT_FALSE(c->contactTimerRunning);
    delete platform;
}

// The cloth stepped at a fidelity matches the steps the fidelity names.
class ClothFidelity : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.load();
        CBfmBuilder b = smallBfm();
        rig.bindModel(model, b, "fidelity.bfm");
        for (CDeformableModelInstance* i : {&a, &b2})
            i->setModelPtr(&model);
        ASSERT_NO_FATAL_FAILURE(spine_cloth::loadSpineCloth(clothA, a));
        ASSERT_NO_FATAL_FAILURE(spine_cloth::loadSpineCloth(clothB, b2));
        orient.identity();
    }
    CVector tipA() const { return clothA.getElement(0)->tip; }
    CVector tipB() const { return clothB.getElement(0)->tip; }

    CInstanceRig rig;
    CDeformableModel model;
    CDeformableModelInstance a, b2;
    CClothSim clothA, clothB;
    CMatrix orient;
    CVector origin = CVector(0, 0, 0);
};

TEST_F(ClothFidelity, EachFidelityTakesItsSteps)
{
    const float dt = 1.0f / 30;
    CVector move(0.3f, 0, 0);
    // Fidelity 2: two steps of half the frame time.
    ASSERT_TRUE(stepClothAtFidelity(clothA, eClothFidelity_Halves, dt, &a, &move, &origin, &orient));
    clothB.pump();
    clothB.process(dt / 2, &b2, &move, &origin, &orient, kClothGroundModelSpace);
    clothB.process(dt / 2, &b2, &move, &origin, &orient, kClothGroundModelSpace);
    EXPECT_EQ(tipB(), tipA());
    // ... which is not one step of the whole frame time.
    CClothSim& single = clothB;
    single.process(dt, &b2, &move, &origin, &orient, kClothGroundModelSpace);
    ASSERT_TRUE(stepClothAtFidelity(clothA, eClothFidelity_Single, dt, &a, &move, &origin, &orient));
    EXPECT_EQ(tipB(), tipA());
    // Fidelity 3: one step in two sub-steps.
    ASSERT_TRUE(stepClothAtFidelity(clothA, eClothFidelity_SubSteps, dt, &a, &move, &origin, &orient));
    clothB.process(dt, 2, &b2, &move, &origin, &orient, kClothGroundModelSpace);
    EXPECT_EQ(tipB(), tipA());
    // Other fidelities step nothing.
    const CVector before = tipA();
    for (int fidelity : {0, 4, -1}) {
        EXPECT_FALSE(stepClothAtFidelity(clothA, fidelity, dt, &a, &move, &origin, &orient)) << fidelity;
        EXPECT_EQ(before, tipA()) << fidelity;
    }
}

TEST_F(ClothFidelity, HalfStepsAreNotOneWholeStep)
{
    const float dt = 1.0f / 30;
    CVector move(0.3f, 0, 0);
    ASSERT_TRUE(stepClothAtFidelity(clothA, eClothFidelity_Halves, dt, &a, &move, &origin, &orient));
    ASSERT_TRUE(stepClothAtFidelity(clothB, eClothFidelity_Single, dt, &b2, &move, &origin, &orient));
    EXPECT_NE(tipB(), tipA());
}

}  // namespace character_softbody_test
