// The sound objects and voices library's part of the program's start-up:
// fills the core's tables of voice services (gSndVoiceSystems) and of the
// bank items' objects (gSndObjectSystems).
#pragma once

void installSoundVoiceSystems();
void uninstallSoundVoiceSystems();

struct SndQueuedMsg;
// Carries out (or, with execute false, only lets go of) a queued command on
// this library's objects: the core's SSndObjectSystems::objectCommand.
void sndObjectCommand(const SndQueuedMsg& msg, bool execute);
