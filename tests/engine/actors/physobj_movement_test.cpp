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
