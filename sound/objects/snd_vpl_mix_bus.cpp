// CSndVPLMixBusNode (see snd_vpl_mix_bus.h).
#include "sound/objects/snd_vpl_mix_bus.h"

#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_fx.h"
#include "sound/objects/snd_fx_context.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_node_fx.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_rtpc.h"

namespace {

// The format effects work in: 32-bit float samples at the output rate,
// interleaved, over the output's channels.
SND::SndAudioFormat effectFormat(uint32_t channelMask)
{
    const uint32_t channels = uint32_t(__builtin_popcount(channelMask));
    const uint32_t kBitsPerSample = 32, kFloat = 1, kInterleaved = 1;
    SND::SndAudioFormat format;
    format.uSampleRate = AX_SAMPLE_RATE;
    // Packs the format into one word: bits per sample from bit 8, bytes per frame in the five bits
    // from bit 3, then the float and interleaved bits. Two channels give 8 bytes, so 0x2000 | 0x40
    // | 2 | 1 = 0x2043. The five-bit field holds at most 31, enough for seven float channels.
    format.uChannelWord = (kBitsPerSample << 8) | ((4 * channels & 0x1F) << 3) | (kFloat << 1) | kInterleaved;
    format.SetChannelMask(channelMask);
    return format;
}

// Hands AX the callback of auxiliary bus 0 (A), 1 (B) or 2 (C); a null
// callback lets the bus's sends through unchanged.
void registerAux(int32_t auxBus, AXAuxCallback callback, void* context)
{
    switch (auxBus) {
    case 0:
        AXRegisterAuxACallback(callback, context);
        break;
    case 1:
        AXRegisterAuxBCallback(callback, context);
        break;
    case 2:
        AXRegisterAuxCCallback(callback, context);
        break;
    // kNoAuxBus lands here, so DropFx can run before a bus index has been assigned.
    default:
        break;
    }
}

}  // namespace

// Being noexcept, a null from the pool makes the new expression yield null without running the
// constructor.
void* CSndVPLMixBusNode::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndVPLMixBusNode::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

SNDRESULT CSndVPLMixBusNode::Init(uint32_t channelMask)
{
    // The pointers are overwritten, not released, so a node that holds an effect must go through
    // Term first.
    m_pContext = nullptr;
    m_pEffect = nullptr;
    m_pParams = nullptr;
    m_uEffectTypeID = 0xFFFFFFFFu;
    m_bBypass = false;
    m_uChannelMask = channelMask;
    m_uEnvID = 0;
    m_iAuxBus = kNoAuxBus;
    m_uExpiryReload = m_uExpiryRemaining = 0;
    m_bUsed = false;
    return SND_Success;
}

SNDRESULT CSndVPLMixBusNode::Term()
{
    // Must come before the index is cleared: DropFx needs it to take the callback off the right
    // auxiliary bus.
    DropFx();
    m_iAuxBus = kNoAuxBus;
    m_mixingBus.SetBus(nullptr);
    return SND_Success;
}

void CSndVPLMixBusNode::SetBusContext(CSndAudioNode* bus)
{
    // A mixing bus is always a bus.
    m_mixingBus.SetBus(static_cast<CSndBus*>(bus));
}

SNDRESULT CSndVPLMixBusNode::SetInsertFx(uint32_t environmentID, uint32_t auxBus)
{
    m_uEnvID = environmentID;
    // m_iAuxBus still names the previous bus here, so the old callback is removed from there even
    // if auxBus differs.
    DropFx();
    SndFXDesc desc = {nullptr, false};
    m_mixingBus.GetFX(environmentID, 0, desc);
    // Both effect tables hold effect sets only.
    CSndFxBase* fx = static_cast<CSndFxBase*>(desc.pFx);
    if (!fx || fx->PluginID() == CSndFxBase::kNoPlugin) {
        // No effect, or a set that names none: the bus works without one.
        if (fx)
            fx->Release();
        return SND_Success;
    }
    SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceLower;
    SNDRESULT result = SND_Fail;
    m_uEffectTypeID = fx->PluginID();
    void* effect = nullptr;
    result = CSndEffectsMgr::Alloc(allocator, m_uEffectTypeID, effect);
    m_pEffect = static_cast<SND::ISndEffectPlugin*>(effect);
    if (result == SND_Success) {
        // The bus works on its own copy of the parameters, which is what the RTPC subscription
        // below updates; DropFx ends both.
        m_pParams = fx->Params() ? fx->Params()->Clone(allocator) : nullptr;
        result = m_pParams ? SND_Success : SND_Fail;
    }
    if (result == SND_Success) {
        fx->SubscribeRTPC(m_pParams, nullptr);
        m_pContext = new CSndBusFXContext(this, 0, m_mixingBus, environmentID);
        result = m_pContext ? SND_Success : SND_Fail;
    }
    if (result == SND_Success)
        if (CSndBus* bus = m_pContext->MixingBus()) {
            // The reference and the activity count last as long as m_pContext; DropFx gives both
            // back before deleting it.
            bus->AddRef();
            if (!bus->IncrementActivityCount(3))
                result = SND_Fail;
        }
    if (result == SND_Success) {
        m_bBypass = desc.bIsBypassed;
        SND::SndAudioFormat format = effectFormat(m_uChannelMask);
        result = m_pEffect->Init(allocator, m_pContext, m_pParams, format);
        if (result == SND_Success)
            result = m_pEffect->Reset();
    }
    // DropFx checks each pointer, so it can undo a set-up that stopped at any step. The effect
    // set's reference is released here as on the other exits.
    if (result != SND_Success) {
        DropFx();
        fx->Release();
        return result;
    }
    // The index is stored before the bypass call, which registers on it. From then on AX may run
    // the callback, so the plug-in's Init and Reset have to be finished by now.
    m_iAuxBus = int32_t(auxBus);
    SetInsertFxByPass(m_bBypass);
    m_uExpiryReload = m_uExpiryRemaining = m_pEffect->GetTailLengthMs();
    fx->Release();
    return SND_Success;
}

void CSndVPLMixBusNode::DropFx()
{
    // AX lets go of the effect before it goes.
    if (m_pEffect)
        registerAux(m_iAuxBus, nullptr, nullptr);
    SND::ISndPluginMemAlloc* allocator = &SndFXMemAlloc::m_instanceLower;
    if (m_pEffect)
        m_pEffect->Term(allocator);
    m_pEffect = nullptr;
    // The context and the parameters outlive the plug-in's Term, since its Init was given pointers
    // to both.
    if (m_pContext) {
        if (CSndBus* bus = m_pContext->MixingBus()) {
            bus->DecrementActivityCount(3);
            bus->Release();
        }
        delete m_pContext;
        m_pContext = nullptr;
    }
    m_uEffectTypeID = 0xFFFFFFFFu;
    if (m_pParams) {
        // Unsubscribed before Term, so that the manager keeps no pointer to parameters that are
        // gone.
        if (CSndRTPCMgr* rtpc = SND::SoundEngine::g_pRTPCMgr)
            rtpc->UnSubscribeRTPC(static_cast<SND::ISndRTPCSubscriber*>(m_pParams));
        m_pParams->Term(allocator);
        m_pParams = nullptr;
    }
}

SNDRESULT CSndVPLMixBusNode::SetInsertFxByPass(bool bypass)
{
    if (!m_pEffect)
        return SND_Success;
    m_bBypass = bypass;
    // A bypassed effect leaves the bus's sends as they are.
    if (bypass)
        registerAux(m_iAuxBus, nullptr, nullptr);
    else
        registerAux(m_iAuxBus, m_pEffect->GetFXCallback(), m_pEffect->GetFXCallbackContext());
    return SND_Success;
}

bool CSndVPLMixBusNode::IsExpired(uint32_t ms)
{
    // The mark is consumed here, so a source has to set it again before the next call to keep the
    // bus alive. With a 100 ms tail and 40 ms calls, a used call reloads 100, the next two leave
    // 60 and 20, and the third returns true as 40 >= 20. A tail of 0 expires at the first unused
    // call.
    if (m_bUsed) {
        m_bUsed = false;
        m_uExpiryRemaining = m_uExpiryReload;
        return false;
    }
    if (ms >= m_uExpiryRemaining)
        return true;
    // The test above guarantees ms is smaller, so the unsigned subtraction cannot wrap.
    m_uExpiryRemaining -= ms;
    return false;
}
