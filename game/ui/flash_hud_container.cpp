// The HUD container and the base of its controls.
#include "game/ui/flash_hud_container.h"

#include <cstdio>
#include <cstring>

#include "engine/core/qmstring.h"
#include "engine/core/strlist.h"
#include "engine/core/timefactor.h"
#include "engine/platform/controller.h"
#include "engine/platform/homebutton.h"
#include "engine/render/mini3d.h"
#include "game/ui/flash_screen_container.h"
#include "game/ui/flash_view_setup.h"
#include "game/ui/scaleform.h"
#include "sdk/flash/gfx.h"
#include "sdk/flash/gfx_loader.h"
#include "sdk/flash/gfx_view.h"
#include "sdk/os/os.h"

namespace {

// Drives a HUD movie and a linked list of control movies through a load state moved on by the
// movie's "control_loaded" reports and by vUpdate. The icon library loads first, its report starts
// the controls, and after the last report vUpdate binds their clips, shows them and then updates
// them. vOnGameLoopStart steps through all this before vDraw may draw. Controls hold a clip and a
// pointer into the view, so pause and stop unload or delete them before releasing it.
const char* const kFlashDirectory = "flash";
const int kFlashPathSize = 256;
const unsigned kHudLoadFlags = 2;
const unsigned kMaxCatchUpFrames = 2;
const int kHudController = 0;
const int kButtonZ = 7;
const char* const kButtonIconLibrary = "WiiButtonIconLibrary.swf";
const char* const kButtonIconObject = "ButtonIcons";
// Reads back the object the icon library was loaded into, so the middle part has to stay the same
// as kButtonIconObject.
const char* const kButtonIconsPath = "_level0.ButtonIcons.m_abmpButtonIcons";

void copyName(char* out, std::size_t size, const char* name)
{
    std::snprintf(out, size, "%s", name ? name : "");
}

}  // namespace

// ---- FlashControlBase ----

FlashControlBase::FlashControlBase()
{
    // The reset has to come second: vUnloadControl sets m_bUnloaded, and a new control must start
    // with it false.
    FlashControlBase::vUnloadControl();
    FlashControlBase::vResetValues();
}

FlashControlBase::~FlashControlBase()
{
    FlashControlBase::vRelease();
}

void FlashControlBase::vInitValues(const char* controlName, const char* assetName, bool enabled)
{
    copyName(m_szControlName, sizeof m_szControlName, controlName);
    copyName(m_szAssetName, sizeof m_szAssetName, assetName);
    m_bEnabled = enabled;
}

void FlashControlBase::vAttach(FlashHudContainerBase* container, GFxMovieView* view, int level)
{
    m_poContainer = container;
    m_poView = view;
    m_nLevel = level;
}

void FlashControlBase::vLoadControl()
{
    // A clip already bound is kept; vUnloadControl must clear it before the clip of another view
    // can be bound.
    if (!m_poView || !m_oClip.IsUndefined())
        return;
    std::snprintf(m_szClipPath, sizeof m_szClipPath, "_level%d.%s", m_nLevel, "_root");
    m_poView->GetVariable(&m_oClip, m_szClipPath);
}

// Leaves the names, the level and m_poNext alone, so a paused HUD keeps its list and can attach
// the same controls to a new view.
void FlashControlBase::vUnloadControl()
{
    m_oClip.SetUndefined();
    m_poView = nullptr;
    m_bUnloaded = true;
}

void FlashControlBase::vRelease()
{
    vUnloadControl();
    vResetValues();
}

void FlashControlBase::vResetValues()
{
    m_szControlName[0] = '\0';
    m_szAssetName[0] = '\0';
    m_nLevel = 0;
    m_poView = nullptr;
    m_poContainer = nullptr;
    m_poNext = nullptr;
    m_bEnabled = true;
    m_bVisibilityLocked = false;
    m_bUnloaded = false;
    m_oClip.SetUndefined();
}

void FlashControlBase::vSetClipVisible(bool visible)
{
    if (m_oClip.IsDisplayObject())
        m_oClip.SetDisplayInfo(GFxValue::DisplayInfo(visible));
}

void FlashControlBase::vHandleEvent(const FlashEvent& event)
{
    switch (event.nCode) {
    case eHudEvent_HideUnlessLocked:
        if (!m_bVisibilityLocked)
            vSetClipVisible(false);
        break;
    case eHudEvent_ShowUnlessLocked:
        if (!m_bVisibilityLocked)
            vSetClipVisible(true);
        break;
    case eHudEvent_Show:
        vSetClipVisible(true);
        break;
    case eHudEvent_Hide:
        vSetClipVisible(false);
        break;
    default:
        break;
    }
}

// ---- FlashHudContainerBase ----

FlashHudContainerBase::FlashHudContainerBase()
{
    FlashHudContainerBase::vResetValues();
}

FlashHudContainerBase::~FlashHudContainerBase()
{
    vReleaseMovie();
    vReleaseControls();
}

void FlashHudContainerBase::vSetHudMovieName(const char* name)
{
    copyName(m_szHudMovieName, sizeof m_szHudMovieName, name);
}

// vLoadMovie calls this while m_bInitialised is false, so the controls are made once and last
// through pauses until a stop or vRelease clears the flag.
void FlashHudContainerBase::vInitialize()
{
    m_eLoadState = eLoad_None;
    vInitializeControls();
    m_bInitialised = true;
}

void FlashHudContainerBase::vAddControl(FlashControlBase* control)
{
    if (!control)
        return;
    // Drops any old link so that the control ends the list. It must not be in the list already:
    // adding the last one again would link it to itself, and the loops over the list would not
    // end.
    control->vSetNext(nullptr);
    if (!m_poFirstControl) {
        m_poFirstControl = control;
    } else {
        FlashControlBase* last = m_poFirstControl;
        while (last->getNext())
            last = last->getNext();
        last->vSetNext(control);
    }
    ++m_nControlCount;
}

void FlashHudContainerBase::vReleaseControls()
{
    // The next pointer is read before each delete because the link lives in the control itself.
    // m_nControlCount is not touched here; vOnGameLoopStop and vResetValues set it to 0.
    FlashControlBase* control = m_poFirstControl;
    m_poFirstControl = nullptr;
    while (control) {
        FlashControlBase* next = control->getNext();
        delete control;
        control = next;
    }
}

void FlashHudContainerBase::vForgetControls()
{
    m_poFirstControl = nullptr;
}

bool FlashHudContainerBase::cache(String& error, CStrList& warnings)
{
    if (bIsWanted())
        vLoadMovie(error, warnings);
    return true;
}

// Lets go of the icons' value and the handler before the view, and of the view before its
// definition. Each pointer is cleared, so a second call finds nothing left to release.
void FlashHudContainerBase::vReleaseMovie()
{
    m_oButtonIcons.SetUndefined();
    if (m_poHandler) {
        m_poHandler->vForgetOwner();
        m_poHandler->Release();
        m_poHandler = nullptr;
    }
    if (m_poView) {
        m_poView->SetExternalInterface(nullptr);
        m_poView->Release();
        m_poView = nullptr;
    }
    if (m_poMovieDef) {
        m_poMovieDef->Release();
        m_poMovieDef = nullptr;
    }
}

void FlashHudContainerBase::vRelease()
{
    vReleaseMovie();
    // Must come before vResetValues, which only forgets the list and would leave the controls
    // undeleted.
    vReleaseControls();
    m_bInitialised = false;
    vResetValues();
}

void FlashHudContainerBase::vResetValues()
{
    m_szHudMovieName[0] = '\0';
    m_eLoadState = eLoad_None;
    m_nControlCount = 0;
    m_nControlsLoaded = 0;
    vReleaseMovie();
    vForgetControls();
    m_bStarted = false;
    for (float& v : m_afViewport)
        v = 0.0f;
}

void FlashHudContainerBase::vLoadMovie(String& error, CStrList& warnings)
{
    if (!gScaleform) {
        error = "Scaleform system not initialized.  Call CScaleformGFx::init first.";
        return;
    }
    if (!m_bInitialised)
        vInitialize();
    if (m_poMovieDef) {
        error = "Flash Hud movie already loaded.  Skipping load of movie.";
        return;
    }
    if (m_poView) {
        error = "Flash Hud movie instance already created.  Skipping creation of movie.";
        return;
    }
    // Give the HUD the room the menus' cached memory held.
    if (GMemoryHeap* heap = GMemory::GetGlobalHeap())
        heap->ReleaseCachedMem();
    char path[kFlashPathSize];
    // A stored name has at most 127 characters, so with "flash\" and the terminator the path takes
    // no more than 134 of the 256 bytes.
    std::snprintf(path, sizeof path, "%s\\%s", kFlashDirectory, m_szHudMovieName);
    CMini3D::lockMutex();
    m_poMovieDef = CScaleformGFx::load(path, kHudLoadFlags, error, warnings);
    if (!m_poMovieDef) {
        CMini3D::unlockMutex();
        return;
    }
    // If no view comes back, the definition stays held; vOnGameLoopStart then gives up and
    // releases it through vOnGameLoopPause.
    m_poView = createFlashMovieView(m_poMovieDef);
    CMini3D::unlockMutex();
    if (!m_poView)
        return;
    setFlashSystemVariables(m_poView, flashScreenRatio());
    m_poHandler = new FlashExternalInterfaceHandler<FlashHudContainerBase>(this);
    m_poView->SetExternalInterface(m_poHandler);
    m_poView->Invoke("_root.vLoadHudControlIntoObject", nullptr, "%s, %s", kButtonIconLibrary, kButtonIconObject);
    m_eLoadState = eLoad_IconLibrary;
}

// The arguments are not read, so reports are counted and not matched to a control. The first one
// stands for the icon library; with three controls, the next three raise the count to 3 and the
// state to eLoad_Loaded.
void FlashHudContainerBase::vFlashCallback(GFxMovieView*, const char* method, const GFxValue*, unsigned int)
{
    if (!method || std::strcmp(method, "control_loaded") != 0)
        return;
    if (m_eLoadState == eLoad_IconLibrary) {
        // The icon library is in: load the controls, one level each.
        m_nControlsLoaded = 0;
        // Level 0 holds the HUD movie and its icons, so the controls start at 1. List order gives
        // the level: the third control gets level 3.
        int level = 1;
        for (FlashControlBase* control = m_poFirstControl; control; control = control->getNext(), ++level) {
            if (m_poView)
                m_poView->Invoke("_root.vLoadHudControlIntoLevel", nullptr, "%s, %d",
                                 control->szGetFlashAssetName(), level);
            control->vAttach(this, m_poView, level);
        }
        m_eLoadState = m_poFirstControl ? eLoad_Controls : eLoad_Running;
        return;
    }
    if (++m_nControlsLoaded == m_nControlCount) {
        if (m_poView)
            m_poView->GetVariable(&m_oButtonIcons, kButtonIconsPath);
        m_eLoadState = eLoad_Loaded;
    }
}

void FlashHudContainerBase::vUpdate(float dt)
{
    const float factor = gTimeFactor ? gTimeFactor->getCheatTimeFactor() : 1.0f;
    // Takes the cheat time factor out of the time again: 0.008 at a factor of 0.5 becomes 0.016. A
    // factor of 0 leaves the time as it is.
    if (factor != 0.0f)
        dt /= factor;
    // Advancing comes before the switch, so a report made during it is acted on in the same step.
    // Binding, showing and the first update then take a step each.
    if (m_poView)
        m_poView->Advance(dt, kMaxCatchUpFrames);
    switch (m_eLoadState) {
    case eLoad_Loaded:
        for (FlashControlBase* control = m_poFirstControl; control; control = control->getNext())
            control->vLoadControl();
        m_eLoadState = eLoad_Show;
        break;
    case eLoad_Show:
        for (FlashControlBase* control = m_poFirstControl; control; control = control->getNext())
            if (control->isEnabled())
                control->vShow();
        m_eLoadState = eLoad_Running;
        break;
    case eLoad_Hide:
        for (FlashControlBase* control = m_poFirstControl; control; control = control->getNext())
            if (control->isEnabled())
                control->vHide();
        m_eLoadState = eLoad_Running;
        break;
    case eLoad_Running:
        vUpdateControls(dt);
        break;
    default:
        break;
    }
}

void FlashHudContainerBase::vUpdateControls(float dt)
{
    for (FlashControlBase* control = m_poFirstControl; control; control = control->getNext())
        if (control->isEnabled())
            control->vUpdate(dt);
}

// Disabled controls get the events too, unlike the show, hide and update calls.
void FlashHudContainerBase::vHandleEvent(const FlashEvent& event)
{
    for (FlashControlBase* control = m_poFirstControl; control; control = control->getNext())
        control->vHandleEvent(event);
}

void FlashHudContainerBase::vUpdateViewport()
{
    updateFlashViewport(m_poView, m_afViewport);
}

void FlashHudContainerBase::vOnGameLoopStart()
{
    if (m_bStarted || !gScaleform || !bIsWanted())
        return;
    if (!m_poView) {
        FastString error;
        CStrList warnings;
        vLoadMovie(error, warnings);
    }
    if (m_poView) {
        gScaleform->removeFromInput(m_poView);
        gScaleform->setControllerInputView(m_poView, kHudController);
        gScaleform->setMapAnalogToDPad(true, kHudController);
        gScaleform->setKeyMapping(kButtonZ, GFxKey::Tab, kHudController, true, true);
        gController[kHudController].setPointerOn(false);
        bindFlashDPadKeys();
        vUpdateViewport();
    }
    // Step the HUD until its movie, the icon library and every control
    // are in and shown; a movie that never reports ends the wait.
    for (int step = 0; m_eLoadState != eLoad_Running; ++step) {
        // Steps 0 to 599 update once each and step 600 gives up; without a view the first step
        // does. vOnGameLoopPause leaves m_bStarted false, so vDraw draws nothing, and keeps the
        // controls for another start.
        if (step >= kStartFrameLimit || !m_poView) {
            OSReport("Warning: the HUD did not finish loading (state %d, %d of %d controls); the song runs "
                     "without it.\n",
                     m_eLoadState, m_nControlsLoaded, m_nControlCount);
            vOnGameLoopPause();
            return;
        }
        vUpdate(0.0f);
    }
    m_bStarted = true;
}

void FlashHudContainerBase::vOnGameLoopPause()
{
    for (float& v : m_afViewport)
        v = 0.0f;
    m_eLoadState = eLoad_None;
    m_bStarted = false;
    // The clips and view pointers have to go while the view still exists; vReleaseMovie below
    // releases it.
    for (FlashControlBase* control = m_poFirstControl; control; control = control->getNext())
        control->vUnloadControl();
    if (gScaleform && m_poView)
        gScaleform->removeFromInput(m_poView);
    vReleaseMovie();
}

void FlashHudContainerBase::vOnGameLoopStop()
{
    // A paused HUD is no longer started but is still initialised and owns its controls, so either
    // flag is reason enough to clean up.
    if (!m_bStarted && !m_bInitialised)
        return;
    for (float& v : m_afViewport)
        v = 0.0f;
    m_eLoadState = eLoad_None;
    vReleaseControls();
    if (gScaleform && m_poView)
        gScaleform->removeFromInput(m_poView);
    gController[kHudController].setPointerOn(false);
    vReleaseMovie();
    m_nControlCount = 0;
    m_nControlsLoaded = 0;
    m_bStarted = false;
    // Makes the next load call vInitialize again, since the controls it set up before are deleted
    // by now.
    m_bInitialised = false;
}

void FlashHudContainerBase::vDraw()
{
    if (!gScaleform || !m_poView || !m_bStarted)
        return;
    wiiHandleHomeButton(false, nullptr, nullptr);
    CScaleformGFx::beginRendering();
    m_poView->Display();
    CScaleformGFx::endRendering();
}
