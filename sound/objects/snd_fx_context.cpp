// Effect contexts (see snd_fx_context.h).
#include "sound/objects/snd_fx_context.h"

#include "sound/objects/snd_fx.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_vpl_mix_bus.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_stream_mgr.h"

namespace {

// Marks "no media": Load answers it with null and 0 without asking the bank manager.
const uint32_t kNoMedia = 0xFFFFFFFFu;

}  // namespace

// ---- CSndEffectContextBase ---------------------------------------------------------------------

CSndEffectContextBase::~CSndEffectContextBase()
{
    // Each entry holds up to two references taken by GetMedia, one on the media and one on its
    // bank, and both are given back here. Data pointers handed to the effect must not be used
    // after this.
    CSndBankMgr* banks = SND::SoundEngine::g_pBankManager;
    for (const SEntry& e : m_cache) {
        if (e.data && e.mediaID != kNoMedia && banks)
            banks->ReleaseMedia(e.mediaID);
        if (e.bank)
            e.bank->Release(false);
    }
    m_cache.Term();
}

const CSndEffectContextBase::SEntry* CSndEffectContextBase::Find(uint32_t index) const
{
    for (const SEntry& e : m_cache)
        if (e.index == index)
            return &e;
    return nullptr;
}

// The outputs are cleared first, so every early return leaves null and 0. A failed load is not
// cached, and the next request for that index tries again.
void CSndEffectContextBase::Load(uint32_t index, uint32_t mediaID, uint8_t*& data, uint32_t& size)
{
    data = nullptr;
    size = 0;
    CSndBankMgr* banks = SND::SoundEngine::g_pBankManager;
    if (mediaID == kNoMedia || !banks)
        return;
    CSndUsageSlot* bank = nullptr;
    uint32_t got = 0;
    uint8_t* media = const_cast<uint8_t*>(banks->GetMedia(mediaID, got, bank));
    // GetMedia can set the bank even when it finds no media, so the bank reference is returned on
    // this path too.
    if (!media) {
        if (bank)
            bank->Release(false);
        return;
    }
    // Without an entry nothing would release the media later, so both references are returned now
    // and the effect gets null rather than media the context does not track.
    if (!m_cache.Add({index, media, got, mediaID, bank})) {
        banks->ReleaseMedia(mediaID);
        if (bank)
            bank->Release(false);
        return;
    }
    data = media;
    size = got;
}

// ---- CSndBusFXContext --------------------------------------------------------------------------

void* CSndBusFXContext::operator new(size_t size) noexcept
{
    // Because this operator is noexcept, a null from the pool makes the new expression yield null
    // without running the constructor; callers must test for it.
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndBusFXContext::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

CSndBusFXContext::CSndBusFXContext(CSndBusFX* bus, uint32_t effectIndex, const SND::CSndBusCtx& mixingBus,
                                   uint32_t environmentID)
    : m_uEffectIndex(effectIndex), m_pBusFX(bus), m_pMixingBus(mixingBus.Bus()), m_uEnvironmentID(environmentID)
{
}

SND::ISndStreamMgr* CSndBusFXContext::GetStreamMgr() const
{
    return SND::ISndStreamMgr::m_pStreamMgr;
}

// Returns SND_Success even when there is no media, so the caller must test data for null. A cache
// hit takes no further reference: asking for index 2 twice holds the media once.
SNDRESULT CSndBusFXContext::GetPluginMedia(uint32_t index, uint8_t*& data, uint32_t& size)
{
    if (const SEntry* cached = Find(index)) {
        data = cached->data;
        size = cached->size;
        return SND_Success;
    }
    uint32_t mediaID = kNoMedia;
    if (IsSendModeEffect()) {
        // An environment's effect is a share set whose ID is the environment ID. Only the media ID
        // is needed, so the reference on the set is dropped before the load.
        if (CSndFxBase* fx = sndGetFxAndAddRef(true, m_uEnvironmentID)) {
            mediaID = fx->GetMediaID(index);
            fx->Release();
        }
    } else if (m_pMixingBus) {
        // mediaID goes in as kNoMedia, so if the bus leaves it unset, Load yields null and 0.
        m_pMixingBus->GetFXDataID(m_uEffectIndex, index, mediaID);
    }
    Load(index, mediaID, data, size);
    return SND_Success;
}

// ---- CSndSourceFXContext -----------------------------------------------------------------------

void* CSndSourceFXContext::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndSourceFXContext::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

uint16_t CSndSourceFXContext::GetNumLoops() const
{
    // Without a playback instance the plug-in is told to play once.
    return m_pPBI ? uint16_t(m_pPBI->LoopCount()) : 1;
}

SND::ISndStreamMgr* CSndSourceFXContext::GetStreamMgr() const
{
    return SND::ISndStreamMgr::m_pStreamMgr;
}

uint32_t CSndSourceFXContext::GetPlayingID() const
{
    return m_pPBI ? m_pPBI->GetPlayingID() : 0;
}
