// Entries filled here (the rest of those tables belong to parts of the
// renderer not built yet, or to other subsystems):
// - gGameBaseSystems: init2d, kill2d, initMini3D, killMini3D,
//   createSpecialTextures;
// - gGameVideoSystems: setBlendEnable, beginScene, setFullScreenWindow,
//   clearScreen, endScene, swapBuffers, invalidateAllTextureStages;
// - gGameOverlaySystems: getWindow, getScreenSize, isWideScreen, getColor,
//   setColor, getBlendEnable, setBlendEnable, setDestBlendMode, boxFill,
//   boxOutline, selectWhiteTexture, resetStates, setFullScreenWindow,
//   clearColorAndDepth, setPolygonFlags;
// - gDemoNetStateRenderHooks: beginScene, endScene, toggle;
// - gLevelPrepSystems: cacheDefaultLightTextures, cache2DTextures,
//   freeSpecialTextures;
// - gConsoleScreenHooks: reInit, prepareValidStates, finishDMA,
//   getQuickClear, setQuickClear, saveRenderState, restoreRenderState,
//   getLockTo30Hz, setLockTo30Hz, isWideScreen.
// The texture table fills its own entries (installTextureServices), the
// material cache its own (installMaterialServices); colour tracks their
// property text form (installColourTrackTextForm).
#include "engine/render/render_services.h"
#include "engine/entity/actorbase_hooks.h"

#include "engine/game/demonetstate_hooks.h"
#include "engine/game/gamebase_overlay_systems.h"
#include "engine/game/gamebase_systems.h"
#include "engine/game/gamebase_video_systems.h"
#include "engine/game/levelprep_systems.h"
#include "engine/platform/consolescreen_hooks.h"
#include "engine/platform/engineglobals.h"
#include "engine/render/colour_track.h"
#include "engine/render/light_info.h"
#include "engine/render/material.h"
#include "engine/render/bitfont.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_cache.h"
#include "engine/render/subtitle.h"
#include "engine/render/texture.h"
#include "engine/render/wiirend.h"

namespace {

// Has a wrapper of its own while kill goes into its table directly, so the table entry keeps a
// plain void() signature whatever CMini3D::init is declared to return.
void initMini3D()
{
    CMini3D::init();
}

// Only stores the flag as 1 or 0 and makes no back-end call itself. Both the video table and the
// overlay table point here, so either one changes the blend state that getBlendEnable reports.
void setBlendEnable(bool enable)
{
    CMini3D::blendFlag = enable ? 1 : 0;
}

bool getBlendEnable()
{
    return CMini3D::blendFlag != 0;
}

// setWindow takes two corners, not a corner and a size. The origin corner is 0, 0, which makes the
// far corner equal to the screen size.
void setFullScreenWindow()
{
    CMini3D::setWindow(0, 0, (float)PIXX, (float)PIXY);
}

// Reached through two entries, the video table's clearScreen and the overlay table's
// clearColorAndDepth. Changing the flags here changes both.
void clearColorAndDepth()
{
    CMini3D::clear(3);
}

// Writes through both pointers without a test, so a caller that wants only one of the two values
// still has to pass two valid addresses.
void getScreenSize(int* width, int* height)
{
    *width = PIXX;
    *height = PIXY;
}

bool isWideScreen()
{
    return CMini3D::wideScreenFlag != 0;
}

uint32_t getColor()
{
    return CMini3D::constantColorARGB;
}

// Goes through setARGB instead of assigning constantColorARGB, the word getColor reads, so CMini3D
// handles the change itself.
void setColor(uint32_t argb)
{
    CMini3D::setARGB(argb);
}

// Replaces the whole word: a caller that wants to change one flag must pass the others along with
// it. gPolyFlag is a separate word and keeps its value.
void setPolygonFlags(int flags)
{
    CMini3D::polyFlag = flags;
}

// The renderer state a screen drawing through GX by itself disturbs: kept
// while the HOME button menu runs.
struct SSavedRenderState {
    // The window as two corners, in the order getWindow fills them and setWindow takes them.
    float x1, y1, x2, y2;
    int alphaRef;
    int polyFlag;
    // Holds gPolyFlag, not a second copy of CMini3D::polyFlag. The two words are set
    // independently, so both have to be kept.
    int renderFlags;
};
// One record, not a stack: a second save before the restore overwrites the first. It starts
// zeroed, so a restore with no save before it would set a window from 0, 0 to 0, 0 and clear both
// flag words.
SSavedRenderState sSavedRenderState;

void saveRenderState()
{
    SSavedRenderState& s = sSavedRenderState;
    CMini3D::getWindow(&s.x1, &s.y1, &s.x2, &s.y2);
    s.alphaRef = CMini3D::alphaRef;
    s.polyFlag = CMini3D::polyFlag;
    s.renderFlags = gPolyFlag;
}

// The alpha reference goes back through the back end, which the menu's
// re-initialisation has reset.
void restoreRenderState()
{
    const SSavedRenderState& s = sSavedRenderState;
    CMini3D::setAlphaRef(s.alphaRef);
    CMini3D::polyFlag = s.polyFlag;
    gPolyFlag = s.renderFlags;
    CMini3D::setWindow(s.x1, s.y1, s.x2, s.y2);
}

}  // namespace

// Fills the tables by plain assignment. A CMini3D function goes in directly where it serves the
// entry as it is; a local function or a lambda stands in where a variable is read or written or
// the arguments are fixed. An entry added here needs its matching line in uninstallRenderServices.
void installRenderServices()
{
    gGameBaseSystems.init2d = init2d;
    gGameBaseSystems.kill2d = kill2d;
    gGameBaseSystems.initMini3D = initMini3D;
    gGameBaseSystems.killMini3D = CMini3D::kill;
    gGameBaseSystems.createSpecialTextures = CMini3D::createSpecialTextures;
    gLevelPrepSystems.cache2DTextures = CMini3D::cache2DTextures;
    gLevelPrepSystems.freeSpecialTextures = CMini3D::freeSpecialTextures;

    gGameVideoSystems.setBlendEnable = setBlendEnable;
    gGameVideoSystems.beginScene = CMini3D::beginScene;
    gGameVideoSystems.setFullScreenWindow = setFullScreenWindow;
    gGameVideoSystems.clearScreen = clearColorAndDepth;
    gGameVideoSystems.endScene = CMini3D::endScene;
    // Three entries end in CMini3D::toggle: this one and the toggle entries of the demo and
    // console tables. Whichever the framework calls, the frame is flipped by the same code.
    gGameVideoSystems.swapBuffers = CMini3D::toggle;
    gGameVideoSystems.invalidateAllTextureStages = CMini3D::invalidateAllTextureStages;

    gGameOverlaySystems.getWindow = CMini3D::getWindow;
    gGameOverlaySystems.getScreenSize = getScreenSize;
    gGameOverlaySystems.isWideScreen = isWideScreen;
    gGameOverlaySystems.getColor = getColor;
    gGameOverlaySystems.setColor = setColor;
    gGameOverlaySystems.getBlendEnable = getBlendEnable;
    gGameOverlaySystems.setBlendEnable = setBlendEnable;
    gGameOverlaySystems.setDestBlendMode = CMini3D::setDestBlend;
    gGameOverlaySystems.boxFill = CMini3D::boxFill;
    gGameOverlaySystems.boxOutline = CMini3D::boxOutline;
    gGameOverlaySystems.selectWhiteTexture = CMini3D::selectWhiteTexture;
    // The same function as the console table's prepareValidStates, so a change to setValidStates
    // is felt by overlays and by the console screens.
    gGameOverlaySystems.resetStates = CMini3D::setValidStates;
    gGameOverlaySystems.setFullScreenWindow = setFullScreenWindow;
    gGameOverlaySystems.clearColorAndDepth = clearColorAndDepth;
    gGameOverlaySystems.setPolygonFlags = setPolygonFlags;

    gDemoNetStateRenderHooks.beginScene = CMini3D::beginScene;
    gDemoNetStateRenderHooks.endScene = CMini3D::endScene;
    gDemoNetStateRenderHooks.toggle = CMini3D::toggle;

    // The lambda gives the entry a function that takes one bool and returns nothing, whatever
    // wiiReInit itself returns.
    gConsoleScreenHooks.reInit = [](bool full) { wiiReInit(full); };
    gConsoleScreenHooks.prepareValidStates = CMini3D::setValidStates;
    gConsoleScreenHooks.finishDMA = CMini3D::finishDMA;
    gConsoleScreenHooks.toggle = CMini3D::toggle;
    gConsoleScreenHooks.getQuickClear = getQuickClear;
    gConsoleScreenHooks.setQuickClear = setQuickClear;
    gConsoleScreenHooks.saveRenderState = saveRenderState;
    gConsoleScreenHooks.restoreRenderState = restoreRenderState;
    // The lambdas capture nothing, so they convert to plain function pointers, and they read or
    // write the global at each call. A value changed after the install is therefore seen.
    gConsoleScreenHooks.getLockTo30Hz = [] { return gLockTo30Hz; };
    gConsoleScreenHooks.setLockTo30Hz = [](bool on) { gLockTo30Hz = on; };
    gConsoleScreenHooks.isWideScreen = isWideScreen;
    gActorGameHooks.getFrameNumber = [] { return gFrameNumber; };

    // From here on each subsystem fills its own entries. uninstallRenderServices calls the
    // counterparts in the opposite order, from subtitles back to textures.
    installTextureServices();
    installMaterialServices();
    installModelServices();
    installModelCollisionServices();
    installColourTrackTextForm();
    installFontServices();
    installSubtitleServices();
    gLevelPrepSystems.cacheDefaultLightTextures = CBasicLightInfo::cacheDefaultLightTextures;
}

// Undoes installRenderServices line by line in reverse order, setting each entry to null instead
// of to whatever it held before. After this call the framework must not call these entries without
// testing them.
void uninstallRenderServices()
{
    gLevelPrepSystems.cacheDefaultLightTextures = nullptr;
    uninstallSubtitleServices();
    uninstallFontServices();
    uninstallColourTrackTextForm();
    uninstallModelCollisionServices();
    uninstallModelServices();
    uninstallMaterialServices();
    uninstallTextureServices();
    gActorGameHooks.getFrameNumber = nullptr;
    gConsoleScreenHooks.isWideScreen = nullptr;
    gConsoleScreenHooks.setLockTo30Hz = nullptr;
    gConsoleScreenHooks.getLockTo30Hz = nullptr;
    gConsoleScreenHooks.restoreRenderState = nullptr;
    gConsoleScreenHooks.saveRenderState = nullptr;
    gConsoleScreenHooks.setQuickClear = nullptr;
    gConsoleScreenHooks.getQuickClear = nullptr;
    gConsoleScreenHooks.toggle = nullptr;
    gConsoleScreenHooks.finishDMA = nullptr;
    gConsoleScreenHooks.prepareValidStates = nullptr;
    gConsoleScreenHooks.reInit = nullptr;
    gDemoNetStateRenderHooks.toggle = nullptr;
    gDemoNetStateRenderHooks.endScene = nullptr;
    gDemoNetStateRenderHooks.beginScene = nullptr;
    gGameOverlaySystems.setPolygonFlags = nullptr;
    gGameOverlaySystems.clearColorAndDepth = nullptr;
    gGameOverlaySystems.setFullScreenWindow = nullptr;
    gGameOverlaySystems.resetStates = nullptr;
    gGameOverlaySystems.selectWhiteTexture = nullptr;
    gGameOverlaySystems.boxOutline = nullptr;
    gGameOverlaySystems.boxFill = nullptr;
    gGameOverlaySystems.setDestBlendMode = nullptr;
    gGameOverlaySystems.setBlendEnable = nullptr;
    gGameOverlaySystems.getBlendEnable = nullptr;
    gGameOverlaySystems.setColor = nullptr;
    gGameOverlaySystems.getColor = nullptr;
    gGameOverlaySystems.isWideScreen = nullptr;
    gGameOverlaySystems.getScreenSize = nullptr;
    gGameOverlaySystems.getWindow = nullptr;
    gGameVideoSystems.invalidateAllTextureStages = nullptr;
    gGameVideoSystems.swapBuffers = nullptr;
    gGameVideoSystems.endScene = nullptr;
    gGameVideoSystems.clearScreen = nullptr;
    gGameVideoSystems.setFullScreenWindow = nullptr;
    gGameVideoSystems.beginScene = nullptr;
    gGameVideoSystems.setBlendEnable = nullptr;
    gLevelPrepSystems.freeSpecialTextures = nullptr;
    gLevelPrepSystems.cache2DTextures = nullptr;
    gGameBaseSystems.createSpecialTextures = nullptr;
    gGameBaseSystems.killMini3D = nullptr;
    gGameBaseSystems.initMini3D = nullptr;
    gGameBaseSystems.kill2d = nullptr;
    gGameBaseSystems.init2d = nullptr;
}
