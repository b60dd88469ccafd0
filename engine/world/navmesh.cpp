// The navigation mesh: its block, runtime data, part switching with the
// clearance bookkeeping, the fast-search list and the closest-polygon
// searches.
#include "engine/world/navmesh.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/heap.h"
#include "engine/core/strutil.h"
#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"

namespace {

// Holds the one mesh instance and keeps two forms of its polygons in step: the polygon array,
// which owns the geometry, and a packed list of records that searches scan front to back. Loading
// reads the block, derives bounds and normals, then resets, which writes the packed list. A point
// query tries recently found polygons first and then the packed list, both through the same test,
// which tightens the query's own result fields as it goes. Switching a part changes its state,
// queues it for clearance work, notifies the callbacks and rewrites the packed list. The
// clearances themselves wait until recalculateClearances runs.
CNavMesh theNavMesh;

constexpr float kNoValue = 3.4028235e38f;
constexpr float kBoundsLimit = 2147483648.0f;
// Stands for "no point": reset writes it into every component destination, and a query's edge ends
// hold it when the found point lies inside the polygon.
const CVector kUnusedSlot(kNoValue, kNoValue, kNoValue);

// Bytes of one fast-search record of n corners.
int recordBytes(int n) { return 80 + 12 * n; }

// A polygon as the closest-point test sees it: a fast-search record or the
// polygon itself with its part's state.
struct SPolyView {
    int32_t enabled;
    int32_t terrain;
    int32_t component;
    CVector normal;
    CVector center;
    float minX, maxX, minZ, maxZ;
    float altMin, altMax;
    int32_t index;
    int32_t n;
    // Borrowed, not owned: it points into a fast-search list's block or into a buffer on the
    // caller's stack, so a view must not outlive either.
    const uint8_t* corners;  // n + 1 little host-order vectors
    CVector corner(int k) const
    {
        // The corners are raw bytes rather than CVector objects, so one is copied out instead of
        // being read through a cast pointer.
        CVector v;
        std::memcpy(&v, corners + 12 * k, 12);
        return v;
    }
};

// Records and corner buffers are copied as 12 packed bytes per vector. A record is 68 bytes of
// fixed fields plus n + 1 corners, which gives 80 + 12 * n: a four-cornered polygon takes 128
// bytes. Padding in CVector would break every offset.
static_assert(sizeof(CVector) == 12, "record layout");

void put(uint8_t*& out, const void* data, int bytes)
{
    std::memcpy(out, data, bytes);
    out += bytes;
}

// Reads the fields in exactly the order buildFastSearchPolyList writes them; a field added or
// moved in one must change in the other and in recordBytes. The corners are not copied, so the
// view is valid only while the list's block lives.
SPolyView viewOfRecord(const uint8_t* record)
{
    SPolyView v;
    const uint8_t* p = record;
    auto take = [&p](void* out, int bytes) {
        std::memcpy(out, p, bytes);
        p += bytes;
    };
    take(&v.enabled, 4);
    take(&v.terrain, 4);
    take(&v.component, 4);
    take(&v.normal, 12);
    take(&v.center, 12);
    take(&v.minX, 4);
    take(&v.maxX, 4);
    take(&v.minZ, 4);
    take(&v.maxZ, 4);
    take(&v.altMin, 4);
    take(&v.altMax, 4);
    take(&v.index, 4);
    take(&v.n, 4);
    v.corners = p;
    return v;
}

// The closest-point steps over one polygon view.
int testView(const SPolyView& v, SFindClosestPolyInfo& info)
{
    if (!v.enabled || !navTerrainEligible(v.terrain, info.terrain) ||
        (info.component != -1 && info.component != v.component))
        return -1;
    // Once a polygon has been accepted, hDist holds its distance, so the search radius shrinks.
    // With hDistTol 2 and a first hit at 0.5, later polygons are tested with 0.5.
    const float tol = info.hDistTol < info.hDist ? info.hDistTol : info.hDist;
    const CVector& p = info.point;
    // A coordinate that is not a number fails every test below and would
    // pass for a point inside the polygon: such a point is on no polygon.
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z))
        return -2;
    if (p.x < v.minX - tol || p.x > v.maxX + tol || p.z < v.minZ - tol || p.z > v.maxZ + tol)
        return -2;
    // Steep, downward-facing and degenerate polygons stop here. This also keeps the division by
    // normal.y below away from zero.
    if (v.normal.y < 0.001f)
        return -2;
    // Height of the point above the polygon's plane, measured straight up rather than along the
    // normal. For a flat polygon at height 5 and a point at height 8 it is 3.
    const float h = (v.normal * p - v.normal * v.center) / v.normal.y;
    if (h < -info.vDistBelowPolyTol)
        return -2;
    float offset = 0.0f;
    if (!info.useAltBounds) {
        if (h > info.vDistAbovePolyTol)
            return -2;
        // Without altitude bounds the height only has to be within tolerance. It is reported in
        // vOffset but does not count in the distance, so overlapping polygons at different heights
        // can tie.
        offset = h;
    } else {
        const float alt = v.center.y + h;
        if (alt > v.altMax) {
            if (alt - v.altMax > info.vDistAboveAltBoundsTol)
                return -2;
            // The offset is what must be added to the point's height to bring it back into the
            // band: negative from above, positive from below. At altitude 12 with altMax 10 it is
            // -2. Inside the band it stays 0.
            offset = v.altMax - alt;
        } else if (alt < v.altMin) {
            if (v.altMin - alt > info.vDistBelowAltBoundsTol)
                return -2;
            offset = v.altMin - alt;
        }
    }
    bool outside = false;
    float bestSq = 0.0f;
    CVector candidate = p, edgeA, edgeB;
    for (int k = 0; k < v.n; ++k) {
        const CVector a = v.corner(k), b = v.corner(k + 1);
        // Corners run so that an upward normal puts the interior on the side where this cross
        // product is zero or negative. Only edges with the point strictly beyond them go on, so a
        // point inside or on the border passes all of them and keeps itself as candidate.
        if ((b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x) <= 0.0f)
            continue;
        CVector c;
        const float ex = b.x - a.x, ez = b.z - a.z;
        const float lenSq = ex * ex + ez * ez;
        // A nearly zero-length edge would make the division for t unstable, so its midpoint serves
        // as the closest point.
        if (lenSq < 0.00001f) {
            c = (a + b) * 0.5f;
        } else {
            // Parameter of the point's projection onto the edge, clamped below to the corners. On
            // an edge from x 0 to x 4, a point at x 1 gives 0.25 and one at x 6 gives 1.5, which
            // takes the end corner.
            const float t = (ex * (p.x - a.x) + ez * (p.z - a.z)) / lenSq;
            if (t >= 1.0f)
                c = b;
            else if (t <= 0.0f)
                c = a;
            else
                c = a + (b - a) * t;
        }
        const float dx = p.x - c.x, dz = p.z - c.z;
        const float dSq = dx * dx + dz * dz;
        if (!outside || dSq < bestSq) {
            outside = true;
            bestSq = dSq;
            candidate = c;
            edgeA = a;
            edgeB = b;
        }
    }
    if (outside && bestSq > tol * tol)
        return -2;
    const float total = bestSq + (info.useAltBounds ? offset * offset : 0.0f);
    // An equal distance is accepted, so among ties the polygon tested last wins, unless a zero
    // distance has already ended the scan.
    if (total > info.distSq)
        return -2;
    // Exact, so that equal distances compare equal in later tests.
    info.hDist = std::sqrt(bestSq);
    info.vOffset = offset;
    // With altitude bounds the height is moved into the band; without them the point keeps its own
    // height and is not dropped onto the polygon's plane.
    info.closestPoint = CVector(candidate.x, info.useAltBounds ? p.y + offset : p.y, candidate.z);
    info.distSq = total;
    info.edgeStart = outside ? edgeA : kUnusedSlot;
    info.edgeEnd = outside ? edgeB : kUnusedSlot;
    return total == 0.0f ? 2 : 1;
}

}  // namespace

CNavMesh* gNavMesh = &theNavMesh;

// These are read when a query is constructed, so changing one affects later queries and not those
// that already exist.
float SFindClosestPolyInfo::defaultHDistTol = 2.0f;
float SFindClosestPolyInfo::defaultVDistBelowPolyTol = 2.0f;
float SFindClosestPolyInfo::defaultVDistAbovePolyTol = 8.0f;
float SFindClosestPolyInfo::defaultVDistAboveAltBoundsTol = 2.0f;
float SFindClosestPolyInfo::defaultVDistBelowAltBoundsTol = 2.0f;

// The defaults accept any component (-1) and terrain 5, which is land plus sea without air. The
// point is left at the largest float, so the caller must set it before searching.
SFindClosestPolyInfo::SFindClosestPolyInfo()
    : point(kNoValue, kNoValue, kNoValue), hDistTol(defaultHDistTol), vDistBelowPolyTol(defaultVDistBelowPolyTol),
      vDistAbovePolyTol(defaultVDistAbovePolyTol), vDistAboveAltBoundsTol(defaultVDistAboveAltBoundsTol),
      vDistBelowAltBoundsTol(defaultVDistBelowAltBoundsTol), component(-1), terrain(5), useAltBounds(0)
{
    resetResults();
}

// The distances start at the largest float so that the first polygon within tolerance is accepted.
// A query object used again without this call keeps its old distances, and only polygons at least
// as close could replace the old result.
void SFindClosestPolyInfo::resetResults()
{
    closestPoint = CVector(-kNoValue, -kNoValue, -kNoValue);
    hDist = kNoValue;
    vOffset = -kNoValue;
    distSq = kNoValue;
    poly = nullptr;
    edgeStart = edgeEnd = kUnusedSlot;
}

// The box starts out spanning the whole range, and part and cacheNode start as "none". A polygon
// in this state is not ready for searching: its part of -1 is no valid index, and real bounds come
// from calculateRuntimePolyData.
void SNavPoly::setDefaults()
{
    totalCost = costSoFar = estimate = 0.0f;
    searchState = 0;
    parent = nullptr;
    for (int i = 0; i < kNavDestSlots; ++i) {
        destDistance[i] = kNavNoDistance;
        destNext[i] = nullptr;
    }
    heapIndex = -1;
    numVerts = 0;
    std::memset(verts, 0, sizeof verts);
    for (int i = 0; i < kNavMaxPolyVerts; ++i) {
        neighbours[i] = nullptr;
        edges[i] = 0;
    }
    component = 0;
    center = CVector(0, 0, 0);
    normal = CVector(0, 0, 0);
    minX = minZ = minY = -kBoundsLimit;
    maxX = maxZ = maxY = kBoundsLimit;
    altMin = -kNoValue;
    altMax = kNoValue;
    lowerNormal = upperNormal = kUnitVectorY;
    lowerPlaneD = upperPlaneD = 0.0f;
    part = -1;
    cacheNode = nullptr;
}

SNavPartInfo::SNavPartInfo()
    : nameHash(0), enabled(1), defaultTerrain(3), terrain(3), costFactor(1.0f), defaultCostFactor(1.0f), numLinks(0)
{
    bounds.empty();
    for (auto& link : links) {
        std::memset(link, 0, sizeof link);
        link[2] = link[3] = -1;
    }
}

// The block comes from ourMalloc2, so it must go back through ourFree2 and not through delete.
CNavMesh::SFastSearchPolyList::~SFastSearchPolyList()
{
    if (data)
        ourFree2(data);
}

CNavMesh::CNavMesh() { std::memset(callbacks, 0, sizeof callbacks); }

CNavMesh::~CNavMesh()
{
    if (gNavMesh == this)
        gNavMesh = nullptr;
    freeMemory();
}

// Allocates the arrays whose sizes are known from the counts and sets only the capacities; the
// element counts stay 0 until readBlock has filled the data. Any failure frees what was already
// taken, leaving an empty mesh. Parts and edges are allocated by readBlock.
bool CNavMesh::initializeMemory(int vertCount, int polyCount, int componentCount)
{
    freeMemory();
    if (vertCount < 0 || polyCount < 0 || componentCount < 0)
        return false;
    // Sizes are worked out in 64 bits because the allocator is given an int. 200,000,000 vertices
    // would need 2,400,000,000 bytes, more than INT_MAX, and are refused here instead of wrapping
    // to a negative size.
    const long long vertBytes = 12LL * vertCount;
    const long long heapBytes = (long long)sizeof(SNavPoly*) * (polyCount + 1LL);
    if (vertBytes > INT_MAX || heapBytes > INT_MAX)
        return false;
    if (vertCount > 0) {
        verts = static_cast<CVector*>(ourMalloc2(static_cast<int>(vertBytes)));
        if (!verts)
            return freeMemory(), false;
    }
    vertCapacity = vertCount;
    if (polyCount > 0) {
        polys = new (std::nothrow) SNavPoly[polyCount];
        if (!polys)
            return freeMemory(), false;
    }
    polyCapacity = polyCount;
    if (componentCount > 0) {
        components = new (std::nothrow) SNavComponent[componentCount];
        if (!components)
            return freeMemory(), false;
    }
    componentCapacity = componentCount;
    // The heap is 1-based, so it needs one entry more than there are polygons.
    heap = static_cast<SNavPoly**>(ourMalloc2(static_cast<int>(heapBytes)));
    if (!heap)
        return freeMemory(), false;
    heapCapacity = polyCount + 1;
    heapSize = 0;
    return true;
}

// Can be called repeatedly, since each pointer is cleared once released. Registered callbacks are
// left alone, so they survive the loading of another mesh.
void CNavMesh::freeMemory()
{
    if (verts)
        ourFree2(verts);
    verts = nullptr;
    delete[] polys;
    polys = nullptr;
    delete[] components;
    components = nullptr;
    delete[] parts;
    parts = nullptr;
    delete[] edges;
    edges = nullptr;
    if (heap)
        ourFree2(heap);
    heap = nullptr;
    delete fastList;
    fastList = nullptr;
    // Cache nodes hold pointers into the polygon array freed above; any left behind would be
    // followed by the next search.
    while (polyCache.head)
        polyCache._remove(polyCache.head);
    // Queued parts lived in the freed part array.
    numChangedParts = 0;
    vertCapacity = numVerts = polyCapacity = numPolys = 0;
    componentCapacity = numComponents = numParts = 0;
    edgeCapacity = numEdges = 0;
    heapCapacity = heapSize = 0;
}

void CNavMesh::empty()
{
    freeMemory();
    runtimeDataChanged = 0;
    numChangedParts = 0;
}

int CNavMesh::getMemoryUsage() const
{
    // Uses fixed sizes per item and not sizeof, and does not count edges or the packed list. For
    // 100 polygons, 200 vertices, 5 parts and 1 component it gives 40800 + 2400 + 900 + 192 + 404
    // + 352 = 45048.
    const long long bytes = 408LL * numPolys + 12LL * numVerts + 180LL * numParts + 192LL * numComponents +
                            4LL * (numPolys + 1) + 352;
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

bool CNavMesh::loadBinary(CInStream& in, bool* truncated)
{
    if (truncated)
        *truncated = false;
    const int result = readBlock(in);
    if (result == kLoaded)
        return true;
    // readBlock can stop with arrays half filled and some counts already set, so every failure is
    // cleared here, in one place.
    empty();
    if (result == kTruncated) {
        if (truncated)
            *truncated = true;
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CNavMesh::loadBinary - the navigation block ends early");
    } else if (result == kOutOfMemory) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CNavMesh::loadBinary - out of memory");
    }
    return false;
}

int CNavMesh::readBlock(CInStream& in)
{
    empty();
    int32_t counts[5];
    for (int32_t& c : counts)
        if (!readBinary(in, &c))
            return kTruncated;
    const int32_t vertCount = counts[0], polyCount = counts[1], componentCount = counts[2], partCount = counts[3],
                  edgeCount = counts[4];
    // A block without geometry is valid and leaves the mesh empty. No packed list is built, so
    // point queries on it return false.
    if (vertCount == 0 && polyCount == 0)
        return kLoaded;
    if (vertCount < 0 || polyCount < 0 || componentCount < 0 || partCount < 0 || edgeCount < 0) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CNavMesh::loadBinary - bad counts %d %d %d %d %d", vertCount, polyCount,
                componentCount, partCount, edgeCount);
        return kBadData;
    }
    // Components are not stored, only counted: each is an island of at
    // least one polygon, so more of them than polygons cannot be right.
    if (componentCount > polyCount) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CNavMesh::loadBinary - %d components for %d polygons", componentCount,
                polyCount);
        return kBadData;
    }
    // Every record has a least size: a count beyond what the file still
    // holds cannot be right, and must not reach an allocation.
    const int length = in.getLength(), position = in.tell();
    // The least sizes are 12 bytes for a vertex, 68 for a polygon with a single corner, 16 for a
    // part without links and 28 for an edge's seven floats. A negative length or position means
    // the stream cannot tell, and the test is skipped.
    if (length >= 0 && position >= 0) {
        const long long left = length - position;
        const long long least = 12LL * vertCount + 68LL * polyCount + 16LL * partCount + 28LL * edgeCount;
        if (least > left)
            return kTruncated;
    }
    if (!initializeMemory(vertCount, polyCount, componentCount))
        return kOutOfMemory;
    numComponents = componentCount;
    if (partCount > 0) {
        parts = new (std::nothrow) SNavPartInfo[partCount];
        if (!parts)
            return kOutOfMemory;
    }
    numParts = partCount;
    if (edgeCount > 0) {
        edges = new (std::nothrow) SNavEdge[edgeCount];
        if (!edges)
            return kOutOfMemory;
    }
    edgeCapacity = numEdges = edgeCount;

    for (int i = 0; i < vertCount; ++i) {
        float xyz[3];
        for (float& f : xyz)
            if (!readBinary(in, &f))
                return kTruncated;
        verts[i] = CVector(xyz[0], xyz[1], xyz[2]);
    }
    numVerts = vertCount;

    auto readVector = [&in](CVector* out) {
        return readBinary(in, &out->x) && readBinary(in, &out->y) && readBinary(in, &out->z);
    };
    bool bad = false;
    for (int i = 0; i < polyCount; ++i) {
        SNavPoly& poly = polys[i];
        int32_t n = 0;
        if (!readBinary(in, &poly.component) || !readVector(&poly.center) || !readBinary(in, &poly.altMin) ||
            !readBinary(in, &poly.altMax) || !readVector(&poly.lowerNormal) || !readVector(&poly.upperNormal) ||
            !readBinary(in, &n))
            return kTruncated;
        // Must come before the loops below, which index fixed arrays of kNavMaxPolyVerts entries
        // with n.
        if (n < 1 || n > kNavMaxPolyVerts) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "CNavMesh::loadBinary - polygon %d has %d vertices", i, n);
            return kBadData;
        }
        poly.numVerts = n;
        int32_t neighbour[kNavMaxPolyVerts];
        for (int k = 0; k < n; ++k)
            if (!readBinary(in, &poly.verts[k]))
                return kTruncated;
        for (int k = 0; k < n; ++k)
            if (!readBinary(in, &neighbour[k]))
                return kTruncated;
        for (int k = 0; k < n; ++k)
            if (!readBinary(in, &poly.edges[k]))
                return kTruncated;
        if (!readBinary(in, &poly.part))
            return kTruncated;
        // Later code indexes with these values unchecked: buildFastSearchPolyList reads
        // parts[p.part] for each polygon it lists. A mesh with polygons but no parts therefore
        // fails here.
        if (poly.component < 0 || poly.component >= componentCount || poly.part < 0 || poly.part >= partCount)
            bad = true;
        for (int k = 0; k < n; ++k) {
            if (poly.verts[k] < 0 || poly.verts[k] >= vertCount)
                bad = true;
            if (neighbour[k] < -1 || neighbour[k] >= polyCount)
                bad = true;
            // A shared edge names its record; a boundary may name none.
            const bool edgeInRange = poly.edges[k] >= 0 && poly.edges[k] < edgeCount;
            // recalculateClearances uses the edge number as an index wherever a neighbour exists,
            // so -1 is allowed only together with a neighbour of -1.
            if (!edgeInRange && (neighbour[k] != -1 || poly.edges[k] != -1))
                bad = true;
            // The neighbour may be a polygon that has not been read yet. Its address is already
            // final because the whole array was allocated up front.
            poly.neighbours[k] = (neighbour[k] >= 0 && neighbour[k] < polyCount) ? &polys[neighbour[k]] : nullptr;
        }
        if (bad) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "CNavMesh::loadBinary - polygon %d names an index out of range", i);
            return kBadData;
        }
    }
    numPolys = polyCount;

    for (int i = 0; i < partCount; ++i) {
        SNavPartInfo& part = parts[i];
        if (!readBinary(in, &part.nameHash) || !readBinary(in, &part.defaultTerrain) ||
            !readBinary(in, &part.defaultCostFactor) || !readBinary(in, &part.numLinks))
            return kTruncated;
        if (part.numLinks < 0 || part.numLinks > kNavMaxPartLinks) {
            REDTEXT(DEBUG_CHANNEL_GENERAL, "CNavMesh::loadBinary - part %d has %d links", i, part.numLinks);
            return kBadData;
        }
        for (int l = 0; l < part.numLinks; ++l)
            for (int w = 0; w < 4; ++w)
                if (!readBinary(in, &part.links[l][w]))
                    return kTruncated;
        part.terrain = part.defaultTerrain;
        part.costFactor = part.defaultCostFactor;
    }

    for (int i = 0; i < edgeCount; ++i)
        for (int m = 0; m < 7; ++m) {
            if (!readBinary(in, &edges[i].defaultClearance[m]))
                return kTruncated;
            edges[i].clearance[m] = edges[i].defaultClearance[m];
        }

    // This must run before reset, because reset builds the packed list, which copies the bounds,
    // the normals and the repeated closing corner computed here.
    calculateRuntimePolyData();
    reset();
    return kLoaded;
}

// Derives each polygon's bounds, normal and altitude planes from its corners and the stored
// center, and each part's box from its polygons. It needs the vertices, polygons and parts loaded
// along with their counts.
void CNavMesh::calculateRuntimePolyData()
{
    for (int i = 0; i < numParts; ++i)
        parts[i].bounds.empty();
    for (int i = 0; i < numPolys; ++i) {
        SNavPoly& poly = polys[i];
        // Repeating the first corner at the end lets every loop take edge k as corners k and k + 1
        // without wrapping round.
        poly.verts[poly.numVerts] = poly.verts[0];
        poly.minX = poly.minY = poly.minZ = kBoundsLimit;
        poly.maxX = poly.maxY = poly.maxZ = -kBoundsLimit;
        CVector sum(0, 0, 0);
        for (int k = 0; k < poly.numVerts; ++k) {
            const CVector& a = vertex(poly, k);
            const CVector& b = vertex(poly, k + 1);
            if (a.x < poly.minX) poly.minX = a.x;
            if (a.x > poly.maxX) poly.maxX = a.x;
            if (a.z < poly.minZ) poly.minZ = a.z;
            if (a.z > poly.maxZ) poly.maxZ = a.z;
            if (a.y < poly.minY) poly.minY = a.y;
            if (a.y > poly.maxY) poly.maxY = a.y;
            // Newell's method: the sum over all edges gives a vector along the normal whose length
            // is twice the area, even when the corners are not quite coplanar. The flat unit
            // square (0,0), (0,1), (1,1), (1,0) in x and z sums to (0, 2, 0), giving an upward
            // normal.
            sum.x += (a.y - b.y) * (a.z + b.z);
            sum.y += (a.z - b.z) * (a.x + b.x);
            sum.z += (a.x - b.x) * (a.y + b.y);
        }
        if (poly.part >= 0 && poly.part < numParts) {
            CBoundingBox3D& box = parts[poly.part].bounds;
            box.add(CVector(poly.minX, poly.minY, poly.minZ));
            box.add(CVector(poly.maxX, poly.maxY, poly.maxZ));
        }
        const float length = sum.length();
        // A polygon without area gets a zero normal, which testView then rejects, and the division
        // by zero is avoided.
        poly.normal = length > 0.0f ? sum / length : CVector(0, 0, 0);
        // Each altitude plane passes through the polygon's center at the band's limit. A point q
        // lies on the lower plane when q * lowerNormal equals lowerPlaneD.
        poly.lowerPlaneD = CVector(poly.center.x, poly.altMin, poly.center.z) * poly.lowerNormal;
        poly.upperPlaneD = CVector(poly.center.x, poly.altMax, poly.center.z) * poly.upperNormal;
    }
}

// Returns the mesh to its loaded state without reading the file again: parts enabled with their
// default terrain and cost, default clearances, no destinations and no queued work. The
// runtime-change callbacks are not called.
void CNavMesh::reset()
{
    for (int i = 0; i < numComponents; ++i)
        for (CVector& slot : components[i].destinations)
            slot = kUnusedSlot;
    for (int i = 0; i < numParts; ++i) {
        SNavPartInfo& part = parts[i];
        part.enabled = 1;
        part.costFactor = part.defaultCostFactor;
        part.terrain = part.defaultTerrain;
        for (auto& link : part.links) {
            link[4] = link[1];
            link[5] = link[2];
            link[6] = link[3];
            link[7] = 0;
        }
    }
    for (int i = 0; i < numEdges; ++i)
        std::memcpy(edges[i].clearance, edges[i].defaultClearance, sizeof edges[i].clearance);
    runtimeDataChanged = 0;
    numChangedParts = 0;
    // Back pointers and cache are cleared together. A leftover cacheNode would make cacheFoundPoly
    // remove a node that no longer belongs to that polygon.
    for (int i = 0; i < numPolys; ++i)
        polys[i].cacheNode = nullptr;
    while (polyCache.head)
        polyCache._remove(polyCache.head);
    rebuildFastList();
}

// The records hold copies of part state, so any change to a part needs a new list. Pointers to the
// previous list are invalid afterwards.
void CNavMesh::rebuildFastList()
{
    delete fastList;
    fastList = buildFastSearchPolyList(nullptr);
}

// Packs the polygons whose bounds touch the box, or all of them when box is null. The caller owns
// the list. A mesh without polygons gives null, while a box that touches none gives a list with
// null data, which findClosestPoly treats as nothing found.
CNavMesh::SFastSearchPolyList* CNavMesh::buildFastSearchPolyList(const CBoundingBox3D* box)
{
    if (numPolys <= 0)
        return nullptr;
    SFastSearchPolyList* list = new SFastSearchPolyList;
    if (!list)
        GTFO("CNavMesh::buildFastSearchPolyList - Out of memory");
    auto touches = [box](const SNavPoly& p) {
        return !box || (p.maxX >= box->min.x && p.minX <= box->max.x && p.maxY >= box->min.y &&
                        p.minY <= box->max.y && p.maxZ >= box->min.z && p.minZ <= box->max.z);
    };
    // The first pass measures and the second writes. Both must select the same polygons, or the
    // writes would run past the block.
    long long size = 0;
    int count = 0;
    for (int i = 0; i < numPolys; ++i)
        if (touches(polys[i])) {
            size += recordBytes(polys[i].numVerts);
            ++count;
        }
    if (size == 0)
        return list;
    if (size > INT_MAX)
        GTFO("CNavMesh::buildPolyList - Out of memory");
    list->data = static_cast<uint8_t*>(ourMalloc2(static_cast<int>(size)));
    if (!list->data)
        GTFO("CNavMesh::buildPolyList - Out of memory");
    list->bytes = static_cast<int32_t>(size);
    list->count = count;
    uint8_t* out = list->data;
    for (int i = 0; i < numPolys; ++i) {
        const SNavPoly& p = polys[i];
        if (!touches(p))
            continue;
        const SNavPartInfo& part = parts[p.part];
        // The part's flag is one byte, but the record's field is four, so it is widened before
        // copying.
        const int32_t enabled = part.enabled;
        put(out, &enabled, 4);
        put(out, &part.terrain, 4);
        put(out, &p.component, 4);
        put(out, &p.normal, 12);
        put(out, &p.center, 12);
        put(out, &p.minX, 4);
        put(out, &p.maxX, 4);
        put(out, &p.minZ, 4);
        put(out, &p.maxZ, 4);
        put(out, &p.altMin, 4);
        put(out, &p.altMax, 4);
        // The polygon's index is the only way back from a record to the mesh; findClosestPoly
        // turns it into info.poly.
        put(out, &i, 4);
        put(out, &p.numVerts, 4);
        for (int k = 0; k <= p.numVerts; ++k)
            put(out, &vertex(p, k), 12);
    }
    return list;
}

// Builds a view straight from the polygon and its part, so the cache walk applies the same test as
// a list scan but sees the current part state. info.poly is set only on acceptance.
int CNavMesh::getClosestPointOnPoly(const SNavPoly* poly, SFindClosestPolyInfo& info)
{
    if (!poly)
        return -1;
    const SNavPartInfo& part = parts[poly->part];
    uint8_t corners[12 * (kNavMaxPolyVerts + 1)];
    for (int k = 0; k <= poly->numVerts; ++k)
        std::memcpy(corners + 12 * k, &vertex(*poly, k), 12);
    SPolyView v;
    v.enabled = part.enabled;
    v.terrain = part.terrain;
    v.component = poly->component;
    v.normal = poly->normal;
    v.center = poly->center;
    v.minX = poly->minX;
    v.maxX = poly->maxX;
    v.minZ = poly->minZ;
    v.maxZ = poly->maxZ;
    v.altMin = poly->altMin;
    v.altMax = poly->altMax;
    v.index = polyIndex(poly);
    v.n = poly->numVerts;
    v.corners = corners;
    const int result = testView(v, info);
    if (result > 0)
        info.poly = const_cast<SNavPoly*>(poly);
    return result;
}

bool CNavMesh::findClosestPoly(SFindClosestPolyInfo& info, SFastSearchPolyList* list)
{
    if (!list || !list->data)
        return false;
    bool found = false;
    const uint8_t* record = list->data;
    for (int i = 0; i < list->count; ++i) {
        const SPolyView v = viewOfRecord(record);
        record += recordBytes(v.n);
        const int result = testView(v, info);
        if (result > 0) {
            found = true;
            info.poly = &polys[v.index];
            // Nothing can beat a distance of zero, so the scan stops. Otherwise it goes on to the
            // end, each hit tightening info for the records that follow.
            if (result == 2)
                break;
        }
    }
    return found;
}

bool CNavMesh::findClosestPolyFast(SFindClosestPolyInfo& info, SFastSearchPolyList* list)
{
    const float hDist = info.hDist;
    bool found = false;
    // Only a hit at distance zero may end the search here. A cached polygon that is merely near
    // proves nothing, since an uncached one may be closer.
    for (HeapNode<SNavPoly*>* node = polyCache.head; node; node = node->next)
        if (getClosestPointOnPoly(*node->item(), info) == 2) {
            found = true;
            break;
        }
    if (!found) {
        // A near miss in the cache may have shrunk hDist, which would narrow the tolerance for the
        // full scan. distSq keeps its value, and because testView accepts equal distances the same
        // polygon can pass again from the list.
        info.hDist = hDist;
        if (!findClosestPoly(info, list))
            return false;
    }
    cacheFoundPoly(info.poly);
    return true;
}

// Moves the polygon to the fresh end of the cache. One already cached has its node taken out and
// added again, so it never holds two; otherwise, when no free node is left, the tail makes room.
// With 1024 nodes, the 1025th different polygon pushes out the oldest.
void CNavMesh::cacheFoundPoly(SNavPoly* poly)
{
    if (poly->cacheNode)
        polyCache._remove(poly->cacheNode);
    else if (!polyCache.freeList && polyCache.tail) {
        HeapNode<SNavPoly*>* oldest = polyCache.tail;
        (*oldest->item())->cacheNode = nullptr;
        polyCache._remove(oldest);
    }
    HeapNode<SNavPoly*>* node = polyCache._add();
    *node->item() = poly;
    // The back pointer lets the next hit find its node without walking the cache. It must be
    // cleared when the node is given to another polygon, as in the eviction above.
    poly->cacheNode = node;
}

bool CNavMesh::findClosestPoly(SFindClosestPolyInfo& info)
{
    if (!fastList)
        return false;
    return findClosestPolyFast(info, fastList);
}

bool CNavMesh::findClosestPoly(const CVector& point, float hDistTol, int component, SNavPoly** poly,
                               CVector* closestPoint, int terrain, bool useAltBounds, CVector* edgeStart,
                               CVector* edgeEnd, float)
{
    // This exit leaves the output arguments untouched. After a search that finds nothing, *poly is
    // null and the other outputs receive the query's reset values.
    if (!fastList)
        return false;
    SFindClosestPolyInfo info;
    info.point = point;
    info.hDistTol = hDistTol;
    info.component = component;
    info.terrain = terrain;
    info.useAltBounds = useAltBounds ? 1 : 0;
    // With altitude bounds in use, zero tolerances mean the point must lie within the band itself.
    // Without them these two are not read, and the default height tolerances apply.
    info.vDistAboveAltBoundsTol = 0.0f;
    info.vDistBelowAltBoundsTol = 0.0f;
    const bool found = findClosestPolyFast(info, fastList);
    if (poly)
        *poly = found ? info.poly : nullptr;
    if (closestPoint)
        *closestPoint = info.closestPoint;
    if (edgeStart)
        *edgeStart = info.edgeStart;
    if (edgeEnd)
        *edgeEnd = info.edgeEnd;
    return found;
}

// Follows the line from the center through the point to the polygon's border and keeps the result
// at least margin short of that crossing. The margin is measured along this line and not at right
// angles to the edge. A null polygon returns the point unchanged.
CVector CNavMesh::embedPointInPoly(const CVector& point, SNavPoly* poly, float margin, bool useAltBounds)
{
    if (!poly)
        return point;
    const CVector& center = poly->center;
    // Stretches the line far enough to leave the polygon. When the point equals the center the
    // line has no length, nothing is crossed, and the center is returned.
    const CVector far = center + (point - center) * 10000.0f;
    CVector hit;
    bool crossed = false;
    for (int k = 0; k < poly->numVerts && !crossed; ++k)
        crossed = lineSegIntersectXZ(vertex(*poly, k), vertex(*poly, k + 1), center, far, &hit, nullptr);
    if (!crossed)
        return center;
    const float e = distance(center, hit);
    const float d = distance(point, center);
    // With the border 10 from the center and a margin of 1, a point at distance 4 is kept, while
    // one at 9.5 is pulled back to 9. If the border is nearer than the margin, the center is the
    // best that can be had.
    if (e - d > margin) {
        CVector out(point.x, center.y, point.z);
        // The band is read as heights over the polygon's center.
        if (useAltBounds) {
            const float low = center.y + poly->altMin, high = center.y + poly->altMax;
            out.y = point.y < low ? low : (point.y > high ? high : point.y);
        }
        return out;
    }
    if (margin > e)
        return center;
    CVector toCenter = center - hit;
    toCenter.normalize();
    return hit + toCenter * margin;
}

bool lineSegIntersectXZ(const CVector& a0, const CVector& a1, const CVector& b0, const CVector& b1, CVector* hit,
                        float* t)
{
    float den = (a1.x - a0.x) * (b0.z - b1.z) - (b0.x - b1.x) * (a1.z - a0.z);
    float sNum = (b0.x - a0.x) * (b0.z - b1.z) - (b0.x - b1.x) * (b0.z - a0.z);
    float uNum = (a1.x - a0.x) * (b0.z - a0.z) - (b0.x - a0.x) * (a1.z - a0.z);
    // Making den positive lets both ranges be checked before any division. Parallel segments have
    // den 0 and cannot pass, so the division below never sees zero.
    if (den < 0.0f) {
        den = -den;
        sNum = -sNum;
        uNum = -uNum;
    }
    if (!(sNum > 0.0f && sNum < den && uNum > 0.0f && uNum < den))
        return false;
    const float s = sNum / den;
    if (t)
        *t = s;
    // The height is interpolated along segment a only; segment b may pass above or below it.
    if (hit)
        *hit = a0 + (a1 - a0) * s;
    return true;
}

// ---- Parts.

SNavPartInfo* CNavMesh::findPartByName(const char* name) const
{
    if (!name)
        return nullptr;
    const int32_t hash = static_cast<int32_t>(computeStringHashIgnoreCase(name, 0));
    for (int i = 0; i < numParts; ++i)
        if (parts[i].nameHash == hash)
            return &parts[i];
    return nullptr;
}

void CNavMesh::setPartTerrainTypeByName(const char* name, STerrainTypeInfo* info)
{
    SNavPartInfo* part = findPartByName(name);
    if (!part || !info)
        return;
    // Replaces the land, air and sea bits and keeps the higher ones. A part with terrain 11 (8 + 2
    // + 1) set to sea only becomes 12 (8 + 4).
    const int32_t terrain = (info->land ? kNavTerrainLand : 0) | (info->air ? kNavTerrainAir : 0) |
                            (info->sea ? kNavTerrainSea : 0) | (part->terrain & ~kNavTerrainLowBits);
    if (terrain == part->terrain)
        return;
    part->terrain = terrain;
    partChanged(part);
}

void CNavMesh::enablePartByName(const char* name, bool enable)
{
    SNavPartInfo* part = findPartByName(name);
    // Asking for the state the part already has does nothing, which avoids a list rebuild and a
    // round of callbacks.
    if (!part || (part->enabled != 0) == enable)
        return;
    part->enabled = enable ? 1 : 0;
    partChanged(part);
}

bool CNavMesh::getPartEnabledByName(const char* name) const
{
    const SNavPartInfo* part = findPartByName(name);
    // An unknown name counts as not enabled.
    return part && part->enabled;
}

// The caller must have changed the part already, because the work here reads its new state. A part
// changed twice takes two queue entries.
void CNavMesh::partChanged(SNavPartInfo* part)
{
    // A full queue is worked off first; the flag is set after that, so that
    // the part queued now is still recalculated by the next solve.
    if (numChangedParts >= kMaxQueuedParts)
        recalculateClearances();
    runtimeDataChanged = 1;
    changedParts[numChangedParts++] = part;
    // The callbacks run before the packed list is rebuilt and before the clearances are
    // recalculated, so during the call both still reflect the earlier state.
    for (int i = 0; i < numCallbacks; ++i)
        callbacks[i].function(callbacks[i].argument);
    rebuildFastList();
}

bool CNavMesh::addRuntimeDataChangedCallback(void (*callback)(void*), void* argument)
{
    if (!callback || numCallbacks >= kMaxCallbacks)
        return false;
    // The same pair may be registered more than once; it is then called that many times and needs
    // as many removals.
    callbacks[numCallbacks++] = {callback, argument};
    return true;
}

bool CNavMesh::removeRuntimeDataChangedCallback(void (*callback)(void*), void* argument)
{
    for (int i = 0; i < numCallbacks; ++i)
        if (callbacks[i].function == callback && callbacks[i].argument == argument) {
            // The last entry fills the gap, so the order of the remaining callbacks can change.
            callbacks[i] = callbacks[--numCallbacks];
            return true;
        }
    return false;
}

// Works off the queue: polygons near a changed part get the clearances of their shared edges
// computed anew, and the others keep theirs. With an empty queue it only clears the flag.
void CNavMesh::recalculateClearances()
{
    CBoundingBox3D regions[kMaxQueuedParts];
    for (int i = 0; i < numChangedParts; ++i) {
        // The part's box is grown by kNavMaxClearance, 10 units, because a change can also affect
        // the clearance of edges outside the part.
        regions[i] = changedParts[i]->bounds;
        regions[i].expand(kNavMaxClearance);
    }
    for (int i = 0; i < numPolys; ++i) {
        SNavPoly& poly = polys[i];
        bool near = false;
        for (int r = 0; r < numChangedParts && !near; ++r) {
            const CBoundingBox3D& b = regions[r];
            near = poly.maxX >= b.min.x && poly.minX <= b.max.x && poly.maxY >= b.min.y && poly.minY <= b.max.y &&
                   poly.maxZ >= b.min.z && poly.minZ <= b.max.z;
        }
        if (!near)
            continue;
        for (int k = 0; k < poly.numVerts; ++k) {
            SNavPoly* n = poly.neighbours[k];
            // A shared edge is handled from its lower-numbered polygon, so it is not computed
            // twice: the edge between polygons 3 and 7 is done at 3 and skipped at 7. Edges
            // without a neighbour are passed over.
            if (!n || polyIndex(n) < i)
                continue;
            calculateEdgeClearance(poly, *n, vertex(poly, k), vertex(poly, k + 1), &edges[poly.edges[k]]);
        }
    }
    numChangedParts = 0;
    runtimeDataChanged = 0;
}
