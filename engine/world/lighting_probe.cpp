// Lighting probes: sampling the ambient cube, caching, selecting, and the
// registration of the textures that the rooms' blocks carry.
#include "engine/world/lighting_probe.h"

#include <cmath>

#include "engine/core/byteorder.h"
#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/render/mini3d.h"
#include "engine/render/texture.h"
#include "engine/world/portal_set.h"

namespace {

// Texel index along one face axis for a coordinate in -1..1: four texels,
// and the edge at +1 wraps to the first. A coordinate outside the range (a
// direction that was not a number) is held at its edge.
int texelIndex(float coordinate)
{
    if (!(coordinate >= -1.0f))
        coordinate = -1.0f;
    if (!(coordinate <= 1.0f))
        coordinate = 1.0f;
    return (int)(CLightingProbe::kFaceSize * (0.5f + 0.5f * coordinate)) & (CLightingProbe::kFaceSize - 1);
}

textureStruct makeDefaultEnvMap()
{
    textureStruct t;
    t.setName("_default_env_cube.tga");
    return t;
}

bool cacheHeader(SStreamingTexture& t, CStrList& errors, CStrList& warnings)
{
    if (!t.hasName())
        return true;
    FastString error;
    if (CMini3D::cacheTextureHeader(&t.format, &t.texture, error, warnings))
        return true;
    errors.add(error);
    return false;
}

}  // namespace

textureStruct CLightingProbe::defaultEnvMap = makeDefaultEnvMap();

uint32_t CLightingProbe::sampleAmbient(CVector d) const
{
    const unsigned char* texels = getRawTextureMemory(const_cast<textureStruct*>(&ambientTexture.texture));
    if (!texels)
        return 0;
    // The lookup reads six faces of 4 by 4 texels of 32 bits; a texture
    // whose format holds fewer bytes (a smaller or thinner cube from the
    // file) has no texel to give.
    SAPITextureFormat format;
    if (!CMini3D::getTextureFormat(const_cast<textureStruct*>(&ambientTexture.texture), &format) ||
        format.getMemorySizeInBytes() < 4 * kCubeTexels)
        return 0;
    d.normalize();
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int face;
    float u, v;
    if (ax >= ay && ax >= az) {
        face = d.x >= 0 ? 0 : 1;
        u = d.x >= 0 ? -d.z : d.z;
        v = d.y;
    } else if (ay >= az) {
        face = d.y >= 0 ? 2 : 3;
        u = d.x;
        v = d.y >= 0 ? -d.z : d.z;
    } else {
        face = d.z >= 0 ? 4 : 5;
        u = d.z >= 0 ? d.x : -d.x;
        v = d.y;
    }
    const int texel = face * kFaceSize * kFaceSize + texelIndex(v) * kFaceSize + texelIndex(u);
    return readBE32(texels + 4 * texel);
}

bool CLightingProbe::cache(CStrList& errors, CStrList& warnings)
{
    // The second texture streams like the cube: without a header of its own
    // it would never be registered, and the probe would never select.
    const bool cube = cacheHeader(ambientTexture, errors, warnings);
    const bool second = cacheHeader(secondTexture, errors, warnings);
    return cube && second;
}

void CLightingProbe::select(CLightingProbe* probe)
{
    if (probe && CMini3D::isTextureLoaded(&probe->ambientTexture.texture) &&
        CMini3D::isTextureLoaded(&probe->secondTexture.texture)) {
        CMini3D::texture(&probe->ambientTexture.texture, kAmbientStage);
        CMini3D::setTextureClamp(kClampMode, kAmbientStage);
        CMini3D::texture(&probe->secondTexture.texture, kEnvironmentStage);
        CMini3D::setTextureClamp(kClampMode, kEnvironmentStage);
        return;
    }
    CMini3D::selectBlackCubeTexture(kAmbientStage);
    CMini3D::texture(&defaultEnvMap, kEnvironmentStage);
}

void CLightingProbe::attachRoomTextures(int room, unsigned char* ambient, unsigned char* second)
{
    if (room < 0 || room >= kMaxRooms)
        return;
    // A room offering a new copy of the registered one (its block moved)
    // lets go of the old one first.
    if (registeredRoom == room)
        unregisterCopy();
    roomAmbient[room] = ambientTexture.hasName() ? ambient : nullptr;
    roomSecond[room] = secondTexture.hasName() ? second : nullptr;
    if (registeredRoom < 0)
        registerCopy(room);
}

void CLightingProbe::detachRoomTextures(int room)
{
    if (room < 0 || room >= kMaxRooms)
        return;
    roomAmbient[room] = roomSecond[room] = nullptr;
    if (registeredRoom != room)
        return;
    unregisterCopy();
    for (int other = 0; other < kMaxRooms && registeredRoom < 0; ++other)
        if (roomAmbient[other] || roomSecond[other])
            registerCopy(other);
}

// Both textures of one name are one texture of the renderer: it is
// registered once, from the cube's copy.
bool CLightingProbe::secondSharesCube() const
{
    return ambientData && __zel_stricmp(ambientTexture.texture.name, secondTexture.texture.name) == 0;
}

void CLightingProbe::detachAllRoomTextures()
{
    unregisterCopy();
    for (int room = 0; room < kMaxRooms; ++room)
        roomAmbient[room] = roomSecond[room] = nullptr;
}

void CLightingProbe::registerCopy(int room)
{
    if (!roomAmbient[room] && !roomSecond[room])
        return;
    ambientData = roomAmbient[room];
    secondData = roomSecond[room];
    if (ambientData)
        CMini3D::loadStreamingTexture(&ambientTexture.texture, ambientData);
    if (secondData && !secondSharesCube())
        CMini3D::loadStreamingTexture(&secondTexture.texture, secondData);
    registeredRoom = room;
}

void CLightingProbe::unregisterCopy()
{
    if (ambientData)
        CMini3D::freeStreamingTexture(&ambientTexture.texture);
    if (secondData && !secondSharesCube())
        CMini3D::freeStreamingTexture(&secondTexture.texture);
    ambientData = secondData = nullptr;
    registeredRoom = -1;
}

namespace {

// The best probe so far of a nearest-probe search.
struct SProbeSearch {
    const CPortalSet& set;
    const CVector& point;
    CLightingProbe* best = nullptr;
    float bestDistance = 1e30f;

    void consider(int probe, const CVector& at)
    {
        if (probe < 0 || probe >= set.probeCount)
            return;
        const float distance = (at - point).lengthSq();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &set.probes[probe];
        }
    }

    // The room's probe table when it has one, else its usable probes.
    void searchRoom(int room)
    {
        if (room < 0 || room >= set.usableRoomCount())
            return;
        const CRoom& r = set.rooms[room];
        const int count = r.probeCount < CRoom::kMaxProbes ? r.probeCount : CRoom::kMaxProbes;
        for (int k = 0; k < count; ++k) {
            if (r.probePositions) {
                consider(r.probePositions[k].probeIndex, r.probePositions[k].position);
            } else {
                const int probe = r.probes[k];
                if (probe >= 0 && probe < set.probeCount && set.probes[probe].hasTextures())
                    consider(probe, set.probes[probe].position);
            }
        }
    }
};

}  // namespace

CLightingProbe* CPortalSet::findLightingProbeForPoint(const CVector& point, int room) const
{
    if (room < 0)
        room = findRoomForPoint(point);
    if (room < 0 || room >= usableRoomCount() || !probes)
        return nullptr;
    SProbeSearch search{*this, point};
    search.searchRoom(room);
    if (!search.best) {
        const CRoom& r = rooms[room];
        const int count = r.adjacentRoomCount < CRoom::kMaxAdjacentRooms ? r.adjacentRoomCount
                                                                         : CRoom::kMaxAdjacentRooms;
        for (int k = 0; k < count; ++k)
            search.searchRoom(r.adjacentRooms[k]);
    }
    for (int other = 0; !search.best && other < usableRoomCount(); ++other)
        if (rooms[other].isStreamingGeometryLoaded())
            search.searchRoom(other);
    return search.best;
}
