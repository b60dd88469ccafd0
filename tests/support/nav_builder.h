// Writes the level set's navigation block for the set tool, the tests and
// the fuzz seeds, and builds navigation meshes from polygon outlines.
//
// The block, little-endian: int32 version (62); int32 vertex, polygon,
// component, part and edge counts; vertices (three floats each); polygons
// (int32 component, center, altitude band low and high, lower and upper band
// normals, int32 corner count n, n vertex indices, n neighbour polygon
// indices (-1 none), n edge record indices, int32 part); parts (int32 name
// hash, int32 terrain mask, float cost factor, int32 link count m, m x four
// int32); edges (seven float clearances, for terrain masks 1 to 7). When the
// vertex and polygon counts are both 0 nothing follows the counts.
//
// The writer keeps its own copy of the layout so that it cannot share a
// misreading with the engine's loader.
#pragma once

#include <array>
#include <cstdint>

#include "engine/math/vector.h"
#include "sdk/os/hostmem.h"

namespace nav_write {

constexpr float kNoAltitude = 3.4028235e38f;

struct SPoly {
    int32_t component = 0;
    CVector center = CVector(0, 0, 0);
    float altMin = -kNoAltitude, altMax = kNoAltitude;
    CVector lowerNormal = CVector(0, 1, 0), upperNormal = CVector(0, 1, 0);
    HostVector<int32_t> verts, neighbours, edges;
    int32_t part = 0;
};

struct SPart {
    int32_t nameHash = 0;
    int32_t terrain = 3;
    float costFactor = 1.0f;
    HostVector<std::array<int32_t, 4>> links;
};

struct SEdge {
    float clearance[7] = {10, 10, 10, 10, 10, 10, 10};
};

struct SMesh {
    HostVector<CVector> verts;
    HostVector<SPoly> polys;
    int32_t components = 0;
    HostVector<SPart> parts;
    HostVector<SEdge> edges;
};

// A polygon given by its corners (in the order the mesh keeps: interior on
// the side where (b - a) x (p - a) in x-z is not positive) and its part.
struct SOutline {
    HostVector<CVector> corners;
    int32_t part = 0;
};

// The part with the case-insensitive hash of its name.
SPart namedPart(const char* name, int32_t terrain = 3, float costFactor = 1.0f);

// Builds a mesh: equal corners become one vertex; a polygon edge whose two
// corners another polygon also has as an edge joins the two (one edge
// record, with the given clearance for every terrain); components follow the
// joins; each center is the corners' average. False, with a message, when a
// polygon has fewer than 3 or more than 12 corners or names no part.
bool buildMesh(const HostVector<SOutline>& outlines, const HostVector<SPart>& parts, SMesh* mesh, HostString& error,
               float clearance = 10.0f);

// The block with its version word; an empty mesh gives the version and five
// zero counts.
HostBytes writeNavBlock(const SMesh& mesh);

}  // namespace nav_write
