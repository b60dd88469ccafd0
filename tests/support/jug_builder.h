// Builds cloth ".jug" text files for tests, the fuzz seeds and the demo
// disc's data, and the "_sbs"/"_jug" package chunk around a skeletal
// simulation file's text.
//
// Text layout, one item a line: a comment line, the version, a comment
// line, the element count, a comment line; per element its bone name line
// (a blank line for versions 2 to 7) and its values line, comma-separated in
// the version's field list (bone index first up to version 7; from 8 on:
// stiffness, damping, gravity, inertia, collide, tip offset, an unused
// integer, then by version tip radius (10), the pitch and heading limits,
// ground friction and an unused float (11), limits (12), segment collision
// and radius (14), Verlet (17)). From version 6 a comment line, the collide
// bone count and per collide bone "NAME",rx,ry, ox,oy,oz, pitch,bank,heading,
// length; from 9 a comment line, the link count and per link i,j,length
// (before 13) or "A","B",length; from 15 a comment line and an unused
// integer; from 16 a comment line and the link length scale.
//
// Chunk layout: u32 version (1) and u32 text size, both little-endian,
// then the text.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

struct SJugBuildElement {
    HostString name = "spine";
    int32_t bone = 0;  // written up to version 7
    float stiffness = 0, damping = 0.98f, gravity = 32, inertia = 0.01f;
    int32_t collide = 0;
    float tipOffset[3] = {0, 0, 0};
    int32_t unusedInt = 0;
    float tipRadius = 0.0625f;
    float pitchMin = -9999.9f, pitchMax = 9999.9f, headingMin = -9999.9f, headingMax = 9999.9f;
    float groundFriction = 0.5f, unusedFloat = 0.75f;
    int32_t limits = 0, segmentCollision = 0;
    float segmentRadius = 0.0625f;
    int32_t verlet = 0;
};

struct SJugBuildCollide {
    HostString name = "hips";
    float radiusX = 0.25f, radiusY = 0.25f;
    float offset[3] = {0, 0, 0};
    float pitch = 0, bank = 0, heading = 0;
    float length = 0;
};

struct SJugBuildLink {
    int32_t first = 0, second = 1;  // written before version 13
    HostString firstName, secondName;
    float length = 0;
};

class CJugBuilder {
public:
    int32_t version = 17;
    HostVector<SJugBuildElement> elements;
    HostVector<SJugBuildCollide> collideBones;
    HostVector<SJugBuildLink> links;
    int32_t unusedInt = 0;
    float linkLengthScale = 1.0f;
    // Counts written instead of the real ones when not -1.
    int32_t elementCountOverride = -1, collideCountOverride = -1, linkCountOverride = -1;

    HostString build() const;
};

// The "_sbs"/"_jug" chunk data holding `text`.
HostBytes skeletalSimChunk(const HostBytes& text, uint32_t version = 1);
