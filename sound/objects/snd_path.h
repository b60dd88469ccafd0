// CSndPath and CSndPathManager: emitters that move along the bank's path
// vertices. A path walks its play-list entries vertex by vertex, one audio
// frame (tick) at a time, and writes the emitter position into the
// positioning copies of the instances that use it (at most 8). The manager
// (g_pPathManager) owns the paths and advances the running ones once per
// audio frame. Audio thread only, under the main lock.
#pragma once

#include "sound/objects/snd_gen3d_params.h"
#include "sound/snd_node_base.h"

class CSndPBI;

// SndPathMode bits.
enum : uint32_t {
    eSndPathMode_Random = 1,       // else sequence
    eSndPathMode_Continuous = 2,   // else step
    eSndPathMode_PickNewPath = 4,  // a new path for every play
};

class CSndPath {
public:
    enum EState : uint32_t { eIdle = 0, eRunning = 1, ePaused = 2 };
    static const uint32_t kMaxUsers = 8;
    static const uint32_t kFrameMs = 3;

    // The ticks a vertex's duration lasts: at least one.
    static uint32_t DurationTicks(int32_t ms);

    // 31 for no entries, 2 when the path is not idle or the played marks
    // cannot be allocated.
    SNDRESULT SetPathsList(const SndPathListItem* items, uint32_t count, const SndPathVertex* vertices,
                           uint32_t mode, bool looping, SndPathState* state);
    // 2 without a current entry, 37 for an entry without vertices.
    SNDRESULT Start(uint32_t tick);
    void Pause(uint32_t tick);
    void Resume(uint32_t tick);
    void UpdatePosition(uint32_t tick);
    void NextVertex();
    // Steps to the next entry; 17 when the path does not go on.
    SNDRESULT GetNextPathList();
    // Draws the next entry; true when every entry had been played.
    bool PickRandomList();
    void UpdateStartPosition();
    bool IsIdle() const { return m_state == eIdle; }
    bool StartedOnce() const { return m_bStartedOnce; }
    bool IsContinuous() const { return (m_mode & eSndPathMode_Continuous) != 0; }
    bool IsLooping() const { return m_bLooping; }
    void SetIsLooping(bool looping) { m_bLooping = looping; }
    // The owner instance's sound and playing ID, for monitoring.
    void SetSoundUniqueID(uint32_t id) { m_soundID = id; }
    void SetPlayingID(uint32_t id) { m_playingID = id; }
    uint32_t SoundUniqueID() const { return m_soundID; }
    uint32_t PlayingID() const { return m_playingID; }
    EState State() const { return m_state; }
    void Term();

    SNDRESULT AddUser(CSndPBI* pbi);
    // 41 when not a user.
    SNDRESULT RemoveUser(CSndPBI* pbi);
    uint32_t UserCount() const { return m_userCount; }
    uint32_t CurrentIndex() const { return m_currentIndex; }
    uint8_t* PlayedFlags() const { return m_playedFlags; }

    uint32_t m_potentialUsers = 0;

private:
    // Steps the play list; true when a cycle completed.
    bool StepEntry();
    float RandomOffset(float range);
    void SetSegment(const SndVector& from, const SndVector& to, uint32_t startTick, uint32_t length);
    void WritePosition(const SndVector& at);
    SndVector VertexAt(uint32_t index, bool randomise);
    const SndPathListItem* Current() const { return m_current; }

    EState m_state = eIdle;
    const SndPathListItem* m_items = nullptr;
    const SndPathVertex* m_vertices = nullptr;
    uint8_t* m_playedFlags = nullptr;
    // The entry being walked; a step path only moves the index.
    const SndPathListItem* m_current = nullptr;
    uint32_t m_currentIndex = 0;
    uint32_t m_entryCount = 0;
    uint32_t m_nextVertex = 0;
    uint32_t m_mode = 0;
    bool m_bStartedOnce = false;
    bool m_bLooping = false;
    CSndPBI* m_users[kMaxUsers] = {};
    uint32_t m_userCount = 0;
    uint32_t m_startTick = 0, m_endTick = 0, m_length = 1;
    float m_scale = 1.0f, m_offset = 0.0f;
    uint32_t m_pauseTick = 0;
    SndVector m_start = {0, 0, 0};
    SndVector m_delta = {0, 0, 0};
    uint32_t m_soundID = 0, m_playingID = 0;
};

class CSndPathManager {
public:
    // 0 means 255 paths; 52 when the list cannot be allocated.
    SNDRESULT Init(uint32_t maxPaths);
    void Term();
    // Null when the list is full or memory runs out.
    CSndPath* AddPathToList();
    // 36 when the path is not in the list.
    SNDRESULT RemovePathFromList(CSndPath* path);
    // 2 with 8 users already, 40 when already a user.
    SNDRESULT AddPathUser(CSndPath* path, CSndPBI* pbi);
    // 41 when not a user; the path goes when nobody uses it any more.
    SNDRESULT RemovePathUser(CSndPath* path, CSndPBI* pbi);
    SNDRESULT AddPotentialUser(CSndPath* path);
    SNDRESULT RemovePotentialUser(CSndPath* path);
    // Starts an idle path at the tick given; a step path then moves the
    // sound's state to its next entry.
    SNDRESULT Start(CSndPath* path, SndPathState* state, uint32_t tick);
    // 38 when not running, 39 when not paused.
    SNDRESULT Pause(CSndPath* path, uint32_t tick);
    SNDRESULT Resume(CSndPath* path, uint32_t tick);
    // Moves every running path to the tick.
    void ProcessPathsList(uint32_t tick);
    uint32_t Count() const { return m_count; }
    // The audio manager's current frame, the tick that instances start,
    // pause and resume their paths at.
    static uint32_t CurrentTick();

private:
    CSndPath** m_paths = nullptr;
    uint32_t m_count = 0;
    uint32_t m_max = 0;
};

extern CSndPathManager* g_pPathManager;

// The engine's path manager: made by the low-level engine's Init (up to 255
// paths; 52 when memory runs out), gone with its Term.
SNDRESULT sndPathManagerInit();
void sndPathManagerTerm();
// The audio frame's step: every running path moves to the tick.
void sndProcessPaths(uint32_t tick);
