// Models of cars for the car's tests: a body, a "Wheel" part 1.2 wide and 2
// long, two damage parts, chassis collision parts and the four wheel tags,
// built as ".smb" bytes; and the box-shaped parts they are made of.
#pragma once

#include <string>

#include "engine/math/vector.h"
#include "game/actors/car.h"
#include "tests/support/smb_builder.h"

namespace car_fixture {

// A mesh part of two triangles spanning the box from lo to hi.
inline SSmbMeshPart boxMesh(const char* name, const CVector& lo, const CVector& hi)
{
    SSmbMeshPart part;
    part.name = name;
    const float corners[4][3] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    for (const auto& c : corners) {
        SPacketBuildVertex v;
        std::copy(c, c + 3, v.pos);
        part.packet.vertices.push_back(v);
    }
    for (uint16_t i : {0, 1, 2, 1, 3, 2})
        part.packet.indices.push_back(i);
    return part;
}

// A collision part of two triangles spanning the box from lo to hi.
inline SSmbCollisionPart boxCollision(const std::string& name, const CVector& lo, const CVector& hi)
{
    SSmbCollisionPart p;
    p.name = name.c_str();
    p.vertices = {lo.x, lo.y, lo.z, hi.x, lo.y, lo.z, lo.x, hi.y, hi.z, hi.x, hi.y, hi.z};
    p.indices = {0, 1, 2, 1, 3, 2};
    return p;
}

// Where the model's tags put the wheels, and the wheel part's box: 1.2 wide
// (so wheels sit 0.3 further out than their tags) and 2 long (radius 1).
const CVector kTagPos[CCar::kTireCount] = {CVector(-2.5f, 0.5f, 5), CVector(2.5f, 0.5f, 5), CVector(-2.5f, 0.5f, -4.5f),
                                           CVector(2.5f, 0.5f, -4.5f)};
const char* const kTagNames[CCar::kTireCount] = {"Chassis_Wheel_LF", "Chassis_Wheel_RF", "Chassis_Wheel_LR",
                                                 "Chassis_Wheel_RR"};
const CVector kWheelLo(-0.6f, -1, -1), kWheelHi(0.6f, 1, 1);
const CVector kWheelLocal[CCar::kTireCount] = {CVector(-2.8f, 0.5f, 5), CVector(2.8f, 0.5f, 5),
                                               CVector(-2.8f, 0.5f, -4.5f), CVector(2.8f, 0.5f, -4.5f)};

struct SCarModel {
    bool wheel = true;
    int chassisParts = 1;  // collision parts named "Chassis_Intact.Collision%02d"
    float wheelScale = 1.0f;  // the "Wheel" box is kWheelLo..kWheelHi times this
};

// A car model: body, wheel and two damage meshes, the chassis collision
// parts, one collision part of another name, and the four wheel tags.
inline SSmbBuild carModel(const SCarModel& m)
{
    SSmbBuild b;
    b.materials.push_back(smbPlainMaterial());
    b.meshParts.push_back(boxMesh("Body", CVector(-3, 0, -7), CVector(3, 3, 7)));
    if (m.wheel)
        b.meshParts.push_back(boxMesh("Wheel", kWheelLo * m.wheelScale, kWheelHi * m.wheelScale));
    b.meshParts.push_back(boxMesh("Hood_damaged", CVector(-2, 2, 3), CVector(2, 3, 7)));
    b.meshParts.push_back(boxMesh("Door_chunk", CVector(2, 0, -1), CVector(3, 2, 1)));
    // One part spans the chassis; several slice it from the rear, 2 feet each.
    for (int i = 0; i < m.chassisParts; ++i) {
        const float z = m.chassisParts == 1 ? -6.0f : -6.0f + 2.0f * float(i);
        const float length = m.chassisParts == 1 ? 12.0f : 2.0f;
        b.collisionParts.push_back(boxCollision("Chassis_Intact.Collision0" + std::to_string(i + 1),
                                                CVector(-3, 0, z), CVector(3, 2, z + length)));
    }
    b.collisionParts.push_back(boxCollision("Chassis_Damaged.Collision01", CVector(-3, 0, -7), CVector(3, 1, 7)));
    for (const char* tag : kTagNames)
        b.tagParts.push_back(tag);
    // Identity keys for every part, the tags at their places.
    const int total = b.totalParts();
    b.partTree.assign(total, 0);
    b.keys.assign(total, SSmbKey());
    for (int i = 0; i < CCar::kTireCount; ++i) {
        SSmbKey& k = b.keys[total - CCar::kTireCount + i];
        k.pos[0] = kTagPos[i].x;
        k.pos[1] = kTagPos[i].y;
        k.pos[2] = kTagPos[i].z;
    }
    return b;
}

}  // namespace car_fixture
