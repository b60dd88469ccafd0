// CSndPath and CSndPathManager (see snd_path.h).
#include "sound/objects/snd_path.h"

#include "sound/objects/snd_pbi.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_audio_thread.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_bank_mgr.h"

#include <cstring>
#include <new>

// Moves the emitters of playing sounds along lists of vertices, one straight segment at a time.
// The manager owns the paths: AddPathToList creates one, SetPathsList gives it its entries while
// idle, and Start sets the first segment. After that sndProcessPaths advances the running paths by
// tick, and each path writes its position into the 3D parameters of its users. A continuous path
// goes from entry to entry and owns its played marks; a step path plays one entry and leaves the
// marks and the next index in the sound's SndPathState. A path is destroyed when its last user and
// last potential user are gone.
CSndPathManager* g_pPathManager = nullptr;

namespace {

// Dividing a draw by this and subtracting 1 centres the offset on zero. For a range of 10, a draw
// of 0 gives -10, 16383 gives 0 and 32767 gives about 10.0006.
const float kRandomHalf = 16383.0f;

}  // namespace

// ---- path ----------------------------------------------------------------------------------------

uint32_t CSndPath::DurationTicks(int32_t ms)
{
    // A duration of zero or less still takes one tick, because SetSegment divides by the length.
    if (ms <= 0)
        return 1;
    // Rounds up to whole frames: a duration of kFrameMs is 1 tick, and one millisecond more is 2.
    const uint32_t ticks = (uint32_t(ms) + kFrameMs - 1) / kFrameMs;
    return ticks ? ticks : 1;
}

float CSndPath::RandomOffset(float range)
{
    // From -range to just above +range.
    return range * (float(SNDRANDOM::Random()) / kRandomHalf - 1.0f);
}

SndVector CSndPath::VertexAt(uint32_t index, bool randomise)
{
    // The index counts within the current entry and must be below its vertexCount; nothing here
    // checks it. All entries share one vertex array, and firstVertex says where the entry begins.
    const SndPathListItem* entry = Current();
    const SndPathVertex& v = m_vertices[entry->firstVertex + index];
    SndVector at = {v.x, v.y, v.z};
    if (randomise) {
        at.X += RandomOffset(entry->rangeX);
        // The entry's rangeY spreads Z, while Y stays as stored, so random offsets remain in the
        // X-Z plane.
        at.Z += RandomOffset(entry->rangeY);
    }
    return at;
}

void CSndPath::WritePosition(const SndVector& at)
{
    // Users are plain pointers that are followed on each update, so an instance must be removed
    // from the path before it is destroyed. A user without a 3D copy is passed over.
    for (uint32_t i = 0; i < m_userCount; ++i)
        if (CSndGen3DParams* copy = m_users[i]->Get3DSound())
            copy->position = at;
}

void CSndPath::SetSegment(const SndVector& from, const SndVector& to, uint32_t startTick, uint32_t length)
{
    m_start = from;
    m_delta = {to.X - from.X, to.Y - from.Y, to.Z - from.Z};
    m_length = length;
    m_startTick = startTick;
    m_endTick = startTick + length;
    // Turns a tick into progress with one multiply and one add. A segment from tick 100 with
    // length 20 has scale 0.05 and offset -5, so tick 110 gives 0.5. The length must not be 0;
    // callers take it from DurationTicks.
    m_scale = 1.0f / float(length);
    m_offset = -float(startTick) * m_scale;
}

SNDRESULT CSndPath::SetPathsList(const SndPathListItem* items, uint32_t count, const SndPathVertex* vertices,
                                 uint32_t mode, bool looping, SndPathState* state)
{
    if (!items || !count || !vertices)
        return SND_InvalidParameter;
    // A running or paused path still reads its list, so a new one is accepted in the idle state
    // alone. The items and vertices are kept as pointers, not copied, and must outlive their use
    // by the path.
    if (m_state != eIdle)
        return SND_Fail;
    // Marks a continuous path made for an earlier list are its own.
    uint8_t* const ownedBefore = IsContinuous() ? m_playedFlags : nullptr;
    m_items = items;
    m_vertices = vertices;
    m_entryCount = count;
    m_mode = mode;
    m_bLooping = looping;
    const bool fresh = !state || !state->playedFlags;
    uint8_t* flags = fresh ? nullptr : state->playedFlags;
    if (fresh || IsContinuous()) {
        // A continuous path owns its marks (a copy of the sound's when it
        // has some), so that its Term frees nothing the sound still holds.
        flags = static_cast<uint8_t*>(sndBankAlloc(count));
        if (!flags)
            return SND_Fail;
        if (fresh)
            memset(flags, 0, count);
        else
            memcpy(flags, state->playedFlags, count);
    }
    sndBankFree(ownedBefore);
    m_playedFlags = flags;
    if (fresh) {
        m_currentIndex = 0;
        if (state && !IsContinuous()) {
            // The sound keeps the marks from one play to the next.
            state->playedFlags = flags;
            state->currentIndex = 0;
        }
        if (m_mode & eSndPathMode_Random)
            PickRandomList();
    } else {
        // The saved index may come from a longer list; one outside the new list falls back to the
        // first entry.
        m_currentIndex = state->currentIndex < count ? state->currentIndex : 0;
    }
    m_current = &m_items[m_currentIndex];
    return SND_Success;
}

bool CSndPath::PickRandomList()
{
    // A cycle is complete when all entries were marked before this pick. The draw does not look at
    // the marks, so an entry can repeat within a cycle. With three entries and the draws 0, 0, 1,
    // 2, the fifth call finds all marked, clears them and returns true after marking its own pick.
    bool cycle = true;
    for (uint32_t i = 0; i < m_entryCount; ++i)
        cycle = cycle && m_playedFlags[i];
    if (cycle)
        memset(m_playedFlags, 0, m_entryCount);
    m_currentIndex = SNDRANDOM::Random() % m_entryCount;
    // A step path moves its index but not its current entry: it is still playing that entry while
    // the index already names the one for the next play. StepEntry makes the same distinction.
    if (IsContinuous())
        m_current = &m_items[m_currentIndex];
    m_playedFlags[m_currentIndex] = 1;
    return cycle;
}

SNDRESULT CSndPath::Start(uint32_t tick)
{
    const SndPathListItem* entry = Current();
    if (!entry)
        return SND_Fail;
    m_bStartedOnce = true;
    if (!entry->vertexCount)
        return 37;
    m_nextVertex = 1;
    // Both vertices are first read without random offsets, so that the comparison below sees the
    // stored points. An entry with one vertex keeps its exact position, because offsets are added
    // from two vertices up.
    SndVector start = VertexAt(0, false);
    SndVector end = start;
    const uint32_t length = DurationTicks(m_vertices[entry->firstVertex].duration);
    if (entry->vertexCount > 1) {
        const SndVector second = VertexAt(1, false);
        start.X += RandomOffset(entry->rangeX);
        start.Z += RandomOffset(entry->rangeY);
        // Two equal vertices mean a fixed emitter. Separate offsets for start and end would make
        // it drift, so both take the same random point.
        if (second.X == end.X && second.Y == end.Y && second.Z == end.Z && entry->vertexCount <= 2) {
            end = start;  // stays still at one random point
        } else {
            end = second;
            end.X += RandomOffset(entry->rangeX);
            end.Z += RandomOffset(entry->rangeY);
        }
    }
    SetSegment(start, end, tick, length);
    WritePosition(start);
    m_state = eRunning;
    return SND_Success;
}

void CSndPath::UpdatePosition(uint32_t tick)
{
    float f = float(tick) * m_scale + m_offset;
    // Updates come at whole ticks and may land past the end. Clamping puts the emitter exactly on
    // the end point before NextVertex sets up the following segment.
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    WritePosition({m_start.X + f * m_delta.X, m_start.Y + f * m_delta.Y, m_start.Z + f * m_delta.Z});
    if (tick >= m_endTick)
        NextVertex();
}

bool CSndPath::StepEntry()
{
    if (m_mode & eSndPathMode_Random)
        return PickRandomList();
    bool cycle = false;
    // Steps in list order and reports a cycle on wrapping: with three entries the index goes 1, 2,
    // 0, and the step to 0 returns true.
    if (++m_currentIndex >= m_entryCount) {
        m_currentIndex = 0;
        cycle = true;
    }
    if (IsContinuous())
        m_current = &m_items[m_currentIndex];
    return cycle;
}

void CSndPath::NextVertex()
{
    const SndPathListItem* entry = Current();
    const uint32_t count = entry->vertexCount;
    // The new segment leaves from the vertex reached (or where the emitter
    // stands) and lasts that vertex's duration.
    SndVector from = {m_start.X + m_delta.X, m_start.Y + m_delta.Y, m_start.Z + m_delta.Z};
    uint32_t length = DurationTicks(m_vertices[entry->firstVertex + (count ? count - 1 : 0)].duration);
    // For an entry of three vertices, Start heads for vertex 1. The first call here leaves vertex
    // 1 for vertex 2; the second leaves vertex 2 with no vertex left, so a continuous path heads
    // for vertex 0 of its next entry over vertex 2's duration, and a step path goes idle.
    if (m_nextVertex < count) {
        from = VertexAt(m_nextVertex, true);
        length = DurationTicks(m_vertices[entry->firstVertex + m_nextVertex].duration);
        ++m_nextVertex;
    }
    if (m_nextVertex >= count) {
        // A step path plays one entry; its sound's state carries the next.
        const bool cycle = IsContinuous() ? StepEntry() : false;
        // The path ends for a step path, at the end of a cycle without looping, or on an entry
        // without vertices, where VertexAt would have nothing to read.
        if (!IsContinuous() || (cycle && !m_bLooping) || !Current()->vertexCount) {
            m_state = eIdle;
            return;
        }
        m_nextVertex = 0;
    }
    // The new segment begins at the old end tick, not at the tick of the update, so late updates
    // do not add up to a delay.
    SetSegment(from, VertexAt(m_nextVertex, true), m_endTick, length);
}

SNDRESULT CSndPath::GetNextPathList()
{
    if (!Current())
        return SND_NoMoreData;
    // The step is taken even when the result is SND_NoMoreData. The manager's Start relies on this
    // to move a step path's index and ignores the result.
    const bool cycle = StepEntry();
    if ((m_mode & eSndPathMode_Continuous) && (!cycle || m_bLooping)) {
        m_nextVertex = 0;
        return SND_Success;
    }
    return SND_NoMoreData;
}

void CSndPath::UpdateStartPosition()
{
    WritePosition(m_start);
}

void CSndPath::Pause(uint32_t tick)
{
    m_pauseTick = tick;
    m_state = ePaused;
}

void CSndPath::Resume(uint32_t tick)
{
    // Shifts the segment by the time spent paused, so the emitter goes on from where it stood.
    // With start 100 and length 20, a pause at 110 and a resume at 150 move the start to 140, and
    // progress at tick 150 is again 0.5.
    const uint32_t shift = tick - m_pauseTick;
    m_startTick += shift;
    m_endTick += shift;
    m_offset = -float(m_startTick) * m_scale;
    m_state = eRunning;
}

SNDRESULT CSndPath::AddUser(CSndPBI* pbi)
{
    // Returns 40 for an instance that is already a user, so one removal is enough to take it out.
    for (uint32_t i = 0; i < m_userCount; ++i)
        if (m_users[i] == pbi)
            return 40;
    if (m_userCount >= kMaxUsers)
        return SND_Fail;
    m_users[m_userCount++] = pbi;
    return SND_Success;
}

SNDRESULT CSndPath::RemoveUser(CSndPBI* pbi)
{
    for (uint32_t i = 0; i < m_userCount; ++i)
        if (m_users[i] == pbi) {
            // The last user fills the gap, so the order of users is not kept.
            m_users[i] = m_users[--m_userCount];
            return SND_Success;
        }
    return 41;
}

void CSndPath::Term()
{
    m_state = eIdle;
    m_userCount = 0;
    // Marks are freed for a continuous path alone. Those of a step path are held by the sound's
    // state for its next play, so here the pointer is just dropped.
    if ((m_mode & eSndPathMode_Continuous) && m_playedFlags)
        sndBankFree(m_playedFlags);
    m_playedFlags = nullptr;
}

// ---- manager -------------------------------------------------------------------------------------

SNDRESULT CSndPathManager::Init(uint32_t maxPaths)
{
    // The table is allocated once at this size and does not grow; 0 asks for 255 places.
    m_max = maxPaths ? maxPaths : 255;
    m_count = 0;
    m_paths = static_cast<CSndPath**>(sndBankAlloc(m_max * sizeof(CSndPath*)));
    return m_paths ? SND_Success : SND_InsufficientMemory;
}

void CSndPathManager::Term()
{
    for (uint32_t i = 0; i < m_count; ++i) {
        // Paths are built by placement new in bank memory, so each needs Term, an explicit
        // destructor call and then the free, in that order.
        m_paths[i]->Term();
        m_paths[i]->~CSndPath();
        sndBankFree(m_paths[i]);
    }
    m_count = 0;
    sndBankFree(m_paths);
    m_paths = nullptr;
}

CSndPath* CSndPathManager::AddPathToList()
{
    if (!m_paths || m_count >= m_max)
        return nullptr;
    void* block = sndBankAlloc(sizeof(CSndPath));
    if (!block)
        return nullptr;
    CSndPath* path = new (block) CSndPath();
    m_paths[m_count++] = path;
    return path;
}

SNDRESULT CSndPathManager::RemovePathFromList(CSndPath* path)
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_paths[i] == path) {
            // The last path takes the freed place, so indices into the table do not stay valid.
            // The path is destroyed here, and the caller's pointer must not be used afterwards.
            m_paths[i] = m_paths[--m_count];
            path->Term();
            path->~CSndPath();
            sndBankFree(path);
            return SND_Success;
        }
    return 36;
}

SNDRESULT CSndPathManager::AddPathUser(CSndPath* path, CSndPBI* pbi)
{
    return path->AddUser(pbi);
}

SNDRESULT CSndPathManager::RemovePathUser(CSndPath* path, CSndPBI* pbi)
{
    const SNDRESULT result = path->RemoveUser(pbi);
    // A path lives while it has users or potential users. When the last of both goes it is
    // destroyed inside this call, so callers must not touch it after a successful removal.
    if (result == SND_Success && !path->UserCount() && !path->m_potentialUsers)
        RemovePathFromList(path);
    return result;
}

SNDRESULT CSndPathManager::AddPotentialUser(CSndPath* path)
{
    // Counts someone who may use the path later, which keeps it alive between users without
    // filling a place in the user array.
    ++path->m_potentialUsers;
    return SND_Success;
}

SNDRESULT CSndPathManager::RemovePotentialUser(CSndPath* path)
{
    if (path->m_potentialUsers)
        --path->m_potentialUsers;
    if (!path->UserCount() && !path->m_potentialUsers)
        RemovePathFromList(path);
    return SND_Success;
}

SNDRESULT CSndPathManager::Start(CSndPath* path, SndPathState* state, uint32_t tick)
{
    if (!path->IsIdle())
        return SND_Fail;
    if (path->StartedOnce()) {
        // A continuous looping path its instance restarts.
        path->UpdateStartPosition();
        return SND_Success;
    }
    const SNDRESULT result = path->Start(tick);
    if (result == SND_Success && state && !path->IsContinuous()) {
        // The next play of a step path takes the next entry.
        path->GetNextPathList();
        state->currentIndex = path->CurrentIndex();
        state->playedFlags = path->PlayedFlags();
    }
    return result;
}

SNDRESULT CSndPathManager::Pause(CSndPath* path, uint32_t tick)
{
    if (path->State() != CSndPath::eRunning)
        return 38;
    path->Pause(tick);
    return SND_Success;
}

SNDRESULT CSndPathManager::Resume(CSndPath* path, uint32_t tick)
{
    if (path->State() != CSndPath::ePaused)
        return 39;
    path->Resume(tick);
    return SND_Success;
}

uint32_t CSndPathManager::CurrentTick()
{
    const CSndAudioMgr* audio = SND::SoundEngine::g_pAudioMgr;
    return audio ? audio->GetBufferTick() : 0;
}

void CSndPathManager::ProcessPathsList(uint32_t tick)
{
    // Paused and idle paths are skipped, so a paused path's segment stays as it was until Resume
    // shifts it.
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_paths[i]->State() == CSndPath::eRunning)
            m_paths[i]->UpdatePosition(tick);
}

SNDRESULT sndPathManagerInit()
{
    if (g_pPathManager)
        return SND_Success;
    void* block = sndBankAlloc(sizeof(CSndPathManager));
    if (!block)
        return SND_InsufficientMemory;
    g_pPathManager = new (block) CSndPathManager();
    const SNDRESULT result = g_pPathManager->Init(0);
    // The global is set before Init because sndPathManagerTerm works through it. A failed Init is
    // torn down there and leaves the pointer null, so a later call can try again.
    if (result != SND_Success)
        sndPathManagerTerm();
    return result;
}

void sndPathManagerTerm()
{
    if (!g_pPathManager)
        return;
    g_pPathManager->Term();
    g_pPathManager->~CSndPathManager();
    sndBankFree(g_pPathManager);
    g_pPathManager = nullptr;
}

void sndProcessPaths(uint32_t tick)
{
    if (g_pPathManager)
        g_pPathManager->ProcessPathsList(tick);
}
