// Small fixed point sets that clipping works on, and the shapes it clips by.
//
// SCollidePointList holds at most kCollideMaxPoints points, each with its own
// normal. Every writer goes through addPoint, which refuses a point beyond
// the capacity, so no clip can write past the list; a clip that would grow a
// full list keeps its first kCollideMaxPoints points. SCollidePointListValid
// adds a mask whose bit i marks point i as cut by an inner triangle edge.
#pragma once

#include <cstdint>

#include "engine/collide/collide_constants.h"
#include "engine/collide/collision_tri.h"

struct SCollidePointList {
    int32_t count;
    float points[kCollideMaxPoints][3];
    float normals[kCollideMaxPoints][3];

    void clear() { count = 0; }
    // False (and nothing written) when the list is full.
    bool addPoint(const CVector& p, const CVector& n)
    {
        if (count < 0)
            count = 0;
        if (count >= kCollideMaxPoints)
            return false;
        storeVec(points[count], p);
        storeVec(normals[count], n);
        count++;
        return true;
    }
    CVector point(int i) const { return loadVec(points[i]); }
    CVector normal(int i) const { return loadVec(normals[i]); }
};

struct SCollidePointListValid {
    SCollidePointList list;
    uint32_t mask;
};

// A segment from p over d (parameter 0 to 1).
struct SBaseSeg {
    float p[3];
    float d[3];
};

// Four corners of a rectangle in order around it.
struct SBaseRect {
    float c[4][3];
};
