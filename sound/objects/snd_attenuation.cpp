// CSndAttenuation (see snd_attenuation.h).
#include "sound/objects/snd_attenuation.h"

#include "engine/core/byteorder.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_math.h"

#include <cstring>

namespace {

// Loads attenuation sets from bank data and answers curve lookups on them. One reader walks the
// body in order: cone, slot table, distance curves, then game-parameter curves, and one helper
// decodes every curve into a table that owns its points. Lookups go through the slot table, which
// turns a curve kind into an index among the curves read, so two kinds may share a curve.
const uint32_t kPointBytes = 12;

// Reads a curve's scaling, point count and points into curve. 31 without
// points, 52 when the copy cannot be made, 7 when the body ends early.
SNDRESULT readCurve(CByteReader& in, CSndConversionTable& curve)
{
    // Dropping the old points first also sets the count to 0, so the table stays empty when a step
    // below fails.
    curve.Free();
    const uint8_t scaling = in.u8();
    const uint16_t count = in.be16();
    if (!in.ok())
        return SND_InvalidFile;
    if (count == 0)
        return SND_InvalidParameter;
    // The whole point list is claimed before memory is allocated: 3 points need 36 bytes.
    const uint8_t* raw = in.view(size_t(count) * kPointBytes);
    if (!raw)
        return SND_InvalidFile;
    SndRTPCGraphPoint* points = static_cast<SndRTPCGraphPoint*>(sndBankAlloc(count * sizeof(SndRTPCGraphPoint)));
    if (!points)
        return SND_InsufficientMemory;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = raw + i * kPointBytes;
        points[i] = {readBEFloat(p), readBEFloat(p + 4), readBE32(p + 8)};
    }
    curve.points = points;
    curve.count = count;
    curve.scaling = scaling;
    return SND_Success;
}

}  // namespace

void CSndConversionTable::Free()
{
    // Also runs on tables that never had points, so sndBankFree gets null here.
    sndBankFree(points);
    points = nullptr;
    count = 0;
}

CSndAttenuation* CSndAttenuation::Create(uint32_t id)
{
    return sndEnterIndex(new CSndAttenuation(id), eSndIndex_Attenuations);
}

CSndAttenuation::CSndAttenuation(uint32_t id) : CSndHircObject(id)
{
    // kNoCurve lies past the last curve index, so GetCurve returns null for each kind until a body
    // is read.
    memset(m_curveSlots, kNoCurve, sizeof m_curveSlots);
}

CSndAttenuation::~CSndAttenuation()
{
    for (CSndConversionTable& curve : m_curves)
        curve.Free();
    // Only entries below the count were ever written; the spare capacity behind them is raw
    // memory.
    for (uint32_t i = 0; i < m_rtpcCount; ++i)
        m_rtpcs[i].curve.Free();
    sndBankFree(m_rtpcs);
}

void CSndAttenuation::RemoveRTPC(uint32_t index)
{
    m_rtpcs[index].curve.Free();
    // Entries move as plain bytes and take their point arrays along. With 4 entries and index 1,
    // the last two move down.
    memmove(m_rtpcs + index, m_rtpcs + index + 1, (m_rtpcCount - index - 1) * sizeof(SndAttenuationRTPC));
    --m_rtpcCount;
}

SNDRESULT CSndAttenuation::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    CByteReader in(body, size);
    in.skip(4);  // the ID
    m_bConeEnabled = in.u8() != 0;
    // The four cone values are in the body only when the flag is set; otherwise the slot table
    // follows at once.
    if (m_bConeEnabled) {
        // The body holds the full angle and the set keeps half of it: 90 degrees become about
        // 0.785 radians.
        m_coneInsideHalfAngle = SndMath::ToRadians(in.beFloat()) * 0.5f;
        m_coneOutsideHalfAngle = SndMath::ToRadians(in.beFloat()) * 0.5f;
        m_coneOutsideVolume = in.beFloat();
        m_coneLPF = in.beFloat();
    }
    uint8_t slots[eSndAttenuationCurve_Count] = {};
    in.bytes(slots, sizeof slots);
    const uint8_t curveCount = in.u8();
    if (!in.ok())
        return SND_InvalidFile;
    // The set has five places for curves.
    if (curveCount > eSndAttenuationCurve_Count)
        return SND_Fail;
    memcpy(m_curveSlots, slots, sizeof slots);
    for (uint8_t i = 0; i < curveCount; ++i) {
        SNDRESULT result = readCurve(in, m_curves[i]);
        if (result != SND_Success)
            return result;
    }
    const uint16_t rtpcCount = in.be16();
    if (!in.ok())
        return SND_InvalidFile;
    for (uint16_t r = 0; r < rtpcCount; ++r) {
        const uint32_t rtpcID = in.be32(), paramID = in.be32(), curveID = in.be32();
        if (!in.ok())
            return SND_InvalidFile;
        // A later curve replaces an earlier one with the same parameter and curve ID. At most one
        // entry can match, because each addition removes its double first.
        for (uint32_t i = 0; i < m_rtpcCount; ++i)
            if (m_rtpcs[i].paramID == paramID && m_rtpcs[i].curveID == curveID) {
                RemoveRTPC(i);
                break;
            }
        if (m_rtpcCount == m_rtpcCapacity) {
            const uint32_t capacity = m_rtpcCapacity + 2;
            void* grown = sndBankAlloc(capacity * sizeof(SndAttenuationRTPC));
            if (!grown)
                return SND_Fail;
            if (m_rtpcCount)
                memcpy(grown, m_rtpcs, m_rtpcCount * sizeof(SndAttenuationRTPC));
            sndBankFree(m_rtpcs);
            m_rtpcs = static_cast<SndAttenuationRTPC*>(grown);
            m_rtpcCapacity = capacity;
        }
        // The entry is counted before its curve is read, so the destructor covers it even when
        // readCurve fails.
        SndAttenuationRTPC& entry = m_rtpcs[m_rtpcCount++];
        entry = {rtpcID, paramID, curveID, CSndConversionTable()};
        SNDRESULT result = readCurve(in, entry.curve);
        if (result != SND_Success)
            return result;
    }
    return curveCount || rtpcCount ? SND_Success : SND_Fail;
}

const CSndConversionTable* CSndAttenuation::GetCurve(uint8_t kind) const
{
    if (kind >= eSndAttenuationCurve_Count)
        return nullptr;
    const uint8_t slot = m_curveSlots[kind];
    // A slot past the curves read names no curve.
    if (slot >= eSndAttenuationCurve_Count || !m_curves[slot].count)
        return nullptr;
    return &m_curves[slot];
}

bool CSndAttenuation::GetMaxDistance(float& distance) const
{
    const CSndConversionTable* dry = GetCurve(eSndAttenuationCurve_DryVolume);
    if (!dry)
        return false;
    // GetCurve returns no table with a count of 0, so the last index is valid.
    distance = dry->points[dry->count - 1].From;
    return true;
}
