// SND::MusicEngine (see snd_music_engine.h).
#include "sound/music/snd_music_engine.h"

#include "sound/music/snd_music_renderer.h"

namespace SND {
namespace MusicEngine {

// Connects the music renderer to the sound engine through the function pointers in
// gSndMusicSystems. Installing publishes the settings, init and term entries; a successful Init
// adds stopBank, which Term removes again.
void GetDefaultInitSettings(SndMusicSettings& settings)
{
    settings.fStreamingLookAheadRatio = 1.0f;
}

SNDRESULT Init(SndMusicSettings* settings)
{
    // The sound engine must be initialised first; otherwise the renderer is left untouched.
    if (!SoundEngine::IsInitialized())
        return SND_Fail;
    const SNDRESULT result = CSndMusicRenderer::Init(settings);
    // The bank manager ends the music of a bank that goes.
    if (result == SND_Success)
        gSndMusicSystems.stopBank = CSndMusicRenderer::StopBank;
    return result;
}

void Term()
{
    // Unhooked first, so a bank leaving cannot call into a renderer that is shutting down.
    gSndMusicSystems.stopBank = nullptr;
    CSndMusicRenderer::Term();
}

bool IsInitialized()
{
    return CSndMusicRenderer::IsInitialized();
}

const SndMusicSettings& GetSettings()
{
    return CSndMusicRenderer::Settings();
}

}  // namespace MusicEngine
}  // namespace SND

void installSoundMusicSystems()
{
    gSndMusicSystems.getDefaultInitSettings = SND::MusicEngine::GetDefaultInitSettings;
    gSndMusicSystems.init = SND::MusicEngine::Init;
    gSndMusicSystems.term = SND::MusicEngine::Term;
}

// Leaves stopBank set, because clearing it belongs to Term.
void uninstallSoundMusicSystems()
{
    gSndMusicSystems.term = nullptr;
    gSndMusicSystems.init = nullptr;
    gSndMusicSystems.getDefaultInitSettings = nullptr;
}
