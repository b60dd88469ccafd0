// Separating axes: projections of triangles, tubes and boxes, the static
// triangle-triangle overlap test, the moving triangle-triangle and
// triangle-box tests with their first-contact configurations, and the
// triangle-cylinder axis search.
//
// The moving tests keep the configuration of both shapes at the latest first
// contact time in an SPrimPrimAS record; the contact sets are built from it
// by the clipping code. Near-zero axes never separate. Nothing allocates.
#pragma once

#include <cstdint>

#include "engine/collide/collision_primitives.h"
#include "engine/collide/collision_tri.h"
#include "engine/collide/point_list.h"

// A triangle with its edge vectors E0 = P1 - P0, E1 = P2 - P1, E2 = P0 - P2
// and, when built with planes, each edge's inward in-plane unit normal and
// plane offset dot(Pk, Nk).
struct SEdgeTri {
    SCollisionTri tri;
    float edge[3][3];
    struct SEdgePlane {
        float n[3];
        float d;
    } planes[3];

    CVector edgeVec(int k) const { return loadVec(edge[k]); }
};
typedef SEdgeTri SSpaceTri;

// Builds the edge vectors (and the planes when asked) from the triangle.
void buildEdgeTri(SEdgeTri& out, const SCollisionTri& tri, bool withPlanes);

// How a shape meets an axis.
enum EContactConfigType {
    eContactConfig_TriFace = 2,
    eContactConfig_TriEdgeLow = 3,   // edge at the low end, vertex at the high end
    eContactConfig_TriEdgeHigh = 4,  // vertex at the low end, edge at the high end
    eContactConfig_TriVertex = 5,    // a vertex at each end
    eContactConfig_BoxFace = 6,
    eContactConfig_BoxEdge = 7,
    eContactConfig_BoxVertex = 8,
};

struct SContactConfig {
    int32_t type;
    // Triangle: vertex indices sorted by projection (0 to 2). Box: face
    // vertices low 0-3 and high 4-7, or edge 0, 1 (low) and 6, 7 (high), or
    // one vertex in 0 (low) and 7 (high).
    int32_t index[8];
    float low;
    float middle;  // kCollideFloatMin for boxes
    float high;
};

enum EContactSide {
    eContactSide_Below = 0,  // the second shape's interval lies below the first's
    eContactSide_Above = 1,
    eContactSide_None = 2,   // no first-contact time found (overlapping from the start)
};

// The moving pair record: configurations at the first contact, times and axis.
struct SPrimPrimAS {
    SContactConfig config0;
    SContactConfig config1;
    int32_t side;
    float firstTime;
    float lastTime;
    float axis[3];
    const SEdgeTri* tri0;           // the first shape (always a triangle)
    const SEdgeTri* tri1;           // the second shape when a triangle
    const SCollisionBox* box1;      // the second shape when a box
};
typedef SPrimPrimAS STriTriAS;
typedef SPrimPrimAS SBoxTriAS;

// The axis of the smallest penetration of a triangle and a cylinder.
enum EAxisResultKind {
    eAxisKind_TriNormal = 1,
    eAxisKind_CylAxisPlus = 2,
    eAxisKind_CylAxisMinus = 3,
    eAxisKind_CapRim = 4,
    eAxisKind_Closest = 5,
    eAxisKind_EdgeAxis = 6,
    eAxisKind_EdgeSquare = 7,
};
struct SAxisResult {
    float normal[3];  // from the triangle towards the cylinder
    float depth;
    float point[3];   // set by kinds 4, 5 and 6 only
    int32_t kind;
};

void projectTri(const SCollisionTri& tri, const float* axis, float& mn, float& mx);
void projectTube(const SBaseTube& tube, const float* axis, float& mn, float& mx);
void projectBoxMin(const SBaseBox& box, const CVector& axis, float& result);
void projectBoxMax(const SBaseBox& box, const CVector& axis, float& result);
void getTriConfig(SContactConfig& config, const SCollisionTri& tri, const float* axis);
void getBoxConfig(SContactConfig& config, const SBaseBox& box, const float* axis);

// One axis of a moving test: the second interval moves with the relative
// velocity against the first. Narrows [first, last]; false when the axis
// separates the shapes within tMax.
bool axisTest(float& first, float& last, const float* relVel, const float* axis, float low0, float high0,
              float low1, float high1, float tMax);
// The same, recording both configurations, the side and the axis in the
// record whenever the first time improves.
bool axisFind(SPrimPrimAS& record, const float* relVel, const float* axis, const SContactConfig& config0,
              const SContactConfig& config1, float tMax);

bool isAxisSeperatingTriTri(const float* axis, const SCollisionTri& a, const SCollisionTri& b);
// Static overlap; triangles that only touch count as apart.
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b);
// A moves with v against B; true when they meet within [0, tMax].
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax, float* first, float* last);
// As the moving test, and fills the contact set at the first contact.
bool intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax, SCollidePointList& list,
                     float* first, float* last);
// The box moves with v relative to the triangle: 0 apart, 1 contact set
// filled, 2 overlapping at the start.
int intersectTriBox(const SEdgeTri& tri, const SBaseBox& box, const float* v, float tMax, SCollidePointList& list,
                    float* first, float* last);
// The axis of least penetration of a triangle and a cylinder: 0 when some
// axis separates them, 1 with the result filled.
int findAxisTriCyl(SAxisResult& result, const SSpaceTri& tri, const SCollisionCylinder& cylinder);
