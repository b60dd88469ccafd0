// CSndParameterNodeBase: the node parameter block and the values every
// parameter node shares (see snd_parameter_node_base.h).
#include "sound/objects/snd_parameter_node_base.h"

#include "sound/objects/snd_counter.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_memory.h"

#include <cmath>

namespace {

// One size serves both as the byte length asked of the reader and as the stride of the decoder, so
// it has to match the three 4-byte fields that sndDecodeBankPoints reads.
const uint32_t kCurvePointBytes = 12;  // f32 x, f32 y, u32 interpolation
const uint32_t kAllBits = 0xFFFFFFFFu;

}  // namespace

const float CSndParameterNodeBase::kDefaultPriority = 50.0f;

// The flags are bit-fields, which cannot take a default value in the class before C++20, so each
// one has to be set here. A new node starts with a global limit and with states in use.
CSndParameterNodeBase::CSndParameterNodeBase(uint32_t id)
    : CSndAudioNode(id),
      m_fPriority(kDefaultPriority),
      m_bKillNewest(0),
      m_bUseVirtualBehavior(0),
      m_bVVoicesOptOverrideParent(0),
      m_bMaxNumInstOverrideParent(0),
      m_bIsGlobalLimit(1),
      m_bPriorityApplyDistFactor(0),
      m_bPriorityOverrideParent(0),
      m_bUseState(1),
      m_bIsInDestructor(0),
      m_bPositioningOverrideParent(0),
      m_bFXOverrideParent(0)
{
}

// Releases the records the node owns and withdraws it from the services that know it by address or
// ID. The flag goes up first, so it is already set during every call made below.
CSndParameterNodeBase::~CSndParameterNodeBase()
{
    m_bIsInDestructor = 1;
    sndBankFree(m_pFXChunk);
    if (m_pActivityChunk) {
        // The chunk sits in pool memory, so its destructor is run by hand before the block goes
        // back. The effect slot above is plain data and needs only the free.
        m_pActivityChunk->~SndActivityChunk();
        sndBankFree(m_pActivityChunk);
    }
    // The cast gives the same address that SetInitialRTPC subscribed with. The mask spares nodes
    // with no bit set the call.
    if (CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr)
        if (m_RTPCBitArray)
            rtpc->UnSubscribeRTPC(static_cast<CSndAudioNode*>(this));
    if (m_pFeedbackInfo) {
        if (CSndAudioNode* bus = m_pFeedbackInfo->pFeedbackBus)
            bus->RemoveChild(key);
        sndBankFree(m_pFeedbackInfo);
    }
}

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, so callers have to test the result.
void* CSndParameterNodeBase::operator new(size_t size) noexcept
{
    return sndBankAlloc(size);
}

void CSndParameterNodeBase::operator delete(void* block) noexcept
{
    sndBankFree(block);
}

int16_t CSndParameterNodeBase::ToTenths(float dB)
{
    // In f32, as the bank's values were written: -3.05 dB is -30.5 tenths
    // in f32 and goes to -31.
    const float tenths = dB * 10.0f;
    // Half is added away from zero and the result cut towards it: 0.04 dB is 0.4 tenths,
    // floor(0.9) gives 0; -0.25 dB is -2.5 tenths, ceil(-3.0) gives -3.
    const float rounded = tenths < 0.0f ? std::ceil(tenths - 0.5f) : std::floor(tenths + 0.5f);
    return sndClampToField<int16_t>(rounded);
}

bool CSndParameterNodeBase::MotionInBank()
{
    CSndBankMgr* banks = SND::SoundEngine::g_pBankManager;
    return banks && banks->FeedbackInBank();
}

// ---- the node parameter block ------------------------------------------------------

SNDRESULT CSndParameterNodeBase::SetNodeBaseParams(CByteReader& in, bool partial)
{
    // Every step reads from the same cursor and starts where the one before stopped, so the order
    // of the calls is the layout of the block. A partial read ends after the effects and leaves
    // links and values alone.
    SNDRESULT result = SetInitialFxParams(in, partial);
    if (result != SND_Success || partial)
        return result;

    const uint32_t busID = in.be32();
    const uint32_t parentID = in.be32();
    if (!in.ok())
        return SND_Fail;
    // An ID of 0 means no bus. A bus that is named but not found fails the item, unlike a missing
    // parent below.
    if (busID) {
        // The output bus is loaded before the nodes that send to it.
        CSndAudioNode* bus = sndGetAudioNodeAndAddRef(busID);
        if (!bus)
            return SND_Fail;
        result = bus->AddChild(key);
        // The lookup took a reference for this scope only; it is given back before the result is
        // tested, so the failure path does not leak it.
        bus->Release();
        if (result != SND_Success)
            return result;
    }
    if (parentID) {
        // A parent read later attaches its children itself.
        if (CSndAudioNode* parent = sndGetAudioNodeAndAddRef(parentID)) {
            result = parent->AddChild(key);
            parent->Release();
            if (result != SND_Success)
                return result;
        }
    }

    // Priority and distance offset are signed bytes, so 0xF6 reads as -10. All four bytes are read
    // before any is applied, so a body that ends here leaves the priority settings as they were.
    const int8_t priority = int8_t(in.u8());
    const uint8_t priorityOverride = in.u8();
    const uint8_t applyDistance = in.u8();
    const int8_t distanceOffset = int8_t(in.u8());
    if (!in.ok())
        return SND_Fail;
    SetPriority(float(priority));
    SetPriorityOverrideParent(priorityOverride != 0);
    SetPriorityApplyDistFactor(applyDistance != 0);
    SetPriorityDistanceOffset(float(distanceOffset));

    if ((result = SetInitialParams(in)) != SND_Success)
        return result;
    if ((result = SetPositioningParams(in)) != SND_Success)
        return result;
    if ((result = SetAdvSettingsParams(in)) != SND_Success)
        return result;
    if ((result = ReadStateChunk(in)) != SND_Success)
        return result;
    if ((result = SetInitialRTPC(in)) != SND_Success)
        return result;
    return ReadFeedbackInfo(in);
}

// Reads a u32 group count, then per group 7 bytes (ID, sync type, state count) and 8 bytes per
// state, so a group with two states takes 23 bytes. Groups and states added before a failure stay
// in m_syncs.
SNDRESULT CSndParameterNodeBase::ReadStateChunk(CByteReader& in)
{
    const uint32_t groups = in.be32();
    if (!in.ok())
        return SND_Fail;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t group = in.be32();
        const uint8_t syncType = in.u8();
        const uint16_t states = in.be16();
        // Testing the cursor on each pass also bounds the loops: a count larger than the data ends
        // at the first missing field.
        if (!in.ok())
            return SND_Fail;
        SndStateGroupChunk* chunk = nullptr;
        if (m_syncs.UseStateGroup(group, chunk) != SND_Success || !chunk)
            return SND_Fail;
        chunk->SetSyncType(syncType);
        for (uint32_t s = 0; s < states; ++s) {
            const uint32_t stateID = in.be32();
            const uint32_t objectID = in.be32();
            if (!in.ok())
                return SND_Fail;
            // A state needs an object holding its values. An ID of 0 and an ID that is not in the
            // index give different results, so a caller can tell them apart.
            if (objectID == 0)
                return SND_InvalidID;
            CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
            CSndIndexable* found = index ? index->tables[eSndIndex_States].GetPtrAndAddRef(objectID) : nullptr;
            if (!found)
                return SND_InvalidInstance;
            SNDRESULT added = chunk->AddState(stateID, static_cast<CSndState*>(found));
            // The lookup's reference is dropped whether or not the state was added.
            found->Release();
            if (added != SND_Success)
                return SND_Fail;
        }
    }
    return SND_Success;
}

// Does no bounds check of its own: raw must hold count * 12 bytes, which sndReadBankRTPCCurve
// ensures through its bounded view.
bool sndDecodeBankPoints(const uint8_t* raw, uint32_t count, CSndPodArray<SndRTPCGraphPoint>& out)
{
    out.Clear();
    // Room for all points is made before the first is added, so running out of memory leaves the
    // array empty and not half filled.
    if (!out.Reserve(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = raw + size_t(i) * kCurvePointBytes;
        out.Add({bitsToFloat(readBE32(p)), bitsToFloat(readBE32(p + 4)), readBE32(p + 8)});
    }
    return true;
}

SNDRESULT sndSubscribeBankCurves(CByteReader& in, void* subscriber, SubscriberType type, uint32_t& mask,
                                 uint32_t& read)
{
    read = 0;
    const uint16_t curves = in.be16();
    if (!in.ok())
        return SND_Fail;
    // One scratch array serves all curves; each read empties it first.
    CSndPodArray<SndRTPCGraphPoint> points(8);
    for (uint32_t c = 0; c < curves; ++c) {
        SndBankRTPCCurve curve;
        if (!sndReadBankRTPCCurve(in, curve, points))
            return SND_Fail;
        // The mask has 32 bits and a shift by 32 or more is undefined. A curve on a higher
        // parameter is still subscribed, but HasRTPC answers false for it.
        if (curve.paramID < 32)
            mask |= 1u << curve.paramID;
        CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr;
        // If the points could not be held, the array is empty and differs from the stored count,
        // so the curve is not subscribed. Its bytes are consumed and its mask bit set all the
        // same, which keeps the cursor right for the next curve.
        if (rtpc && points.Count() == curve.count)
            rtpc->SubscribeRTPC(subscriber, curve.rtpcID, curve.paramID, curve.curveID, curve.scaling,
                                points.Data(), curve.count, nullptr, type);
        ++read;
    }
    return SND_Success;
}

SNDRESULT CSndParameterNodeBase::SetInitialRTPC(CByteReader& in)
{
    // The node keeps its curves whatever the service answers.
    uint32_t read = 0;
    const SNDRESULT result = sndSubscribeBankCurves(in, static_cast<CSndAudioNode*>(this),
                                                    SubscriberType(GetRTPCSubscriberType()), m_RTPCBitArray, read);
    // Tested apart from the result: when the data end in the third curve, the two already taken
    // still have to be announced.
    if (read)
        NotifyRTPCChanged();
    return result;
}

bool sndReadBankRTPCCurve(CByteReader& in, SndBankRTPCCurve& curve, CSndPodArray<SndRTPCGraphPoint>& points)
{
    curve.rtpcID = in.be32();
    curve.paramID = in.be32();
    curve.curveID = in.be32();
    curve.scaling = in.u8();
    curve.count = in.be16();
    // The count is 16 bits, so the product is at most 65535 * 12 = 786420 bytes and cannot
    // overflow.
    const uint8_t* raw = in.view(size_t(curve.count) * kCurvePointBytes);
    points.Clear();
    if (!in.ok())
        return false;
    // The answer is dropped on purpose of the contract: true means the bytes were there, and
    // callers compare points.Count() with curve.count to learn whether they were kept.
    sndDecodeBankPoints(raw, curve.count, points);
    return true;
}

SNDRESULT CSndParameterNodeBase::ReadFeedbackInfo(CByteReader& in)
{
    // The motion part is in the body only when the bank has the flag, so without it nothing may be
    // consumed.
    if (!MotionInBank())
        return SND_Success;
    const uint32_t busID = in.be32();
    if (!in.ok())
        return SND_Fail;
    // A bus ID of 0 ends the block; no motion values follow it.
    if (busID == 0)
        return SND_Success;
    // The record is made before the values arrive because FeedbackVolume and FeedbackLPF make none
    // for a value of 0 and would then drop the ranges too.
    if (!FeedbackInfoOrNew())
        return SND_InsufficientMemory;
    CSndAudioNode* bus = sndGetAudioNodeAndAddRef(busID);
    if (!bus)
        return SND_Fail;
    SNDRESULT result = bus->AddChild(key);
    bus->Release();
    if (result != SND_Success)
        return result;
    // The order is volume, its minimum and maximum, then low-pass with the same two. All six are
    // read before any is applied.
    float values[6];
    for (float& v : values)
        v = in.beFloat();
    if (!in.ok())
        return SND_Fail;
    FeedbackVolume(values[0], values[1], values[2]);
    FeedbackLPF(values[3], values[4], values[5]);
    return SND_Success;
}

// ---- the effect slot -----------------------------------------------------------------

SNDRESULT CSndParameterNodeBase::SetFX(uint32_t slot, uint32_t fxID, bool shareSet)
{
    // With kEffectSlots at 1, only slot 0 passes.
    if (slot >= kEffectSlots)
        return SND_InvalidParameter;
    if (!m_pFXChunk && !(m_pFXChunk = NewFXChunk()))
        return SND_InsufficientMemory;
    // Setting the same effect again causes neither a recalculation nor an UpdateFx call.
    if (m_pFXChunk->fxID != fxID || (m_pFXChunk->bShareSet != 0) != shareSet) {
        m_pFXChunk->fxID = fxID;
        m_pFXChunk->bShareSet = shareSet;
        RecalcNotification();
        UpdateFx(slot);
    }
    return SND_Success;
}

SNDRESULT CSndParameterNodeBase::RenderedFX(uint32_t slot, bool rendered)
{
    // Without a record there is no rendered flag to clear, so none is made just to store 0.
    if (!m_pFXChunk && !rendered)
        return SND_Success;
    if (!m_pFXChunk && !(m_pFXChunk = NewFXChunk()))
        return SND_InsufficientMemory;
    if (slot >= kEffectSlots)
        return SND_Success;  // slots beyond the table are ignored
    m_pFXChunk->bRendered = rendered;
    if (rendered && m_pFXChunk->fxID) {
        // A rendered effect is already in the media.
        m_pFXChunk->fxID = 0;
        m_pFXChunk->bShareSet = 0;
        RecalcNotification();
        UpdateFx(slot);
    }
    return SND_Success;
}

SNDRESULT CSndParameterNodeBase::MainBypassFX(uint32_t bits, uint32_t mask)
{
    if (!m_pFXChunk && bits == 0)
        return SND_Success;
    if (!m_pFXChunk && !(m_pFXChunk = NewFXChunk()))
        return SND_InsufficientMemory;
    // Only the bits in the mask change: stored 0x01 with bits 0x10 and mask 0x11 gives 0x10, while
    // mask 0x10 would give 0x11.
    m_pFXChunk->bitsMainFXBypass = uint8_t((m_pFXChunk->bitsMainFXBypass & ~mask) | (bits & mask));
    // The action values follow, and the voices learn it.
    m_syncs.ResetFXBypass(bits, mask);
    NotifyBypass(bits, mask, nullptr, nullptr);
    return SND_Success;
}

SndFXChunk* CSndParameterNodeBase::NewFXChunk()
{
    SndFXChunk* chunk = static_cast<SndFXChunk*>(sndBankAlloc(sizeof(SndFXChunk)));
    // Pool memory is raw, so the assignment of a value-initialised record sets every field to 0.
    if (chunk)
        *chunk = SndFXChunk();
    return chunk;
}

// ---- live setters ----------------------------------------------------------------------

void CSndParameterNodeBase::SetPriority(float priority)
{
    // Here and in the three setters below, only a real change counts a recalculation, so repeating
    // a value costs nothing.
    if (priority != m_fPriority) {
        m_fPriority = priority;
        RecalcNotification();
    }
}

void CSndParameterNodeBase::SetPriorityOverrideParent(bool on)
{
    if (on != bool(m_bPriorityOverrideParent)) {
        m_bPriorityOverrideParent = on;
        RecalcNotification();
    }
}

void CSndParameterNodeBase::SetPriorityApplyDistFactor(bool on)
{
    if (on != bool(m_bPriorityApplyDistFactor)) {
        m_bPriorityApplyDistFactor = on;
        RecalcNotification();
    }
}

void CSndParameterNodeBase::SetPriorityDistanceOffset(float offset)
{
    if (offset != m_fPriorityDistOffset) {
        m_fPriorityDistOffset = offset;
        RecalcNotification();
    }
}

namespace {

// Calls f on each limiter of a node's activity record (null: none).
template <class F>
void forEachLimiter(SndActivityChunk* chunk, F f)
{
    if (!chunk)
        return;
    // The node-wide limiter is part of the chunk, while an object's entry may have none, hence the
    // null test.
    f(chunk->limiter);
    for (SndPerObjectCount& entry : chunk->perObject)
        if (entry.pLimiter)
            f(*entry.pLimiter);
}

}  // namespace

void CSndParameterNodeBase::SetMaxReachedBehavior(bool killNewest)
{
    // The node's limiters (over all objects and per object) reorder their
    // instances of equal priority under the new tie-break.
    m_bKillNewest = killNewest;
    forEachLimiter(m_pActivityChunk, [killNewest](CSndLimiter& limiter) { limiter.SetKillNewest(killNewest); });
}

// A node without an activity chunk has no limiters to tell and keeps only the flag.
void CSndParameterNodeBase::SetOverLimitBehavior(bool useVirtual)
{
    m_bUseVirtualBehavior = useVirtual;
    forEachLimiter(m_pActivityChunk, [useVirtual](CSndLimiter& limiter) { limiter.SetUseVirtualBehavior(useVirtual); });
}

void CSndParameterNodeBase::FeedbackVolume(float volume, float min, float max)
{
    // The test uses the rounded value: 0.04 dB is 0 tenths and makes no record, and the ranges are
    // then ignored as well. An existing record does accept 0.
    if (!m_pFeedbackInfo && (ToTenths(volume) == 0 || !FeedbackInfoOrNew()))
        return;
    const float old = m_pFeedbackInfo->volume / 10.0f;
    m_pFeedbackInfo->volume = ToTenths(volume);
    // The change is taken between stored values, not from the argument: going from -6.0 to -9.04
    // dB stores -90 tenths and sends -3.0, so the offsets passed down add up to what the record
    // holds.
    Notification(eSndParam_FeedbackVolume, m_pFeedbackInfo->volume / 10.0f - old, nullptr);
    SetFeedbackRanges(false, min, max);
}

void CSndParameterNodeBase::FeedbackLPF(float lpf, float min, float max)
{
    // Low-pass is kept as given, without rounding, so the test is against exactly 0.
    if (!m_pFeedbackInfo && (lpf == 0.0f || !FeedbackInfoOrNew()))
        return;
    const float old = m_pFeedbackInfo->lpf;
    m_pFeedbackInfo->lpf = lpf;
    Notification(eSndParam_FeedbackLPF, lpf - old, nullptr);
    SetFeedbackRanges(true, min, max);
}

void CSndParameterNodeBase::FeedbackParentBus(CSndAudioNode* bus)
{
    // A null bus clears an existing link but never makes a record. Only the pointer is set here;
    // no child list or reference is touched.
    if (m_pFeedbackInfo || (bus && FeedbackInfoOrNew()))
        m_pFeedbackInfo->pFeedbackBus = bus;
}

CSndAudioNode* CSndParameterNodeBase::FeedbackParentBus() const
{
    return m_pFeedbackInfo ? m_pFeedbackInfo->pFeedbackBus : nullptr;
}

// ---- effective values -------------------------------------------------------------------

void CSndParameterNodeBase::AddBaseValues(SndSoundParams& params, uint32_t mask, CSndRegisteredObj* object) const
{
    // Values are added to what the walk has summed so far: a stored -35 tenths with a curve output
    // of -2 dB adds -5.5. Volume and LFE are in tenths and need the division; pitch and low-pass
    // are stored whole.
    if (mask & eSndParamMask_Volume)
        params.Volume += m_sVolume / 10.0f + RTPCValue(eSndParam_Volume, object);
    if (mask & eSndParamMask_Pitch)
        params.Pitch += m_sPitch + RTPCValue(eSndParam_Pitch, object);
    if (mask & eSndParamMask_LPF)
        params.LPF += m_LPF + RTPCValue(eSndParam_LPF, object);
    if (mask & eSndParamMask_LFE)
        params.LFE += m_sLFE / 10.0f + RTPCValue(eSndParam_LFE, object);
}

void CSndParameterNodeBase::GetAudioStateParams(SndSoundParams& params, uint32_t& mask)
{
    // With states off, both the sums and the caller's mask stay untouched.
    if (!m_bUseState)
        return;
    m_syncs.AddStateValues(params, mask);
}

float CSndParameterNodeBase::RTPCValue(uint32_t paramID, CSndRegisteredObj* object) const
{
    CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr;
    // The mask answers for nodes without a curve before the service is asked. 0 is neutral because
    // the callers here add the result.
    if (!rtpc || !HasRTPC(paramID))
        return 0.0f;
    return rtpc->GetRTPCConvertedValue(const_cast<CSndAudioNode*>(static_cast<const CSndAudioNode*>(this)), paramID,
                                       object);
}

void CSndParameterNodeBase::UnsetRTPC(uint32_t paramID, uint32_t curveID)
{
    bool curvesRemain = false;
    if (CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr)
        rtpc->UnSubscribeRTPC(static_cast<CSndAudioNode*>(this), paramID, curveID, &curvesRemain);
    // The bit stands for the parameter, not for one curve, so it stays while the service reports
    // other curves on it. Without the service nothing is reported and the bit is cleared.
    if (!curvesRemain && paramID < 32)
        m_RTPCBitArray &= ~(1u << paramID);
    RecalcNotification();
    NotifyRTPCChanged();
}

// ---- the mute map ----------------------------------------------------------------------------

uint32_t CSndMuteMap::Find(const SndMutedMapItem& key) const
{
    // Of the flags only the global bit takes part in the match, so a persistent entry is found by
    // a key that lacks the persistent bit.
    for (uint32_t i = 0; i < m_items.Count(); ++i)
        if (m_items[i].key.identifier == key.identifier &&
            ((m_items[i].key.flags ^ key.flags) & kSndMutedMapGlobal) == 0)
            return i;
    return m_items.Count();
}

bool CSndMuteMap::Set(const SndMutedMapItem& key, float ratio)
{
    uint32_t i = Find(key);
    if (i < m_items.Count()) {
        // The key is replaced along with the ratio, so the persistent bit of the latest call
        // decides whether RemoveNonPersistent keeps the entry.
        m_items[i] = {key, ratio};
        return true;
    }
    return m_items.Add({key, ratio});
}

float CSndMuteMap::Get(const SndMutedMapItem& key) const
{
    uint32_t i = Find(key);
    // Ratios are multiplied together, so 1 for an absent key has no effect.
    return i < m_items.Count() ? m_items[i].ratio : 1.0f;
}

void CSndMuteMap::RemoveNonPersistent()
{
    // The index moves on only past a kept entry, because EraseSwap puts the last entry in the gap
    // and that one is still untested. With A, P, B and only P persistent, B replaces A, is removed
    // in turn, and P remains.
    for (uint32_t i = 0; i < m_items.Count();) {
        if (m_items[i].key.flags & kSndMutedMapPersistent)
            ++i;
        else
            m_items.EraseSwap(i);
    }
}
