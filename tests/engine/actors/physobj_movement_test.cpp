// The physics object's movement record: its 24-byte wire form, field by
// field, big-endian half floats.
#include "engine/actors/physobj_movement.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/actors/physics_object_base.h"

namespace {

SPhysicsObjectMovementData movementSample()
{
    SPhysicsObjectMovementData d;
    d.position = CVector(1.0f, -2.0f, 0.5f);
    d.velocity = CVector(0.0f, 1.5f, -1024.0f);
    d.angles = CEulerAngles(0.25f, 3.0f, -0.125f);
    d.angularVelocity = CVector(2.0f, 0.0f, 65504.0f);
    return d;
}

TEST(PhysObjMovement, WireFormIsTwelveBigEndianHalfFloatsInFieldOrder)
{
    // position 1, -2, 0.5; velocity 0, 1.5, -1024; pitch 0.25, heading 3,
    // bank -0.125; angular velocity 2, 0, 65504.
    const uint8_t expected[kMovementDataWireBytes] = {
        0x3C, 0x00, 0xC0, 0x00, 0x38, 0x00, 0x00, 0x00, 0x3E, 0x00, 0xE4, 0x00,
        0x34, 0x00, 0x42, 0x00, 0xB0, 0x00, 0x40, 0x00, 0x00, 0x00, 0x7B, 0xFF,
    };
    uint8_t wire[kMovementDataWireBytes + 2];
    std::memset(wire, 0xAA, sizeof wire);
    EXPECT_EQ(packMovementData(movementSample(), wire), kMovementDataWireBytes);
    EXPECT_EQ(0, std::memcmp(wire, expected, sizeof expected));
    EXPECT_EQ(wire[kMovementDataWireBytes], 0xAA);  // nothing past the record
}

TEST(PhysObjMovement, RecordRoundTripsThroughItsWireForm)
{
    const SPhysicsObjectMovementData in = movementSample();
    uint8_t wire[kMovementDataWireBytes];
    packMovementData(in, wire);
    SPhysicsObjectMovementData out;
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(unpackMovementData(wire, out), kMovementDataWireBytes);
    const float* a = &in.position.x;
    const float* b = &out.position.x;
    EXPECT_EQ(0, std::memcmp(&in, &out, sizeof in)) << a[0] << " " << b[0];

    // Values a half float cannot hold come back rounded, within 1/2048.
    SPhysicsObjectMovementData odd = in;
    odd.position = CVector(3.14159f, -100.3f, 0.001f);
    packMovementData(odd, wire);
    unpackMovementData(wire, out);
    EXPECT_NEAR(out.position.x, 3.14159f, 3.14159f / 2048);
    EXPECT_NEAR(out.position.y, -100.3f, 100.3f / 2048);
    EXPECT_NEAR(out.position.z, 0.001f, 0.001f / 2048);
}

}  // namespace

// The record as the physics object class registers it, and its send timer
// functions on a live object (no network layer calls them in the program).
#include "tests/engine/actors/physics_object_fixture.h"

namespace physobj_test {
namespace {

// The fixture's game object replaces the program's while a test runs.
class MovementDataTest : public PhysicsObjectTest {
protected:
    void SetUp() override
    {
        savedGame = gGameBase;
        PhysicsObjectTest::SetUp();
    }
    void TearDown() override
    {
        PhysicsObjectTest::TearDown();
        gGameBase = savedGame;
    }
    CGameBase* savedGame = nullptr;
};

TEST_F(MovementDataTest, TheClassCarriesPositionAndOrientationInsideTheRecord)
{
    CEntityClassType& t = CPhysicsObjectBase::registryEntry;
    const CEntityProperty* record = t.findPropertyByKey("MovementData");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dataType, CEntityProperty::eDataType_NetworkData3);
    EXPECT_TRUE(record->hasFlag(CEntityProperty::eFlag_Network1));
    EXPECT_TRUE(record->hasFlag(CEntityProperty::eFlag_NoWrite));
    EXPECT_EQ(record->index, CPhysicsObjectBase::CNetVar_MovementData::propertyIndex);
    for (const char* key : {"pos", "orient"}) {
        const CEntityProperty* p = t.findPropertyByKey(key);
        ASSERT_NE(p, nullptr) << key;
        EXPECT_TRUE(p->hasFlag(CEntityProperty::eFlag_Network2)) << key;
        EXPECT_EQ(p->index, record->index) << key;
    }
    // The base class's own table keeps its indices.
    EXPECT_FALSE(CActorBase::registryEntry.findPropertyByKey("pos")->hasFlag(CEntityProperty::eFlag_Network2));

    CSynchronizedProperty* sync = nullptr;
    CNetEntityClassType& net = CPhysicsObjectBase::NetCPhysicsObjectBase_networkPropertyList;
    for (int i = 0; i < net.getNumProperties(); ++i)
        if (net.getSynchronizedPropertyByIndex(i)->getPropertyIndex() == record->index)
            sync = net.getSynchronizedPropertyByIndex(i);
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->packFunction, &CPhysicsObjectBase_MovementData_pack);
    EXPECT_EQ(sync->unpackFunction, &CPhysicsObjectBase_MovementData_unpack);
    EXPECT_EQ(sync->sendFunction, &CPhysicsObjectBase_MovementData_send);
    EXPECT_EQ(sync->recvFunction, &CPhysicsObjectBase_MovementData_recv);
    EXPECT_EQ(sync->interpFunction, &CPhysicsObjectBase_MovementData_interp);
    EXPECT_EQ(sync->reckoningFunction, &CPhysicsObjectBase_MovementData_shouldUpdate);

    // Packing reads the object's own record.
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block", CVector(1, 2, 3));
    o->movementData.data.position = CVector(1, 2, 3);
    uint8_t wire[kMovementDataWireBytes] = {};
    EXPECT_EQ(sync->packFunction(o, sync, wire), kMovementDataWireBytes);
    EXPECT_EQ(wire[0], 0x3C);  // 1.0
    EXPECT_EQ(wire[2], 0x40);  // 2.0
}

TEST_F(MovementDataTest, TheOwnerSendsAtLeastEveryHalfSecondWhileItMoves)
{
    loadFile("Block", blockFile());
    CPhysicsObject* o = place("Block", CVector(0, 10, 0));
    o->movementData.data.position = o->pos;
    o->movementData.data.angles = o->orient;
    BodyEnable(o->getODEBody(nullptr));
    // At rest where it was sent: nothing to send until the timer runs out.
    EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(o, nullptr, 0.2f, 0, 0, 0));
    EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(o, nullptr, 0.2f, 0, 0, 0));
    EXPECT_TRUE(CPhysicsObjectBase_MovementData_shouldUpdate(o, nullptr, 0.2f, 0, 0, 0));
    CPhysicsObjectBase_MovementData_send(o, nullptr, nullptr, 0);
    EXPECT_EQ(o->timeSinceSent[0], 0.0f);
    // Moved away from what was sent: at once.
    o->pos = CVector(0, 11, 0);
    EXPECT_TRUE(CPhysicsObjectBase_MovementData_shouldUpdate(o, nullptr, 0.01f, 0, 0, 0));
    // Stations without a timer, and a sleeping body, never ask.
    EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(o, nullptr, 1.0f, 3, 0, 0));
    BodyDisable(o->getODEBody(nullptr));
    EXPECT_FALSE(CPhysicsObjectBase_MovementData_shouldUpdate(o, nullptr, 1.0f, 0, 0, 0));
    // Without a network history there is nothing to steer toward.
    EXPECT_EQ(CPhysicsObjectBase_MovementData_interp(o, nullptr, 0.1f), nullptr);
    CPhysicsObjectBase_MovementData_recv(o, nullptr, nullptr, true);
    EXPECT_EQ(o->pos.y, 11.0f);
}

}  // namespace
}  // namespace physobj_test
