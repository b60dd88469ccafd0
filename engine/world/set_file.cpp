// Reading the level set file.
#include "engine/world/portal_set.h"

const int32_t CPortalSet::kVersionWords[CPortalSet::kVersionWordCount] = {133, 7, 0x6001A, 2, 9, 11, 3, 1, 43};

bool CPortalSet::loadInitializationData(const char*, int*, int*, bool*, String&) { return false; }
bool CPortalSet::loadVersionHeaderBinary(CInStream&, String&, int) { return false; }
bool CPortalSet::loadBst(const char*, String&) { return false; }
bool CPortalSet::load(const char*, String&, CStrList&) { return false; }
bool CPortalSet::loadNavBinary(CInStream&, String&) { return false; }
bool CPortalSet::platformStreamsRoomTextures(int) { return false; }
