#include "tests/engine/game/levelprep_fixture.h"

#include "engine/entity/actorbase_hooks.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/levelprep_systems.h"
#include "engine/script/vesko_opcodes.h"
#include "engine/script/vesko_vm.h"
#include "tests/support/level_builder.h"
#include "tests/support/vesko_builder.h"

#include <cstring>

namespace level_test {

// Names CLevelTestActor's entry as the parent, which inheritProperties() in registerPrepClassOnce
// relies on.
CEntityClassType CPrepTestActor::registryEntry("CPrepTestActor", &CPrepTestActor::create, nullptr, 1,
                                               &CLevelTestActor::registryEntry, sizeof(CPrepTestActor), nullptr);

std::vector<std::string> gPrepTrace;
std::vector<int> gScriptRecord;

// The base parts of the actor are still alive while this body runs, so getName() can be read here.
CPrepTestActor::~CPrepTestActor()
{
    gPrepTrace.push_back(std::string("delete ") + getName());
}

// The trace entry comes before the note is looked at, so a failing actor appears in the trace too.
// "nosetup" returns without reaching the base set-up, while "warn" adds its warnings and then goes
// on to it.
bool CPrepTestActor::setup(String& error, CStrList& warnings)
{
    gPrepTrace.push_back(std::string("setup ") + getName());
    if (note == "nosetup") {
        error = "no model";
        return false;
    }
    if (note == "warn") {
        warnings.add("w1");
        warnings.add("w2");
    }
    return CLevelTestActor::setup(error, warnings);
}

namespace {

// Frame record of a thread before its first local cell, and the local
// cell the natives take their arguments from.
const int kLocals = 8;
// Counted from kLocals, so the argument sits at frame offset 8 + 64 = 72. buildLevelProgram passes
// the same sum to the CALL, and both must change together.
const int kArgCell = 64;

const char* const kRecordDeclaration = "void record(int value)";
const char* const kIdleDeclaration = "void testIdle()";

// The frame pointer addresses the argument cell itself, so the first four bytes are the value. It
// goes to gScriptRecord as a number and to gPrepTrace as text, such as "script 7", which places it
// among the system calls.
void record_proxy(void* frame)
{
    int32_t value;
    std::memcpy(&value, frame, 4);
    gScriptRecord.push_back(value);
    gPrepTrace.push_back("script " + std::to_string(value));
}

// With no time left the thread gives up the rest of its slice and can carry on in a later one. The
// lookup may give no thread, hence the test.
void testIdle_proxy(void*)
{
    if (VeskoThread* thread = VeskoVirtualMachine::getThread(VeskoVirtualMachine::getCurrentThreadIndex()))
        thread->timeSlice = 0.0f;
}

// Turns a declaration into the key under which a program's fixup asks for the native;
// buildLevelProgram stores it as an 'N' symbol.
std::string nativeKey(const char* declaration)
{
    char key[kVeskoErrorBufferSize];
    EXPECT_TRUE(VeskoVirtualMachine::buildNativeFunctionKey(nullptr, declaration, key, sizeof key));
    return key;
}

// SetUp runs for each test, but the registry entry is a static object, so the flag limits the
// registration to one per process. Properties are inherited before the class is registered.
void registerPrepClassOnce()
{
    static bool done = false;
    if (done) return;
    done = true;
    CPrepTestActor::registryEntry.inheritProperties();
    gActorClassRegistry->registerEntityClassType(&CPrepTestActor::registryEntry);
}

// ---- Recording stand-ins of the systems above the framework.

std::string gLoadedSet;
// Only the addresses matter: they give each set object a distinct pointer to hand out.
int gRoomObjects[2];
int gLightObject;

void trace(const char* what) { gPrepTrace.push_back(what); }

// The lambda captures nothing, so it converts to a plain function pointer. The name therefore has
// to be a literal or something else usable without a capture.
#define TRACE_STEP(name) [] { trace(name); }

void installRecordingSystems()
{
    // Starting from an empty table drops any hook that an earlier test replaced.
    SLevelPrepSystems& s = gLevelPrepSystems;
    s = SLevelPrepSystems{};
    // The two sizes differ so that a test can tell from the initStreamingHeap entry which one was
    // chosen.
    s.loadSetInitializationData = [](const char* set, int* size1, int* size2, bool* shadows, String&) {
        gPrepTrace.push_back(std::string("loadSetInitializationData ") + set);
        *size1 = 1000;
        *size2 = 2000;
        *shadows = true;
        return true;
    };
    s.initStreamingHeap = [](int size, String&) {
        gPrepTrace.push_back("initStreamingHeap " + std::to_string(size));
        return true;
    };
    s.setSetLoading = [](bool on) { trace(on ? "setSetLoading 1" : "setSetLoading 0"); };
    s.initScene = [](String&) {
        trace("initScene");
        return true;
    };
    s.setupSetEvents = [](CStrList&) { trace("setupSetEvents"); };
    s.resetSetChunks = TRACE_STEP("resetSetChunks");
    s.cacheSet = [](CStrList&, CStrList&) {
        trace("cacheSet");
        return true;
    };
    s.unloadSet = [] {
        trace("unloadSet");
        gLoadedSet.clear();
    };
    // These counts must agree with getSetScriptObject below: two rooms, one portal light and none
    // of any other kind.
    s.getSetScriptObjectCount = [](int kind) { return kind == eSetScriptObject_Room ? 2 : kind == eSetScriptObject_PortalLight ? 1 : 0; };
    s.getSetScriptObject = [](int kind, int index, const char** name, void** object) {
        if (kind == eSetScriptObject_Room && index < 2) {
            *name = index == 0 ? "Hall" : "Stage";
            *object = &gRoomObjects[index];
            return true;
        }
        if (kind == eSetScriptObject_PortalLight && index == 0) {
            *name = "Sun";
            *object = &gLightObject;
            return true;
        }
        return false;
    };
    s.resetEffectInstances = TRACE_STEP("resetEffectInstances");
    s.resetFxEffectCache = TRACE_STEP("resetFxEffectCache");
    s.resetQuintaraEffectCache = TRACE_STEP("resetQuintaraEffectCache");
    s.resetChunkManager = TRACE_STEP("resetChunkManager");
    s.resetPhysicsManager = TRACE_STEP("resetPhysicsManager");
    s.resetSweepObjects = TRACE_STEP("resetSweepObjects");
    s.makeSureWorldIsEmpty = TRACE_STEP("makeSureWorldIsEmpty");
    s.stopAllSoundInstances = TRACE_STEP("stopAllSoundInstances");
    s.removeUnusedSound = TRACE_STEP("removeUnusedSound");
    s.resetSkeletalSimFileCache = TRACE_STEP("resetSkeletalSimFileCache");
    s.resetStreamingCinematCache = TRACE_STEP("resetStreamingCinematCache");
    s.resetCharacterInfoManager = TRACE_STEP("resetCharacterInfoManager");
    s.removeUnusedSkeletons = TRACE_STEP("removeUnusedSkeletons");
    s.removeUnusedAnimationFiles = TRACE_STEP("removeUnusedAnimationFiles");
    s.cache2DTextures = TRACE_STEP("cache2DTextures");
    s.cacheDefaultLightTextures = [](CStrList&, CStrList&) {
        trace("cacheDefaultLightTextures");
        return true;
    };
    s.cacheViews = [](CStrList&, CStrList&) {
        trace("cacheViews");
        return true;
    };
    s.resetTextureCache = TRACE_STEP("resetTextureCache");
    s.freeSpecialTextures = TRACE_STEP("freeSpecialTextures");
    s.removeUnusedModels = TRACE_STEP("removeUnusedModels");
    s.removeUnusedFonts = TRACE_STEP("removeUnusedFonts");
    s.removeUnusedDeformableModels = TRACE_STEP("removeUnusedDeformableModels");
    s.removeUnusedMaterials = TRACE_STEP("removeUnusedMaterials");
    s.removeUnusedSubtitles = TRACE_STEP("removeUnusedSubtitles");
    s.resetVideoToTextureGizmos = TRACE_STEP("resetVideoToTextureGizmos");
    s.loadFlashAssetCache = TRACE_STEP("loadFlashAssetCache");
    s.unloadFlashAssetCache = TRACE_STEP("unloadFlashAssetCache");
    s.emptyNavMesh = TRACE_STEP("emptyNavMesh");

    // The pointer stays valid only until gLoadedSet changes. It reads as an empty name before
    // loadSet and after unloadSet.
    gLevelSystems.getLoadedSetName = [] { return gLoadedSet.c_str(); };
    gLevelSystems.loadSet = [](const char* set, String&, CStrList&) {
        gPrepTrace.push_back(std::string("loadSet ") + set);
        gLoadedSet = set;
        return true;
    };
    gActorBspHooks.removeActorFromBsp = [](CActor* actor) {
        gPrepTrace.push_back(std::string("removeFromBsp ") + asActorBase(actor)->getName());
    };
}

}  // namespace

// Each function's steps are emitted in order and closed with a RET, and its start is exported
// under its key. For example {1, kStepIdle, 2} becomes MOV and CALL record, CALL testIdle, MOV and
// CALL record, RET.
std::string buildLevelProgram(const std::string& name, const std::vector<SScriptFunction>& functions)
{
    VeskoAssembler code;
    VeskoProgramText text;
    std::vector<std::pair<std::string, int>> natives;
    // The target is emitted as 0, and the offset of that operand is kept so that a fixup can fill
    // in the native's address. A 32-bit immediate leaves room for the patched value.
    auto callNative = [&](const char* declaration) {
        const int at = code.emit(eOp_CALL, vImm32(0), vZero(), vImm(kLocals + kArgCell));
        natives.push_back({nativeKey(declaration), code.operandOffset(at, 0)});
    };
    for (const SScriptFunction& function : functions) {
        const int start = code.here();
        for (int step : function.second) {
            if (step == kStepIdle) {
                callNative(kIdleDeclaration);
            } else if (step == kStepIdleForever) {
                callNative(kIdleDeclaration);
                // Compares 0 with 0, so the branch is always taken and the function starts over
                // from its first step.
                const int branch = code.emit(eOp_BEQI, vImm(0), vZero(), vZero());
                code.setBranchTarget(branch, start);
            } else if (step == kStepDivZero) {
                // Divides one by zero, which makes the machine fail the thread at this point.
                code.emit(eOp_DIVI, vStack(kLocals), vOne(), vZero());
            } else {
                // The argument has to be in its cell before the call, because record_proxy reads
                // it from there.
                code.emit(eOp_MOV, vStack(kLocals + kArgCell), vImm32(step));
                callNative(kRecordDeclaration);
            }
        }
        code.emit(eOp_RET);
        text.addExport('C', static_cast<uint32_t>(start), function.first);
    }
    // The initialisation function: one of the functions given, else a RET.
    const std::string initKey = "void __" + name + "_init()";
    bool haveInit = false;
    for (const SScriptFunction& function : functions)
        haveInit = haveInit || function.first == initKey;
    // For the program "stage" the key is "void __stage_init()". A caller that passes this key
    // supplies its own initialisation and no second export is added.
    if (!haveInit) {
        const int init = code.emit(eOp_RET);
        text.addExport('C', static_cast<uint32_t>(init), initKey);
    }
    text.dataSize = 16;
    // Each call site gets its own symbol followed by its patch, even when several calls name the
    // same native.
    for (const auto& native : natives) {
        text.addFixupSymbol('N', native.first);
        text.addPatch(native.second);
    }
    text.setCode(code);
    return text.build();
}

// Defined here because gPrepTrace is declared only after the class in the header.
void CPrepGame::gPrepTraceHook(const char* what)
{
    gPrepTrace.push_back(what);
}

void LevelPrepTest::SetUp()
{
    LevelTest::SetUp();
    // The old game base goes first: its hook owners empty the seams.
    game.reset();
    game.reset(new CPrepGame);
    registerPrepClassOnce();
    // Cleared after the old game is gone, so nothing recorded while it was destroyed reaches the
    // test.
    gPrepTrace.clear();
    gScriptRecord.clear();
    gLoadedSet.clear();
    gVeskoGameHooks = SVeskoGameHooks{};
    gVeskoGameHooks.getFrameTime = [] { return 1.0f / 30.0f; };
    exportRecordingNatives();
    installRecordingSystems();
}

// The declarations are the same constants that buildLevelProgram turns into fixup keys; a change
// to only one side would leave the calls unresolved.
void LevelPrepTest::exportRecordingNatives()
{
    VeskoVirtualMachine::exportNativeFunction(nullptr, kRecordDeclaration, record_proxy);
    VeskoVirtualMachine::exportNativeFunction(nullptr, kIdleDeclaration, testIdle_proxy);
}

void LevelPrepTest::TearDown()
{
    LevelTest::TearDown();
    gLevelPrepSystems = SLevelPrepSystems{};
    gActorBspHooks.removeActorFromBsp = nullptr;
    gVeskoGameHooks = SVeskoGameHooks{};
}

void LevelPrepTest::addProgram(const std::string& name, const std::vector<SScriptFunction>& functions)
{
    addFile("world/" + name + ".vesko", buildLevelProgram(name, functions));
}

// Needs the programs "global" and "stage" to be added first, since ready() fails when either is
// missing.
void LevelPrepTest::loadStageLevel()
{
    CLevelBuilder level;
    level.version(19)
        .setFilename("theset")
        .actor("Lamp", "CPrepTestActor")
        .actor("Door", "CPrepTestActor")
        .hero(0, "Lamp")
        .group("Lights", {"Lamp"})
        .cinemat("intro");
    ASSERT_TRUE(loadText("stage.lvl", level.build())) << (const char*)error;
    ASSERT_TRUE(ready()) << ::testing::PrintToString(items(errors));
}

bool LevelPrepTest::loadLevelWith(const std::string& level,
                                  const std::vector<std::pair<std::string, std::string>>& actors,
                                  const std::string& setName)
{
    CLevelBuilder builder;
    builder.version(19).setFilename(setName);
    // The note becomes a property of the actor, which CPrepTestActor::setup() reads to decide
    // whether to fail or warn.
    for (const auto& a : actors)
        builder.actor(a.first, "CPrepTestActor", {{"note", a.second}});
    return loadText(level + ".lvl", builder.build());
}

bool LevelPrepTest::ready(bool restart)
{
    // Emptied on each call so that a test which prepares several times sees only the messages of
    // the last run.
    errors.removeAll();
    warnings.removeAll();
    return game->getReady(errors, warnings, restart);
}

std::vector<std::string> LevelPrepTest::traced(const std::string& prefix) const
{
    std::vector<std::string> out;
    // Matches at the start of an entry only. A trailing space matters: "loadSet " leaves out
    // "loadSetInitializationData theset", while "loadSet" takes both.
    for (const std::string& entry : gPrepTrace)
        if (entry.compare(0, prefix.size(), prefix) == 0)
            out.push_back(entry);
    return out;
}

std::vector<std::string> LevelPrepTest::items(const CStrList& list) const
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i)
        out.push_back(list[i]);
    return out;
}

}  // namespace level_test
