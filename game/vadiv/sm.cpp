/*
 * Runs a state machine whose transitions come from tables. bProcessEvent finds a function number
 * with nGetFunctionIndex and hands it to the derived class's vCallFunction; a state change itself
 * goes through s, which wraps it in the owner's hooks and the exit and enter events. vUpdate
 * advances the time and frame counters, moves a machine still in state 0 to state 1, and lets the
 * owner work before raising the update event. State 0 means not started, and no event is raised
 * from it.
 */
#include "game/vadiv/sm.h"

bool SM::setup(String&, CStrList&)
{
    vInitData();
    m_eState = 0;
    m_ePrevState = 0;
    return true;
}

int SM::nGetFunctionIndex(EEvent e) const
{
    if (!m_paeEvents || !m_paeStates || !m_panRepeatCountStart || !m_panRepeatCount || !m_panFunctionIndex)
        return -1;
    int event = -1;
    for (int i = 0; i < m_nEvents && event < 0; ++i)
        if (m_paeEvents[i] == e)
            event = i;
    int state = -1;
    for (int j = 0; j < m_nStates && state < 0; ++j)
        if (m_paeStates[j] == m_eState)
            state = j;
    if (event < 0 || state < 0)
        return -1;
    // Run lengths cover consecutive state positions. With counts 2 and 3, position 3 is not
    // reached at covered = 2 but is at 5, so the second run's function is returned.
    const int first = m_panRepeatCountStart[event];
    const int end = event + 1 < m_nEvents ? m_panRepeatCountStart[event + 1] : m_nFunctionEntries;
    int covered = 0;
    for (int run = first; run < end && run < m_nFunctionEntries; ++run) {
        if (run < 0)
            continue;
        covered += m_panRepeatCount[run];
        if (covered > state)
            return m_panFunctionIndex[run];
    }
    return -1;
}

bool SM::bProcessEvent(EEvent e)
{
    if (m_eState == 0)
        return false;
    const int function = nGetFunctionIndex(e);
    if (function < 0)
        return false;
    vCallFunction(function);
    return true;
}

void SM::s(EState state)
{
    if (state == m_eState)
        return;
    m_eNextState = state;
    if (m_poOwner)
        m_poOwner->vExitState();
    if (m_eState != 0) {
        const int exitFunction = nGetFunctionIndex(kSMEventExit);
        if (exitFunction >= 0)
            vCallFunction(exitFunction);
    }
    // The exit lookup above needs the old state, so m_eState changes only here, ahead of the setup
    // hooks.
    m_ePrevState = m_eState;
    m_eState = state;
    m_eNextState = 0;
    if (m_poOwner) {
        m_poOwner->vPreSetupState();
        m_poOwner->vSetupState();
    }
    if (m_eState != 0) {
        const int enterFunction = nGetFunctionIndex(kSMEventEnter);
        if (enterFunction >= 0)
            vCallFunction(enterFunction);
    }
    m_nFramesInState = 0;
    m_fTimeInState = 0.0f;
}

void SM::vUpdate(float dt)
{
    m_fTimeInState += dt;
    m_nFramesInState += 1;
    if (m_eState == 0)
        s(1);
    if (m_poOwner)
        m_poOwner->vProcessState(dt);
    if (m_eState != 0) {
        const int updateFunction = nGetFunctionIndex(kSMEventUpdate);
        if (updateFunction >= 0)
            vCallFunction(updateFunction);
    }
}
