// SM: a small state machine whose transitions are data. For each event a
// run-length list over the state indices names the transition function to
// call (-1 for none); each transition function enters one state. SM itself
// raises three internal events: 12 on every update, 13 after entering a
// state and 14 before leaving one; a machine whose event table lacks them
// calls nothing for them.
//
// CSM_Owner is told about every change of state (exit, pre-setup, setup)
// and runs the current state's work on every update. A setup may raise
// events and so change state again; the nested change runs completely
// before the outer one finishes. Main thread only.
#pragma once

class CStrList;
class String;

using EState = int;
using EEvent = int;

constexpr EEvent kSMEventUpdate = 12;
constexpr EEvent kSMEventEnter = 13;
constexpr EEvent kSMEventExit = 14;

class CSM_Owner {
public:
    virtual ~CSM_Owner() {}
    virtual void vPreSetupState() {}
    virtual void vSetupState() {}
    virtual void vProcessState(float dt) {}
    virtual void vExitState() {}
    virtual bool bCustomEvent(EEvent) { return true; }
};

class SM {
public:
    SM() {}
    virtual void vCallFunction(int function) = 0;
    virtual void vInitData() {}
    virtual ~SM() {}

    // vInitData, then no current or previous state; true.
    bool setup(String& error, CStrList& warnings);
    void vUpdate(float dt);
    // Changes to `state`; nothing at all when it is current already.
    void s(EState state);
    // Calls the transition for e in the current state; false when none.
    bool bProcessEvent(EEvent e);
    // The transition function for e in the current state, or -1.
    int nGetFunctionIndex(EEvent e) const;

    EState getState() const { return m_eState; }
    EState getPrevState() const { return m_ePrevState; }
    EState getNextState() const { return m_eNextState; }
    float getTimeInState() const { return m_fTimeInState; }
    int getFramesInState() const { return m_nFramesInState; }
    void setOwner(CSM_Owner* owner) { m_poOwner = owner; }
    CSM_Owner* getOwner() const { return m_poOwner; }

protected:
    CSM_Owner* m_poOwner = nullptr;
    EState m_eState = 0;
    EState m_ePrevState = 0;
    EState m_eNextState = 0;
    float m_fTimeInState = 0.0f;
    int m_nFramesInState = 0;
    int m_nStates = 0;
    const EState* m_paeStates = nullptr;
    int m_nEvents = 0;
    const EEvent* m_paeEvents = nullptr;
    short m_nFunctionEntries = 0;
    const short* m_panRepeatCountStart = nullptr;
    const short* m_panRepeatCount = nullptr;
    const short* m_panFunctionIndex = nullptr;
};
