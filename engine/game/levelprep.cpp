// Level preparation after loading (getReady and the actors' and
// cinematics' set-up), the render caches, and the way back: unloading the
// level and unloading everything.
#include "engine/core/strlist.h"
#include "engine/entity/actorbase.h"
#include "engine/file/dosio.h"
#include "engine/file/quit_request.h"
#include "engine/game/editortools.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/game/level_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/game/levelscript.h"
#include "engine/platform/gtfo.h"
#include "engine/script/event_command.h"
#include "engine/script/vesko_vm.h"

// Brings a level to a playable state, rebuilds it on a restart, and takes it down again, reaching
// the systems above the framework through the function table defined here. getReady loads the set
// first, then the script that is bound to the set's objects, then sets up actors and cinematics,
// and fills the caches last. Messages gather in the caller's errors and warnings lists.
// unloadLevel undoes this for one level, and unloadEverything calls it before it drops the set and
// the script programs. The table starts zeroed, so an entry stays null until its system fills it.
SLevelPrepSystems gLevelPrepSystems = {};

namespace {

// Brackets an operation with the editor tools' busy state, ended on every
// return.
struct CBusyScope {
    CBusyScope()
    {
        // gEd is tested here and again in the destructor, so the two calls pair up only if gEd
        // does not change while the scope lives.
        if (gEd)
            gEd->beginBusy();
    }
    ~CBusyScope()
    {
        if (gEd)
            gEd->endBusy();
    }
};

}  // namespace

// A restart keeps the set, the streaming heap and the caches, and repeats only the script, actor
// and cinematic steps. False does not always come with a message: a quit request during package
// loading returns with nothing added to errors.
bool CGameBase::getReady(CStrList& errors, CStrList& warnings, bool restart)
{
    CBusyScope busy;
    FastString error;

    if (!restart)
        setupAI();

    letterboxMode = 0;
    letterboxAmount = 0.0f;
    allowHeroDamage = 1;
    allowEnemyAttack = 1;
    allowHeroControls = 1;
    movieCapture = 0;

    if (!restart) {
        if (gLevelPrepSystems.loadSetInitializationData) {
            int size1 = 0;
            int size2 = 0;
            bool outdoorShadowMaps = false;
            if (!gLevelPrepSystems.loadSetInitializationData(setFileName, &size1, &size2, &outdoorShadowMaps,
                                                             error)) {
                errors.addf("Can't load %s initialization data: %s", setFileName, (const char*)error);
                return false;
            }
            wantsOutdoorShadowMaps = outdoorShadowMaps;
            // Only choice 2 takes the second size; any other value takes the first. With sizes 64
            // and 0, choice 2 gives 0, so no heap is set up and the loading flag is not raised.
            const int size = streamingHeapSizeChoice == 2 ? size2 : size1;
            if (size != 0 && gLevelPrepSystems.initStreamingHeap) {
                if (!gLevelPrepSystems.initStreamingHeap(size, error)) {
                    errors.add(error);
                    return false;
                }
                // Raised only once the heap exists. Each way out from here on has to lower it
                // again: the quit branch does so itself, and the normal path does it before
                // looking at loadSet's result.
                if (gLevelPrepSystems.setSetLoading)
                    gLevelPrepSystems.setSetLoading(true);
            }
        }
        createSpecialTextures();

        loadLevelPackages();
        if (gtfoCalled != 0 || isQuitRequested()) {
            if (gLevelPrepSystems.setSetLoading)
                gLevelPrepSystems.setSetLoading(false);
            return false;
        }
        const bool setLoaded = loadSet(error, warnings);
        if (gLevelPrepSystems.setSetLoading)
            gLevelPrepSystems.setSetLoading(false);
        if (!setLoaded) {
            errors.add(error);
            return false;
        }
        if (gLevelPrepSystems.initScene && !gLevelPrepSystems.initScene(error)) {
            errors.add(error);
            return false;
        }
    }

    // A script failure is remembered but does not stop the work, so one pass can report script,
    // actor and cache errors together.
    bool result = true;
    // Must follow loadSet, because the export of the level's globals binds the set's objects and
    // calls GTFO when the loaded set is not setFileName. On a restart, loadScript finds the
    // programs by name and keeps them.
    if (!loadLevelScript(error)) {
        FastString message("Can't load level script.  ");
        message += error;
        errors.add(message);
        result = false;
    }

    callLevelPrepSystem(gLevelPrepSystems.resetEffectInstances);
    CEventBase::allowLateBinding = false;

    // Every actor has been tried by the time this returns, so errors names all that failed.
    // Cinematics and caches are then skipped.
    if (!setupActors(errors, warnings))
        return false;
    // The result is not used: a failed cinematic leaves its message in errors, but getReady can
    // still return true.
    setupCinemats(errors, warnings);

    // main is only looked up here, not run; scriptInitializeLevel starts its thread.
    if (gLevelPrepSystems.setupSetEvents && VeskoVirtualMachine::isInitialized() &&
        VeskoVirtualMachine::findExport("void main()"))
        gLevelPrepSystems.setupSetEvents(warnings);
    callLevelPrepSystem(gLevelPrepSystems.resetChunkManager);

    if (!restart && !cache(errors, warnings))
        result = false;
    callLevelPrepSystem(gLevelPrepSystems.loadFlashAssetCache);
    return result;
}

bool CGameBase::setupActors(CStrList& errors, CStrList& warnings)
{
    bool result = true;
    for (CActor* actor = actorList.head; actor;) {
        CActorBase* base = asActorBase(actor);
        // A set-up may list new actors behind this one; take the link after it.
        FastString error;
        CStrList actorWarnings;
        const bool ok = base->setupGracefully(error, actorWarnings);
        // Warnings are passed on before the result is tested, so a failed actor's warnings are
        // kept too.
        for (int i = 0; i < actorWarnings.count; ++i)
            warnings.addf("Actor '%s': %s", base->getName(), actorWarnings[i]);
        if (!ok) {
            errors.addf("Actor '%s': %s", base->getName(), (const char*)error);
            // The failed actor leaves the BSP but stays in actorList, so unloadLevel still deletes
            // it.
            base->removeFromBsp();
            result = false;
        } else {
            // Without a network layer no actor is a remote proxy, so every
            // actor keeps its create status here.
            base->setupNetworking(eNetCreateMode_Template);
        }
        actor = base->getNextActor();
    }
    return result;
}

bool CGameBase::setupCinemats(CStrList& errors, CStrList& warnings)
{
    if (!gLevelPrepSystems.setupCinemat)
        return true;
    bool result = true;
    for (int i = 0; i < cinematCount; ++i) {
        CCinemat* cinemat = cinemats[i];
        // The array may have empty slots, so cinematCount is the range to scan, not the number of
        // cinematics.
        if (!cinemat)
            continue;
        FastString error;
        CStrList cinematWarnings;
        if (!gLevelPrepSystems.setupCinemat(cinemat, error, cinematWarnings)) {
            if (gLevelPrepSystems.setCinematFailed)
                gLevelPrepSystems.setCinematFailed(cinemat);
            errors.add(error);
            result = false;
        }
        const char* name = gLevelSystems.getCinematName ? gLevelSystems.getCinematName(cinemat) : "";
        for (int w = 0; w < cinematWarnings.count; ++w)
            warnings.addf("Cinemat %s\t%s", name, cinematWarnings[w]);
    }
    return result;
}

bool CGameBase::cache(CStrList& errors, CStrList& warnings)
{
    callLevelPrepSystem(gLevelPrepSystems.cache2DTextures);
    // Each step runs even after an earlier one failed, so a single call collects the messages of
    // all three.
    bool ok = true;
    if (gLevelPrepSystems.cacheSet && !gLevelPrepSystems.cacheSet(errors, warnings))
        ok = false;
    if (gLevelPrepSystems.cacheDefaultLightTextures && !gLevelPrepSystems.cacheDefaultLightTextures(errors, warnings))
        ok = false;
    if (gLevelPrepSystems.cacheViews && !gLevelPrepSystems.cacheViews(errors, warnings))
        ok = false;
    return ok;
}

void CGameBase::resetCaches()
{
    const SLevelPrepSystems& s = gLevelPrepSystems;
    callLevelPrepSystem(s.resetPhysicsManager);
    callLevelPrepSystem(s.resetCharacterInfoManager);
    callLevelPrepSystem(s.resetTextureCache);
    callLevelPrepSystem(s.resetFxEffectCache);
    callLevelPrepSystem(s.removeUnusedModels);
    callLevelPrepSystem(s.removeUnusedFonts);
    callLevelPrepSystem(s.removeUnusedDeformableModels);
    callLevelPrepSystem(s.removeUnusedSkeletons);
    callLevelPrepSystem(s.removeUnusedAnimationFiles);
    callLevelPrepSystem(s.resetSkeletalSimFileCache);
    callLevelPrepSystem(s.resetStreamingCinematCache);
    callLevelPrepSystem(s.removeUnusedMaterials);
    callLevelPrepSystem(s.removeUnusedSound);
    callLevelPrepSystem(s.resetVideoToTextureGizmos);
    if (gEd)
        gEd->clearQueuedRenderCalls();
    callLevelPrepSystem(s.freeSpecialTextures);
    callLevelPrepSystem(s.removeUnusedSubtitles);
}

void CGameBase::unloadEverything()
{
    unloadLevel();
    callLevelPrepSystem(gLevelPrepSystems.unloadSet);
    callLevelPrepSystem(gLevelPrepSystems.emptyNavMesh);
    if (!gUseStagingArea)
        resetCaches();
    // Comes last because unloadLevel still runs a script entry and unloads only the level's own
    // program; "global" stays until here.
    if (VeskoVirtualMachine::isInitialized())
        VeskoVirtualMachine::unloadAllUserPrograms();
}

// Takes the level down in the order its systems depend on each other:
// effects and sound first, the level script's sound-bank release, groups,
// actors, AI and lists, the level's program, cinematics and bookkeeping,
// then the physics and streaming state and the caches nothing uses.
void CGameBase::unloadLevel()
{
    if (gEd)
        gEd->beginBusy();
    const SLevelPrepSystems& systems = gLevelPrepSystems;
    callLevelPrepSystem(systems.resetQuintaraEffectCache);
    callLevelPrepSystem(systems.stopAllSoundInstances);

    if (VeskoVirtualMachine::isInitialized()) {
        if (VeskoExport* entry = VeskoVirtualMachine::findExport("void unLoadActiveSoundBanks()")) {
            FastString error;
            // Runs while the actors still exist, since the level's program holds pointers to them.
            // The owner comes from the export's program index, so either program may supply the
            // entry. A failure is not reported, and an entry that keeps idling is given up after
            // 18000 slices of 1/30 second, 600 seconds of script time.
            const int slot = VeskoVirtualMachine::createThread(
                entry->value, 0, VeskoVirtualMachine::findProgramByIndex(entry->programIndex), error);
            if (slot >= 0)
                runScriptEntryToCompletion(slot, error);
        }
    }
    unloadAllMissions();
    fallLimitHeight = kDefaultFallLimitHeight;

    // Groups first, so that deleting the actors finds no group to leave.
    actorGroups.n(0);

    // Each actor unlinks itself from its chain as it is destroyed.
    while (CActor* actor = actorList.head)
        asActorBase(actor)->deleteThis();
    // The head is read afresh on each pass, so the loop ends only because deleteThis takes the
    // actor out of the chain.
    while (CActor* actor = transientRecycler.head)
        asActorBase(actor)->deleteThis();
    resetAI();
    buildSetActorList();

    if (VeskoVirtualMachine::isInitialized())
        unloadLevelScript();

    deleteLevelCinemats();

    actorListChanged = 1;
    nameIndexCount = -1;
    // Cleared only after unloadLevelScript, which finds the program by this name. While it is
    // empty, isLevelProgram answers false for every name.
    levelName[0] = 0;
    levelDescription[0] = 0;
    levelSectionCount = 0;
    gHeroCount = 0;
    for (CActor*& hero : gHeroList)
        hero = nullptr;

    callLevelPrepSystem(systems.resetPhysicsManager);
    callLevelPrepSystem(systems.resetSetChunks);
    callLevelPrepSystem(systems.resetSweepObjects);
    callLevelPrepSystem(systems.makeSureWorldIsEmpty);
    callLevelPrepSystem(systems.resetChunkManager);
    callLevelPrepSystem(systems.resetStreamingCinematCache);

    // Placed before the removeUnused steps, so that what the level gives up here no longer counts
    // as used by it.
    releaseAssets();

    callLevelPrepSystem(systems.removeUnusedSound);
    callLevelPrepSystem(systems.resetSkeletalSimFileCache);
    callLevelPrepSystem(systems.removeUnusedSubtitles);
    callLevelPrepSystem(systems.unloadFlashAssetCache);
    if (gEd)
        gEd->endBusy();
}
