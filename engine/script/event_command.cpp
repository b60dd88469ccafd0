// Event commands and conditions: binding, the event call stack, calls and
// the binary form.
#include "engine/script/event_command.h"

#include "engine/core/strutil.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/file/qmstream_sinks.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>
#include <cstring>

// Turns a function name into a binding and runs it, either as a command or as a condition whose
// result is read from the frame. Binding goes from callText through setup to a kind and a function
// word, and the kind then decides how a call runs. A stepwise call is beginCall, filling the
// frame, processCall, reading the results, endCall; call and executeCommand wrap that order. Open
// calls share one static stack, so a running function may trigger further events, and each
// successful beginCall needs exactly one endCall.
bool CEventBase::allowLateBinding = true;
SEventCallStackEntry CEventBase::eventCallStackList[CEventBase::kEventCallStackDepth];
// Counts the open calls and is also the index of the next free entry: at 2, entries 0 and 1 are in
// use and processCall works on entry 1.
int CEventBase::eventCallStackPtr = 0;

namespace {

typedef VeskoVirtualMachine VM;

const char* const kEventIdleMessage = "Event call became idle - the function did not complete in one frame.";
const char* const kCommandConstantsMessage =
    "'true' or 'false' constants are only allowed for event conditions, not event commands.";

// Native pointers are kept as 32-bit words so that one field can hold either a script code address
// or a native function. Only a word of the second sort may go through nativeOf.
uint32_t functionWord(VeskoNativeFunction function) { return ptrToWord(reinterpret_cast<void*>(function)); }
VeskoNativeFunction nativeOf(uint32_t word) { return reinterpret_cast<VeskoNativeFunction>(wordToPtr(word)); }

// Runs a native proxy as the interpreter does: counted, its exception
// taken and cleared. False with the exception's message.
bool runNative(uint32_t function, void* frame, String& error)
{
    ++VM::nativeFunctionCallDepth;
    nativeOf(function)(frame);
    --VM::nativeFunctionCallDepth;
    if (VM::nativeFunctionExceptionCode == 0) return true;
    // The message is copied before it is emptied, and the code goes back to 0, since a leftover
    // value would make the next successful native look failed.
    error = VM::nativeFunctionExceptionMessage;
    VM::nativeFunctionExceptionCode = 0;
    VM::nativeFunctionExceptionMessage.empty();
    return false;
}

}  // namespace

CEventBase::CEventBase(int frameBytes) : frameBytes(frameBytes), kind(eEventKind_Unbound), function(0) {}

CEventBase::CEventBase(const CEventBase& other)
    : frameBytes(other.frameBytes), callText(other.callText), kind(other.kind), function(other.function)
{
}

void CEventBase::nopFunction(void*) {}

void CEventBase::constantTrueFunction(void* frame)
{
    const int32_t one = 1;
    std::memcpy(frame, &one, 4);
}

void CEventBase::constantFalseFunction(void* frame)
{
    const int32_t zero = 0;
    std::memcpy(frame, &zero, 4);
}

void CEventBase::unbind()
{
    kind = eEventKind_Unbound;
    function = 0;
}

void CEventBase::bindBuiltIn(int builtInKind)
{
    kind = builtInKind;
    switch (builtInKind) {
    case eEventKind_True: function = functionWord(constantTrueFunction); break;
    case eEventKind_False: function = functionWord(constantFalseFunction); break;
    default: function = functionWord(nopFunction); break;
    }
}

void CEventBase::setData(const char* text)
{
    // Null counts as empty text, which setup turns into a command that does nothing or a condition
    // that is false. The old binding has to go as well, or calls would still reach the previous
    // function.
    callText = text ? text : "";
    unbind();
}

CEventBase& CEventBase::operator=(const CEventBase& other)
{
    if (this != &other) {
        frameBytes = other.frameBytes;
        callText = other.callText;
        kind = other.kind;
        function = other.function;
    }
    return *this;
}

// ---------------------------------------------------------------------------
// Binding

bool CEventBase::bindExport(String& error)
{
    unbind();
    const VeskoExport* entry = VM::findExport(callText);
    if (!entry) {
        // Success here does not mean bound: the kind stays eEventKind_Unbound, so beginCall and
        // call test the kind again after setup.
        if (allowLateBinding) return true;  // bound at the first call
        error.printf("Function '%s' not found", (const char*)callText);
        return false;
    }
    if (entry->kind == VeskoExport::eKind_Code) {
        kind = eEventKind_Script;
    } else if (entry->kind == VeskoExport::eKind_Native) {
        kind = eEventKind_Native;
    } else {
        error.printf("'%s' is not a function.  (It is a symbol of kind #%d.)", (const char*)callText, entry->kind);
        return false;
    }
    function = static_cast<uint32_t>(entry->value);
    return true;
}

bool CEventBase::setup(String& error) { return bindExport(error); }

void CEventBase::setFunctionAddress(unsigned long address)
{
    // With the text gone, the address is the only record of the function. A later setup of a
    // command or condition would find empty text and replace the binding with a built-in.
    callText.empty();
    if (address == 0) {
        bindBuiltIn(eEventKind_Nop);
        return;
    }
    kind = address < kVeskoMaxCodeAddress ? eEventKind_Script : eEventKind_Native;
    function = ptrToWord(reinterpret_cast<void*>(address));
}

bool CEventCommand::setup(String& error)
{
    if (callText.isEmpty()) {
        bindBuiltIn(eEventKind_Nop);
        return true;
    }
    // Tested before bindExport, because with allowLateBinding set the word would pass as a
    // function that is merely not exported yet.
    if (__zel_stricmp(callText, "true") == 0 || __zel_stricmp(callText, "false") == 0) {
        unbind();
        error = kCommandConstantsMessage;
        return false;
    }
    return bindExport(error);
}

bool CEventCommand::setup(char* errorBuffer)
{
    FastString error;
    const bool ok = setup(error);
    if (!ok && errorBuffer) std::__zel_snprintf(errorBuffer, kVeskoErrorBufferSize, "%s", (const char*)error);
    return ok;
}

bool CEventCondition::setup(String& error)
{
    if (callText.isEmpty() || __zel_stricmp(callText, "false") == 0) {
        bindBuiltIn(eEventKind_False);
        return true;
    }
    if (__zel_stricmp(callText, "true") == 0) {
        bindBuiltIn(eEventKind_True);
        return true;
    }
    return bindExport(error);
}

void CEventCondition::setFunctionAddress(unsigned long address)
{
    CEventBase::setFunctionAddress(address);
    // For a nop, call leaves the arguments untouched, so a condition would hand back whatever its
    // result cell held before. The false built-in writes a 0 there.
    if (kind == eEventKind_Nop) bindBuiltIn(eEventKind_False);
}

// ---------------------------------------------------------------------------
// Calls

void* CEventBase::beginCall(String& error)
{
    if (kind == eEventKind_Unbound) {
        if (!setup(error)) return nullptr;
        if (kind == eEventKind_Unbound) {
            error.printf("Function '%s' not found", (const char*)callText);
            return nullptr;
        }
    }
    if (eventCallStackPtr >= kEventCallStackDepth) {
        // The calls still open, innermost first: one of them was never ended.
        for (int i = eventCallStackPtr - 1; i >= 0; --i) {
            const CEventBase* open = eventCallStackList[i].event;
            gOutStreamDebug.printf("event call %d: %s\n", i, open ? (const char*)open->callText : "?");
        }
        GTFO("CEventBase::beginCall - call stack overflow calling '%s'.  (Check debug output for call stack - "
             "somebody probably forgot to end() their call)",
             (const char*)callText);
    }
    // The native buffer is all a native or built-in call gets.
    if (kind != eEventKind_Script && frameBytes > kEventNativeFrameBytes) {
        error.printf("Argument frame of %d bytes is larger than the %d bytes of a native event call", frameBytes,
                     kEventNativeFrameBytes);
        return nullptr;
    }
    SEventCallStackEntry& entry = eventCallStackList[eventCallStackPtr++];
    entry.event = this;
    entry.threadSlot = -1;
    if (kind != eEventKind_Script) {
        std::memset(entry.buffer, 0, sizeof(entry.buffer));
        return entry.buffer;
    }
    FastString reason;
    const int slot = VM::createThread(static_cast<int>(function), frameBytes, nullptr, reason);
    if (slot < 0) {
        // Takes the push back, because callers skip endCall after a null frame. Without this each
        // failed call would use up a stack entry for good.
        --eventCallStackPtr;
        error.printf("Can't create thread.  %s", (const char*)reason);
        return nullptr;
    }
    entry.threadSlot = slot;
    return VM::getThread(slot)->stack;
}

bool CEventBase::processCall(String& error)
{
    if (eventCallStackPtr <= 0) {
        error = "No event call in progress";
        return false;
    }
    // The entry comes from the top of the stack, but kind and function come from this event. So
    // processCall must be made on the event whose beginCall is the latest one not yet ended.
    SEventCallStackEntry& entry = eventCallStackList[eventCallStackPtr - 1];
    if (kind == eEventKind_Script) {
        const int slot = entry.threadSlot;
        const VeskoThread* thread = VM::getThread(slot);
        if (!thread || !thread->inUse()) {
            error = "Event call has no thread";
            return false;
        }
        const int32_t handle = thread->handle;
        FastString reason;
        const int result = VM::processThreadSynchronously(slot, reason);
        entry.threadSlot = -1;
        if (result == eProcessTick_Completed) return true;
        // The function may have ended its own thread; kill only ours.
        if (thread->handle == handle) VM::killThread(slot);
        if (result == eProcessTick_Idle) error = kEventIdleMessage;
        else error = reason;
        return false;
    }
    if (kind == eEventKind_Native) return runNative(function, entry.buffer, error);
    // Built-ins: a condition's constant lands in the frame as in a full call.
    if (function) nativeOf(function)(entry.buffer);
    return true;
}

void CEventBase::endCall()
{
    // Pops whatever is on top, whichever event pushed it. It must not follow a beginCall that
    // returned null, or it would remove an outer event's entry.
    if (eventCallStackPtr > 0) --eventCallStackPtr;
}

void CEventBase::failCall(const String& reason, String* error, bool reportScript) const
{
    // The reason may be a script's text of any length: appended, not formatted.
    if (error) {
        FastString text("Call of event %s failed.", (const char*)callText);
        text += reason;
        *error = text;
        return;
    }
    if (!reportScript) return;
    FastString report("Call of event %s failed.\n", (const char*)callText);
    report += reason;
    if (gVeskoGameHooks.reportScriptException) gVeskoGameHooks.reportScriptException(report);
}

bool CEventBase::call(void* arguments, int argumentBytes, String* error)
{
    FastString reason;
    // A null block counts as 0 bytes whatever size was passed: an event with frameBytes 0 accepts
    // it, one with frameBytes 4 reports a mismatch.
    if (!arguments) argumentBytes = 0;
    if (argumentBytes != frameBytes) {
        reason.printf("STACK FRAME SIZE MISMATCH!!  Expected stack frame to be %d bytes, received %d bytes",
                      frameBytes, argumentBytes);
        failCall(reason, error, false);
        return false;
    }
    if (kind == eEventKind_Unbound) {
        if (!setup(reason) || kind == eEventKind_Unbound) {
            if (reason.isEmpty()) reason.printf("Function '%s' not found", (const char*)callText);
            failCall(reason, error, false);
            return false;
        }
    }
    switch (kind) {
    case eEventKind_Nop: return true;
    case eEventKind_False:
    case eEventKind_True:
        // A frame too small for a result cell receives nothing.
        if (frameBytes >= 4) nativeOf(function)(arguments);
        return true;
    case eEventKind_Native:
        // The native works straight in the caller's block, with no stack entry and no copy. The
        // size of an entry's buffer therefore does not matter here, and cells written before a
        // failure stay changed.
        if (runNative(function, arguments, reason)) return true;
        failCall(reason, error, false);
        return false;
    case eEventKind_Script: {
        void* frame = beginCall(reason);
        if (!frame) {
            failCall(reason, error, true);
            return false;
        }
        if (frameBytes > 0) std::memcpy(frame, arguments, frameBytes);
        const bool ok = processCall(reason);
        // Return values and out-arguments go back to the caller.
        if (ok && frameBytes > 0) std::memcpy(arguments, frame, frameBytes);
        // Comes after the copy, and on failure too, since the entry was pushed in either case. A
        // failed script call leaves the caller's block as it was.
        endCall();
        if (!ok) failCall(reason, error, true);
        return ok;
    }
    default:
        failCall(FastString("Unknown type"), error, false);
        return false;
    }
}

bool CEventCommand::executeCommand(String* error)
{
    // Saves a stack entry for commands already bound to nothing. An empty command that was not set
    // up takes the long way once: beginCall binds it to the nop and processCall runs that.
    if (kind == eEventKind_Nop) return true;
    FastString reason;
    if (!beginCall(reason)) {
        failCall(reason, error, kind == eEventKind_Script);
        return false;
    }
    const bool ok = processCall(reason);
    endCall();
    if (!ok) failCall(reason, error, kind == eEventKind_Script);
    return ok;
}

// ---------------------------------------------------------------------------
// Binary form

bool CEventBase::loadBinary(CInStream& stream, String& error)
{
    callText.empty();
    unbind();
    uint32_t version = 0;
    if (!readBinary(stream, &version)) {
        error = "CEventBase::loadBinary - data ends before the version";
        return false;
    }
    if (version != kEventBaseBinaryFileVersion)
        GTFO("CEventBase::loadBinary - Bad version %d must be %d", static_cast<int32_t>(version),
             static_cast<int>(kEventBaseBinaryFileVersion));
    // The call text: characters, a terminating zero, then filler up to a
    // multiple of 4 bytes of the whole field.
    char text[kEventMaxCallText + 1];
    int length = 0;
    for (;;) {
        const int c = stream.getChar();
        if (c < 0) {
            error = "CEventBase::loadBinary - call text is not terminated";
            return false;
        }
        if (c == 0) break;
        if (c >= 0x80) {
            error = "CEventBase::loadBinary - invalid character in call text";
            return false;
        }
        // Checked before storing: at most 1023 characters go into text[0] to text[1022], which
        // leaves the last byte for the terminator.
        if (length >= kEventMaxCallText) {
            error.printf("CEventBase::loadBinary - call text longer than %d characters", kEventMaxCallText);
            return false;
        }
        text[length++] = static_cast<char>(c);
    }
    text[length] = 0;
    // The terminator counts towards the field: "true" takes 5 bytes and 3 of filler follow, while
    // a text of 3 characters fills 4 bytes and has none. The values of the filler are not looked
    // at.
    for (int filled = length + 1; filled % 4 != 0; ++filled) {
        if (stream.getChar() < 0) {
            error = "CEventBase::loadBinary - call text padding is missing";
            return false;
        }
    }
    callText = text;
    return true;
}
