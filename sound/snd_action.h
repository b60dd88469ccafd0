// CSndAction and its classes: one instruction of an event (play, stop,
// pause, resume, break, seek, set or reset a value, state, switch, trigger,
// bypass effects), read from its bank body and run on the audio thread by
// Execute when its pending instance launches.
//
// Actions are indexed by ID (the action table) and reference-counted: the
// banks that hold them, the events that list them, queued messages and
// pending instances each hold one. An action with ID 0 is never indexed.
// The type word keeps the class in bits 12-19 and the scope in bits 0-11;
// bit 0 of the scope says whether an instance carries the posting's game
// object.
#pragma once

#include "sound/snd_index.h"
#include "sound/snd_node_base.h"

struct SndPendingAction;
class CSndAudioMgr;

typedef uint32_t SndActionType;

// Classes (type & 0xFF000) and scopes (type & 0xFFF).
enum : uint32_t {
    kSndActionClassMask = 0xFF000,
    kSndActionScopeMask = 0xFFF,
    kSndActionTypeMask = 0xFFFFFF,

    SndActionClass_Stop = 0x1000,
    SndActionClass_Pause = 0x2000,
    SndActionClass_Resume = 0x3000,
    SndActionClass_Play = 0x4000,
    SndActionClass_PlayAndContinue = 0x5000,
    SndActionClass_Mute = 0x6000,
    SndActionClass_Unmute = 0x7000,
    SndActionClass_SetPitch = 0x8000,
    SndActionClass_ResetPitch = 0x9000,
    SndActionClass_SetVolume = 0xA000,
    SndActionClass_ResetVolume = 0xB000,
    SndActionClass_SetLFE = 0xC000,
    SndActionClass_ResetLFE = 0xD000,
    SndActionClass_SetLPF = 0xE000,
    SndActionClass_ResetLPF = 0xF000,
    SndActionClass_UseState = 0x10000,
    SndActionClass_UnuseState = 0x11000,
    SndActionClass_SetState = 0x12000,
    SndActionClass_SetGameParameter = 0x13000,
    SndActionClass_ResetGameParameter = 0x14000,
    SndActionClass_Duck = 0x50000,
    SndActionClass_SetSwitch = 0x60000,
    SndActionClass_BypassFX = 0x70000,
    SndActionClass_ResetBypassFX = 0x80000,
    SndActionClass_Break = 0x90000,
    SndActionClass_Trigger = 0xA0000,
    SndActionClass_Seek = 0xB0000,

    SndActionScope_One = 0x10,
    SndActionScope_OneOfObject = 0x11,
    SndActionScope_All = 0x20,
    SndActionScope_AllOfObject = 0x21,
    SndActionScope_AllExcept = 0x40,
    SndActionScope_AllExceptOfObject = 0x41,
    kSndActionGameObjectBit = 0x1,

    SndActionType_Play = 0x4011,
    SndActionType_PlayAndContinue = 0x5011,
    SndActionType_Duck = 0x50100,
};

// Bounds-checked reader of a big-endian item body: a read past the end
// reads zero and marks the body bad, so nothing past it is touched.
struct SndBodyReader {
    const uint8_t* p;
    const uint8_t* end;
    bool overrun;
    SndBodyReader(const uint8_t* body, uint32_t size) : p(body), end(body + size), overrun(false) {}
    bool Has(uint32_t bytes);
    uint32_t U32();
    uint8_t U8();
    float F32();
    void Skip(uint32_t bytes);
    uint32_t Left() const { return uint32_t(end - p); }
};

const SndCurveInterpolation kSndCurveLinear = 4;

// How a set-value action's value combines with the node's own.
enum SndValueMeaning : uint32_t {
    SndValueMeaning_Default = 0,
    SndValueMeaning_Independent = 1,
    SndValueMeaning_Offset = 2,
};

// Randomised values: base + minimum offset + a draw in [0, max - min].
struct SndRandomRange {
    int32_t base, minOffset, maxOffset;
};

class CSndAction : public CSndIndexable {
public:
    // The class of type & 0xFF000, indexed unless ID is 0; null for a class
    // the banks do not create or when memory runs out.
    static CSndAction* Create(SndActionType type, uint32_t id);
    // The action with ID id from the action index, with a reference, or null.
    static CSndAction* GetAndAddRef(uint32_t id);

    ~CSndAction() override;

    // Reads the bank body: 1, 2 when memory runs out, 7 when it runs past
    // its size.
    SNDRESULT SetInitialValues(const uint8_t* body, uint32_t size);

    SndActionType ActionType() const { return m_uTypeWord & kSndActionTypeMask; }
    void ActionType(SndActionType type);
    uint32_t ElementID() const { return m_ulElementID; }
    virtual void SetElementID(uint32_t id) { m_ulElementID = id; }
    SndCurveInterpolation FadeCurve() const { return (m_uTypeWord >> 24) & 0x1F; }
    void FadeCurve(SndCurveInterpolation curve);
    bool ParamsRead() const { return (m_uTypeWord >> 29) & 1; }

    virtual SNDRESULT Execute(SndPendingAction* instance) = 0;

    // The delay in samples and the transition time in ms, drawn anew on
    // every call.
    int32_t Delay();
    int32_t GetTransitionTime();
    // Stores the three values; 2 when the record cannot be allocated.
    SNDRESULT Delay(int32_t base, int32_t minOffset, int32_t maxOffset);
    SNDRESULT TransitionTime(int32_t base, int32_t minOffset, int32_t maxOffset);
    const SndRandomRange* DelayRange() const { return m_pRandom ? &m_pRandom->delay : nullptr; }

    // Exception list (all-except scopes); empty for classes without one.
    virtual const uint32_t* Exceptions() const { return nullptr; }
    virtual uint32_t ExceptionCount() const { return 0; }

    CSndAction* pNextInEvent = nullptr;  // the event's list
    bool bInEvent = false;               // an action belongs to one list at most

    // One draw of base + min + r, r in [0, max - min] from SNDRANDOM.
    static int32_t DrawInt(const SndRandomRange& range);
    static float DrawFloat(float base, float minOffset, float maxOffset);

    // Stores the type with the linear curve; the rest is 0.
    CSndAction(SndActionType type, uint32_t id);

protected:
    // Reads the parameter block; 1, 2 or 7.
    virtual SNDRESULT SetActionParams(SndBodyReader& in);
    // The 16-byte specific block (skipped by default).
    virtual void SetActionSpecificParams(SndBodyReader& in) { in.Skip(16); }
    // The exception list (skipped unless the class keeps one).
    virtual SNDRESULT SetExceptParams(SndBodyReader& in);
    // Transition time (three s32) and curve (u8).
    SNDRESULT readTransition(SndBodyReader& in);
    void setParamsRead() { m_uTypeWord |= 1u << 29; }

    uint32_t m_ulElementID = 0;
    uint32_t m_uTypeWord;

private:
    struct SRandomized {
        SndRandomRange transition;  // ms
        SndRandomRange delay;       // samples
    };
    SNDRESULT randomRecord();
    SRandomized* m_pRandom = nullptr;
};

class CSndActionExcept : public CSndAction {
public:
    ~CSndActionExcept() override;
    SNDRESULT AddException(uint32_t id);
    void RemoveException(uint32_t id);
    void ClearExceptions();
    const uint32_t* Exceptions() const override { return m_pExceptions; }
    uint32_t ExceptionCount() const override { return m_uExceptionCount; }
    bool IsException(uint32_t id) const;

protected:
    using CSndAction::CSndAction;
    SNDRESULT SetExceptParams(SndBodyReader& in) override;

private:
    SNDRESULT reserve(uint32_t count);
    uint32_t* m_pExceptions = nullptr;
    uint32_t m_uExceptionCount = 0;
    uint32_t m_uExceptionCapacity = 0;
};

// Stop, pause and resume.
class CSndActionActive : public CSndActionExcept {
public:
    bool IsMasterResume() const { return m_bIsMasterResume; }
    bool IncludesPendingResume() const { return m_bPausePendingResume; }

protected:
    using CSndActionExcept::CSndActionExcept;
    SNDRESULT SetActionParams(SndBodyReader& in) override;
    // The target node does kind for the object; 15 when it is missing.
    SNDRESULT Exec(ESndActionParamType kind, CSndRegisteredObj* object);
    // The master bus does kind for the object (every object when null).
    void AllExec(ESndActionParamType kind, CSndRegisteredObj* object);
    void AllExecExcept(ESndActionParamType kind, CSndRegisteredObj* object);
    // By scope: the node part (Exec, AllExec, AllExecExcept), then the
    // delayed instances (PendingOne, PendingExcept).
    SNDRESULT Run(SndPendingAction* instance, ESndActionParamType kind);
    virtual void PendingOne(CSndAudioMgr& mgr, CSndRegisteredObj* object) = 0;
    virtual void PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object) = 0;

    uint8_t m_bIsMasterResume = 0;
    uint8_t m_bPausePendingResume = 0;
};

class CSndActionStop : public CSndActionActive {
public:
    using CSndActionActive::CSndActionActive;
    SNDRESULT Execute(SndPendingAction* instance) override;

protected:
    void PendingOne(CSndAudioMgr& mgr, CSndRegisteredObj* object) override;
    void PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object) override;
};

class CSndActionPause : public CSndActionActive {
public:
    CSndActionPause(SndActionType type, uint32_t id) : CSndActionActive(type, id) { m_bPausePendingResume = 1; }
    SNDRESULT Execute(SndPendingAction* instance) override;

protected:
    void SetActionSpecificParams(SndBodyReader& in) override;
    void PendingOne(CSndAudioMgr& mgr, CSndRegisteredObj* object) override;
    void PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object) override;
};

class CSndActionResume : public CSndActionActive {
public:
    using CSndActionActive::CSndActionActive;
    SNDRESULT Execute(SndPendingAction* instance) override;

protected:
    void SetActionSpecificParams(SndBodyReader& in) override;
    void PendingOne(CSndAudioMgr& mgr, CSndRegisteredObj* object) override;
    void PendingExcept(CSndAudioMgr& mgr, CSndRegisteredObj* object) override;
};

class CSndActionPlay : public CSndAction {
public:
    using CSndAction::CSndAction;
    SNDRESULT Execute(SndPendingAction* instance) override;
    uint32_t BankID() const { return m_bankID; }
    // The positions of the play in nested continuous containers: none for
    // a plain play.
    virtual void GetHistArray(SndPlayHistory& history) const { history = SndPlayHistory(); }

protected:
    SNDRESULT SetActionParams(SndBodyReader& in) override;
    uint32_t m_bankID = 0xFFFFFFFFu;
};

// Volume, pitch, LFE, low-pass filter, mute and game parameter: set for one
// target (or game object), reset for one, all or all but the exceptions.
// The nodes hold no such values yet and the game parameter manager does not
// exist, so running one changes nothing.
class CSndActionSetValue : public CSndActionExcept {
public:
    using CSndActionExcept::CSndActionExcept;
    SNDRESULT Execute(SndPendingAction* instance) override;
};

class CSndActionSetValueNumeric : public CSndActionSetValue {
public:
    using CSndActionSetValue::CSndActionSetValue;
    float ValueBase() const { return m_fValue; }
    SndValueMeaning ValueMeaning() const { return m_eValueMeaning; }
    float Draw() { return DrawFloat(m_fValue, m_fMinOffset, m_fMaxOffset); }

protected:
    void SetActionSpecificParams(SndBodyReader& in) override;
    float m_fValue = 0.0f;
    float m_fMinOffset = 0.0f;
    float m_fMaxOffset = 0.0f;
    SndValueMeaning m_eValueMeaning = SndValueMeaning_Offset;
};

typedef CSndActionSetValueNumeric CSndActionSetVolume;
typedef CSndActionSetValueNumeric CSndActionSetPitch;
typedef CSndActionSetValueNumeric CSndActionSetLFE;
typedef CSndActionSetValueNumeric CSndActionSetLPF;
typedef CSndActionSetValueNumeric CSndActionSetGameParameter;
typedef CSndActionSetValue CSndActionMute;

class CSndActionSeek : public CSndActionExcept {
public:
    using CSndActionExcept::CSndActionExcept;
    SNDRESULT Execute(SndPendingAction* instance) override;

protected:
    SNDRESULT SetActionParams(SndBodyReader& in) override;
    float m_fSeekValue = 0.0f, m_fMinOffset = 0.0f, m_fMaxOffset = 0.0f;
    uint8_t m_bIsSeekRelativeToDuration = 0;
    uint8_t m_bSnapToNearestMarker = 0;
};

class CSndActionBypassFX : public CSndActionExcept {
public:
    using CSndActionExcept::CSndActionExcept;
    SNDRESULT Execute(SndPendingAction* instance) override;
    uint32_t EffectMask() const { return m_uTargetMask; }

protected:
    SNDRESULT SetActionParams(SndBodyReader& in) override;
    uint8_t m_bIsBypass = 0;
    uint32_t m_uTargetMask = 0xFFFFFFFFu;
};

// Set state and set switch: a group and a value.
class CSndActionSetGameSync : public CSndAction {
public:
    using CSndAction::CSndAction;
    SNDRESULT Execute(SndPendingAction* instance) override;
    uint32_t GroupID() const { return m_ulGroupID; }
    uint32_t ValueID() const { return m_ulValueID; }

protected:
    SNDRESULT SetActionParams(SndBodyReader& in) override;
    uint32_t m_ulGroupID = 0;
    uint32_t m_ulValueID = 0;
};
typedef CSndActionSetGameSync CSndActionSetState;
typedef CSndActionSetGameSync CSndActionSetSwitch;

// Break, trigger and use state read no parameters.
class CSndActionPlain : public CSndAction {
protected:
    using CSndAction::CSndAction;
    SNDRESULT SetActionParams(SndBodyReader&) override { return SND_Success; }
};

class CSndActionBreak : public CSndActionPlain {
public:
    using CSndActionPlain::CSndActionPlain;
    SNDRESULT Execute(SndPendingAction* instance) override;
};

class CSndActionTrigger : public CSndActionPlain {
public:
    using CSndActionPlain::CSndActionPlain;
    SNDRESULT Execute(SndPendingAction* instance) override;
};

class CSndActionUseState : public CSndActionPlain {
public:
    using CSndActionPlain::CSndActionPlain;
    SNDRESULT Execute(SndPendingAction* instance) override;
};
