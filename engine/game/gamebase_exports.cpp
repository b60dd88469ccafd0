// The script exports of the game base and of the material system.
#include "engine/game/gamebase_exports.h"

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/vartable.h"
#include "engine/game/actorgroup.h"
#include "engine/game/gamebase.h"
#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

SGameBaseExportHooks gGameBaseExportHooks = {};
CMaterialSystem gMaterialSystem;

namespace {

// Category of the tweakable variables that scripts register.
const char* const kScriptTweakCategory = "Vesko";

void raise(const FastString& message)
{
    VeskoVirtualMachine::nativeFunctionException(message, eProcessTick_NativeException);
}

}  // namespace

void cacheSkeletalAnimation(const char* name)
{
    if (!gGameBaseExportHooks.cacheSkeletalAnimationFile) return;
    FastString error;
    if (!gGameBaseExportHooks.cacheSkeletalAnimationFile(name ? name : "", error))
        raise(FastString("Error in cacheSkeletalAnimation_proxy: %.1000s", static_cast<const char*>(error)));
}

void cacheSkeletalAnimationByName(const char* name)
{
    if (!name) name = "";
    CStrList files;
    if (gGameBaseExportHooks.getSkeletalAnimationFilenameList)
        gGameBaseExportHooks.getSkeletalAnimationFilenameList(name, files);
    if (files.count == 0) {
        raise(FastString("cacheSkeletalAnimationByName: %.1000s not found in any skeleton", name));
        return;
    }
    for (int i = 0; i < files.count; ++i) {
        FastString error;
        const bool cached = gGameBaseExportHooks.cacheSkeletalAnimationFile &&
                            gGameBaseExportHooks.cacheSkeletalAnimationFile(files[i], error);
        if (!cached) {
            raise(FastString("cacheSkeletalAnimationByName: %.1000s", files[i]));
            return;
        }
    }
}

// ---- GameBaseGlobals -------------------------------------------------------------

namespace {

// Frame: result.
void GameBaseGlobals_getPlayerControllerType_proxy(void* frame)
{
    setVeskoFrameInt(frame, 0, gGameBase ? gGameBase->getPlayerControllerType(0) : eGamepad);
}

// Frame: result, name.
void GameBaseGlobals_findActorByName_proxy(void* frame)
{
    CActor* actor = gGameBase ? gGameBase->findActorByName(veskoFrameText(frame, 4)) : nullptr;
    setVeskoFrameWord(frame, 0, ptrToWord(actor));
}

// Frame: result, group, pattern.
void GameBaseGlobals_findActorsByWildcard_proxy(void* frame)
{
    CActorGroup* group = veskoFrameObject<CActorGroup>(frame, 4);
    const int found = gGameBase ? gGameBase->findActorsByWildcard(group, veskoFrameText(frame, 8)) : 0;
    setVeskoFrameInt(frame, 0, found);
}

// Frame: result, name.
void GameBaseGlobals_findActorGroupByName_proxy(void* frame)
{
    CActorGroup* group = gGameBase ? gGameBase->findActorGroupByName(veskoFrameText(frame, 4)) : nullptr;
    setVeskoFrameWord(frame, 0, ptrToWord(group));
}

// Frame: section name, flag.
void GameBaseGlobals_enableActorsInLevelSection_proxy(void* frame)
{
    if (gGameBase) gGameBase->enableActorsInLevelSection(veskoFrameText(frame, 0), veskoFrameBool(frame, 4));
}

// Frame: name.
void GameBaseGlobals_cacheSkeletalAnimation_proxy(void* frame)
{
    cacheSkeletalAnimation(veskoFrameText(frame, 0));
}

// Frame: name.
void GameBaseGlobals_cacheSkeletalAnimationByName_proxy(void* frame)
{
    cacheSkeletalAnimationByName(veskoFrameText(frame, 0));
}

// Frame: flag. Only the level's main script thread (thread 0) may switch
// the bars.
void GameBaseGlobals_letterbox_proxy(void* frame)
{
    if (gGameBase && VeskoVirtualMachine::getCurrentThreadIndex() == 0)
        gGameBase->setLetterboxMode(veskoFrameBool(frame, 0) ? 1 : 0);
}

void GameBaseGlobals_nothing_proxy(void*) {}

// Frame: label, variable, minimum, maximum, increment.
void GameBaseGlobals_insertTweakVarInt_proxy(void* frame)
{
    if (!gGVars) return;
    gGVars->insertInt(kScriptTweakCategory, veskoFrameText(frame, 0), veskoFrameObject<int>(frame, 4),
                      veskoFrameInt(frame, 8), veskoFrameInt(frame, 12), veskoFrameInt(frame, 16));
}

// Frame: label, variable, minimum, maximum, increment.
void GameBaseGlobals_insertTweakVarFloat_proxy(void* frame)
{
    if (!gGVars) return;
    gGVars->insertFloat(kScriptTweakCategory, veskoFrameText(frame, 0), veskoFrameObject<float>(frame, 4),
                        veskoFrameFloat(frame, 8), veskoFrameFloat(frame, 12), veskoFrameFloat(frame, 16),
                        eUnitDimension_None);
}

// Frame: label, variable.
void GameBaseGlobals_insertTweakVarBool_proxy(void* frame)
{
    if (!gGVars) return;
    gGVars->insert(kScriptTweakCategory, veskoFrameText(frame, 0), veskoFrameObject<bool>(frame, 4));
}

// Frame: label.
void GameBaseGlobals_removeTweakVar_proxy(void* frame)
{
    if (gGVars) gGVars->remove(kScriptTweakCategory, veskoFrameText(frame, 0));
}

// Frame: text.
void GameBaseGlobals_setLevelDescription_proxy(void* frame)
{
    if (gGameBase) gGameBase->setLevelDescription(veskoFrameText(frame, 0));
}

// Frame: name. The background music stops while the video plays.
void GameBaseGlobals_queueVideo_proxy(void* frame)
{
    if (gGameBase) gGameBase->queueVideo(veskoFrameText(frame, 0), 1);
}

void GameBaseGlobals_rollCredits_proxy(void*)
{
    if (gGameBase) gGameBase->queueCredits();
}

// Frame: flag.
void GameBaseGlobals_allowEnemyAttack_proxy(void* frame)
{
    if (gGameBase) gGameBase->setAllowEnemyAttackEnable(veskoFrameBool(frame, 0));
}

void GameBaseGlobals_allowHeroControls_proxy(void* frame)
{
    if (gGameBase) gGameBase->setAllowHeroControlsEnable(veskoFrameBool(frame, 0));
}

void GameBaseGlobals_allowHeroDamage_proxy(void* frame)
{
    if (gGameBase) gGameBase->setAllowHeroDamageEnable(veskoFrameBool(frame, 0));
}

// Frame: name. The failure message is not the script's business.
void GameBaseGlobals_beginCinemat_proxy(void* frame)
{
    FastString error;
    if (gGameBase) gGameBase->playCinemat(veskoFrameText(frame, 0), error);
}

void GameBaseGlobals_endCinemat_proxy(void* frame)
{
    FastString error;
    if (gGameBase) gGameBase->stopCinemat(veskoFrameText(frame, 0), error);
}

// Frame: result.
void GameBaseGlobals_false_proxy(void* frame)
{
    setVeskoFrameBool(frame, 0, false);
}

// Frame: flag.
void GameBaseGlobals_setMovieCaptureEnable_proxy(void* frame)
{
    if (gGameBase) gGameBase->setMovieCaptureEnable(veskoFrameBool(frame, 0));
}

}  // namespace

void GameBaseGlobals::initClass()
{
    VeskoVirtualMachine::exportGlobalVariable("CMaterialSystem gMaterialSystem", &gMaterialSystem, nullptr, nullptr);
    initClass_IMPL();
}

void GameBaseGlobals::initClass_IMPL()
{
    typedef void (*Proxy)(void*);
    VeskoVirtualMachine::exportEnum("EGameControl");
    VeskoVirtualMachine::exportEnumValue("EGameControl", "eMouseAndKeyboard", eMouseAndKeyboard);
    VeskoVirtualMachine::exportEnumValue("EGameControl", "eGamepad", eGamepad);
    const struct {
        const char* declaration;
        Proxy proxy;
    } functions[] = {
        {"EGameControl getPlayerControllerType()", GameBaseGlobals_getPlayerControllerType_proxy},
        {"@CActor findActorByName(string actorName)", GameBaseGlobals_findActorByName_proxy},
        {"@CActor tryFindActorByName(string actorName)", GameBaseGlobals_findActorByName_proxy},
        {"int findActorsByWildcard(@CActorGroup groupName, string wildcard)",
         GameBaseGlobals_findActorsByWildcard_proxy},
        {"@CActorGroup findActorGroupByName(string groupName)", GameBaseGlobals_findActorGroupByName_proxy},
        {"void enableActorsInLevelSection(string levelSection, bool flag)",
         GameBaseGlobals_enableActorsInLevelSection_proxy},
        {"void cacheSkeletalAnimation(string animationName)", GameBaseGlobals_cacheSkeletalAnimation_proxy},
        {"void cacheSkeletalAnimationByName(string animationName)",
         GameBaseGlobals_cacheSkeletalAnimationByName_proxy},
        {"void letterbox(bool flag)", GameBaseGlobals_letterbox_proxy},
        {"void snapProfile()", GameBaseGlobals_nothing_proxy},
        {"void pauseEditor(string msg)", GameBaseGlobals_nothing_proxy},
        {"void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int increment)",
         GameBaseGlobals_insertTweakVarInt_proxy},
        {"void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, float increment)",
         GameBaseGlobals_insertTweakVarFloat_proxy},
        {"void insertTweakVarBool(string label, @bool variablePtr)", GameBaseGlobals_insertTweakVarBool_proxy},
        {"void removeTweakVar(string label)", GameBaseGlobals_removeTweakVar_proxy},
        {"void setLevelDescription(string name)", GameBaseGlobals_setLevelDescription_proxy},
        {"void queueVideo(string name)", GameBaseGlobals_queueVideo_proxy},
        {"void rollCredits()", GameBaseGlobals_rollCredits_proxy},
        {"void allowEnemyAttack(bool flag)", GameBaseGlobals_allowEnemyAttack_proxy},
        {"void allowHeroControls(bool flag)", GameBaseGlobals_allowHeroControls_proxy},
        {"void allowHeroDamage(bool flag)", GameBaseGlobals_allowHeroDamage_proxy},
        {"void beginCinemat(string name)", GameBaseGlobals_beginCinemat_proxy},
        {"void endCinemat(string name)", GameBaseGlobals_endCinemat_proxy},
        {"bool isRunningOnGen3Platform()", GameBaseGlobals_false_proxy},
        {"void setMovieCaptureEnable(bool flag)", GameBaseGlobals_setMovieCaptureEnable_proxy},
        {"bool isDemoBuild()", GameBaseGlobals_false_proxy},
    };
    for (const auto& f : functions) VeskoVirtualMachine::exportNativeFunction(nullptr, f.declaration, f.proxy);
}

// ---- CMaterialSystem -------------------------------------------------------------------

namespace {

bool materialSystemObject(void* frame, const char* method)
{
    return veskoFrameObjectOrReport<CMaterialSystem>(frame, 0, "CMaterialSystem", method) != nullptr;
}

// Frame: object, material name, slot, waveform.
void CMaterialSystem_setMaterialAnimation_proxy(void* frame)
{
    if (!materialSystemObject(frame, "setMaterialAnimation")) return;
    if (gGameBaseExportHooks.setMaterialAnimation)
        gGameBaseExportHooks.setMaterialAnimation(veskoFrameText(frame, 4), veskoFrameInt(frame, 8),
                                                  veskoFrameObject<void>(frame, 12));
}

void CMaterialSystem_getMaterialAnimation_proxy(void* frame)
{
    if (!materialSystemObject(frame, "getMaterialAnimation")) return;
    if (gGameBaseExportHooks.getMaterialAnimation)
        gGameBaseExportHooks.getMaterialAnimation(veskoFrameText(frame, 4), veskoFrameInt(frame, 8),
                                                  veskoFrameObject<void>(frame, 12));
}

}  // namespace

void CMaterialSystem::initClass()
{
    VeskoVirtualMachine::exportClass("CMaterialSystem", nullptr, -1);
    VeskoVirtualMachine::exportNativeFunction(
        "CMaterialSystem", "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)",
        CMaterialSystem_setMaterialAnimation_proxy);
    VeskoVirtualMachine::exportNativeFunction(
        "CMaterialSystem", "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, @SWaveformControl wave)",
        CMaterialSystem_getMaterialAnimation_proxy);
}
