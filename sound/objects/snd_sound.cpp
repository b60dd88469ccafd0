// CSndSound and the RIFX WAVE reader (see snd_sound.h).
#include "sound/objects/snd_sound.h"

#include "sound/objects/snd_pbi.h"
#include "sound/snd_bank_mgr.h"
#include "sound/snd_engine_api.h"

namespace {

const uint32_t kTagRIFX = 0x52494658u;  // "RIFX"
const uint32_t kTagWAVE = 0x57415645u;  // "WAVE"
const uint32_t kTagFmt = 0x666D7420u;   // "fmt "
const uint32_t kTagData = 0x64617461u;  // "data"
const uint16_t kFormatPCM = 1;
const uint32_t kFmtBytes = 16;

bool selectOwn(const CSndPBI& pbi, const CSndAudioNode* node)
{
    return static_cast<const CSndAudioNode*>(pbi.Sound()) == node;
}

}  // namespace

bool sndParseRifxWave(const uint8_t* data, uint32_t size, SSndWaveInfo& info)
{
    info = SSndWaveInfo();
    CByteReader in(data, size);
    if (in.be32() != kTagRIFX)
        return false;
    in.be32();  // RIFF size: the media's size counts
    if (in.be32() != kTagWAVE)
        return false;
    bool haveFormat = false;
    while (in.ok() && in.remaining() >= 8) {
        uint32_t tag = in.be32();
        uint32_t chunkSize = in.be32();
        const uint8_t* body = in.view(chunkSize);
        if (!body)
            return false;
        in.skip(chunkSize & 1 && in.remaining() ? 1 : 0);  // chunks are padded to even sizes
        if (tag == kTagFmt) {
            if (chunkSize < kFmtBytes || readBE16(body) != kFormatPCM)
                return false;
            info.channels = readBE16(body + 2);
            info.sampleRate = readBE32(body + 4);
            info.bitsPerSample = readBE16(body + 14);
            haveFormat = true;
        } else if (tag == kTagData) {
            if (!haveFormat || info.channels == 0 || info.bitsPerSample != 16)
                return false;
            info.samples = body;
            info.sampleCount = chunkSize / (2u * info.channels);
            return info.sampleCount > 0 && info.sampleRate > 0;
        }
    }
    return false;
}

CSndSound* CSndSound::Create(uint32_t id, uint8_t type)
{
    return sndEnterIndex(new CSndSound(id, type), eSndIndex_AudioNodes);
}

bool CSndSound::ReadAgainWhenShared() const
{
    // A motion source always reads its source again; a sound only until it
    // has one.
    return m_type == eSndHirc_FeedbackNode || !m_bSourceSet;
}

SNDRESULT CSndSound::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool partial)
{
    CByteReader in(body, size);
    in.be32();  // the ID
    if (!in.ok())
        return SND_Fail;
    const uint8_t* at = in.data() + in.pos();
    uint32_t remaining = uint32_t(in.remaining());
    SndBankSourceData source;
    SNDRESULT result = CSndBankMgr::LoadSource(at, remaining, source);
    if (result != SND_Success)
        return result;
    in.skip(in.remaining() - remaining);
    m_source = source;
    m_bSourceSet = (source.pluginID & 0xF) != eSndPluginType_None;
    return SetNodeBaseParams(in, partial);
}

SNDRESULT CSndSound::ExecuteAction(ActionParams& params)
{
    CSndPBI::ExecuteAll(params, selectOwn, this, nullptr);
    return SND_Success;
}

SNDRESULT CSndSound::ExecuteActionExcept(ActionParamsExcept& params)
{
    CSndPBI::ExecuteAll(params, selectOwn, this, &params);
    return SND_Success;
}

SNDRESULT CSndSound::PrepareData()
{
    // In-memory media are loaded for the prepared event; other sources
    // have nothing to load ahead.
    CSndBankMgr* banks = SND::SoundEngine::g_pBankManager;
    if (!banks || m_source.mediaKind != eSndSourceKind_InMemory)
        return SND_Success;
    return banks->LoadSingleMedia(m_source);
}

void CSndSound::UnPrepareData()
{
    CSndBankMgr* banks = SND::SoundEngine::g_pBankManager;
    if (banks && m_source.mediaKind == eSndSourceKind_InMemory && m_source.mediaSize)
        banks->ReleaseSingleMedia(m_source.sourceID);
}

SNDRESULT CSndSound::Play(SndPBIParams& params)
{
    CSndBankMgr* banks = SND::SoundEngine::g_pBankManager;
    if (!banks || m_source.mediaKind != eSndSourceKind_InMemory)
        return SND_Fail;
    uint32_t size = 0;
    CSndUsageSlot* bank = nullptr;
    const uint8_t* media = banks->GetMedia(m_source.sourceID, size, bank);
    if (!media)
        return SND_Fail;
    SSndWaveInfo wave;
    if (!sndParseRifxWave(media, size, wave) || wave.channels != 1) {
        banks->ReleaseMedia(m_source.sourceID);
        if (bank)
            bank->Release(false);
        return SND_Fail;
    }
    // The instance takes over both references.
    return CSndPBI::Start(this, params, m_source.sourceID, bank, wave) ? SND_Success : SND_Fail;
}
