// SND::MusicEngine (see snd_music_engine.h).
#include "sound/music/snd_music_engine.h"

#include "sound/music/snd_music_node.h"

namespace SND {
namespace MusicEngine {

namespace {

SndMusicSettings sSettings = {1.0f};
bool sInitialized = false;

// One audio frame of the music sequencer; nothing plays yet.
void performNextFrame(bool)
{
}

}  // namespace

void GetDefaultInitSettings(SndMusicSettings& settings)
{
    settings.fStreamingLookAheadRatio = 1.0f;
}

SNDRESULT Init(SndMusicSettings* settings)
{
    if (!SoundEngine::IsInitialized())
        return SND_Fail;
    if (settings)
        sSettings = *settings;
    else
        GetDefaultInitSettings(sSettings);
    // Music items of the banks loaded from now on come to the music engine.
    SoundEngine::AddExternalBankHandler(SndMusicBank::LoadBankItem);
    SNDRESULT result = SoundEngine::AddBehavioralExtension(performNextFrame);
    sInitialized = result == SND_Success;
    return result;
}

void Term()
{
    if (sInitialized && SoundEngine::GetExternalBankHandler() == SndMusicBank::LoadBankItem)
        SoundEngine::AddExternalBankHandler(nullptr);
    sInitialized = false;
}

bool IsInitialized()
{
    return sInitialized;
}

const SndMusicSettings& GetSettings()
{
    return sSettings;
}

}  // namespace MusicEngine
}  // namespace SND

void installSoundMusicSystems()
{
    gSndMusicSystems.getDefaultInitSettings = SND::MusicEngine::GetDefaultInitSettings;
    gSndMusicSystems.init = SND::MusicEngine::Init;
    gSndMusicSystems.term = SND::MusicEngine::Term;
}
