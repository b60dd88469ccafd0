// CSndLimiter: caps how many playback instances play at once over one
// scope: the whole engine (the upper renderer's global limiter), one bus,
// one actor-mixer node, or one node for one game object.
//
// The instances stay sorted from the most to the least important: higher
// priority first; among equal priorities the older first when the newest
// is the one to go (kill newest), else the newer first. Pipeline IDs grow
// with every instance made, so they tell the older from the newer. Once per
// audio frame UpdateFlags lets the first instances up to the maximum play
// and stops or virtualises the rest. A limiter of a bus or an actor-mixer
// is in the upper renderer's list of its kind exactly while it holds an
// instance. Audio thread only, under g_csMain.
#pragma once

#include "sound/snd_array.h"
#include "sound/snd_types.h"

class CSndPBI;
enum KickFrom : uint32_t;  // snd_counter.h

// Which of the renderer's lists a limiter joins while it holds instances.
enum SNDVoiceLimiterType : uint32_t {
    eSndLimiter_Global = 0,      // joins none
    eSndLimiter_ActorMixer = 1,  // CSndURenderer::AddAMLimiter
    eSndLimiter_Bus = 2,         // CSndURenderer::AddBusLimiter
};

class CSndLimiter {
public:
    static constexpr uint32_t kGrowBy = 8;

    CSndLimiter(uint16_t maxInstances = 0, bool killNewest = false, bool useVirtualBehavior = false)
        : m_u16Max(maxInstances), m_bKillNewest(killNewest), m_bUseVirtualBehavior(useVirtualBehavior)
    {
    }
    ~CSndLimiter() { Term(); }
    CSndLimiter(const CSndLimiter&) = delete;
    CSndLimiter& operator=(const CSndLimiter&) = delete;

    // Inserts the instance at its place (before an equal one); 2 when the
    // array cannot grow (the instance is then not limited here), else 1.
    // A limiter of type 1 or 2 that was empty joins the renderer's list.
    SNDRESULT Add(CSndPBI* pbi, SNDVoiceLimiterType type);
    // Removes the instance, keeping the order of the rest; one that is not
    // held removes nothing. An emptied limiter leaves the renderer's list.
    void Remove(CSndPBI* pbi, SNDVoiceLimiterType type);
    // Moves the instance to the place its new priority gives it. The
    // instance is found by its current priority, so the caller stores the
    // new one only after every limiter holding it was updated.
    void Update(float newPriority, CSndPBI* pbi);
    // The per-frame pass: stops or virtualises what lies beyond the maximum.
    void UpdateFlags();
    // Inverts kill newest and sorts the list again under the new order.
    void SwapOrdering();
    // Frees the array (and leaves the renderer's list if still in it).
    void Term();

    uint16_t MaxInstances() const { return m_u16Max; }
    void SetMaxInstances(uint16_t max) { m_u16Max = max; }
    bool KillsNewest() const { return m_bKillNewest; }
    bool UsesVirtualBehavior() const { return m_bUseVirtualBehavior; }
    void SetUseVirtualBehavior(bool on) { m_bUseVirtualBehavior = on; }
    // Sets kill newest, sorting again when it changes.
    void SetKillNewest(bool on)
    {
        if (on != m_bKillNewest)
            SwapOrdering();
    }
    uint32_t Count() const { return m_pbis.Count(); }
    CSndPBI* At(uint32_t i) const { return m_pbis[i]; }

    // True when an instance of (priority a, pipeline ID a) comes before one
    // of (priority b, pipeline ID b) under the given tie-break.
    static bool Before(float priorityA, uint32_t idA, float priorityB, uint32_t idB, bool killNewest)
    {
        if (priorityA != priorityB)
            return priorityA > priorityB;
        return killNewest ? idA < idB : idA > idB;
    }

    CSndLimiter* pNextLightItem = nullptr;  // link in the renderer's list

private:
    // Where the key belongs within [lo, hi): the first place there whose
    // instance does not come before it (hi when all do).
    uint32_t LowerBound(float priority, uint32_t id, uint32_t lo, uint32_t hi) const;
    // The index of the instance, or Count() when it is not held.
    uint32_t Find(const CSndPBI* pbi) const;
    // Leaves the renderer's list it is in.
    void Unlist();

    CSndPodArray<CSndPBI*> m_pbis{kGrowBy};
    uint16_t m_u16Max;
    bool m_bKillNewest;
    bool m_bUseVirtualBehavior;
    uint8_t m_listedAs = 0;  // the renderer list it is in (type), 0 none
};
