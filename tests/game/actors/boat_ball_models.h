// Models of the boat and physics ball tests, as ".smb" builds: a tug with
// a "body" part and a box collision part, a raft like it without "body", a
// hull without collision parts, and a drum with the parts a ball hides.
#pragma once

#include "engine/math/vector.h"
#include "tests/support/smb_builder.h"

namespace boat_ball {

// A mesh part whose box runs from lo to hi.
inline SSmbMeshPart boxMeshPart(const char* name, const CVector& lo, const CVector& hi)
{
    SSmbMeshPart part = smbTrianglePart(name, 0);
    const CVector corners[3] = {lo, hi, CVector(lo.x, hi.y, lo.z)};
    for (int i = 0; i < 3; ++i) {
        part.packet.vertices[i].pos[0] = corners[i].x;
        part.packet.vertices[i].pos[1] = corners[i].y;
        part.packet.vertices[i].pos[2] = corners[i].z;
    }
    return part;
}

// A collision part named for a box: the closed box from lo to hi (eight
// corners, twelve triangles facing out).
inline SSmbCollisionPart boxCollisionPart(const char* name, const CVector& lo, const CVector& hi)
{
    SSmbCollisionPart p;
    p.name = name;
    for (int i = 0; i < 8; ++i) {
        p.vertices.push_back(i & 1 ? hi.x : lo.x);
        p.vertices.push_back(i & 2 ? hi.y : lo.y);
        p.vertices.push_back(i & 4 ? hi.z : lo.z);
    }
    // Faces -x, +x, -y, +y, -z, +z, each as two triangles.
    p.indices = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                 2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
    return p;
}

// The tug's body part: 4 wide, 3 high, 10 long, standing on y = 0.
const CVector kTugLo(-2, 0, -5);
const CVector kTugHi(2, 3, 5);
// The drum: 2 x 4 x 2 standing on y = 0, so its ball radius is 2.
const CVector kDrumLo(-1, 0, -1);
const CVector kDrumHi(1, 4, 1);

// One mesh part with one opaque material, the part's box from lo to hi.
inline SSmbBuild oneBoxModel(const char* part, const CVector& lo, const CVector& hi)
{
    SSmbBuild b;
    b.materials.push_back(smbPlainMaterial());
    b.meshParts.push_back(boxMeshPart(part, lo, hi));
    return b;
}
inline SSmbBuild tugModel()
{
    SSmbBuild b = oneBoxModel("body", kTugLo, kTugHi);
    b.collisionParts.push_back(boxCollisionPart("hull_box", kTugLo, kTugHi));
    return b;
}
inline SSmbBuild raftModel()
{
    SSmbBuild b = oneBoxModel("deck", kTugLo, kTugHi);
    b.collisionParts.push_back(boxCollisionPart("hull_box", kTugLo, kTugHi));
    return b;
}
inline SSmbBuild bareHullModel() { return oneBoxModel("body", kTugLo, kTugHi); }
inline SSmbBuild drumModel()
{
    SSmbBuild b = oneBoxModel("drum", kDrumLo, kDrumHi);
    for (const char* part : {"lid_chunk", "side_damaged", "Wheel01", "hubcap"})
        b.meshParts.push_back(boxMeshPart(part, CVector(0, 1, 0), CVector(0.5f, 2, 0.5f)));
    return b;
}

}  // namespace boat_ball
