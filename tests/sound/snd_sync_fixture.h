// The curve tables and the transition, state and game parameter managers
// on their own (no engine, no audio thread): the test advances the
// transitions tick by tick, and records what users and subscribers receive.
#pragma once

#include "sound/snd_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace synctest {

// A transition user keeping every value it receives.
struct CRecorder : ITransitionable {
    struct Step {
        TransitionTargets target;
        float value;
        bool finished;
    };
    std::vector<Step> steps;
    void TransUpdateValue(TransitionTargets target, float value, bool finished) override
    {
        steps.push_back({target, value, finished});
    }
    bool finished() const { return !steps.empty() && steps.back().finished; }
};

// Distinct game object addresses; the managers only compare them.
inline CSndRegisteredObj* object(int n)
{
    static char storage[16];
    return reinterpret_cast<CSndRegisteredObj*>(&storage[n]);
}

class SndSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(g_Interpol.Init(CSndInterpolation::kDefaultEntries, CSndInterpolation::kDefaultEntries,
                                  eSndITable_All),
                  SND_Success);
        ASSERT_EQ(transitions.Init(capacity()), SND_Success);
        ASSERT_EQ(rtpc.Init(), SND_Success);
        ASSERT_EQ(states.Init(), SND_Success);
        SND::SoundEngine::g_pTransitionManager = &transitions;
        SND::SoundEngine::g_pRTPCMgr = &rtpc;
        SND::SoundEngine::g_pStateMgr = &states;
    }
    void TearDown() override
    {
        transitions.Term();
        rtpc.Term();
        states.Term();
        SND::SoundEngine::g_pTransitionManager = nullptr;
        SND::SoundEngine::g_pRTPCMgr = nullptr;
        SND::SoundEngine::g_pStateMgr = nullptr;
        g_Interpol.Term();
    }
    virtual uint32_t capacity() const { return 0; }
    // Advances the transitions through ticks first..last.
    void tick(uint32_t first, uint32_t last)
    {
        for (uint32_t t = first; t <= last; ++t)
            transitions.ProcessTransitionsList(t);
    }
    CSndTransitionManager transitions;
    CSndRTPCMgr rtpc;
    CSndStateMgr states;
};

}  // namespace synctest
