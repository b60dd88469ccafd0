// Event commands and conditions: script hooks named in level data.
//
// An event holds the name of a function as text (an export key such as
// "void activateWarpRoom()", or "true"/"false" for a condition) and binds it
// against the script machine's export table to a script function (a code
// address) or a native proxy. A call passes an argument frame of the size
// the owner fixed at construction; a script function runs to completion at
// once on a fresh script thread and must not idle. A command with no text
// does nothing; a condition with no text, or "false", is false, and "true"
// is true.
//
// Calls nest through the event call stack, at most kEventCallStackDepth
// deep (deeper is fatal). A native event's frame lives in its stack entry's
// buffer of kEventNativeFrameBytes; larger native frames are refused. While
// allowLateBinding is set, a name that is not exported yet binds at its
// first call instead of failing at setup. The binary form (version 1, then
// the call text as a string field padded to 4 bytes) is read field by
// field: a bad version is fatal, truncated or malformed data is refused.
// Main thread only.
#pragma once

#include "engine/core/qmstring.h"

#include <cstdint>

class CInStream;

enum EEventKind {
    eEventKind_Unbound = 0,  // not resolved yet
    eEventKind_Nop = 1,      // command without a function: does nothing
    eEventKind_False = 2,    // condition that is always false
    eEventKind_True = 3,     // condition that is always true
    eEventKind_Native = 4,   // native proxy (export kind N)
    eEventKind_Script = 5,   // script function (export kind C)
};

class CEventBase;

// One call in progress.
struct SEventCallStackEntry {
    CEventBase* event;
    int threadSlot;  // the thread created for a script call, -1 when none
    alignas(4) uint8_t buffer[128];
};

class CEventBase {
public:
    static const uint32_t kEventBaseBinaryFileVersion = 1;
    static const int kEventCallStackDepth = 8;
    static const int kEventNativeFrameBytes = 128;
    // Longest call text the binary form may hold.
    static const int kEventMaxCallText = 1023;

    explicit CEventBase(int frameBytes);
    // A copy has the same frame size, text and binding.
    CEventBase(const CEventBase& other);
    virtual ~CEventBase() {}

    // Binds callText; false with the reason when it cannot be bound.
    virtual bool setup(String& error);
    // Binds to a code address (below 0x10000) or a native function (above);
    // 0 is a command that does nothing. Empties callText.
    virtual void setFunctionAddress(unsigned long address);

    // Sets the function's name and unbinds.
    void setData(const char* text);
    CEventBase& operator=(const CEventBase& other);

    // Begins a call: binds when unbound and pushes the call stack. Returns
    // the zeroed argument frame (frameBytes bytes) to fill, or null with the
    // reason (nothing is pushed then).
    void* beginCall(String& error);
    // Runs the call on top of the stack; the caller pops it afterwards with
    // endCall, whatever the result. Results are read back from the frame.
    bool processCall(String& error);
    // Pops the call on top of the stack.
    static void endCall();

    // The whole call with the caller's argument block of frameBytes bytes,
    // which receives the results. On failure error (when given) receives
    // "Call of event <text> failed." and the reason; without one, a failed
    // script call is reported to the game's script error report.
    bool call(void* arguments, int argumentBytes, String* error);

    // Reads the binary form and unbinds; frameBytes stays. False with the
    // reason when the data is truncated or malformed (the event is then
    // empty and unbound).
    bool loadBinary(CInStream& stream, String& error);

    // The built-in functions.
    static void nopFunction(void* frame);
    static void constantTrueFunction(void* frame);
    static void constantFalseFunction(void* frame);

    int getFrameBytes() const { return frameBytes; }
    const String& getCallText() const { return callText; }
    int getKind() const { return kind; }
    uint32_t getFunction() const { return function; }

    static bool allowLateBinding;
    static SEventCallStackEntry eventCallStackList[kEventCallStackDepth];
    static int eventCallStackPtr;

protected:
    // Binds callText as an exported function (no constants).
    bool bindExport(String& error);
    void unbind();
    void bindBuiltIn(int builtInKind);
    // Builds the failure text of call and executeCommand; reportsScript
    // says whether a failure without an error string is reported.
    void failCall(const String& reason, String* error, bool reportScript) const;

    int32_t frameBytes;
    DynamicString callText;
    int32_t kind;
    uint32_t function;
};

class CEventCommand : public CEventBase {
public:
    // prototype describes the expected function for the owner; not kept.
    CEventCommand(const char* prototype, int frameBytes) : CEventBase(frameBytes) {}
    CEventCommand(const CEventCommand& other) = default;
    ~CEventCommand() override {}
    CEventCommand& operator=(const CEventCommand& other)
    {
        CEventBase::operator=(other);
        return *this;
    }

    bool setup(String& error) override;
    // The same, the error copied into a buffer of kVeskoErrorBufferSize.
    bool setup(char* errorBuffer);
    // Runs the command with a zeroed frame.
    bool executeCommand(String* error);
};

class CEventCondition : public CEventBase {
public:
    CEventCondition(const char* prototype, int frameBytes) : CEventBase(frameBytes) {}
    CEventCondition(const CEventCondition& other) = default;
    ~CEventCondition() override {}
    CEventCondition& operator=(const CEventCondition& other)
    {
        CEventBase::operator=(other);
        return *this;
    }

    bool setup(String& error) override;
    // As the base; a command that does nothing becomes a false condition.
    void setFunctionAddress(unsigned long address) override;
};
