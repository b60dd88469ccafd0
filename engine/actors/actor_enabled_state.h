// Saved state of the actor classes that keep their enabled state: the
// actor base's record, then one byte, 1 when the actor is enabled. Loading
// enables or disables the actor through the game base; a missing byte is
// "<class>::loadState - error reading bIsEnabled". Main thread only.
#pragma once

#include "engine/core/qmstring.h"

class CActor;
class CInStream;
class COutStream;

// Bytes the enabled state adds to the base's record.
const int kActorEnabledStateBytes = 1;

void saveActorEnabledState(CActor& actor, COutStream& out);
bool loadActorEnabledState(CActor& actor, const char* className, CInStream& in, String& error);
