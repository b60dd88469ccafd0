// Rooms, doorways and parts of the level set.
#include "engine/world/room.h"

#include <cmath>
#include <cstring>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/math/mathutil.h"
#include "engine/render/mini3d.h"
#include "engine/world/portal_set.h"

bool SPortalNode::addLinkOnce(int32_t link)
{
    for (int i = 0; i < linkCount; ++i)
        if (links[i] == link)
            return true;
    // The duplicate search has already run, so a link that is present succeeds even when the table
    // holds kMaxLinks entries.
    if (linkCount >= kMaxLinks)
        return false;
    links[linkCount++] = link;
    return true;
}

// Overwrites the pointers without freeing anything. The constructor needs that because its fields
// are still uninitialised, and freeMemory calls it only after its deletes. Called directly on a
// room that owns arrays, it would leak them. The tables whose counts drop to 0 keep stale entries,
// so read them only up to their counts.
void CRoom::reset()
{
    linkCount = 0;
    outlineCount = 0;
    std::memset(name, 0, sizeof name);
    collisionPartCount = 0;
    collisionParts = nullptr;
    renderPartCount = 0;
    renderParts = nullptr;
    lightmap = SStreamingTexture();
    streamingTextureCount = 0;
    streamingTextures = nullptr;
    probeCount = 0;
    std::memset(probes, 0, sizeof probes);
    probePositions = nullptr;
    isOutdoor = keptFlag = usesSimpleVisibility = seesSky = 0;
    skyIndex = 0;
    keptValues[0] = keptValues[1] = 0;
    keptFloat = 0;
    bounds = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
    center = CVector(0, 0, 0);
    simDistance = 0;
    adjacentDoorwayCount = 0;
    adjacentRoomCount = 0;
    pvsCount = 0;
    lightCount = 0;
    streamOffset = -1;
    streamSize = 0;
    streamBlock = nullptr;
    loaded = 0;
    inUseFrames = 0;
    wantedByCinematic = 0;
    simEntryPoint = CVector(0, 0, 0);
    inSimQueue = 0;
}

// Streaming geometry goes first, because that step still works on the parts and streaming textures
// deleted below. The final reset nulls the pointers, so the destructor can run this again after an
// explicit call without deleting an array twice.
void CRoom::freeMemory()
{
    freeStreamingGeometry();
    delete[] renderParts;
    delete[] collisionParts;
    delete[] streamingTextures;
    delete[] probePositions;
    reset();
}
bool CRoom::allocGeometryMemory(int renderCount, int collisionCount)
{
    delete[] renderParts;
    delete[] collisionParts;
    renderParts = nullptr;
    collisionParts = nullptr;
    // Each count stays 0 until its array exists, so a failed allocation never leaves a count
    // without parts behind it. If only the second allocation fails, the render parts remain and go
    // with the next call or freeMemory.
    renderPartCount = collisionPartCount = 0;
    if (renderCount > 0) {
        renderParts = new CRenderPart[renderCount];
        if (!renderParts)
            return false;
        renderPartCount = renderCount;
    }
    if (collisionCount > 0) {
        collisionParts = new CCollisionPart[collisionCount];
        if (!collisionParts)
            return false;
        collisionPartCount = collisionCount;
    }
    return true;
}

void CRoom::computeBoundingBox(const SHardwareBrushInstance* instances, int instanceCount, const CMesh* meshes,
                              int meshCount)
{
    for (int k = 0; k < renderPartCount; ++k) {
        CRenderPart& part = renderParts[k];
        if (!part.isHardwareBrush()) {
            part.bounds = CBoundingBox3D(part.boundsMin, part.boundsMax);
            continue;
        }
        // The box stays empty when the instance or mesh index is out of range. Otherwise it
        // encloses the eight turned corners of the mesh box, so it can be larger than the turned
        // mesh itself.
        part.bounds.empty();
        if (part.brushInstance < 0 || part.brushInstance >= instanceCount)
            continue;
        const SHardwareBrushInstance& instance = instances[part.brushInstance];
        if (instance.meshIndex < 0 || instance.meshIndex >= meshCount)
            continue;
        const CMesh& mesh = meshes[instance.meshIndex];
        const CBoundingBox3D local(mesh.boundsMin, mesh.boundsMax);
        for (int c = 0; c < 8; ++c)
            part.bounds.add(instance.position + instance.orientation.xformB2I(local.corner(c)));
    }
    // The room's own bounds are an input here and are not built from the parts. An inverted box
    // gives no outline and a centre at the origin.
    const bool valid = bounds.min.x <= bounds.max.x && bounds.min.y <= bounds.max.y && bounds.min.z <= bounds.max.z;
    if (!valid) {
        center = CVector(0, 0, 0);
        outlineCount = 0;
        return;
    }
    // The centre is rounded to whole units and sits at most 5 above the floor: y from 0 to 20
    // gives 5, y from 0 to 6 gives 3.
    const float halfHeight = (bounds.max.y - bounds.min.y) / 2;
    center = CVector(std::floor((bounds.min.x + bounds.max.x) / 2 + 0.5f),
                     std::floor(bounds.min.y + (halfHeight < 5 ? halfHeight : 5) + 0.5f),
                     std::floor((bounds.min.z + bounds.max.z) / 2 + 0.5f));
    for (int c = 0; c < 8; ++c)
        outline[c] = bounds.corner(c);
    outlineCount = 8;
}

int CRoom::enableParts(const char* partName, int flag)
{
    const uint32_t hash = computeStringHashIgnoreCase(partName ? partName : "", 0);
    int count = 0;
    for (int k = 0; k < renderPartCount; ++k)
        if ((renderParts[k].flags & kPartFlag_Switchable) && renderParts[k].nameHash == hash)
            ++count;
    for (int k = 0; k < collisionPartCount; ++k)
        if ((collisionParts[k].flags & kPartFlag_Switchable) && collisionParts[k].nameHash == hash)
            ++count;
    // One request covers all matching parts, since it carries the hash and not a part index. The
    // pointer subtraction needs this room to be an element of gPortalSet->rooms.
    if (count >= 1 && (flag == 0 || flag == 1))
        gPortalSet->queueEnableRoomPart(int(this - gPortalSet->rooms), hash, flag);
    return count;
}

bool CRoom::cache(CStrList& errors)
{
    // A failed texture does not stop the loop, so one call gathers the errors of all textures.
    // Warnings are dropped, and a texture without a name counts as success.
    bool ok = true;
    auto cacheHeader = [&](SStreamingTexture& texture) {
        if (!texture.hasName())
            return;
        FastString error;
        CStrList warnings;
        if (!CMini3D::cacheTextureHeader(&texture.format, &texture.texture, error, warnings)) {
            errors.add(error);
            ok = false;
        }
    };
    cacheHeader(lightmap);
    for (int i = 0; i < streamingTextureCount; ++i)
        cacheHeader(streamingTextures[i]);
    return ok;
}

void SDoorway::getBoundingBox(CBoundingBox3D* box, CMatrix* orientation) const
{
    if (orientation) {
        findBestOrientedBoundingBox(outlineCount, outline, (int)sizeof(CVector), box, orientation);
        return;
    }
    // Without outline points the box stays empty.
    box->empty();
    for (int i = 0; i < outlineCount; ++i)
        box->add(outline[i]);
}

bool SDoorway::isDegenerate(const CBoundingBox3D& box)
{
    const CVector size = box.max - box.min;
    // A 4 x 3 x 0.1 box has one thin axis and is a proper doorway. 4 x 0.1 x 0.1 has two and 4 x 3
    // x 2 has none, so both are degenerate. A size of exactly 0.5 is not thin.
    const int thin = (size.x < 0.5f) + (size.y < 0.5f) + (size.z < 0.5f);
    return thin != 1;
}
