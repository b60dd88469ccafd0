// Game base services that the script exports call: the level description,
// the letterbox mode, the video queue and the cinematic requests.
#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/file/file_path_manip.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"

void CGameBase::setLevelDescription(const char* text)
{
    std::strncpy(levelDescription, text ? text : "", kLevelDescriptionLength - 1);
    levelDescription[kLevelDescriptionLength - 1] = 0;
}

void CGameBase::setLetterboxMode(int mode)
{
    letterboxMode = mode;
    setAllowHeroDamageEnable(!mode);
    setAllowEnemyAttackEnable(!mode);
    setAllowHeroControlsEnable(!mode);
}

void CGameBase::queueVideo(const char* name, unsigned int flags)
{
    if (videoQueueCount >= kMaxQueuedVideos) GTFO("CGame::queueVideo - too many");
    char fileName[kMaxPathLength];
    splitFilename(name ? name : "", nullptr, nullptr, fileName, nullptr);
    char path[kMaxPathLength];
    mergeFilename(path, nullptr, "video", fileName, nullptr);
    SQueuedVideo& entry = videoQueue[videoQueueCount++];
    size_t length = std::strlen(path);
    if (length > kQueuedVideoPathLength - 1) length = kQueuedVideoPathLength - 1;
    std::memcpy(entry.path, path, length);
    entry.path[length] = 0;
    entry.flags = flags;
}

void CGameBase::queueCredits()
{
    queueVideo("credits", 1);
}

// The framework holds no cinematics of its own yet: every name is unknown.
bool CGameBase::playCinemat(const char* name, String& error)
{
    error.printf("CGameBase::playCinemat() failed - cinemat \"%.255s\" not found", name ? name : "");
    return false;
}

bool CGameBase::stopCinemat(const char* name, String& error)
{
    error.printf("CGameBase::endCinemat() failed - cinemat \"%.255s\" not found", name ? name : "");
    return false;
}
