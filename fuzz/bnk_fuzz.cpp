// Sound banks: the input is a bank loaded by the engine's bank thread
// (chunks, hierarchy items with the sound objects library's readers and
// the music engine's bank handler, media
// table, names, settings, curves; effect sets of the tests' gain plug-in),
// then unloaded: once from memory and once
// by name from a disc file through the resolver, a standard stream and the
// bank reader's buffer; and the same bytes read as in-memory media (RIFX
// WAVE).
#include "fuzz/support/fuzz_support.h"
#include "sound/music/snd_music_engine.h"
#include "sound/objects/snd_file_parser.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_file_access.h"
#include "sound/snd_reverb_fx.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/support/gain_fx_plugin.h"

#include <cstdlib>
#include <cstring>

namespace {

const size_t kMaxBank = 1 << 20;

bool startEngine()
{
    if (!sndStartEngineManagers())
        return false;
    // Bank files are found by the game's resolver and read by its deferred hook.
    SND::StreamMgr::SetFileLocationResolver(&sndFileResolver);
    SND::StreamMgr::SndDeviceSettings device;
    SND::StreamMgr::GetDefaultDeviceSettings(device);
    device.uIOMemorySize = 0x10000;
    device.uSchedulerTypeFlags = 2;
    if (SND::StreamMgr::CreateDevice(device, &sndIOHookDeferred) == SND::StreamMgr::kInvalidDeviceID ||
        !sndStartEngineCore(0x300000))
        return false;
    // Music items go to the music engine's bank handler.
    if (SND::MusicEngine::Init(nullptr) != SND_Success)
        return false;
    // Effect sets naming the gain plug-in or the game's reverb get their
    // parameter objects.
    return SND::SoundEngine::RegisterPlugin(SND::SndPluginTypeEffect, kGainFxCompanyID, kGainFxPluginID,
                                            gainFxCreate, gainFxCreateParams) == SND_Success &&
           registerReverbFxPlugin() == SND_Success;
}

// Loads the bank by name from the disc and unloads it.
void loadFromDisc(const uint8_t* data, size_t size)
{
    const HostString disc = fuzzScratchFolder() + "/bnk";
    fuzzResetFolder(disc);
    fuzzWriteFile(disc + "/sound/GeneratedSoundBanks/Wii/Fuzz.bnk", data, size);
    if (!fuzzMountDisc(disc, false))
        return;
    SND::SoundEngine::SndSyncLoader loader;
    loader.Init();
    uint32_t bankID = 0;
    SNDRESULT queued = SND::SoundEngine::LoadBank("Fuzz.bnk", SND::SoundEngine::DefaultBankCallbackFunc, &loader,
                                                  kSndInvalidPoolId, bankID);
    if (loader.Wait(queued) == SND_Success)
        SND::SoundEngine::UnloadBank(bankID, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static bool started = startEngine();
    if (!started || size > kMaxBank)
        return 0;
    SndFileParser::FormatInfo format;
    SndFileParser::SeekInfo seek;
    SndFileParser::Parse(data, uint32_t(size), format, nullptr, nullptr, nullptr, nullptr, nullptr, &seek);
    // Banks in memory are 32-byte aligned and stay in place while loaded.
    static uint8_t* block = static_cast<uint8_t*>(aligned_alloc(32, kMaxBank));
    memcpy(block, data, size);
    uint32_t bankID = 0;
    if (SND::SoundEngine::LoadBank(block, uint32_t(size), bankID) == SND_Success)
        SND::SoundEngine::UnloadBank(bankID, nullptr);
    loadFromDisc(data, size);
    return 0;
}
