// CSndGen3DParams (see snd_gen3d_params.h).
#include "sound/objects/snd_gen3d_params.h"

#include "engine/core/byteorder.h"
#include "sound/objects/snd_attenuation.h"
#include "sound/objects/snd_path.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_bank_mgr.h"

// Replaces the path with native copies of big-endian records. The old path is dropped before the
// new items are checked, so a refused call leaves no path at all.
SNDRESULT CSndGen3DParams::SetPath(const uint8_t* vertices, uint32_t vertexCount, const uint8_t* items,
                                   uint32_t itemCount)
{
    Term();
    for (uint32_t i = 0; i < itemCount; ++i) {
        // The sum is taken in 64 bits so it cannot wrap: first 0xFFFFFFFF with count 2 gives
        // 4294967297 and is refused, where 32 bits would give 1 and pass. SetTransition relies on
        // this check when it indexes pVertices.
        const uint64_t first = readBE32(items + size_t(i) * kItemBytes);
        const uint64_t count = readBE32(items + size_t(i) * kItemBytes + 4);
        if (first + count > vertexCount)
            return SND_Fail;  // an item beyond the vertices
    }
    // The allocator takes a 32-bit size, so the products are checked before the casts. With
    // 16-byte vertices, 0x10000000 of them need 4294967296 bytes, one more than fits.
    const uint64_t vertexBytes = uint64_t(sizeof(SndPathVertex)) * vertexCount;
    const uint64_t itemBytes = uint64_t(sizeof(SndPathListItem)) * itemCount;
    if (vertexBytes > UINT32_MAX || itemBytes > UINT32_MAX)
        return SND_InsufficientMemory;
    pVertices = static_cast<SndPathVertex*>(sndBankAlloc(uint32_t(vertexBytes)));
    pPlayList = static_cast<SndPathListItem*>(sndBankAlloc(uint32_t(itemBytes)));
    if (!pVertices || !pPlayList) {
        Term();
        return SND_InsufficientMemory;
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const uint8_t* v = vertices + size_t(i) * kVertexBytes;
        pVertices[i] = {bitsToFloat(readBE32(v)), bitsToFloat(readBE32(v + 4)), bitsToFloat(readBE32(v + 8)),
                        int32_t(readBE32(v + 12))};
    }
    for (uint32_t i = 0; i < itemCount; ++i) {
        const uint8_t* item = items + size_t(i) * kItemBytes;
        pPlayList[i] = {readBE32(item), readBE32(item + 4), 0.0f, 0.0f};
    }
    // The counts must be set before SetTransition, which walks itemCount items. It writes the
    // current transition time over the durations just read for each item's last vertex.
    this->vertexCount = vertexCount;
    this->itemCount = itemCount;
    m_bOwnsPath = true;
    SetTransition(transitionTime);
    return SND_Success;
}

// The time to the next item is kept as the duration of each item's last vertex: an item with first
// vertex 3 and 4 vertices gets ms in vertex 6. Empty items are skipped, since first + 0 - 1 would
// name a vertex outside the item.
void CSndGen3DParams::SetTransition(int32_t ms)
{
    transitionTime = ms;
    for (uint32_t i = 0; i < itemCount; ++i)
        if (pPlayList[i].vertexCount)
            pVertices[pPlayList[i].firstVertex + pPlayList[i].vertexCount - 1].duration = ms;
}

SNDRESULT CSndGen3DParams::SetPathPlayList(CSndPath* path, SndPathState* state) const
{
    return path->SetPathsList(pPlayList, itemCount, pVertices, pathMode, bIsLooping, state);
}

// The copy borrows the path arrays instead of duplicating them, so from must keep its path for as
// long as this object uses it. m_pAttenuation is not copied; each object takes its own reference
// in GetAttenuation.
void CSndGen3DParams::CopyFrom(const CSndGen3DParams& from)
{
    if (m_bOwnsPath)
        Term();
    nodeID = from.nodeID;
    positioningType = from.positioningType;
    attenuationID = from.attenuationID;
    bIsSpatialized = from.bIsSpatialized;
    bIsPositionDynamic = from.bIsPositionDynamic;
    bFollowsRTPC = from.bFollowsRTPC;
    pathMode = from.pathMode;
    bIsLooping = from.bIsLooping;
    transitionTime = from.transitionTime;
    bFollowOrientation = from.bFollowOrientation;
    coneOutsideVolume = from.coneOutsideVolume;
    coneLPF = from.coneLPF;
    position = from.position;
    pVertices = from.pVertices;
    vertexCount = from.vertexCount;
    pPlayList = from.pPlayList;
    itemCount = from.itemCount;
    // Marks the arrays as borrowed, so Term here drops the pointers and leaves the freeing to the
    // owner.
    m_bOwnsPath = false;
}

// Frees the arrays only when this object owns them, then clears the path either way. Path mode,
// looping and transition time stay, which lets SetPath apply the old transition time to a new
// path.
void CSndGen3DParams::Term()
{
    if (m_bOwnsPath) {
        sndBankFree(pVertices);
        sndBankFree(pPlayList);
    }
    m_bOwnsPath = false;
    pVertices = nullptr;
    pPlayList = nullptr;
    vertexCount = 0;
    itemCount = 0;
}

CSndGen3DParams::~CSndGen3DParams()
{
    Term();
    if (m_pAttenuation)
        m_pAttenuation->Release();
}

// Looked up on first use and then kept. The reference belongs to this object and is released in
// the destructor, so callers must not release it. While the lookup finds nothing, each call tries
// again.
CSndAttenuation* CSndGen3DParams::GetAttenuation()
{
    if (!m_pAttenuation && attenuationID && SND::SoundEngine::g_pIndex)
        m_pAttenuation = static_cast<CSndAttenuation*>(
            SND::SoundEngine::g_pIndex->tables[eSndIndex_Attenuations].GetPtrAndAddRef(attenuationID));
    return m_pAttenuation;
}

void CSndGen3DParamsEx::FreePathInfo()
{
    sndBankFree(pathState.playedFlags);
    // Clears the pointer with the index, so the state does not keep the address of freed flags.
    pathState = {0, nullptr};
}
