// The level's script programs: loading "global" and the level's own program
// with the level's objects exported into it, running the level's set-up
// entry point and starting its main thread, and the script exceptions of a
// loop.
#include "engine/core/strutil.h"
#include "engine/entity/actorbase.h"
#include "engine/file/file_path_manip.h"
#include "engine/file/qmstream_file.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase.h"
#include "engine/game/level.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/levelscript.h"
#include "engine/game/level_systems.h"
#include "engine/platform/engineglobals.h"
#include "engine/platform/gtfo.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_program.h"
#include "engine/script/vesko_vm.h"

#include <cstdio>

namespace {

// The program every level program has as its parent.
const char* const kGlobalProgramName = "global";
const char* const kVeskoExtension = "vesko";
// Machine slot of "global" once the level's programs are loaded.
const int kGlobalProgramSlot = 1;
// Time slice of each synchronous run of a set-up entry point.
const float kSetupTimeSlice = 1.0f / 30.0f;
// A set-up entry point that still idles after this many slices (ten minutes
// of script time) never ends: it fails instead of hanging the program.
const int kMaxSetupSlices = 30 * 60 * 10;

const char* const kSetupLevelKey = "void setupLevel()";
const char* const kReSetupLevelKey = "void reSetupLevel()";
const char* const kMainKey = "void main()";
const char* const kActivateWarpRoomKey = "void activateWarpRoom()";

// Puts `prefix` in front of the message already in `error`. Built by
// concatenation: the machine's messages may be longer than a print buffer.
void prefixError(String& error, const char* prefix)
{
    FastString previous(error);
    error = prefix;
    error += previous;
}

// Exports one global "<declaration>" bound to `object` into the program;
// false with the machine's message.
bool exportGlobal(const char* declaration, void* object, VeskoProgram* program, String& error)
{
    char message[kVeskoErrorBufferSize];
    message[0] = 0;
    if (VeskoVirtualMachine::exportGlobalVariable(declaration, object, program, message))
        return true;
    error = message;
    return false;
}

}  // namespace

bool CGameBase::isLevelProgram(const char* name) const
{
    char program[kVeskoNameSize];
    char level[kVeskoNameSize];
    VeskoVirtualMachine::getProgramName(name, program);
    VeskoVirtualMachine::getProgramName(levelName, level);
    return levelName[0] && __zel_stricmp(program, level) == 0;
}

int runScriptEntryToCompletion(int slot, String& error)
{
    int result = 0;
    for (int slice = 0; slice < kMaxSetupSlices; ++slice) {
        if (VeskoThread* thread = VeskoVirtualMachine::getThread(slot))
            thread->timeSlice = kSetupTimeSlice;
        result = VeskoVirtualMachine::processThreadSynchronously(slot, error);
        if (result != eProcessTick_Idle)
            break;
    }
    if (result == eProcessTick_Idle) {
        error = "The script entry point did not complete.";
        result = eProcessTick_ThreadError;
    }
    VeskoVirtualMachine::killThread(slot);
    return result;
}

bool CGameBase::loadLevelScript(String& error)
{
    if (!loadScript(kGlobalProgramName, error)) {
        prefixError(error, "Can't load global script.  ");
        return false;
    }
    if (!loadScript(levelName, error)) {
        char prefix[kLevelNameLength + 32];
        std::snprintf(prefix, sizeof prefix, "Can't load script '%s'.  ", levelName);
        prefixError(error, prefix);
        return false;
    }
    presetupLevel();
    return true;
}

bool CGameBase::loadScript(const char* name, String& error)
{
    if (!name)
        name = "";
    if (VeskoVirtualMachine::findProgramByName(name) >= 0)
        return true;

    if (gEd)
        gEd->beginBusy();
    bool ok = false;
    char fileName[kMaxPathLength];
    mergeFilename(fileName, nullptr, nullptr, name, kVeskoExtension);
    {
        // The program is read from this file, in whatever folder below
        // "world" the level lies; it is known by its base name.
        CInStreamFile file;
        if (!file.open(kLvlDirectory, fileName, eFileMode_Text)) {
            error.printf("Can't open '%s'", fileName);
        } else {
            VeskoProgram* program = createProgram(name, error);
            ok = program && exportGlobalsForScript(program, error, false) && program->loadFromStream(file, error);
        }
    }
    if (gEd)
        gEd->endBusy();
    return ok;
}

void CGameBase::unloadLevelScript()
{
    VeskoVirtualMachine::unloadProgramByName(levelName);
}

VeskoProgram* CGameBase::createProgram(const char* name, String& error)
{
    VeskoVirtualMachine::unloadProgramByName(name);
    const char* parent = isLevelProgram(name) ? kGlobalProgramName : "";
    return VeskoVirtualMachine::createProgram(name, parent, error);
}

bool CGameBase::exportGlobalsForScript(VeskoProgram* program, String& error, bool)
{
    if (gEd)
        gEd->beginBusy();
    bool ok = program->loadDialogDatabase(error);
    if (ok && isLevelProgram(program->name)) {
        char declaration[256];
        for (CActor* actor = actorList.head; ok && actor; actor = asActorBase(actor)->getNextActor()) {
            CActorBase* base = asActorBase(actor);
            std::snprintf(declaration, sizeof declaration, "%s %s", base->getClassName(), base->getName());
            ok = exportGlobal(declaration, base, program, error);
        }

        // Without a level set system there are no set objects to export.
        if (ok && gLevelSystems.getLoadedSetName) {
            const char* loadedSet = gLevelSystems.getLoadedSetName();
            if (!loadedSet || __zel_stricmp(loadedSet, setFileName) != 0)
                GTFO("CGame::exportGlobalsForScript - set isn't loaded");
        }
        static const char* const kSetObjectFormats[eSetScriptObject_KindCount] = {"CRoom %s", "CPortalLight %s",
                                                                                  "CBreaker %s"};
        for (int kind = 0; ok && kind < eSetScriptObject_KindCount; ++kind) {
            const int count =
                gLevelPrepSystems.getSetScriptObjectCount ? gLevelPrepSystems.getSetScriptObjectCount(kind) : 0;
            for (int i = 0; ok && i < count && gLevelPrepSystems.getSetScriptObject; ++i) {
                const char* name = nullptr;
                void* object = nullptr;
                if (!gLevelPrepSystems.getSetScriptObject(kind, i, &name, &object) || !name)
                    continue;
                std::snprintf(declaration, sizeof declaration, kSetObjectFormats[kind], name);
                ok = exportGlobal(declaration, object, program, error);
            }
        }

        for (int i = 0; ok && i < actorGroups.n(); ++i) {
            std::snprintf(declaration, sizeof declaration, "CActorGroup %s", actorGroups[i].getName());
            ok = exportGlobal(declaration, &actorGroups[i], program, error);
        }
    }
    if (gEd)
        gEd->endBusy();
    return ok;
}

bool CGameBase::scriptInitializeLevel(String& error)
{
    // Without a script machine there is no level script to run.
    if (!VeskoVirtualMachine::isInitialized())
        return true;
    VeskoVirtualMachine::killAllThreads();

    if (VeskoExport* entry = VeskoVirtualMachine::findExport(restarting ? kReSetupLevelKey : kSetupLevelKey)) {
        VeskoProgram* owner = VeskoVirtualMachine::findProgramByIndex(entry->programIndex);
        const int slot = VeskoVirtualMachine::createThread(entry->value, 0, owner, error);
        if (slot < 0)
            return false;
        if (runScriptEntryToCompletion(slot, error) != eProcessTick_Completed)
            return false;
    }

    if (!restarting && VeskoVirtualMachine::getProgramCount() >= 2) {
        // A level without a main thread is allowed: the failure is not reported.
        FastString ignored;
        VeskoVirtualMachine::createThread(kMainKey, 0, VeskoVirtualMachine::getProgram(kGlobalProgramSlot), ignored);
    }
    return true;
}

void CGameBase::reportScriptException(String& message)
{
    if (scriptException)
        return;
    scriptException = true;
    scriptExceptionText = message;
}

void CGameBase::activateWarpRoom()
{
    CEventCommand command(kActivateWarpRoomKey, 0);
    command.setData(kActivateWarpRoomKey);
    const bool lateBinding = CEventBase::allowLateBinding;
    CEventBase::allowLateBinding = false;
    FastString error;
    const bool bound = command.setup(error);
    CEventBase::allowLateBinding = lateBinding;
    if (bound)
        command.executeCommand(nullptr);
}

bool CGameBase::loadMission(const char*, String&)
{
    GTFO("CGameBase::loadMission - missions not yet supported");
    return false;
}

namespace {

void reportScriptExceptionToGame(String& report)
{
    if (gGameBase)
        gGameBase->reportScriptException(report);
}

float gameFrameTime()
{
    return gGameBase ? gGameBase->getFrameTime() : static_cast<float>(prevDeltaT) / 65536.0f;
}

// The game object's own dialog lines answer a tag that no program's database holds.
const CDialogDatabaseEntry* findGameDialogEntry(const char* tag)
{
    return gGameBase ? gGameBase->poFindUIDatabaseEntry(tag) : nullptr;
}

}  // namespace

void installScriptGameHooks()
{
    gVeskoGameHooks.reportScriptException = reportScriptExceptionToGame;
    gVeskoGameHooks.getFrameTime = gameFrameTime;
    gVeskoGameHooks.findUIDatabaseEntry = findGameDialogEntry;
}

void uninstallScriptGameHooks()
{
    gVeskoGameHooks.findUIDatabaseEntry = nullptr;
    gVeskoGameHooks.getFrameTime = nullptr;
    gVeskoGameHooks.reportScriptException = nullptr;
}
