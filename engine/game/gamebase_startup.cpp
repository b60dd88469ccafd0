// The game base's start-up and shut-down order, the package chunk handler
// registration and the file system selection.
#include "engine/game/gamebase.h"
#include "engine/entity/entity_text.h"

#include "engine/core/qmstring.h"
#include "engine/core/scratch.h"
#include "engine/core/text_depot.h"
#include "engine/core/vartable.h"
#include "engine/file/asyncio.h"
#include "engine/file/asyncload.h"
#include "engine/file/dosio.h"
#include "engine/file/package.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream.h"
#include "engine/game/controller_monkey.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/levelscript.h"
#include "engine/platform/controller.h"
#include "engine/platform/jobqueue.h"
#include "engine/platform/numlib.h"
#include "engine/script/vesko_vm.h"


namespace {

// Hands a chunk of one of the game base's tags to the handler its owning
// system installed; without one the chunk is left unread and the package
// loader skips it.
void dispatchGamePackageChunk(int tag, const char* name, CInStream& stream)
{
    // Starts after "1tex", whose chunks go straight to packageHandler_1tex and never come through
    // here.
    for (int i = eGamePackageHandler_1tex + 1; i < eGamePackageHandler_Count; ++i) {
        const char* text = kGamePackageHandlerTags[i];
        // The table holds tags as text, so each is packed into an integer the same way before it
        // is compared.
        if (makePackageTag(text[0], text[1], text[2], text[3]) != tag)
            continue;
        // The entry is read when the chunk arrives, not at registration, so a handler installed
        // later is still found.
        if (PackageLoadHandler handler = gGameBaseSystems.packageHandlers[i])
            handler(tag, name, stream);
        return;
    }
}

// Asks the local file lookup directly instead of the hook chain, so the answer does not depend on
// which hooks are installed. initFileSystem needs that, as it calls this before it has built the
// chain.
bool localFileExists(const char* name)
{
    SFileInfo info;
    info.setName(nullptr, name);
    return getLocalFileInfo(&info);
}

}  // namespace

bool CGameBase::init()
{
    const SGameBaseSystems& systems = gGameBaseSystems;
    // The virtual machine comes first because the class declaration and the variable export
    // further down are made on it.
    VeskoVirtualMachine::init();
    installScriptGameHooks();
    installEntityTextForms();
    callGameBaseSystem(systems.initSkeletalSystem);
    callGameBaseSystem(systems.initModelCache);
    callGameBaseSystem(systems.initFontCache);
    callGameBaseSystem(systems.initChunks);
    gGVars->init();
    callGameBaseSystem(systems.initPhysics);
    resetAI();
    // Scripts compiled before the class's own export may already name it.
    VeskoVirtualMachine::forwardDeclareClass("CActorGroup");
    // Registers every tag whether or not its system exists; dispatchGamePackageChunk sorts that
    // out for each chunk.
    registerPackageLoadHandlers();
    callGameBaseSystem(systems.initSweepObjects);
    CJobQueue::init();
    callGameBaseSystem(systems.initSubtitleCache);
    theTextDepot.init();
    // A failed export is fatal (no error buffer).
    VeskoVirtualMachine::exportGlobalVariable("int subtitleMode", &subtitleMode, nullptr, nullptr);
    callGameBaseSystem(systems.initVideoFileExtensions);
    checkDebugPrintPerformanceStatistics();
    return true;
}

// Stops most of what init started in roughly the opposite order, then a few systems that init did
// not start.
void CGameBase::kill()
{
    const SGameBaseSystems& systems = gGameBaseSystems;
    // Loaded content goes first, while the systems below are still running.
    unloadEverything();
    callGameBaseSystem(systems.killSubtitleCache);
    callGameBaseSystem(systems.killCharacterInfoManager);
    CJobQueue::kill();
    // Done before physics and the font, model and skeletal systems stop, so that no package chunk
    // is handed to one of them after its shut-down.
    unregisterPackageLoadHandlers();
    callGameBaseSystem(systems.killPhysics);
    gGVars->kill();
    callGameBaseSystem(systems.killChunks);
    callGameBaseSystem(systems.killFontCache);
    callGameBaseSystem(systems.killModelCache);
    callGameBaseSystem(systems.killSkeletalSystem);
    VeskoVirtualMachine::kill();
    uninstallEntityTextForms();
    uninstallScriptGameHooks();
    // Started elsewhere (by the game shell or on first use), stopped here.
    callGameBaseSystem(systems.killMaterialCache);
    gAsyncLoadManager->kill();
    callGameBaseSystem(systems.killScaleform);
    theTextDepot.kill();
    callGameBaseSystem(systems.releaseHomeButtonAssets);
}

// All tags but "1tex" share one function, which finds the real handler from the tag it is given.
void CGameBase::registerPackageLoadHandlers()
{
    addPackageLoadHandler(kGamePackageHandlerTags[eGamePackageHandler_1tex], packageHandler_1tex);
    for (int i = eGamePackageHandler_1tex + 1; i < eGamePackageHandler_Count; ++i)
        addPackageLoadHandler(kGamePackageHandlerTags[i], dispatchGamePackageChunk);
}

// Undoes the registration in reverse order. Each removal names the same tag and function pair that
// was added, so the two methods must be changed together.
void CGameBase::unregisterPackageLoadHandlers()
{
    for (int i = eGamePackageHandler_Count - 1; i > eGamePackageHandler_1tex; --i)
        removePackageLoadHandler(kGamePackageHandlerTags[i], dispatchGamePackageChunk);
    removePackageLoadHandler(kGamePackageHandlerTags[eGamePackageHandler_1tex], packageHandler_1tex);
}

// The order matters to killLowLevelSystems, which takes these steps back from last to first: a
// step added here needs its counterpart at the mirrored place there.
void CGameBase::initLowLevelSystems()
{
    const SGameBaseSystems& systems = gGameBaseSystems;
    callGameBaseSystem(systems.clearTextureFailHook);
    initFloat();
    initScratchMemory();
    // The string pool's heap starts on its first use; this is that use.
    String::getFastHeap();
    initInt();
    initStreams();
    initAsyncIO();
    callGameBaseSystem(systems.init2d);
    callGameBaseSystem(systems.initMini3D);
}

// Separate from initLowLevelSystems, yet killLowLevelSystems shuts down the controls as well, so
// there is no matching kill method.
void CGameBase::initLowLevelControls()
{
    initControls();
    gControllerMonkey->init();
}

void CGameBase::killLowLevelSystems()
{
    const SGameBaseSystems& systems = gGameBaseSystems;
    // The monkey was started after the controls, so it is stopped before them.
    gControllerMonkey->kill();
    killControls();
    callGameBaseSystem(systems.killMini3D);
    callGameBaseSystem(systems.kill2d);
    killAsyncIO();
    killStreams();
    killInt();
    killScratchMemory();
    killFloat();
    killFileInfoCache();
}

// Builds the file lookup chain from one main source, either the staging area or the pods, followed
// by local files.
void CGameBase::initFileSystem()
{
    resetGetFileInfoHooks();
    // Only the presence of this file counts, not its contents. Without it the flag keeps its
    // current value.
    if (localFileExists("skipmip.yes"))
        gForceSkipFirstMIP = true;
    const bool staging = checkUseStagingArea();
    // Both hooks are taken out whichever source was chosen, so that only the one added below is in
    // the chain.
    removeGetFileInfoHook(getFileInfoPod);
    removeGetFileInfoHook(getStagingAreaFileInfo);
    if (staging) {
        gUsePods = false;
        gUseStagingArea = true;
        addGetFileInfoHook(getStagingAreaFileInfo);
    } else {
        gUsePods = true;
        gUseStagingArea = false;
        addGetFileInfoHook(getFileInfoPod);
    }
    // Local files are looked up last.
    addGetFileInfoHook(getLocalFileInfo);
    // The pods are opened only when they are the chosen source, after the hooks are in place.
    if (gUsePods)
        gPod->init();
}

void CGameBase::killFileSystem()
{
    // Tests the flag that initFileSystem set, so the pods are closed only if they were opened. The
    // flag must not change between the two calls.
    if (gUsePods)
        gPod->kill();
    resetGetFileInfoHooks();
}
