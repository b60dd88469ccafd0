// The sound objects and voices library's part of the program's start-up:
// fills the core's table of voice services (gSndVoiceSystems).
#pragma once

void installSoundVoiceSystems();
