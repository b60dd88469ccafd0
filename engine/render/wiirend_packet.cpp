// GX back end: render packets and the skeletal render cache.
//
// Static packets are drawn by binding their interleaved vertex arrays and
// calling their display list. Skinned packets are skinned on the CPU into
// 24-byte records (position, normal; big-endian floats, as GX reads them):
// into a cache entry that lives until the GPU has drawn the frame, so
// further draws of the same pose and packet in that frame reuse it, or,
// when no entry can be had, into the temporary buffer and sent directly.
#include "engine/render/wiirend_internal.h"

#include "engine/core/remote_heap.h"
#include "engine/entity/actorbase.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/render/rendpkt.h"

#include <cstring>

namespace {

// Number of slots, and also the block count given to the heap, so each slot can own one
// allocation.
const int kSkeletalCacheEntries = 512;
// Bytes that may be cached between two releases: 0xC0000 is 786432 bytes, room for 32768 skinned
// vertices of 24 bytes. Draws past it go through the temporary buffer.
const int kSkeletalFrameBudget = 0xC0000;
const int kSkinnedVertexSize = 24;

// A slot is free exactly when its memory is 0; the searches and the release rely on that, so a
// freed slot must be zeroed.
SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
int lastEntryIndex = 0;
int currentFramesLoad = 0;
CRemoteHeap skeletalHeap;
bool skeletalHeapReady = false;
SSkeletalCacheStats sCacheStats;

int texBytes(uint8_t frac)
{
    // A fraction of 255 marks float coordinates, two of 4 bytes each; other values mean two 16-bit
    // numbers.
    return frac == 255 ? 8 : 4;
}

// Binds one array of the interleaved record and moves past it.
struct SArrayBinder {
    const uint8_t* base;
    uint32_t size;
    uint8_t stride;

    void bind(GXAttr attr, int bytes)
    {
        // The stride stays that of the whole record while base moves, so element i of each array
        // still lies in record i.
        GXSetArray(attr, base, size, stride);
        skip(bytes);
    }
    void skip(int bytes)
    {
        base += bytes;
        // Stops at 0, because the unsigned subtraction would otherwise wrap to a huge array size.
        size = size > (uint32_t)bytes ? size - (uint32_t)bytes : 0;
    }
};

// Colour arrays of a skinned packet, then its texture sets.
void bindSkinnedArrays(const SGCPacketHeader& h)
{
    // The flags must be walked in the order the record was laid out: a skipped or extra bind
    // shifts every later array. Positions and normals are absent here, since they come from the
    // skinned output.
    const uint32_t f = h.vertexFlags();
    SArrayBinder b{h.vertexArray(), h.vertexArraySize(), h.vertexStride()};
    if (f & eWiiVtx_Alpha) {
        b.bind(GX_VA_CLR0, 2);
        if (f & eWiiVtx_Color1)
            b.bind(GX_VA_CLR1, 2);
    }
    // Sets are numbered by presence, not by flag: a packet with eWiiVtx_Extra2 but no
    // eWiiVtx_Extra1 gets it as GX_VA_TEX1.
    int set = 0;
    b.bind((GXAttr)(GX_VA_TEX0 + set++), 4);
    if (f & eWiiVtx_Extra1)
        b.bind((GXAttr)(GX_VA_TEX0 + set++), 4);
    if (f & eWiiVtx_Extra2)
        b.bind((GXAttr)(GX_VA_TEX0 + set++), 4);
}

}  // namespace

// ---- Skinning ----

void skinGCPacket(const SGCPacketHeader& h, int vertexCount, uint8_t* out)
{
    // Each source vertex is 6 bytes of position, 6 of normal, a bone count, n 16-bit weights and n
    // bone bytes, 13 + 3n in all. Two bones make 19 bytes, so vertices can only be read in
    // sequence.
    const uint8_t* p = h.skinStream();
    // Fixed point with positionFrac fraction bits: with 8 bits a raw 384 becomes 1.5. The weights
    // use the same scale, so there 256 means a full weight of 1.
    const float posScale = 1.0f / (float)(1 << (h.positionFrac() & 15));
    const float nrmScale = 1.0f / 32768.0f;
    for (int v = 0; v < vertexCount; ++v) {
        const float px = (int16_t)readBE16(p) * posScale, py = (int16_t)readBE16(p + 2) * posScale,
                    pz = (int16_t)readBE16(p + 4) * posScale;
        const float nx = (int16_t)readBE16(p + 6) * nrmScale, ny = (int16_t)readBE16(p + 8) * nrmScale,
                    nz = (int16_t)readBE16(p + 10) * nrmScale;
        int n = p[12];
        // Limits the count to 4. The limited value also sets the step to the next vertex.
        if (n > 3)
            n = 4;
        const uint8_t* weights = p + 13;
        const uint8_t* bones = weights + 2 * n;
        float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0};
        for (int i = 0; i < n; ++i) {
            const float w = (int16_t)readBE16(weights + 2 * i) * posScale;
            const float(*m)[4] = CMini3D::theBoneList[bones[i]];
            for (int r = 0; r < 3; ++r) {
                // The position takes the bone's translation m[r][3]; the normal leaves it out
                // because it is a direction. Neither sum is normalised, so the weights should add
                // up to 1. A vertex with no bones comes out as zeros.
                pos[r] += w * (m[r][0] * px + m[r][1] * py + m[r][2] * pz + m[r][3]);
                nrm[r] += w * (m[r][0] * nx + m[r][1] * ny + m[r][2] * nz);
            }
        }
        for (int r = 0; r < 3; ++r) {
            writeBEFloat(out + 4 * r, pos[r]);
            writeBEFloat(out + 12 + 4 * r, nrm[r]);
        }
        out += kSkinnedVertexSize;
        p += 13 + 3 * n;
    }
}

void initSkeletalRenderCache(void* memory, int size)
{
    // The heap must be marked ready before the emptying call, which resets it only when that flag
    // is set.
    skeletalHeap.init((unsigned long)memory, size, 32, kSkeletalCacheEntries);
    skeletalHeapReady = true;
    emptySkeletalRenderCache();
}

// Drops every entry whatever its frame, so it must not run while the GPU may still read cached
// vertices.
void emptySkeletalRenderCache()
{
    std::memset(skeletalRenderCacheEntries, 0, sizeof skeletalRenderCacheEntries);
    if (skeletalHeapReady)
        skeletalHeap.reset();
    lastEntryIndex = 0;
    currentFramesLoad = 0;
}

void releaseSkeletalRenderCache(int lastFrameRendered)
{
    for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries) {
        // Frees entries up to and including the finished frame: with lastFrameRendered at 41,
        // entries of frames 40 and 41 go and those of 42 stay.
        if (e.memory && lastFrameRendered >= e.frameNumber) {
            skeletalHeap.freeMemory(e.memory);
            std::memset(&e, 0, sizeof e);
        }
    }
    // The budget restarts here, so it counts bytes added since the last release, not bytes still
    // held.
    currentFramesLoad = 0;
}

SSkeletalRenderCacheEntry* addSkeletalRenderCacheEntry(int key, const void* owner, int size)
{
    // The budget is tested before the new size is added, so the last packet accepted may go past
    // it. A key of 0 means the pose cannot be identified, so nothing is cached.
    if (key == 0 || !skeletalHeapReady || currentFramesLoad > kSkeletalFrameBudget)
        return nullptr;
    for (int i = 0; i < kSkeletalCacheEntries; ++i) {
        // The search resumes at the slot filled last and wraps round, 511 being followed by 0, so
        // it seldom walks over all the occupied slots.
        const int index = (lastEntryIndex + i) % kSkeletalCacheEntries;
        SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[index];
        if (e.memory)
            continue;
        // A failed allocation ends the search at once, as another slot would not make room in the
        // heap. The slot is written only afterwards and so stays free.
        const unsigned long memory = skeletalHeap.allocMemory(size);
        if (!memory)
            return nullptr;
        e.frameNumber = getCurrentFrameNumber();
        e.memory = memory;
        e.key = key;
        e.owner = owner;
        lastEntryIndex = index;
        currentFramesLoad += size;
        return &e;
    }
    return nullptr;
}

const SSkeletalCacheStats& getSkeletalCacheStats()
{
    return sCacheStats;
}

int APIDLLpolyListGCBoneVertex(void* packet, int vertexCount, unsigned short* unused, int triangleCount, int flags,
                               const SBoneVertex* none)
{
    (void)unused;
    (void)none;
    // Checked before any skinning, which may write 24 bytes per vertex into the temporary buffer.
    if (vertexCount > kMaxSkinnedVertexCount)
        return 0;
    const SGCPacketHeader& h = *static_cast<const SGCPacketHeader*>(packet);
    const int frame = getCurrentFrameNumber();
    SSkeletalRenderCacheEntry* entry = nullptr;
    if (CMini3D::boneCacheID != 0) {
        // Pose key, packet and frame must all agree. An entry from an earlier frame that still
        // waits for release is not matched.
        for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
            if (e.memory && e.key == CMini3D::boneCacheID && e.owner == packet && e.frameNumber == frame) {
                entry = &e;
                break;
            }
    }
    const int bytes = kSkinnedVertexSize * vertexCount;
    if (!entry) {
        entry = addSkeletalRenderCacheEntry(CMini3D::boneCacheID, packet, bytes);
        uint8_t* out = entry ? reinterpret_cast<uint8_t*>(entry->memory)
                             : static_cast<uint8_t*>(CMini3D::tempVertexBuffer);
        skinGCPacket(h, vertexCount, out);
        ++sCacheStats.skinned;
        // The vertex cache may hold data fetched earlier from the same addresses, since heap
        // blocks and the temporary buffer are used again. Reused entries have not changed and need
        // no invalidation.
        GXInvalidateVtxCache();
    } else {
        ++sCacheStats.reused;
    }
    if (entry) {
        setRenderStates(flags, eWiiVertex_Packet, &h);
        lockRenderMutex();
        bindSkinnedArrays(h);
        const uint8_t* memory = reinterpret_cast<const uint8_t*>(entry->memory);
        GXSetArray(GX_VA_POS, memory, (u32)bytes, kSkinnedVertexSize);
        // Normals start 12 bytes into each record, so their array is 12 bytes shorter: 100
        // vertices give 2400 bytes for positions and 2388 for normals.
        GXSetArray(GX_VA_NRM, memory + 12, (u32)bytes - 12, kSkinnedVertexSize);
        GXFlush();
        GXCallDisplayList(h.displayList(), h.displayListSize());
        unlockRenderMutex();
        return 1;
    }
    // No cache entry: positions and normals go with the corners.
    gWiiStates.directSkeletalPosNormMode = true;
    setRenderStates(flags, eWiiVertex_Packet, &h);
    const uint8_t* skinned = static_cast<const uint8_t*>(CMini3D::tempVertexBuffer);
    const int perCorner = h.indicesPerCorner();
    const bool wide = h.indexSize() == 2;
    const int indexBytes = wide ? 2 : 1;
    const uint32_t f = h.vertexFlags();
    const int colours = (f & eWiiVtx_Alpha) ? ((f & eWiiVtx_Color1) ? 2 : 1) : 0;
    const int sets = 1 + ((f & eWiiVtx_Extra1) ? 1 : 0) + ((f & eWiiVtx_Extra2) ? 1 : 0);
    // The indices are read from the packet's own display list, past its first 4 bytes.
    const uint8_t* corner = h.displayList() + 4;
    lockRenderMutex();
    bindSkinnedArrays(h);
    // The count is passed as 16 bits, which holds 21845 triangles at most (65535 corners).
    GXBegin(GX_TRIANGLES, (GXVtxFmt)h.vertexFormat(), (u16)(3 * triangleCount));
    for (int c = 0; c < 3 * triangleCount; ++c, corner += perCorner * indexBytes) {
        // Only the first index of a corner is read, and it serves every attribute. The step still
        // covers them all: 4 indices of 2 bytes move on by 8.
        const uint32_t index = wide ? readBE16(corner) : corner[0];
        const uint8_t* v = skinned + (size_t)index * kSkinnedVertexSize;
        // The buffer holds big-endian floats for GX, so they must be read back the same way here.
        GXPosition3f32(readBEFloat(v), readBEFloat(v + 4), readBEFloat(v + 8));
        GXNormal3f32(readBEFloat(v + 12), readBEFloat(v + 16), readBEFloat(v + 20));
        // GX takes a corner's attributes in a fixed order, position, normal, colours, texture
        // sets, and their number must match the vertex description, or the stream falls out of
        // step.
        for (int k = 0; k < colours; ++k)
            wide ? GXColor1x16((u16)index) : GXColor1x8((u8)index);
        for (int k = 0; k < sets; ++k)
            wide ? GXTexCoord1x16((u16)index) : GXTexCoord1x8((u8)index);
    }
    GXEnd();
    unlockRenderMutex();
    return 1;
}

// ---- Static packets ----

void SGCPacketHeader::render() const
{
    // The mutex covers both the array set-up and the call, because the display list reads whatever
    // arrays are bound at that moment.
    lockRenderMutex();
    if (isIndexed()) {
        const uint32_t f = vertexFlags();
        SArrayBinder b{vertexArray(), vertexArraySize(), vertexStride()};
        // Offsets follow from these sizes: 16-bit positions (6), a plain normal (3) and one 2-byte
        // colour (2) put the first texture set at byte 11.
        b.bind(GX_VA_POS, positionFrac() == 255 ? 12 : 6);
        b.bind(GX_VA_NRM, (f & eWiiVtx_NBT) ? 9 : 3);
        if (f & eWiiVtx_Color) {
            b.bind(GX_VA_CLR0, (f & eWiiVtx_Alpha) ? 4 : 2);
            if (f & eWiiVtx_Color1)
                b.bind(GX_VA_CLR1, 2);
        } else if ((f & eWiiVtx_Alpha) && (f & eWiiVtx_LightMap)) {
            b.bind(GX_VA_CLR0, 2);
        } else if (f & eWiiVtx_Alpha) {
            b.bind(GX_VA_CLR0, 2);
            if (f & eWiiVtx_Color1)
                b.bind(GX_VA_CLR1, 2);
        }
        int set = 0;
        b.bind((GXAttr)(GX_VA_TEX0 + set++), texBytes(tex0Frac()));
        if (f & eWiiVtx_LightMap)
            b.bind((GXAttr)(GX_VA_TEX0 + set++), texBytes(lightMapFrac()));
        if (f & eWiiVtx_Extra1)
            b.bind((GXAttr)(GX_VA_TEX0 + set++), texBytes(extra1Frac()));
        if (f & eWiiVtx_Extra2)
            b.bind((GXAttr)(GX_VA_TEX0 + set++), texBytes(extra2Frac()));
        GXFlush();
    }
    GXCallDisplayList(displayList(), displayListSize());
    unlockRenderMutex();
}

namespace {

// Packets whose layout matches need no new state set-up.
bool sameLayout(const SGCPacketHeader& a, const SGCPacketHeader& b)
{
    // Array addresses and strides are left out on purpose, since render() binds them for each
    // indexed packet. A new header field that affects the state set-up must be added here.
    return a.vertexFlags() == b.vertexFlags() && a.indexSize() == b.indexSize() &&
           a.positionFrac() == b.positionFrac() && a.tex0Frac() == b.tex0Frac() &&
           a.lightMapFrac() == b.lightMapFrac() && a.extra1Frac() == b.extra1Frac() &&
           a.extra2Frac() == b.extra2Frac() && a.vertexFormat() == b.vertexFormat();
}

}  // namespace

void CRenderPacket::renderPacketList(CRenderPacket** list, int count)
{
    if (!list || count <= 0)
        return;
    if (CMini3D::newMatrixFlag)
        CMini3D::loadMatrix();
    // Counts the whole list, including packets skipped below.
    CMini3D::stats.drawCalls += count;
    const int flags = CMini3D::polyFlag | (CMini3D::blendFlag ? ePoly_Blend : 0) | (CMini3D::fogFlag ? ePoly_Fog : 0);
    const SGCPacketHeader* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        CRenderPacket* p = list[i];
        if (!p || p->vertexCount > kMaxVertexCount || p->faceCount > kMaxFaceCount)
            continue;
        if (!p->isDrawable()) {
            // An undrawable packet without data is passed over silently; only one that has data is
            // reported.
            if (p->data)
                REDTEXT(DEBUG_CHANNEL_MODEL, "CRenderPacket::renderPacketList - bad packet skipped");
            continue;
        }
        const SGCPacketHeader& h = *p->header();
        if (p->vertexType == eRenderPacket_Skinned) {
            CMini3D::stats.polygons += p->faceCount;
            CMini3D::stats.vertices += 3 * p->faceCount;
            APIDLLpolyListGCBoneVertex(p->data, p->vertexCount, nullptr, p->faceCount, flags, nullptr);
            // The skinned draw made its own state set-up, so the next static packet must not rely
            // on the one before it.
            previous = nullptr;
            continue;
        }
        CMini3D::stats.polygons += p->faceCount;
        CMini3D::stats.vertices += h.displayListVertexCount();
        // previous starts as null for every list, so the first static packet always picks up
        // states changed between lists.
        if (!previous || !sameLayout(*previous, h))
            setRenderStates(flags, eWiiVertex_Packet, &h);
        h.render();
        previous = &h;
    }
}
