// CSndParameterNode: its parts of the node parameter block, its live
// setters and its records (see snd_parameter_node.h).
#include "sound/objects/snd_parameter_node.h"

#include "sound/snd_bank_mgr.h"

#include <new>

namespace {

const uint32_t kAllBits = 0xFFFFFFFFu;
const size_t kRangeBytes = 8;  // a play-list item's random range: f32 X, f32 Y

// Objects made here live in bank memory, so they must go back through deleteInPool or sndBankFree,
// never plain delete. Null means the memory ran out, and callers check for it.
template <class T>
T* newInPool()
{
    void* block = sndBankAlloc(sizeof(T));
    return block ? new (block) T() : nullptr;
}

// The pointer is taken by reference and cleared, so the owner is not left with a dangling address.
// A null pointer is accepted.
template <class T>
void deleteInPool(T*& object)
{
    if (!object)
        return;
    // The placement-constructed object needs its destructor called by hand before its block is
    // returned.
    object->~T();
    sndBankFree(object);
    object = nullptr;
}

}  // namespace

CSndParameterNode::~CSndParameterNode()
{
    m_bPositioningOverrideParent = 0;
    if (m_p3DParameters) {
        // The path data must be freed while the record that refers to it still exists.
        m_p3DParameters->FreePathInfo();
        deleteInPool(m_p3DParameters);
    }
    // The ranges are plain numbers, so the block is freed without a destructor call.
    sndBankFree(m_pRanges);
}

// ---- reading ------------------------------------------------------------------------------

SNDRESULT CSndParameterNode::SetInitialFxParams(CByteReader& in, bool partial)
{
    // In a partial read only the rendered flags take effect: the override flag, effect IDs and
    // bypass bits are still read to keep the reader in step, but not applied.
    const uint8_t overrideParent = in.u8();
    const uint8_t count = in.u8();
    if (!in.ok())
        return SND_Fail;
    if (!partial)
        m_bFXOverrideParent = overrideParent != 0;
    if (count == 0)
        return SND_Success;  // no bypass byte follows
    const uint8_t bypass = in.u8();
    SNDRESULT result = SND_Success;
    // Each entry is seven bytes: slot, four-byte effect ID, share-set flag and rendered flag. Two
    // entries therefore take 14 bytes after the bypass byte. The first slot that fails ends the
    // loop and its result is returned.
    for (uint32_t i = 0; i < count && result == SND_Success; ++i) {
        const uint8_t slot = in.u8();
        const uint32_t fxID = in.be32();
        const uint8_t shareSet = in.u8();
        const uint8_t rendered = in.u8();
        if (!in.ok())
            return SND_Fail;
        result = RenderedFX(slot, rendered != 0);
        // A rendered slot keeps its flag but gets no effect here, and an ID of zero means there is
        // none to set.
        if (result == SND_Success && !rendered && fxID && !partial)
            result = SetFX(slot, fxID, shareSet != 0);
    }
    // The full mask makes the byte replace every bypass bit instead of merging with the old ones.
    if (!partial)
        MainBypassFX(bypass, kAllBits);
    return result;
}

SNDRESULT CSndParameterNode::SetInitialParams(CByteReader& in)
{
    // All twelve floats, 48 bytes, are read before anything is stored, so a short block leaves the
    // node's values unchanged.
    float v[4][3];  // volume, LFE, pitch, low-pass: value, random min, random max
    for (auto& row : v)
        for (float& f : row)
            f = in.beFloat();
    if (!in.ok())
        return SND_Fail;
    // Volume and LFE are kept in tenths of a decibel, so -6.5 dB is held as -65; pitch and
    // low-pass are kept in whole units.
    m_sVolume = ToTenths(v[0][0]);
    m_sLFE = ToTenths(v[1][0]);
    m_sPitch = sndClampToField<int16_t>(v[2][0]);
    m_LPF = sndClampToField<uint8_t>(v[3][0]);
    // The results are ignored on purpose of loading: a range that finds no memory does not fail
    // the block.
    SetRange(&SndRandomRanges::volume, v[0][1], v[0][2]);
    SetRange(&SndRandomRanges::lfe, v[1][1], v[1][2]);
    SetRange(&SndRandomRanges::pitch, v[2][1], v[2][2]);
    SetRange(&SndRandomRanges::lpf, v[3][1], v[3][2]);
    m_bUseState = 1;
    return SND_Success;
}

SNDRESULT CSndParameterNode::SetPositioningParams(CByteReader& in)
{
    // The block has a variable length: each flag or type read decides which fields follow, so the
    // order of reads must match the data exactly.
    const uint8_t overrideParent = in.u8();
    if (!in.ok())
        return SND_Fail;
    m_bPositioningOverrideParent = overrideParent != 0;
    // A node that follows its parent has only the flag byte here.
    if (!overrideParent)
        return SND_Success;
    const uint32_t centerPct = in.be32();
    const float panLR = in.beFloat();
    const float panFR = in.beFloat();
    const uint8_t is3D = in.u8();
    if (!in.ok())
        return SND_Fail;
    m_uCenterPct = uint16_t(centerPct);
    m_fPAN_RL = panLR;
    m_fPAN_FR = panFR;
    // The 2D form ends with one panner byte and needs no 3D record.
    if (!is3D) {
        const uint8_t panner = in.u8();
        if (!in.ok())
            return SND_Fail;
        m_bPositioningEnablePanner = panner != 0;
        return SND_Success;
    }
    // A record from an earlier read is reused; one is allocated only when the node first turns out
    // to be 3D.
    if (!m_p3DParameters && !(m_p3DParameters = newInPool<CSndGen3DParamsEx>()))
        return SND_InsufficientMemory;
    CSndGen3DParamsEx& p = *m_p3DParameters;
    p.nodeID = key;
    const uint32_t type = in.be32();
    const uint32_t attenuationID = in.be32();
    const uint8_t spatialized = in.u8();
    if (!in.ok())
        return SND_Fail;
    p.positioningType = type;
    p.attenuationID = attenuationID;
    p.bIsSpatialized = spatialized != 0;
    // Game-defined positions add one byte, user-defined ones a whole path, and other types
    // nothing.
    if (type == eSndPositioning_3DGameDef) {
        const uint8_t dynamic = in.u8();
        if (!in.ok())
            return SND_Fail;
        p.bIsPositionDynamic = dynamic != 0;
        return SND_Success;
    }
    if (type != eSndPositioning_3DUserDef)
        return SND_Success;
    p.pathMode = in.be32();
    p.bIsLooping = in.u8() != 0;
    p.transitionTime = in.be32();
    p.bFollowOrientation = in.u8() != 0;
    const uint32_t vertexCount = in.be32();
    // The views point into the block itself. Counts are widened to size_t before multiplying, so
    // where size_t is 64 bits a large count cannot wrap to a small size.
    const uint8_t* vertices = in.view(size_t(vertexCount) * CSndGen3DParams::kVertexBytes);
    const uint32_t itemCount = in.be32();
    const uint8_t* items = in.view(size_t(itemCount) * CSndGen3DParams::kItemBytes);
    const uint8_t* ranges = in.view(size_t(itemCount) * kRangeBytes);
    // This one check covers all the path reads; the views must not be used before it.
    if (!in.ok())
        return SND_Fail;
    SNDRESULT result = SND_Success;
    // A path needs both vertices and items; with either missing, none is set and the read still
    // succeeds.
    if (vertexCount > 0 && itemCount > 0)
        result = p.SetPath(vertices, vertexCount, items, itemCount);
    // Each item's random range (items beyond the record's list are skipped).
    for (uint32_t i = 0; i < itemCount && i < p.itemCount; ++i) {
        // The ranges follow all the items as their own run of eight-byte pairs: item 2 has X at
        // byte 16 and Y at byte 20.
        p.pPlayList[i].rangeX = bitsToFloat(readBE32(ranges + size_t(i) * kRangeBytes));
        p.pPlayList[i].rangeY = bitsToFloat(readBE32(ranges + size_t(i) * kRangeBytes + 4));
    }
    return result;
}

SNDRESULT CSndParameterNode::SetAdvSettingsParams(CByteReader& in)
{
    // The record is nine bytes and is stored only once all of it has been read.
    const uint8_t queue = in.u8();
    const uint8_t killNewest = in.u8();
    const uint8_t overLimit = in.u8();
    const uint16_t maxInstances = in.be16();
    const uint8_t global = in.u8();
    const uint8_t belowThreshold = in.u8();
    const uint8_t maxOverride = in.u8();
    const uint8_t virtualOverride = in.u8();
    if (!in.ok())
        return SND_Fail;
    m_eVirtualQueueBehavior = queue;
    SetMaxReachedBehavior(killNewest != 0);
    SetOverLimitBehavior(overLimit != 0);
    m_u16MaxNumInstance = maxInstances;
    m_bIsGlobalLimit = global != 0;
    m_eBelowThresholdBehavior = belowThreshold;
    SetMaxNumInstOverrideParent(maxOverride != 0);
    SetVVoicesOptOverrideParent(virtualOverride != 0);
    return SND_Success;
}

// ---- random ranges ---------------------------------------------------------------------------

bool CSndParameterNode::SetRange(SndRange SndRandomRanges::*field, float min, float max)
{
    // A missing record stands for all ranges being 0,0, so clearing a range that was never set
    // costs no memory.
    if (!m_pRanges) {
        if (min == 0.0f && max == 0.0f)
            return true;
        if (!(m_pRanges = newInPool<SndRandomRanges>()))
            return false;  // the node keeps no range
    }
    // The member pointer picks which range to write. Setting 0,0 later overwrites the pair but
    // keeps the record until the node is destroyed.
    m_pRanges->*field = {min, max};
    return true;
}

void CSndParameterNode::SetFeedbackRanges(bool lpf, float min, float max)
{
    SetRange(lpf ? &SndRandomRanges::feedbackLPF : &SndRandomRanges::feedbackVolume, min, max);
}

void CSndParameterNode::SetLoopRange(int16_t min, int16_t max)
{
    // This is the same rule as SetRange, repeated because the loop bounds are two 16-bit integers
    // and not an SndRange. A new record starts with its other ranges at zero.
    if (!m_pRanges) {
        if (min == 0 && max == 0)
            return;
        if (!(m_pRanges = newInPool<SndRandomRanges>()))
            return;
    }
    m_pRanges->loopMin = min;
    m_pRanges->loopMax = max;
}

// ---- live setters ------------------------------------------------------------------------------

void CSndParameterNode::Volume(float volume, float min, float max)
{
    const int16_t tenths = ToTenths(volume);
    // The change must be notified before the new value is stored, since the delta needs the old
    // one: going from -65 to -30 tenths sends +3.5 dB.
    Notification(eSndParam_Volume, (tenths - m_sVolume) / 10.0f, nullptr);
    m_sVolume = tenths;
    SetRange(&SndRandomRanges::volume, min, max);
}

void CSndParameterNode::LFEVolume(float volume, float min, float max)
{
    const int16_t tenths = ToTenths(volume);
    Notification(eSndParam_LFE, (tenths - m_sLFE) / 10.0f, nullptr);
    m_sLFE = tenths;
    SetRange(&SndRandomRanges::lfe, min, max);
}

void CSndParameterNode::Pitch(float pitch, float min, float max)
{
    const int16_t cents = sndClampToField<int16_t>(pitch);
    // Pitch is already in whole cents, so the delta is not divided: 100 to -50 sends -150.
    Notification(eSndParam_Pitch, float(cents - m_sPitch), nullptr);
    m_sPitch = cents;
    SetRange(&SndRandomRanges::pitch, min, max);
}

void CSndParameterNode::LPF(float lpf, float min, float max)
{
    const uint8_t value = sndClampToField<uint8_t>(lpf);
    // The difference is taken as signed integers, so lowering the value from 20 to 5 sends -15.
    Notification(eSndParam_LPF, float(int(value) - int(m_LPF)), nullptr);
    m_LPF = value;
    // The notified delta covers the base value only; the new random range is just stored.
    SetRange(&SndRandomRanges::lpf, min, max);
}
