// CSndAction: creation by type, bank bodies, randomised values (see
// snd_action.h). What each class does when it runs is in snd_action_exec.cpp.
#include "sound/snd_action.h"

#include "engine/core/byteorder.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_memory.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

// 32 samples a millisecond is a rate of 32,000 a second.
const int32_t kSamplesPerMs = 32;
const uint32_t kExceptionGrowth = 8;

// The pool is looked up at each call, for allocating and for freeing, so its ID must not change
// while an action holds memory.
SndMemPoolId pool()
{
    return SND::SoundEngine::g_DefaultPoolId;
}

// Bank values are any s32: products and sums saturate instead of wrapping.
int32_t saturate(int64_t v)
{
    // The argument is 64-bit, so a caller must widen before it multiplies or adds.
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

int32_t samplesOf(int32_t ms)
{
    // For example, 100,000,000 ms would be 3,200,000,000 samples, which is above INT32_MAX and is
    // cut to 2,147,483,647.
    return saturate(int64_t(ms) * kSamplesPerMs);
}

template <class T>
CSndAction* make(SndActionType type, uint32_t id)
{
    return new T(type, id);
}

}  // namespace

// --- Body reader ---------------------------------------------------------------

bool SndBodyReader::Has(uint32_t bytes)
{
    // An overrun is permanent: the position jumps to the end and later reads fail too, returning
    // 0. A parser can therefore read several fields in a row and check overrun once.
    if (!overrun && Left() >= bytes)
        return true;
    overrun = true;
    p = end;
    return false;
}

uint32_t SndBodyReader::U32()
{
    if (!Has(4))
        return 0;
    // Bank words are big-endian, and readBE32 takes them byte order and all, whatever the host's
    // own order.
    uint32_t v = readBE32(p);
    p += 4;
    return v;
}

uint8_t SndBodyReader::U8()
{
    if (!Has(1))
        return 0;
    return *p++;
}

float SndBodyReader::F32()
{
    uint32_t bits = U32();
    float v;
    // Copying the bits turns the word into a float without breaking the aliasing rules. After an
    // overrun the bits are 0, which gives 0.0.
    memcpy(&v, &bits, sizeof v);
    return v;
}

void SndBodyReader::Skip(uint32_t bytes)
{
    // A skip past the end moves nothing by itself; Has marks the overrun and puts the position at
    // the end.
    if (Has(bytes))
        p += bytes;
}

// --- Creation and life -----------------------------------------------------------

CSndAction::CSndAction(SndActionType type, uint32_t id)
    : CSndIndexable(id), m_uTypeWord((type & kSndActionTypeMask) | (kSndCurveLinear << 24))
{
}

CSndAction::~CSndAction()
{
    // The record is raw pool memory holding plain numbers, so it is freed without a destructor
    // call.
    if (m_pRandom)
        SND::MemoryMgr::Free(pool(), m_pRandom);
}

CSndAction* CSndAction::Create(SndActionType type, uint32_t id)
{
    type &= kSndActionTypeMask;
    CSndAction* action = nullptr;
    // The class bits choose the C++ class. Set and reset pairs share one, and the full type handed
    // to the constructor keeps them apart.
    switch (type & kSndActionClassMask) {
    case SndActionClass_Stop: action = make<CSndActionStop>(type, id); break;
    case SndActionClass_Pause: action = make<CSndActionPause>(type, id); break;
    case SndActionClass_Resume: action = make<CSndActionResume>(type, id); break;
    case SndActionClass_Play: action = make<CSndActionPlay>(type, id); break;
    case SndActionClass_Mute:
    case SndActionClass_Unmute: action = make<CSndActionMute>(type, id); break;
    case SndActionClass_SetPitch:
    case SndActionClass_ResetPitch: action = make<CSndActionSetPitch>(type, id); break;
    case SndActionClass_SetVolume:
    case SndActionClass_ResetVolume: action = make<CSndActionSetVolume>(type, id); break;
    case SndActionClass_SetLFE:
    case SndActionClass_ResetLFE: action = make<CSndActionSetLFE>(type, id); break;
    case SndActionClass_SetLPF:
    case SndActionClass_ResetLPF: action = make<CSndActionSetLPF>(type, id); break;
    case SndActionClass_UseState:
    case SndActionClass_UnuseState: action = make<CSndActionUseState>(type, id); break;
    case SndActionClass_SetState:
    case SndActionClass_SetSwitch: action = make<CSndActionSetGameSync>(type, id); break;
    case SndActionClass_SetGameParameter:
    case SndActionClass_ResetGameParameter: action = make<CSndActionSetGameParameter>(type, id); break;
    case SndActionClass_BypassFX:
    case SndActionClass_ResetBypassFX: action = make<CSndActionBypassFX>(type, id); break;
    case SndActionClass_Break: action = make<CSndActionBreak>(type, id); break;
    case SndActionClass_Trigger: action = make<CSndActionTrigger>(type, id); break;
    case SndActionClass_Seek: action = make<CSndActionSeek>(type, id); break;
    default: return nullptr;  // continuous plays and un-ducks are made by the sound objects
    }
    // Only an action with a non-zero ID enters the index, where GetAndAddRef can find it. One with
    // ID 0 is known only to whoever created it.
    if (action && id != 0 && SND::SoundEngine::g_pIndex)
        SND::SoundEngine::g_pIndex->tables[eSndIndex_Actions].Add(action);
    return action;
}

// A found action comes back with one more reference, which the caller has to give up again. Null
// means that the ID is unknown or that there is no index.
CSndAction* CSndAction::GetAndAddRef(uint32_t id)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    return index ? static_cast<CSndAction*>(index->tables[eSndIndex_Actions].GetPtrAndAddRef(id)) : nullptr;
}

void CSndAction::ActionType(SndActionType type)
{
    // The type shares its word with the fade curve, so only the type bits are replaced.
    m_uTypeWord = (m_uTypeWord & ~kSndActionTypeMask) | (type & kSndActionTypeMask);
}

void CSndAction::FadeCurve(SndCurveInterpolation curve)
{
    // The curve has five bits, 24 to 28, and a larger value is cut to them: 33 is stored as 1.
    m_uTypeWord = (m_uTypeWord & ~(0x1Fu << 24)) | ((curve & 0x1F) << 24);
}

// --- Randomised values -------------------------------------------------------------

SNDRESULT CSndAction::randomRecord()
{
    // One record serves both the delay and the transition time and is allocated at first need, so
    // an action without either costs no extra memory.
    if (m_pRandom)
        return SND_Success;
    m_pRandom = static_cast<SRandomized*>(SND::MemoryMgr::Malloc(pool(), sizeof(SRandomized)));
    if (!m_pRandom)
        return SND_Fail;
    // Zeroing matters because a caller fills only one of the two ranges, and the other must draw
    // 0.
    memset(m_pRandom, 0, sizeof *m_pRandom);
    return SND_Success;
}

SNDRESULT CSndAction::Delay(int32_t base, int32_t minOffset, int32_t maxOffset)
{
    // With no record the getters already answer 0, so zeros need no allocation. If a record
    // exists, the zeros must be written to replace its old values.
    if (!m_pRandom && base == 0 && minOffset == 0 && maxOffset == 0)
        return SND_Success;
    if (randomRecord() != SND_Success)
        return SND_Fail;
    m_pRandom->delay = {base, minOffset, maxOffset};
    return SND_Success;
}

// Works like the Delay setter on the other half of the record. A failed allocation leaves the
// action as it was.
SNDRESULT CSndAction::TransitionTime(int32_t base, int32_t minOffset, int32_t maxOffset)
{
    if (!m_pRandom && base == 0 && minOffset == 0 && maxOffset == 0)
        return SND_Success;
    if (randomRecord() != SND_Success)
        return SND_Fail;
    m_pRandom->transition = {base, minOffset, maxOffset};
    return SND_Success;
}

int32_t CSndAction::DrawInt(const SndRandomRange& range)
{
    double r = 0.0;
    // Equal offsets use up no random number and give base plus that offset.
    if (range.maxOffset != range.minOffset) {
        uint32_t n = SNDRANDOM::Random();
        // The subtraction is done in double because the distance between two 32-bit offsets may
        // not fit in 32 bits.
        r = double(n) / 32767.0 * (double(range.maxOffset) - double(range.minOffset));
    }
    // Adding 0.5 rounds the drawn part to the nearest whole number. With base 100 and offsets -10
    // and 10, a draw of 0 gives 90 and a draw of 32767 gives 100 - 10 + 20 = 110.
    return saturate(int64_t(range.base) + range.minOffset + int64_t(0.5 + r));
}

// The same draw as DrawInt, but with neither rounding nor saturation.
float CSndAction::DrawFloat(float base, float minOffset, float maxOffset)
{
    float r = 0.0f;
    if (maxOffset != minOffset) {
        uint32_t n = SNDRANDOM::Random();
        r = float(n) / 32767.0f * (maxOffset - minOffset);
    }
    return base + minOffset + r;
}

// Every call draws again, so a caller that needs one steady value must keep the result.
int32_t CSndAction::Delay()
{
    return m_pRandom ? DrawInt(m_pRandom->delay) : 0;
}

// The transition time stays in the unit it was set in; the delay, when it comes from a bank, has
// been turned into samples.
int32_t CSndAction::GetTransitionTime()
{
    return m_pRandom ? DrawInt(m_pRandom->transition) : 0;
}

// --- Bank bodies ---------------------------------------------------------------------

SNDRESULT CSndAction::SetInitialValues(const uint8_t* body, uint32_t size)
{
    // The fixed part is seven words, 28 bytes; the class's own parameters follow.
    SndBodyReader in(body, size);
    in.U32();  // action ID, known from creation
    in.U32();  // type, given to Create
    m_ulElementID = in.U32();
    int32_t delay = int32_t(in.U32());
    int32_t delayMin = int32_t(in.U32());
    int32_t delayMax = int32_t(in.U32());
    // Only tells whether parameters follow. The reader stays bounded by the size of the body.
    uint32_t paramSize = in.U32();
    // One check covers all seven reads, and it comes before any delay is stored.
    if (in.overrun)
        return SND_InvalidFile;
    if (Delay(samplesOf(delay), samplesOf(delayMin), samplesOf(delayMax)) != SND_Success)
        return SND_Fail;
    if (paramSize == 0)
        return SND_Success;
    SNDRESULT result = SetActionParams(in);
    // SetActionSpecificParams returns nothing, so an overrun inside it shows only in the reader.
    // The check therefore comes before the returned result is used.
    if (in.overrun)
        return SND_InvalidFile;
    return result;
}

SNDRESULT CSndAction::readTransition(SndBodyReader& in)
{
    int32_t base = int32_t(in.U32());
    int32_t minOffset = int32_t(in.U32());
    int32_t maxOffset = int32_t(in.U32());
    uint8_t curve = in.U8();
    // The 13 bytes, three words and the curve, are all read before anything is stored, so a short
    // body leaves the old curve and time in place.
    if (in.overrun)
        return SND_InvalidFile;
    FadeCurve(curve);
    return TransitionTime(base, minOffset, maxOffset);
}

// Sets the common order: transition, the class's own fields, exception list. A class with a
// different layout overrides this whole method; one that only adds fields overrides
// SetActionSpecificParams.
SNDRESULT CSndAction::SetActionParams(SndBodyReader& in)
{
    SNDRESULT result = readTransition(in);
    if (result != SND_Success)
        return result;
    SetActionSpecificParams(in);
    return SetExceptParams(in);
}

SNDRESULT CSndAction::SetExceptParams(SndBodyReader& in)
{
    uint32_t count = in.U32();
    // Dividing what is left avoids an overflow: a count of 0x40000001 times 4 would wrap to 4 and
    // look harmless.
    if (count > in.Left() / 4)
        return SND_InvalidFile;
    in.Skip(count * 4);
    return in.overrun ? SND_InvalidFile : SND_Success;
}

SNDRESULT CSndActionPlay::SetActionParams(SndBodyReader& in)
{
    SNDRESULT result = CSndAction::SetActionParams(in);  // the exception list is skipped
    if (result != SND_Success)
        return result;
    // The bank ID comes after the exception list, so that list has to be passed over correctly
    // first.
    m_bankID = in.U32();
    if (in.overrun)
        return SND_InvalidFile;
    // Reached only when every field was read, so a short body never counts as read.
    setParamsRead();
    return SND_Success;
}

void CSndActionPause::SetActionSpecificParams(SndBodyReader& in)
{
    m_bPausePendingResume = in.U32() != 0;
    // These 12 bytes are not used, but they must be passed over so that the exception count is
    // read from the right place.
    in.Skip(12);
}

void CSndActionResume::SetActionSpecificParams(SndBodyReader& in)
{
    m_bIsMasterResume = in.U32() != 0;
    in.Skip(12);
}

SNDRESULT CSndActionActive::SetActionParams(SndBodyReader& in)
{
    return CSndAction::SetActionParams(in);
}

void CSndActionSetValueNumeric::SetActionSpecificParams(SndBodyReader& in)
{
    // Four words: the meaning, the value and its two random offsets. A short read is caught by the
    // callers through the reader's overrun mark.
    m_eValueMeaning = SndValueMeaning(in.U32());
    m_fValue = in.F32();
    m_fMinOffset = in.F32();
    m_fMaxOffset = in.F32();
}

SNDRESULT CSndActionSeek::SetActionParams(SndBodyReader& in)
{
    // This layout has no transition, so the base method is not called: 14 bytes of fields come
    // first, then the exception list.
    m_bIsSeekRelativeToDuration = in.U8() != 0;
    m_fSeekValue = in.F32();
    m_fMinOffset = in.F32();
    m_fMaxOffset = in.F32();
    m_bSnapToNearestMarker = in.U8() != 0;
    if (in.overrun)
        return SND_InvalidFile;
    return SetExceptParams(in);
}

SNDRESULT CSndActionBypassFX::SetActionParams(SndBodyReader& in)
{
    // Two single bytes and then the exception list, again without a transition.
    m_bIsBypass = in.U8() != 0;
    m_uTargetMask = in.U8();
    if (in.overrun)
        return SND_InvalidFile;
    return SetExceptParams(in);
}

SNDRESULT CSndActionSetGameSync::SetActionParams(SndBodyReader& in)
{
    // The group comes before the value, and neither a transition nor an exception list follows.
    m_ulGroupID = in.U32();
    m_ulValueID = in.U32();
    return in.overrun ? SND_InvalidFile : SND_Success;
}

// --- Exception lists ---------------------------------------------------------------------

CSndActionExcept::~CSndActionExcept()
{
    ClearExceptions();
}

SNDRESULT CSndActionExcept::reserve(uint32_t count)
{
    if (count <= m_uExceptionCapacity)
        return SND_Success;
    // Rounds up to a multiple of 8: a count of 9 gives 16 and a count of 8 stays 8.
    uint32_t capacity = (count + kExceptionGrowth - 1) / kExceptionGrowth * kExceptionGrowth;
    uint32_t* grown = static_cast<uint32_t*>(SND::MemoryMgr::Malloc(pool(), capacity * sizeof(uint32_t)));
    // The old list is still in place and valid when the allocation fails.
    if (!grown)
        return SND_Fail;
    if (m_pExceptions) {
        // Only the entries in use are copied, and the old block is freed after the copy.
        memcpy(grown, m_pExceptions, m_uExceptionCount * sizeof(uint32_t));
        SND::MemoryMgr::Free(pool(), m_pExceptions);
    }
    m_pExceptions = grown;
    m_uExceptionCapacity = capacity;
    return SND_Success;
}

bool CSndActionExcept::IsException(uint32_t id) const
{
    for (uint32_t i = 0; i < m_uExceptionCount; ++i)
        if (m_pExceptions[i] == id)
            return true;
    return false;
}

SNDRESULT CSndActionExcept::AddException(uint32_t id)
{
    // An ID already in the list counts as success, which keeps each ID in it once.
    if (IsException(id))
        return SND_Success;
    if (reserve(m_uExceptionCount + 1) != SND_Success)
        return SND_Fail;
    m_pExceptions[m_uExceptionCount++] = id;
    return SND_Success;
}

void CSndActionExcept::RemoveException(uint32_t id)
{
    for (uint32_t i = 0; i < m_uExceptionCount; ++i) {
        if (m_pExceptions[i] == id) {
            // Closes the gap and keeps the order; memmove is needed because the ranges overlap.
            // With five entries, removing index 1 moves three. IDs are unique, so the search can
            // end here.
            memmove(&m_pExceptions[i], &m_pExceptions[i + 1], (m_uExceptionCount - i - 1) * sizeof(uint32_t));
            --m_uExceptionCount;
            return;
        }
    }
}

void CSndActionExcept::ClearExceptions()
{
    if (m_pExceptions)
        SND::MemoryMgr::Free(pool(), m_pExceptions);
    m_pExceptions = nullptr;
    // The capacity goes to 0 with the pointer, so the next reserve allocates instead of writing
    // through null.
    m_uExceptionCount = m_uExceptionCapacity = 0;
}

SNDRESULT CSndActionExcept::SetExceptParams(SndBodyReader& in)
{
    uint32_t count = in.U32();
    // After an overrun the count reads as 0 and would pass the size test, so the overrun is
    // checked as well.
    if (in.overrun || count > in.Left() / 4)
        return SND_InvalidFile;
    // Makes room once for the worst case, no duplicates, so adding the IDs below does not
    // reallocate. The new IDs join those already in the list.
    if (reserve(m_uExceptionCount + count) != SND_Success)
        return SND_Fail;
    for (uint32_t i = 0; i < count; ++i)
        if (AddException(in.U32()) != SND_Success)
            return SND_Fail;
    return SND_Success;
}
