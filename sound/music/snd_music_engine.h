// SND::MusicEngine: the interactive music engine inside the running sound
// engine: its start (the music renderer and its hooks into the sound
// engine) and its stop (all music stopped, every context gone). Game thread.
#pragma once

#include "sound/snd_voice_systems.h"

namespace SND {
namespace MusicEngine {

void GetDefaultInitSettings(SndMusicSettings& settings);
// 1 when the music engine runs inside the initialised sound engine.
SNDRESULT Init(SndMusicSettings* settings);
void Term();
bool IsInitialized();
// The settings Init was given (the defaults before).
const SndMusicSettings& GetSettings();

}  // namespace MusicEngine
}  // namespace SND

// The music library's part of the program's start-up: fills the core's
// table of music services (gSndMusicSystems).
void installSoundMusicSystems();
void uninstallSoundMusicSystems();
