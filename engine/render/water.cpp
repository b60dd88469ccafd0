// The global water: reading the water file, the height maps and their
// frames, the height queries and the patch geometry. Drawing is in
// water_draw.cpp.
#include "engine/render/water.h"

#include <cstdio>
#include <cstring>

#include "engine/core/heap.h"
#include "engine/core/vartable.h"
#include "engine/file/qmstream_file.h"
#include "engine/math/vector.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_stream.h"
#include "engine/render/vertex_desc.h"

// Turns a set's precomputed wave maps into surface heights and into the index lists that the
// drawing code uses. Loading checks the header first, then allocates, reads the samples and builds
// the patches and the still grid, so the geometry exists as soon as a load succeeds. The samples,
// patches and distance table are static and shared between CWater objects, while the frame number
// and grid size belong to the object. Material references have their own path through cache and
// kill. Before a draw, choosePatchLevels picks a detail level and edge variant per patch from the
// camera.
const char* const kWaterRefractionMaterialName = "water_refract_mask";
const char* const kSetDirectory = "sets";
uint8_t gRenderGlobalWater = 1;
SWaterWorldHooks gWaterWorldHooks;

// Null means that no height maps are loaded: getDynamicHeight then falls back to the set's own
// height and render draws nothing.
int8_t* CWater::precomp = nullptr;
float CWater::pcMult = 0;
SWaterPatch* CWater::pat[CWater::kLevels] = {};
float CWater::lodLevel[CWater::kLevels] = {};

namespace {

CWater ourWater;

constexpr int kHeaderBytes = 20;
// The still grid: rows and columns -10..10, 640 apart; the 40-unit shift
// on the lower side leaves the centre hole 640 wide, matching the patches.
constexpr int kStillHalf = 10;
constexpr float kStillSpacing = 640.0f;
// The shift applies to indices up to and including 0, so index -1 lies at -600, index 0 at 40 and
// index 1 at 640. The skipped centre cells thus open a hole from -600 to 640, and its 1240 units
// equal 31 patches of 40.
constexpr float kStillLowShift = 40.0f;
constexpr float kStillY = 127.98f;
// 20 x 20 cells less the 4 in the centre leave 396, at two triangles each.
constexpr int kStillTriangles = 792;

// Bytes of the face list of a patch level.
int faceListBytes(int level) { return 12 * (1 << (2 * level)) + 100; }

// Cell index of a coordinate: truncated toward zero, one less when negative.
int cellOf(float value, float size)
{
    // Truncation alone would put -1 and 1 into the same cell. With size 2.5, -1 gives 0 and then
    // -1. An exact negative multiple lands one cell lower (-2.5 gives -2), which interpolation
    // evens out with a fraction of 1.
    const int cell = (int)(value / size);
    return value < 0 ? cell - 1 : cell;
}

// Collects a patch's triangles into its face list.
struct SPatchWriter {
    SWaterPatch* patch;
    int side;  // vertices per side
    int capacity;

    void add(int r0, int k0, int r1, int k1, int r2, int k2)
    {
        // Checked before the write, so an overlong list stops here instead of running past the
        // allocation.
        if (patch->triangleCount >= capacity)
            GTFO("CWater::buildPatch - face list overflow");
        uint16_t* out = patch->faceList + patch->triangleCount * 3;
        // Row-major numbering must match the order in which renderWaterWii fills its vertices. The
        // finest level has 17 x 17 of them, so indices end at 288 and fit 16 bits.
        out[0] = (uint16_t)(r0 * side + k0);
        out[1] = (uint16_t)(r1 * side + k1);
        out[2] = (uint16_t)(r2 * side + k2);
        ++patch->triangleCount;
    }
};

}  // namespace

CWater* gWater = &ourWater;

void registerWaterTweakables()
{
    gGVars->insert("Rendering", "Render global water", &gRenderGlobalWater, eGlobalVarType_Int8, 0, 1, 1, false,
                   eUnitDimension_None, nullptr);
}

bool CWater::loadBinary(const char* setName, String& error)
{
    // The name part of the set: no directory, no extension.
    const char* base = setName;
    // Keeps what follows the last separator: "sets/foo.bar" becomes "foo.bar", and cutting at the
    // last dot then leaves "foo".
    for (const char* p = setName; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    char fileName[256];
    std::snprintf(fileName, sizeof fileName, "%s", base);
    if (char* dot = std::strrchr(fileName, '.'))
        *dot = 0;
    char withExtension[sizeof fileName + 8];
    std::snprintf(withExtension, sizeof withExtension, "%s.wdf", fileName);
    CInStreamFile file;
    if (!file.open(kSetDirectory, withExtension, eFileMode_Binary)) {
        error.printf("Can't open %s.", withExtension);
        return false;
    }
    const bool result = loadBinary(file, error);
    file.close();
    return result;
}

bool CWater::loadBinary(CInStream& in, String& error)
{
    char magic[5] = {};
    int32_t words[3];
    float scale;
    // The first of the three words is read to move past it and is otherwise ignored.
    if (in.read(magic, 4) != 4 || !readModelWords(in, words, 3) || !readModelFloats(in, &scale, 1)) {
        error = "CWater::loadBinary - the water file ends inside its header";
        return false;
    }
    if (std::memcmp(magic, "WDF2", 4) != 0) {
        // Shown as characters; a zero byte would cut the text short.
        for (char& c : magic)
            if (c == 0)
                c = '?';
        magic[4] = 0;
        error.printf("CWater::loadBinary - Invalid WDF file.  %s != WDF2\n", magic);
        return false;
    }
    const uint32_t frames = (uint32_t)words[1];
    const uint32_t size = (uint32_t)words[2];
    if (size > (uint32_t)kMaxGridSize) {
        // The word is unsigned in the file: a huge one is shown as read.
        error.printf("Precomputed water cannot be converted from size(%u) to Gen2 size(%i)", size, kMaxGridSize);
        return false;
    }
    if (size == 0) {
        error = "CWater::loadBinary - the water file has a grid size of 0";
        return false;
    }
    if (frames == 0) {
        error = "CWater::loadBinary - the water file has no frames";
        return false;
    }
    // Computed in 64 bits because the frame count comes straight from the file. The limit keeps
    // the later int casts and the int product in allocMemory from overflowing.
    const int64_t bytes = (int64_t)frames * size * size;
    if (bytes > 0x7FFFFFFF || !modelStreamHolds(in, bytes)) {
        error.printf("CWater::loadBinary - the water file is too short for %u frames of %u x %u", frames, size,
                     size);
        return false;
    }
    // Nothing has been released up to here, so a file rejected by the checks above leaves the
    // previously loaded water intact. From this call on the old data is gone.
    allocMemory((int)frames, (int)size);
    pcMult = scale;
    if (in.read(precomp, (int)bytes) != (int)bytes) {
        // A failed read must not leave half-filled maps behind, since a non-null precomp counts as
        // loaded.
        freeMemory();
        error.printf("CWater::loadBinary - the water file is too short for %u frames of %u x %u", frames, size,
                     size);
        return false;
    }
    setupGeometry();
    return true;
}

// Releases the previous water, then makes room for the samples, the still grid and 5 x 16 patches.
// The contents come later, from loadBinary and setupGeometry.
void CWater::allocMemory(int frames, int size)
{
    freeMemory();
    precomp = (int8_t*)ourMalloc2(frames * size * size);
    if (!precomp)
        GTFO("Out of memory");
    stillVertices = (SVertex*)CMini3D::alloc32(stillVertexCount * (int)sizeof(SVertex) / 32);
    if (!stillVertices)
        GTFO("Out of memory");
    // The triangle count is 800 before the first load and 792 after setupGeometry has run. Both
    // hold the 792 triangles written there, so a reload still fits.
    stillIndices = (uint16_t*)ourMalloc2(stillTriangleCount * 6);
    if (!stillIndices)
        GTFO("CWater::allocMemory - Out of it");
    for (int level = 0; level < kLevels; ++level) {
        pat[level] = (SWaterPatch*)ourMalloc2(kVariants * (int)sizeof(SWaterPatch));
        if (!pat[level])
            GTFO("Out of memory");
        for (int v = 0; v < kVariants; ++v) {
            pat[level][v].triangleCount = 0;
            // Room for the two triangles of each cell plus 100 spare bytes. Level 4 gets 12 * 256
            // + 100 = 3172 bytes, a capacity of 528 triangles against 512 for the unstitched
            // patch.
            pat[level][v].faceList = (uint16_t*)ourMalloc2(faceListBytes(level));
            if (!pat[level][v].faceList)
                GTFO("CWater::allocMemory - Couldn't allocate faceList!");
        }
    }
    frameCount = frames;
    gridSize = size;
    frame = 0;
}

// Pointers are cleared as they are freed, so a second call finds nothing to do. The materials are
// left alone, as kill and cache own those references.
void CWater::freeMemory()
{
    if (precomp)
        ourFree(precomp);
    precomp = nullptr;
    if (stillVertices)
        CMini3D::free32(stillVertices);
    stillVertices = nullptr;
    if (stillIndices)
        ourFree(stillIndices);
    stillIndices = nullptr;
    // Taken by reference so that the shared table's entry itself is nulled. The face lists must go
    // before the array that holds their pointers.
    for (SWaterPatch*& level : pat) {
        if (!level)
            continue;
        for (int v = 0; v < kVariants; ++v)
            if (level[v].faceList)
                ourFree(level[v].faceList);
        ourFree(level);
        level = nullptr;
    }
    frameCount = 0;
    gridSize = 0;
    frame = 0;
}

void CWater::kill()
{
    freeMemory();
    if (material)
        CMaterialCache::removeReference(material);
    if (refractionMaterial)
        CMaterialCache::removeReference(refractionMaterial);
    material = refractionMaterial = nullptr;
}

bool CWater::cache(String& error, CStrList& log)
{
    // The old references are dropped before the enable test, so a set without water does not keep
    // the materials of the one before it.
    if (material)
        CMaterialCache::removeReference(material);
    if (refractionMaterial)
        CMaterialCache::removeReference(refractionMaterial);
    material = refractionMaterial = nullptr;
    const SWaterWorldHooks& world = gWaterWorldHooks;
    if (!world.getWaterEnable || !world.getWaterEnable())
        return true;
    const char* name = world.getWaterMaterialName ? world.getWaterMaterialName() : "";
    material = CMaterialCache::loadByName(name, 1, error);
    if (!material)
        return false;
    refractionMaterial = CMaterialCache::loadByName(kWaterRefractionMaterialName, 1, error);
    if (!refractionMaterial)
        return false;
    // Both calls run before their results are combined; joining them directly with && would skip
    // the second material after a failure of the first.
    const bool first = material->cache(error, log);
    const bool second = refractionMaterial->cache(error, log);
    return first && second;
}

void CWater::setHeight(float restHeight, float) { height = restHeight; }

bool CWater::getHeight(const CVector& point, float* result) const
{
    if (!gWaterWorldHooks.getWaterEnable || !gWaterWorldHooks.getWaterEnable())
        return false;
    // The result pointer may be null when the caller just asks whether there is water. It is left
    // untouched when the answer is false.
    if (result)
        *result = getDynamicHeight(&point);
    return true;
}

int CWater::sample(int x, int z) const
{
    // Masking also wraps negative indices: with a grid of 128, index -1 becomes 127, so the map
    // repeats in both directions without a seam.
    const int mask = gridSize - 1;
    return precomp[(size_t)frame * gridSize * gridSize + (size_t)(z & mask) * gridSize + (x & mask)];
}

// Blends the four samples around the point by its position within the cell, then scales the blend
// and adds it to the rest height.
float CWater::getDynamicHeight(const CVector* point) const
{
    const SWaterWorldHooks& world = gWaterWorldHooks;
    if (!world.getWaterEnable || !world.getWaterEnable() || !precomp || gridSize <= 0)
        return world.getWaterHeight ? world.getWaterHeight() : 0.0f;
    const int gx = cellOf(point->x, kSampleSpacing);
    const int gz = cellOf(point->z, kSampleSpacing);
    // The fraction of the way to the next sample: x = 6 lies in cell 2, which starts at 5, so fx
    // is 0.4 and the samples at gx and gx + 1 weigh 0.6 and 0.4.
    const float fx = (point->x - kSampleSpacing * gx) / kSampleSpacing;
    const float fz = (point->z - kSampleSpacing * gz) / kSampleSpacing;
    const float s = sample(gx, gz) * (1 - fx) * (1 - fz) + sample(gx + 1, gz) * fx * (1 - fz) +
                    sample(gx, gz + 1) * (1 - fx) * fz + sample(gx + 1, gz + 1) * fx * fz;
    return height + pcMult * s;
}

void CWater::process(float)
{
    // One map per call, whatever the time step. With no maps loaded frameCount is 0 and the frame
    // stays at 0.
    if (++frame >= frameCount)
        frame = 0;
}

// Needs the memory from allocMemory. Nothing here depends on the samples or the rest height, so
// the result stays valid while the water animates.
void CWater::setupGeometry()
{
    for (int level = 0; level < kLevels; ++level)
        for (int v = 0; v < kVariants; ++v)
            buildPatch(&pat[level][v], level, v);
    for (int k = 0; k < kLevels; ++k) {
        // Gives distances of 7680, 1920, 480, 120 and 30 for levels 0 to 4. They are stored
        // squared so that choosePatchLevels needs no square root.
        const float d = 30.0f * (float)(1 << (2 * (kLevels - 1 - k)));
        lodLevel[k] = d * d;
    }
    SVertex* v = stillVertices;
    for (int i = -kStillHalf; i <= kStillHalf; ++i) {
        for (int j = -kStillHalf; j <= kStillHalf; ++j, ++v) {
            v->x = kStillSpacing * j + (j <= 0 ? kStillLowShift : 0.0f);
            v->z = kStillSpacing * i + (i <= 0 ? kStillLowShift : 0.0f);
            v->y = kStillY;
            v->nx = 0, v->ny = 1, v->nz = 0;
            v->u = v->v = 0.5f;
        }
    }
    uint16_t* out = stillIndices;
    for (int i = -kStillHalf; i < kStillHalf; ++i) {
        for (int j = -kStillHalf; j < kStillHalf; ++j) {
            // Leaves out the four cells around the centre, where the detailed patches are drawn.
            if ((i == -1 || i == 0) && (j == -1 || j == 0))
                continue;
            const int a = (i + kStillHalf) * kStillSide + (j + kStillHalf);
            const int b = a + kStillSide;
            const uint16_t tri[6] = {(uint16_t)(b + 1), (uint16_t)(a + 1), (uint16_t)a,
                                     (uint16_t)b,       (uint16_t)(b + 1), (uint16_t)a};
            std::memcpy(out, tri, sizeof tri);
            out += 6;
        }
    }
    stillTriangleCount = kStillTriangles;
}

// Fills the patch with plain quads except along edges that meet a coarser neighbour. Those strips
// are rebuilt without the odd border vertices, which the neighbour lacks and which would open
// cracks. At level 0 a patch has one cell, so its stitched variants come out empty, and
// choosePatchLevels does not ask for them because no level is coarser.
void CWater::buildPatch(SWaterPatch* patch, int level, int variant)
{
    const int b = 1 << level;
    SPatchWriter w{patch, b + 1, faceListBytes(level) / 6};
    patch->triangleCount = 0;
    const bool col0 = variant & kEdgeColumn0, lastRow = variant & kEdgeLastRow;
    const bool lastCol = variant & kEdgeLastColumn, row0 = variant & kEdgeRow0;
    for (int r = row0 ? 1 : 0; r <= (lastRow ? b - 2 : b - 1); ++r) {
        for (int k = col0 ? 1 : 0; k <= (lastCol ? b - 2 : b - 1); ++k) {
            // The two triangles of a quad wind opposite ways, so culling by facing would drop half
            // of the surface.
            w.add(r, k, r + 1, k, r, k + 1);
            w.add(r + 1, k + 1, r + 1, k, r, k + 1);
        }
    }
    if (col0) {
        for (int k = 0; k <= b - 2; k += 2) {
            // One long triangle spans two cells of the border, from vertex k to k + 2, and skips
            // vertex k + 1. The two smaller ones fill the gaps beside it.
            w.add(k, 0, k + 2, 0, k + 1, 1);
            // When the adjoining edge is stitched too, its own long triangle covers this half of
            // the corner cell, and the filler would overlap it.
            if (!(k == 0 && row0))
                w.add(k, 1, k, 0, k + 1, 1);
            if (!(k == b - 2 && lastRow))
                w.add(k + 2, 1, k + 2, 0, k + 1, 1);
        }
    }
    if (lastCol) {
        for (int k = 0; k <= b - 2; k += 2) {
            w.add(k, b, k + 2, b, k + 1, b - 1);
            if (!(k == 0 && row0))
                w.add(k, b - 1, k, b, k + 1, b - 1);
            if (!(k == b - 2 && lastRow))
                w.add(k + 2, b - 1, k + 2, b, k + 1, b - 1);
        }
    }
    if (row0) {
        for (int k = 0; k <= b - 2; k += 2) {
            w.add(0, k, 0, k + 2, 1, k + 1);
            if (!(k == 0 && col0))
                w.add(1, k, 0, k, 1, k + 1);
            if (!(k == b - 2 && lastCol))
                w.add(1, k + 2, 0, k + 2, 1, k + 1);
        }
    }
    if (lastRow) {
        for (int k = 0; k <= b - 2; k += 2) {
            w.add(b, k, b, k + 2, b - 1, k + 1);
            if (!(k == 0 && col0))
                w.add(b - 1, k, b, k, b - 1, k + 1);
            if (!(k == b - 2 && lastCol))
                w.add(b - 1, k + 2, b, k + 2, b - 1, k + 1);
        }
    }
}

void CWater::choosePatchLevels(SPatchInfo* info, const CVector& camera)
{
    cameraCellX = cellOf(camera.x, kSampleSpacing);
    cameraCellZ = cellOf(camera.z, kSampleSpacing);
    // Puts the camera's patch near the middle: camera cell 20 lies in patch 1, so the grid starts
    // at patch -14 and ends at 16.
    patchOriginX = cellOf((float)cameraCellX, (float)kPatchSamples) - kPatchGrid / 2;
    patchOriginZ = cellOf((float)cameraCellZ, (float)kPatchSamples) - kPatchGrid / 2;
    const float patchSize = kPatchSamples * kSampleSpacing;
    for (int pz = 0; pz < kPatchGrid; ++pz) {
        for (int px = 0; px < kPatchGrid; ++px) {
            SPatchInfo& p = info[pz * kPatchGrid + px];
            const float x0 = patchSize * (patchOriginX + px), z0 = patchSize * (patchOriginZ + pz);
            const float corners[4][3] = {{x0, height, z0},
                                         {x0 + patchSize, height, z0},
                                         {x0, height, z0 + patchSize},
                                         {x0 + patchSize, height, z0 + patchSize}};
            // A bit survives if all four corners are beyond the same clip plane. A patch whose
            // corners lie outside different planes is kept, as it may still cross the view.
            unsigned char outside = 0xFF;
            for (const float* c : corners)
                outside &= CMini3D::returnCode(c);
            p.variant = 0;
            p.visible = outside == 0;
            // Hidden patches count as finest, so a seen neighbour does not get a stitched edge
            // toward them.
            p.level = kLevels - 1;
            if (p.visible) {
                const float dx = x0 + patchSize / 2 - camera.x, dy = height - camera.y;
                const float dz = z0 + patchSize / 2 - camera.z;
                const float d2 = dx * dx + dy * dy + dz * dz;
                int level = 0;
                // At a distance of 100 the thresholds 1920, 480 and 120 are passed but 30 is not,
                // which gives level 3.
                while (level < kLevels - 1 && d2 < lodLevel[level + 1])
                    ++level;
                p.level = level;
            }
            // Comparing with the patches above and to the left, which are already set, handles
            // each shared edge once. The finer side gets the bit, because it is the one that can
            // leave out vertices.
            if (pz > 0) {
                SPatchInfo& above = info[(pz - 1) * kPatchGrid + px];
                if (above.level > p.level)
                    above.variant |= kEdgeLastRow;
                else if (above.level < p.level)
                    p.variant |= kEdgeRow0;
            }
            if (px > 0) {
                SPatchInfo& left = info[pz * kPatchGrid + px - 1];
                if (left.level > p.level)
                    left.variant |= kEdgeLastColumn;
                else if (left.level < p.level)
                    p.variant |= kEdgeColumn0;
            }
        }
    }
}
