// The sound objects and voices library's part of the program's start-up:
// fills the core's tables of voice services (gSndVoiceSystems) and of the
// bank items' objects (gSndObjectSystems).
#pragma once

void installSoundVoiceSystems();
void uninstallSoundVoiceSystems();
