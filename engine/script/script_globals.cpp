// The script language's global natives: threads, debug output, random
// numbers, arithmetic, vectors, formatting, launch velocities, angles,
// dialog lookup, the motion-blur switch and GTFO.
#include "engine/script/script_globals.h"

#include "engine/core/strutil.h"
#include "engine/core/textdb.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

#include <cmath>
#include <cstdio>

// Implements the functions a script can call without an object and registers them with the script
// machine. A proxy gets only a frame pointer: the result sits at offset 0 and the arguments
// follow, so they start at 4 after a one-cell result, at 12 after a vector and at 0 when nothing
// is returned. VeskoGlobals::initClass ties the proxies to their declarations, and those texts
// must agree with the offsets used in the proxies. The thread functions work on the machine's
// shared thread slots, while gVeskoGlobalsHooks lets the game supply the motion-blur switch.
SVeskoGlobalsHooks gVeskoGlobalsHooks = {nullptr};

namespace {

// Gravity of projectile launches, feet per second squared downwards.
const float kLaunchGravity = 32.0f;
// An elevation limit of this many degrees or more has no launch velocity.
const float kLaunchMaxElevationDegrees = 90.0f;

typedef VeskoVirtualMachine VM;

// ---------------------------------------------------------------------------
// Threads

void VeskoGlobals_idle_proxy(void*)
{
    // Without a current thread there is no slice to end.
    if (VeskoThread* thread = VM::getThread(VM::getCurrentThreadIndex())) thread->timeSlice = 0.0f;
}

void VeskoGlobals_beginThread_proxy(void* frame)
{
    // The new thread runs at once and may end the caller, whose slot may
    // then hold another thread: the result cell is no longer the caller's.
    const VeskoThread* caller = VM::getThread(VM::getCurrentThreadIndex());
    const int32_t callerHandle = caller ? caller->handle : 0;
    const int handle = beginThread(veskoFrameInt(frame, 4), veskoFrameBool(frame, 8));
    if (!caller || caller->handle == callerHandle) setVeskoFrameInt(frame, 0, handle);
}

void VeskoGlobals_killThreadByHandle_proxy(void* frame)
{
    const int slot = VM::findThreadByHandle(veskoFrameInt(frame, 4));
    if (slot >= 0) VM::killThread(slot);
    setVeskoFrameBool(frame, 0, slot >= 0);
}

// A thread in use that was started at the function.
bool startedAt(const VeskoThread& thread, int32_t function) { return thread.inUse() && thread.startAddress == function; }

void VeskoGlobals_killThreadByFunction_proxy(void* frame)
{
    const int32_t function = veskoFrameInt(frame, 4);
    int killed = 0;
    // Goes through all slots instead of stopping at the first match, as one function may have
    // several threads. The calling thread is ended as well if it was started there.
    for (int slot = 0; slot < kVeskoMaxThreads; ++slot) {
        if (!startedAt(*VM::getThread(slot), function)) continue;
        VM::killThread(slot);
        ++killed;
    }
    setVeskoFrameInt(frame, 0, killed);
}

void VeskoGlobals_findThreadByFunction_proxy(void* frame)
{
    const int32_t function = veskoFrameInt(frame, 4);
    // The start handle is exclusive, which lets a script walk all matches by passing the last
    // result back in. With matching handles 5, 9 and 12, a start of 0 gives 5, 5 gives 9, 9 gives
    // 12, and 12 gives 0, the end.
    const uint32_t after = veskoFrameWord(frame, 8);
    uint32_t found = 0;
    for (int slot = 0; slot < kVeskoMaxThreads; ++slot) {
        const VeskoThread& thread = *VM::getThread(slot);
        const uint32_t handle = static_cast<uint32_t>(thread.handle);
        // Slots need not be in handle order, so the scan keeps the smallest handle above the
        // start. A found of 0 means no match so far.
        if (startedAt(thread, function) && handle > after && (found == 0 || handle < found)) found = handle;
    }
    setVeskoFrameWord(frame, 0, found);
}

void VeskoGlobals_isThreadActive_proxy(void* frame)
{
    setVeskoFrameBool(frame, 0, VM::findThreadByHandle(veskoFrameInt(frame, 4)) >= 0);
}

// Debug output goes nowhere in this build.
void VeskoGlobals_debugOutput_proxy(void*) {}

// ---------------------------------------------------------------------------
// Random numbers and arithmetic

void VeskoGlobals_iRand_proxy(void* frame)
{
    setVeskoFrameInt(frame, 0, iRand(veskoFrameInt(frame, 4), veskoFrameInt(frame, 8)));
}

void VeskoGlobals_fRand_proxy(void* frame)
{
    const float low = veskoFrameFloat(frame, 4);
    const float high = veskoFrameFloat(frame, 8);
    setVeskoFrameFloat(frame, 0, low + (high - low) * randomUnit());
}

void VeskoGlobals_randBool_proxy(void* frame)
{
    // The draw over 2^31 in double stays below 1, so odds of 1 always win
    // (in float the largest states would round up to 1.0).
    const double draw = double(randomStep()) / 2147483648.0;
    // Strictly less: with odds of 0.25 a draw of exactly 0.25 loses. Odds that are not a number
    // compare false and so never win.
    setVeskoFrameBool(frame, 0, draw < double(veskoFrameFloat(frame, 4)));
}

void VeskoGlobals_fAbs_proxy(void* frame) { setVeskoFrameFloat(frame, 0, std::fabs(veskoFrameFloat(frame, 4))); }

void VeskoGlobals_limit_proxy(void* frame)
{
    const float low = veskoFrameFloat(frame, 4);
    const float high = veskoFrameFloat(frame, 12);
    float value = veskoFrameFloat(frame, 8);
    // The upper bound is applied last and wins when the bounds are crossed: limit(10, 5, 3) first
    // raises 5 to 10, then cuts it to 3. A value that is not a number fails both tests and passes
    // through.
    if (value < low) value = low;
    if (value > high) value = high;
    setVeskoFrameFloat(frame, 0, value);
}

void VeskoGlobals_floor_proxy(void* frame) { setVeskoFrameFloat(frame, 0, std::floor(veskoFrameFloat(frame, 4))); }
void VeskoGlobals_ceil_proxy(void* frame) { setVeskoFrameFloat(frame, 0, std::ceil(veskoFrameFloat(frame, 4))); }

void VeskoGlobals_sqrt_proxy(void* frame)
{
    const float in = veskoFrameFloat(frame, 4);
    setVeskoFrameFloat(frame, 0, in < 0.0f ? 0.0f : std::sqrt(in));
}

void VeskoGlobals_wrapPi_proxy(void* frame) { setVeskoFrameFloat(frame, 0, wrapPi(veskoFrameFloat(frame, 4))); }
void VeskoGlobals_cos_proxy(void* frame) { setVeskoFrameFloat(frame, 0, fcos(veskoFrameFloat(frame, 4))); }
void VeskoGlobals_sin_proxy(void* frame) { setVeskoFrameFloat(frame, 0, fsin(veskoFrameFloat(frame, 4))); }

void VeskoGlobals_pow_proxy(void* frame)
{
    const double value = veskoFrameFloat(frame, 4);
    const double power = veskoFrameFloat(frame, 8);
    setVeskoFrameFloat(frame, 0, float(std::pow(value, power)));
}

void VeskoGlobals_simplePatternMatch_proxy(void* frame)
{
    setVeskoFrameBool(frame, 0,
                      simplePatternMatch(veskoFrameScriptText(frame, 4), veskoFrameScriptText(frame, 8), false));
}

// ---------------------------------------------------------------------------
// Vectors, formatting and launch velocities

void VeskoGlobals_distance_proxy(void* frame)
{
    // A vector takes three cells of 4 bytes: the float result fills bytes 0 to 3, p1 lies at 4 to
    // 15 and p2 starts at 16.
    setVeskoFrameFloat(frame, 0, (veskoFrameVector(frame, 4) - veskoFrameVector(frame, 16)).length());
}

void VeskoGlobals_crossProduct_proxy(void* frame)
{
    setVeskoFrameVector(frame, 0, veskoFrameVector(frame, 12).crossProduct(veskoFrameVector(frame, 24)));
}

void VeskoGlobals_dotProduct_proxy(void* frame)
{
    setVeskoFrameFloat(frame, 0, veskoFrameVector(frame, 4).dotProduct(veskoFrameVector(frame, 16)));
}

void VeskoGlobals_formatFloat_proxy(void* frame)
{
    veskoFrameString(frame, 0, true) = formatFloat(veskoFrameFloat(frame, 4), veskoFrameInt(frame, 8));
}

void VeskoGlobals_calcLaunchVelocityTime_proxy(void* frame)
{
    const float flightTime = veskoFrameFloat(frame, 36);
    CVector velocity(0.0f, 0.0f, 0.0f);
    if (!(flightTime < 0.0f))
        velocity = calcLaunchVelocity(veskoFrameVector(frame, 12), veskoFrameVector(frame, 24), flightTime,
                                      kLaunchGravity);
    setVeskoFrameVector(frame, 0, velocity);
}

void VeskoGlobals_calcLaunchVelocityPitch_proxy(void* frame)
{
    const float minElev = veskoFrameFloat(frame, 36);
    const float maxElev = veskoFrameFloat(frame, 40);
    CVector velocity(0.0f, 0.0f, 0.0f);
    // Both limits must lie strictly between -90 and 90 degrees, otherwise the script gets the zero
    // vector; a limit that is not a number fails the test too. Scripts pass degrees and the
    // calculation is given radians, so 45 becomes about 0.785.
    if (std::fabs(minElev) < kLaunchMaxElevationDegrees && std::fabs(maxElev) < kLaunchMaxElevationDegrees)
        velocity = calcLaunchVelocityElevationLimit(veskoFrameVector(frame, 12), veskoFrameVector(frame, 24),
                                                    minElev * (kPi / 180.0f), maxElev * (kPi / 180.0f));
    setVeskoFrameVector(frame, 0, velocity);
}

void VeskoGlobals_deltaToOrient_proxy(void* frame)
{
    setVeskoFrameAngles(frame, 0, delta2Orient(veskoFrameVector(frame, 12)));
}

void VeskoGlobals_orientToDelta_proxy(void* frame)
{
    setVeskoFrameVector(frame, 0, orient2Delta(veskoFrameAngles(frame, 12)));
}

// ---------------------------------------------------------------------------
// Dialog lookup, renderer switch, errors

void VeskoGlobals_findDBEntry_proxy(void* frame)
{
    const CDialogDatabaseEntry* entry = VM::findDialogEntryByTag(veskoFrameScriptText(frame, 4));
    // The script receives the address of the found entry as one word, so the @ result refers to
    // that object and is not a copy of it.
    setVeskoFrameWord(frame, 0, ptrToWord(entry));
}

void VeskoGlobals_enableMotionBlur_proxy(void* frame)
{
    // Nothing is returned, so the argument sits at 0. The hook starts out null, and until the game
    // sets it the call has no effect.
    if (gVeskoGlobalsHooks.setMotionBlur) gVeskoGlobalsHooks.setMotionBlur(veskoFrameBool(frame, 0));
}

void VeskoGlobals_GTFO_proxy(void* frame)
{
    // Hands the message to the machine as a native exception, so the failure surfaces in whoever
    // called the native. For events that is runNative in event_command.cpp, which turns it into a
    // failed call.
    VM::nativeFunctionException(veskoFrameScriptText(frame, 0), eProcessTick_NativeException);
}

}  // namespace

// ---------------------------------------------------------------------------

int beginThread(int function, bool allowDuplicateFunction)
{
    // Only 1 to 0xFFFF is accepted as a code address, so a null function is refused here. A result
    // of 0 means that no thread was started, as it does in the later returns for a duplicate
    // function or a failed createThread.
    if (function < 1 || function > 0xFFFF || !VM::isInitialized()) return 0;
    if (!allowDuplicateFunction)
        for (int slot = 0; slot < kVeskoMaxThreads; ++slot)
            if (startedAt(*VM::getThread(slot), function)) return 0;
    // The new thread takes over the program of the thread that is running now. A call from outside
    // any script thread, or from a thread without a program, falls back to program 1.
    const VeskoThread* current = VM::getThread(VM::getCurrentThreadIndex());
    VeskoProgram* program = current ? current->program : nullptr;
    if (!program) program = VM::getProgram(1);
    FastString error;
    const int slot = VM::createThread(function, 0, program, error);
    if (slot < 0) return 0;
    // A failed thread keeps its slot; the scheduler reports it at its next run.
    VM::processThreadSynchronously(slot, error);
    // The thread has already had its first run at this point and may have finished, so getting a
    // handle is no proof that it is still active.
    return VM::getThread(slot)->handle;
}

FastString formatFloat(float value, int decimalDigits)
{
    // Bounds the length of the text, since scripts choose the digit count freely. Within the limit
    // the count applies as given: 3.14159 with 2 digits becomes 3.14.
    if (decimalDigits > kFormatFloatMaxDigits) decimalDigits = kFormatFloatMaxDigits;
    FastString text;
    text.printf("%.*f", decimalDigits, double(value));
    return text;
}

void VeskoGlobals::initClass()
{
    // Registered ahead of the table, in which the declaration of findDBEntry names this class as
    // its result.
    initDialogDatabaseEntryClass();

    struct SGlobal {
        const char* declaration;
        VeskoNativeFunction proxy;
    };
    // A proxy cannot see the declared types, so changing a parameter or result here means changing
    // the offsets the proxy uses. The four debug functions can share one proxy despite their
    // different parameters because it does not touch the frame.
    static const SGlobal kGlobals[] = {
        {"void idle()", VeskoGlobals_idle_proxy},
        {"int beginThread((void()) threadProc, bool allowDuplicateFunction=false)", VeskoGlobals_beginThread_proxy},
        {"bool killThreadByHandle(int threadHandle)", VeskoGlobals_killThreadByHandle_proxy},
        {"int killThreadByFunction((void()) threadProc)", VeskoGlobals_killThreadByFunction_proxy},
        {"int findThreadByFunction((void()) threadProc, int searchStartHandle=0)",
         VeskoGlobals_findThreadByFunction_proxy},
        {"bool isThreadActive(int threadHandle)", VeskoGlobals_isThreadActive_proxy},
        {"void debugPrint(String msg)", VeskoGlobals_debugOutput_proxy},
        {"void debugOutputString(String msg)", VeskoGlobals_debugOutput_proxy},
        {"void debugOutputInt(int msg)", VeskoGlobals_debugOutput_proxy},
        {"void debugOutputFloat(float msg)", VeskoGlobals_debugOutput_proxy},
        {"int iRand(int min, int max)", VeskoGlobals_iRand_proxy},
        {"float fRand(float min, float max)", VeskoGlobals_fRand_proxy},
        {"float fAbs(float value)", VeskoGlobals_fAbs_proxy},
        {"float limit(float min, float value, float max)", VeskoGlobals_limit_proxy},
        {"float floor(float in)", VeskoGlobals_floor_proxy},
        {"float ceil(float in)", VeskoGlobals_ceil_proxy},
        {"float sqrt(float in)", VeskoGlobals_sqrt_proxy},
        {"float wrapPi(float value)", VeskoGlobals_wrapPi_proxy},
        {"float cos(float in)", VeskoGlobals_cos_proxy},
        {"float sin(float in)", VeskoGlobals_sin_proxy},
        {"float pow(float value, float power)", VeskoGlobals_pow_proxy},
        {"bool randBool(float odds)", VeskoGlobals_randBool_proxy},
        {"bool simplePatternMatch(String pattern, String testString)", VeskoGlobals_simplePatternMatch_proxy},
        {"float distance(Vector p1, Vector p2)", VeskoGlobals_distance_proxy},
        {"vector crossProduct(vector a, vector b)", VeskoGlobals_crossProduct_proxy},
        {"float dotProduct(vector a, vector b)", VeskoGlobals_dotProduct_proxy},
        {"string formatFloat(float floatVal, int decimalDigits)", VeskoGlobals_formatFloat_proxy},
        {"vector calcLaunchVelocityTime(vector launchPos, vector targetPos, float flightTime)",
         VeskoGlobals_calcLaunchVelocityTime_proxy},
        {"vector calcLaunchVelocityPitch(vector launchPos, vector targetPos, float minElev, float maxElev)",
         VeskoGlobals_calcLaunchVelocityPitch_proxy},
        {"Vector deltaToOrient(Vector delta)", VeskoGlobals_deltaToOrient_proxy},
        {"Vector orientToDelta(Vector orient)", VeskoGlobals_orientToDelta_proxy},
        {"@CDialogDatabaseEntry findDBEntry(String tag)", VeskoGlobals_findDBEntry_proxy},
        {"void enableMotionBlur(bool enabled)", VeskoGlobals_enableMotionBlur_proxy},
        {"void GTFO(String msg)", VeskoGlobals_GTFO_proxy},
    };
    for (const SGlobal& global : kGlobals) VM::exportNativeFunction(nullptr, global.declaration, global.proxy);
}
