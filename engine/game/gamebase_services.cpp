// Game base services that the script exports call: the level description,
// the letterbox mode, the video queue and the cinematic requests (the
// active list holds at most kMaxActiveCinemats, in start order).
#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/file/file_path_manip.h"
#include "engine/game/gamebase.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/platform/gtfo.h"

// A null text is stored as an empty description, and a text of kLevelDescriptionLength characters
// or more is cut to fit.
void CGameBase::setLevelDescription(const char* text)
{
    std::strncpy(levelDescription, text ? text : "", kLevelDescriptionLength - 1);
    // strncpy writes no terminator when the text fills the whole limit, so the last byte is set
    // here every time.
    levelDescription[kLevelDescriptionLength - 1] = 0;
}

// Mode 0 means no letterbox and turns hero damage, enemy attacks and hero controls on; any other
// value turns all three off together.
void CGameBase::setLetterboxMode(int mode)
{
    letterboxMode = mode;
    setAllowHeroDamageEnable(!mode);
    setAllowEnemyAttackEnable(!mode);
    setAllowHeroControlsEnable(!mode);
}

// Only the file name part of the given name is used: it is put under "video" with no extension,
// because videoFileExists adds ".bik" itself. The entry stays queued until playQueuedVideos has
// run and set the count back to 0.
void CGameBase::queueVideo(const char* name, unsigned int flags)
{
    if (videoQueueCount >= kMaxQueuedVideos) GTFO("CGame::queueVideo - too many");
    char fileName[kMaxPathLength];
    splitFilename(name ? name : "", nullptr, nullptr, fileName, nullptr);
    char path[kMaxPathLength];
    mergeFilename(path, nullptr, "video", fileName, nullptr);
    SQueuedVideo& entry = videoQueue[videoQueueCount++];
    size_t length = std::strlen(path);
    // A path too long for the entry is cut, leaving one byte for the terminator that memcpy does
    // not write.
    if (length > kQueuedVideoPathLength - 1) length = kQueuedVideoPathLength - 1;
    std::memcpy(entry.path, path, length);
    entry.path[length] = 0;
    entry.flags = flags;
}

void CGameBase::queueCredits()
{
    // Flag bit 0 makes playQueuedVideos keep background music disabled during this video, provided
    // the caller lets it control the sound.
    queueVideo("credits", 1);
}

// ---- Cinematics ----

SGameVideoSystems gGameVideoSystems;

namespace {

bool beginCinemat(CCinemat* cinemat, String& error)
{
    return gGameVideoSystems.beginCinemat ? gGameVideoSystems.beginCinemat(cinemat, error) : true;
}

bool endCinemat(CCinemat* cinemat, String& error)
{
    return gGameVideoSystems.endCinemat ? gGameVideoSystems.endCinemat(cinemat, error) : true;
}

bool isCinematFailed(const CCinemat* cinemat)
{
    return gGameVideoSystems.isCinematFailed && gGameVideoSystems.isCinematFailed(cinemat);
}

// Skipping is offered while the skip time is above 0.
bool hasSkipTime(const CCinemat* cinemat)
{
    return gGameVideoSystems.getCinematSkipTime && gGameVideoSystems.getCinematSkipTime(cinemat) > 0.0f;
}

}  // namespace

bool CGameBase::playCinemat(const char* name, String& error)
{
    if (!name)
        name = "";
    // Tested before anything else, so the append further down always has a free slot.
    if (activeCinematCount >= kMaxActiveCinemats) {
        error.printf("CGameBase::playCinemat() failed - Too Many active cinemats, max is %d. Can't start '%.255s'",
                     kMaxActiveCinemats, name);
        return false;
    }
    CCinemat* cinemat = findCinematByName(name);
    if (!cinemat) {
        error.printf("CGameBase::playCinemat() failed - cinemat \"%.255s\" not found", name);
        return false;
    }
    // This refusal is reported on the debug channel only; error is left as the caller passed it.
    if (isCinematFailed(cinemat)) {
        REDTEXT(DEBUG_CHANNEL_GENERAL, "CINEMAT: *ERROR* Unable to play '%.255s'", name);
        return false;
    }
    // A cinematic may be on the list only once. stopCinemat relies on this, as it removes just the
    // first match.
    for (int i = 0; i < activeCinematCount; ++i) {
        if (activeCinemats[i] == cinemat) {
            error.printf("CGameBase::playCinemat() failed - cinemat \"%.255s\" already active", name);
            return false;
        }
    }
    // Listed before its begin call runs, so code reached from that call already finds it among the
    // active ones.
    activeCinemats[activeCinematCount++] = cinemat;
    return beginCinemat(cinemat, error);
}

bool CGameBase::stopCinemat(const char* name, String& error)
{
    if (!name)
        name = "";
    CCinemat* cinemat = findCinematByName(name);
    if (!cinemat) {
        error.printf("CGameBase::endCinemat() failed - cinemat \"%.255s\" not found", name);
        return false;
    }
    // The search ends with index equal to activeCinematCount when the cinematic is not on the
    // list.
    int index = 0;
    while (index < activeCinematCount && activeCinemats[index] != cinemat)
        ++index;
    if (index == activeCinematCount) {
        error.printf("CGameBase::endCinemat() failed - cinemat \"%.255s\" not active", name);
        return false;
    }
    // Later entries move down one place to keep the start order: with A, B, C active, stopping A
    // leaves B, C and clears slot 2.
    for (int i = index; i + 1 < activeCinematCount; ++i)
        activeCinemats[i] = activeCinemats[i + 1];
    activeCinemats[--activeCinematCount] = nullptr;
    return endCinemat(cinemat, error);
}

// Ends cinematics from the newest to the oldest. Each is taken off the list before its end call,
// and the count is read again on each pass, so one that starts meanwhile is ended too. Error texts
// are dropped.
void CGameBase::endActiveCinemats()
{
    FastString error;
    while (activeCinematCount > 0) {
        CCinemat* cinemat = activeCinemats[--activeCinematCount];
        activeCinemats[activeCinematCount] = nullptr;
        endCinemat(cinemat, error);
    }
}

// One active cinematic that is both skippable and has skip time left is enough. If either service
// entry is null, the answer is false.
bool CGameBase::canSkipCinematic()
{
    for (int i = 0; i < activeCinematCount; ++i) {
        const CCinemat* cinemat = activeCinemats[i];
        if (hasSkipTime(cinemat) && gGameVideoSystems.isCinematSkippable &&
            gGameVideoSystems.isCinematSkippable(cinemat))
            return true;
    }
    return false;
}

// A cinematic without a positive skip time is dropped without being ended.
bool CGameBase::skipCinematic()
{
    // The test needs one skippable cinematic, but the skip then applies to the whole list: the
    // loop below checks only the skip time, so others with time left are skipped along with it.
    if (!canSkipCinematic())
        return false;
    // A skip subroutine is a level script function that may begin the next
    // cinematic: the list is emptied before any runs, so that what they
    // begin stays active and is not skipped and dropped with the rest.
    CCinemat* skipped[kMaxActiveCinemats] = {};
    // The count is kept in a local because the member is zeroed below and can grow again while the
    // skip calls run.
    const int count = activeCinematCount;
    for (int i = 0; i < count; ++i) {
        skipped[i] = activeCinemats[i];
        activeCinemats[i] = nullptr;
    }
    activeCinematCount = 0;
    for (int i = 0; i < count; ++i) {
        if (hasSkipTime(skipped[i]) && gGameVideoSystems.skipCinemat) {
            FastString message;
            gGameVideoSystems.skipCinemat(skipped[i], message);
        }
    }
    return true;
}
