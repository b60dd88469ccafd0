// Script joint descriptions: the record and its exports, the natives the
// script machine calls, and the joints a description makes and drives.
#include "engine/entity/actorbase.h"
#include "engine/math/xform.h"
#include "engine/physics/body.h"
#include "engine/physics/joint.h"
#include "engine/physics/joint_desc.h"
#include "engine/physics/joint_types.h"
#include "engine/physics/stepfast.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "game/vadiv/physics_joint_exports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// An actor whose model knows one tag, "hinge", at a body offset.
class TagActor : public CActorBase {
public:
    // Any name but "hinge" returns false before out is touched, which gives the tests their
    // missing-tag case. For the known tag the rotation part stays identity and the offset goes
    // into row 3, the translation row, so only the actor's own rotation can turn it.
    bool getTagToBodyMatrix(const char* tagName, CXForm* out) override
    {
        if (std::strcmp(tagName, "hinge") != 0) return false;
        out->identity();
        out->m[3][0] = tag.x;
        out->m[3][1] = tag.y;
        out->m[3][2] = tag.z;
        return true;
    }
    CVector tag{1.0f, 0.0f, 0.0f};
};

// Each test gets a freshly started virtual machine with the joint exports registered, a
// gravity-free world with two bodies two units apart, and a junk-filled description. Tests that
// read the description first fill it through setDefaults or the constructor native.
class JointDescTest : public testing::Test {
protected:
    void SetUp() override
    {
        VeskoVirtualMachine::init();
        // The exception code and message are static members, so a failure raised in one test would
        // otherwise still be there when a later test checks for a code of 0.
        VeskoVirtualMachine::nativeFunctionExceptionCode = 0;
        VeskoVirtualMachine::nativeFunctionExceptionMessage = "";
        // The exports live in the virtual machine, so both registrations come after its init.
        PhysicsJointGlobals::initClass();
        SJointData::initClass();
        data = new SJointData;
        // Every byte is overwritten after construction, so a member that the constructor native
        // fails to set shows up as a huge float (about 3.4e38) or a nonzero word instead of
        // passing as a lucky zero.
        std::memset(data, 0x7f, sizeof(*data));
        world = WorldCreate();
        // Without gravity, the only motion in the stepped hinge test comes from the spin it sets
        // itself.
        WorldSetGravity(world, 0, 0, 0);
        body = makeBody(0, 0, 0);
        other = makeBody(2, 0, 0);
        identity.identity();
    }
    void TearDown() override
    {
        delete data;
        WorldDestroy(world);
        VeskoVirtualMachine::kill();
    }
    dxBody* makeBody(float x, float y, float z)
    {
        dxBody* b = BodyCreate(world);
        Mass m;
        // Density 1 and radius 0.5 give a mass of about 0.52.
        MassSetSphere(&m, 1.0f, 0.5f);
        BodySetMass(b, &m);
        BodySetPosition(b, x, y, z);
        BodyEnable(b);
        return b;
    }
    // setPosFromTag's frame: result, object, actor, tag name.
    void setPosFromTag(SJointData* object, CActorBase* actor, const char* tag, uint32_t resultBefore = 0xabcdu)
    {
        // Four 4-byte slots, the result first. The result is preset to a value that is neither 0
        // nor 1, so a call that writes false can be told from one that writes nothing.
        uint8_t frame[16];
        setVeskoFrameWord(frame, 0, resultBefore);
        setVeskoFrameWord(frame, 4, ptrToWord(object));
        setVeskoFrameWord(frame, 8, ptrToWord(actor));
        setVeskoFrameWord(frame, 12, ptrToWord(tag));
        SJointData_setPosFromTag_proxy(frame);
        result = veskoFrameWord(frame, 0);
    }
    // A missing key is recorded as a failure and yields -1, which equals none of the expected
    // sizes, offsets or enum values, so a loop over many keys carries on and reports each one.
    int32_t exportValue(const char* key)
    {
        VeskoExport* e = VeskoVirtualMachine::findExport(key);
        EXPECT_NE(e, nullptr) << key;
        return e ? e->value : -1;
    }

    SJointData* data = nullptr;
    dxWorld* world = nullptr;
    dxBody* body = nullptr;
    dxBody* other = nullptr;
    CMatrix identity;
    uint32_t result = 0;
};

// Shared by two cases: a tag the actor doesn't know and a null actor both end in this message.
const char* const kMissingTag = "Can't get tag position from actor.  Missing tag?";

}  // namespace

TEST_F(JointDescTest, ScriptsSeeTheRecordTheTypesAndTheNatives)
{
    // The size follows from the members: 4 for the type, 12 for the axis, 16 for the four floats,
    // 12 for the position and 4 for the actor word make 48, with no padding.
    EXPECT_EQ(exportValue("sizeof(SJointData)"), 48);
    struct Member {
        const char* key;
        int offset;
    };
    const Member members[] = {
        {"EPhysicsJointType SJointData::type", 0}, {"vector SJointData::axis", 4},
        {"float SJointData::loStop", 16},          {"float SJointData::hiStop", 20},
        {"float SJointData::stopERP", 24},         {"float SJointData::stopCFM", 28},
        {"vector SJointData::wPos", 32},           {"@CActor SJointData::actor", 44},
    };
    for (const Member& m : members) EXPECT_EQ(exportValue(m.key), m.offset) << m.key;
    const char* const names[] = {"ePhysicsJointBasic", "ePhysicsJointUniversal", "ePhysicsJointBall",
                                 "ePhysicsJointHinge", "ePhysicsJointSlider",    "ePhysicsJointFixed",
                                 "ePhysicsJointHinge2", "ePhysicsJointMax"};
    // The position in the list is the expected value, so ePhysicsJointMax must be 7, one past the
    // last real type.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(exportValue((std::string("EPhysicsJointType ") + names[i]).c_str()), i);
    for (const char* declaration :
         {"void constructor()", "void destructor()", "bool setPosFromTag(@CActor actor, string tagName)"}) {
        char key[512];
        // The lookup key is built from the class name and the declaration text, so the
        // declarations here must match the registered ones. The assert stops the test before an
        // unfilled key could be looked up.
        ASSERT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey("SJointData", declaration, key, sizeof(key)));
        EXPECT_NE(VeskoVirtualMachine::findExport(key), nullptr) << declaration;
    }
}

TEST_F(JointDescTest, TheConstructorGivesTheDefaults)
{
    uint8_t frame[4];
    // A void native has no result slot, so the object word sits at offset 0 here, not at 4 as in
    // setPosFromTag.
    setVeskoFrameWord(frame, 0, ptrToWord(data));
    SJointData_constructor_proxy(frame);
    EXPECT_EQ(data->type, ePhysicsJointBasic);
    EXPECT_EQ(data->axis, CVector(0, 0, 0));
    EXPECT_EQ(data->loStop, 0.0f);
    EXPECT_EQ(data->hiStop, 0.0f);
    EXPECT_EQ(data->stopERP, 0.8f);
    EXPECT_EQ(data->stopCFM, 0.2f);
    EXPECT_EQ(data->wPos, CVector(0, 0, 0));
    EXPECT_EQ(data->getActor(), nullptr);
    // The destructor releases nothing; a null object is left alone.
    SJointData_destructor_proxy(frame);
    // The value set by the constructor is still there, so the destructor native has not cleared
    // the record.
    EXPECT_EQ(data->stopERP, 0.8f);
    setVeskoFrameWord(frame, 0, 0);
    SJointData_constructor_proxy(frame);
    SJointData_destructor_proxy(frame);
}

TEST_F(JointDescTest, TagPositionsAreTurnedIntoTheWorld)
{
    data->setDefaults();
    TagActor* actor = new TagActor;
    actor->pos = CVector(10, 0, 0);
    // The offset is dotted with each row: (1, 0, 0) gives (0, 0, -1), and adding the actor's
    // position gives (10, 0, -1). Using the transpose would give (10, 0, 1), so the sign of z
    // catches a swapped product.
    const float rows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    std::memcpy(actor->rotation.m, rows, sizeof(rows));
    setPosFromTag(data, actor, "hinge");
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(data->wPos, CVector(10, 0, -1));
    EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, 0);

    // A missing tag fails the call and keeps the anchor.
    setPosFromTag(data, actor, "foot");
    // The failed call does write its result: the preset 0xabcd has become 0.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(data->wPos, CVector(10, 0, -1));
    EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10);
    EXPECT_STREQ((const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage, kMissingTag);
    delete actor;
}

TEST_F(JointDescTest, NullObjectsFailTheCall)
{
    data->setDefaults();
    // A null actor is reported like a missing tag: result 0, code -10 and the same message.
    setPosFromTag(data, nullptr, "hinge");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(VeskoVirtualMachine::nativeFunctionExceptionCode, -10);
    EXPECT_STREQ((const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage, kMissingTag);

    TagActor* actor = new TagActor;
    // A null object is caught earlier than a null actor: the call raises its own message and
    // returns without writing a result.
    setPosFromTag(nullptr, actor, "hinge", 0x1234u);
    EXPECT_EQ(result, 0x1234u);  // the result slot is left as it is
    EXPECT_STREQ((const char*)VeskoVirtualMachine::nativeFunctionExceptionMessage,
                 "SJointData::setPosFromTag - called on NULL object");
    delete actor;
}

TEST_F(JointDescTest, EachTypeMakesItsJoint)
{
    struct Case {
        int type;
        int jointType;
    };
    // The basic type shares the universal joint, so the two cannot be told apart by the joint type
    // alone. Their difference lies in the stops, which another test checks.
    const Case cases[] = {{ePhysicsJointBasic, eJointType_Universal},   {ePhysicsJointUniversal, eJointType_Universal},
                          {ePhysicsJointBall, eJointType_Ball},         {ePhysicsJointHinge, eJointType_Hinge},
                          {ePhysicsJointSlider, eJointType_Slider},     {ePhysicsJointFixed, eJointType_Fixed},
                          {ePhysicsJointHinge2, eJointType_Hinge2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Resetting on each pass keeps one case's values from reaching the next.
        data->setDefaults();
        data->type = c.type;
        data->axis = CVector(0, 1, 0);
        data->wPos = CVector(1, 0, 0);
        dxJoint* j = JointCreateFromData(world, *data, body, other, identity, CVector(1, 0, 0));
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(JointGetType(j), c.jointType);
        EXPECT_EQ(JointGetBody(j, 0), body);
        EXPECT_EQ(JointGetBody(j, 1), other);
        JointDestroy(j);
    }
    // Without another body the joint holds the object to the world.
    data->setDefaults();
    data->type = ePhysicsJointBall;
    dxJoint* j = JointCreateFromData(world, *data, body, nullptr, identity, CVector(0, 1, 0));
    EXPECT_EQ(JointGetBody(j, 1), nullptr);
    JointDestroy(j);
}

TEST_F(JointDescTest, StopsAndSoftnessComeFromTheDescription)
{
    data->setDefaults();
    data->type = ePhysicsJointHinge;
    // Hinge stops are given in degrees and stored in radians: 45 * pi / 180 = 0.785398.
    data->loStop = -45;
    data->hiStop = 45;
    data->stopERP = 0.6f;
    data->stopCFM = 0.1f;
    data->axis = CVector(1, 0, 0);
    CMatrix turned;
    // This rotation takes the x axis to (0, 0, -1), so an axis copied without turning would fail
    // the checks below.
    const float rows[3][3] = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};
    std::memcpy(turned.m, rows, sizeof(rows));
    dxJoint* hinge = JointCreateFromData(world, *data, body, nullptr, turned, CVector(0, 0, 1));
    EXPECT_NEAR(JointGetHingeParam(hinge, eJointParam_LoStop), -0.785398f, 1e-6f);
    EXPECT_NEAR(JointGetHingeParam(hinge, eJointParam_HiStop), 0.785398f, 1e-6f);
    EXPECT_EQ(JointGetHingeParam(hinge, eJointParam_StopERP), 0.6f);
    EXPECT_EQ(JointGetHingeParam(hinge, eJointParam_StopCFM), 0.1f);
    // The axis is given in the object's frame.
    const float* axis = ((dxJointHinge*)hinge)->axis1;
    EXPECT_NEAR(axis[0], 0.0f, 1e-6f);
    EXPECT_NEAR(axis[2], -1.0f, 1e-6f);
    JointDestroy(hinge);

    data->type = ePhysicsJointSlider;
    // Slider stops are distances, so they must arrive unconverted, unlike the hinge's.
    data->loStop = -2;
    data->hiStop = 3;
    dxJoint* slider = JointCreateFromData(world, *data, body, other, identity, CVector(0, 0, 1));
    const dxJointLimitMotor& lm = ((dxJointSlider*)slider)->limitMotor;
    EXPECT_EQ(lm.loStop, -2.0f);
    EXPECT_EQ(lm.hiStop, 3.0f);
    EXPECT_EQ(lm.stopERP, 0.6f);
    EXPECT_EQ(lm.stopCFM, 0.1f);
    JointDestroy(slider);

    // The record still holds the slider's stops, and the first limit motor must receive them
    // unchanged.
    data->type = ePhysicsJointUniversal;
    dxJoint* universal = JointCreateFromData(world, *data, body, other, identity, CVector(2, 0, 0));
    const dxJointUniversal* u = (const dxJointUniversal*)universal;
    EXPECT_EQ(u->limitMotor1.loStop, -2.0f);
    EXPECT_EQ(u->limitMotor1.hiStop, 3.0f);
    // Both axes cross the line towards the other body, and each other.
    const CVector a1(u->axis1[0], u->axis1[1], u->axis1[2]);
    const CVector a2(u->axis2[0], u->axis2[1], u->axis2[2]);
    // The product of two vectors is their dot product, so zero means perpendicular. The tolerance
    // leaves room for rounding in the computed axes.
    EXPECT_NEAR(a1 * CVector(1, 0, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(a2 * CVector(1, 0, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(a1 * a2, 0.0f, 1e-5f);
    JointDestroy(universal);

    data->type = ePhysicsJointBasic;
    dxJoint* basic = JointCreateFromData(world, *data, body, other, identity, CVector(2, 0, 0));
    // A basic joint is a universal one that ignores the description's stops: the record still says
    // -2, but the motor must not.
    EXPECT_NE(((const dxJointUniversal*)basic)->limitMotor1.loStop, -2.0f);
    JointDestroy(basic);

    data->type = ePhysicsJointFixed;
    dxJoint* fixed = JointCreateFromData(world, *data, body, other, identity, CVector(0, 0, 1));
    // A fixed joint has no stops to soften, so the two softness values go to the joint's own
    // overrides.
    EXPECT_EQ(fixed->erpOverride, 0.6f);
    EXPECT_EQ(fixed->cfmOverride, 0.1f);
    JointDestroy(fixed);
}

TEST_F(JointDescTest, AnUnknownTypeIsFatal)
{
    data->setDefaults();
    data->type = ePhysicsJointMax;
    // ePhysicsJointMax is the first value past the valid range and -1 the last one before it. Each
    // call runs in a child process, so the exit leaves this test's world and record usable.
    EXPECT_EXIT(JointCreateFromData(world, *data, body, other, identity, CVector(1, 0, 0)),
                testing::ExitedWithCode(1), "Invalid Joint Type");
    data->type = -1;
    EXPECT_DEATH(JointCreateFromData(world, *data, body, other, identity, CVector(1, 0, 0)), "Invalid Joint Type");
}

TEST_F(JointDescTest, AScriptDescribedHingeHoldsItsStops)
{
    // The record as a script fills it: constructed by the native, members
    // written at their exported offsets, the anchor from an actor's tag.
    uint8_t frame[4];
    setVeskoFrameWord(frame, 0, ptrToWord(data));
    SJointData_constructor_proxy(frame);
    uint8_t* record = reinterpret_cast<uint8_t*>(data);
    // Type and offsets are looked up by name, as a script would find them, so a wrong export
    // breaks the simulated hinge and not just the table check.
    const int32_t hingeType = exportValue("EPhysicsJointType ePhysicsJointHinge");
    std::memcpy(record + exportValue("EPhysicsJointType SJointData::type"), &hingeType, 4);
    const float axis[3] = {0, 0, 1};
    std::memcpy(record + exportValue("vector SJointData::axis"), axis, 12);
    const float stops[2] = {-45, 45};
    std::memcpy(record + exportValue("float SJointData::loStop"), &stops[0], 4);
    std::memcpy(record + exportValue("float SJointData::hiStop"), &stops[1], 4);
    TagActor* actor = new TagActor;
    actor->pos = CVector(0, 0, 0);
    actor->rotation.identity();
    // With the actor at the origin and unrotated, the anchor ends up at (-0.5, 0, 0), half a unit
    // left of the bar's centre.
    actor->tag = CVector(-0.5f, 0, 0);
    setPosFromTag(data, actor, "hinge");
    ASSERT_EQ(result, 1u);

    // A bar hinged at its left end to the world, spun about the hinge.
    dxBody* bar = makeBody(0, 0, 0);
    dxJoint* j = JointCreateFromData(world, *data, bar, nullptr, identity, CVector(0, 0, 1));
    BodySetAngularVel(bar, 0, 0, 3);
    float maxAngle = 0.0f;
    // One hundred steps of 0.02 make two seconds, and the largest angle is kept because the bar
    // may have bounced back by the end.
    for (int step = 0; step < 100; ++step) {
        WorldStepFast1(world, 0.02f, 20);
        maxAngle = std::max(maxAngle, std::fabs(JointGetHingeAngle(j)));
        // The anchor stays put.
        float anchor2[4];
        JointGetHingeAnchor2(j, anchor2);
        EXPECT_NEAR(anchor2[0], -0.5f, 0.05f);
    }
    // The stop is at 0.785 radians. The lower bound proves that the bar really swung towards it,
    // and the upper one allows the soft stop a small overshoot but no passage through.
    EXPECT_GT(maxAngle, 0.6f);
    EXPECT_LT(maxAngle, 0.95f);
    JointDestroy(j);
    delete actor;
}
