// CRTTGizmo and CRTTGizmoManager (see rtt_gizmo.h).
#include "engine/render/rtt_gizmo.h"

#include "engine/entity/entity_registry.h"
#include "engine/math/box3d.h"
#include "engine/math/clip_volume.h"
#include "engine/math/convex_polyhedron.h"
#include "engine/platform/gtfo.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_world.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/render/view_world.h"
#include "engine/render/wiirend.h"
#include "engine/script/vesko_vm.h"

#include <cmath>
#include <new>

// Lets an entity act as a camera whose picture is rendered into a texture for the actors that
// refer to it. A gizmo registers with the manager when it gains its first reference or is enabled
// with some. For each display list the manager picks the first gizmo that is due and adds one
// scene for it, as there is a single texture to share. The scene's camera is built in the global
// CMini3D state, copied out, and the previous state is put back. A gizmo's renderTexture is -1
// unless its scene was accepted, and setupSpecialTextures must have reserved the texture first.
int32_t CRTTGizmo::fileVersion = 1;
CEntityClassType CRTTGizmo::registryEntry("CRTTGizmo", &CRTTGizmo::CreateFunc, &CRTTGizmo::fileVersion, 1,
                                          &CActor::registryEntry, sizeof(CRTTGizmo), nullptr);

CRTTGizmoManager theRTTGizmoManager;
CRTTGizmoManager* gRTTGizmoManager = &theRTTGizmoManager;

namespace {

// addScene lowers the zoom of views wider than this, unless the gizmo has an aspect setting of its
// own.
const float kFourThirds = 4.0f / 3.0f;

// The gizmo's box: 1 wide and deep, 2 high from its position.
const CBoundingBox3D kGizmoBox(CVector(-0.5f, -0.5f, 0.0f), CVector(0.5f, 0.5f, 2.0f));

}  // namespace

// ---- The gizmo ---------------------------------------------------------------------

CEntity* CRTTGizmo::CreateFunc()
{
    // Gives null when memory runs out instead of throwing.
    return new (std::nothrow) CRTTGizmo;
}

void CRTTGizmo::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    // The parent's properties are taken over before the gizmo's own are added.
    registryEntry.inheritProperties();
    initProperties();
    VeskoVirtualMachine::exportClass("CRTTGizmo", "CActor", -1);
}

// The properties are bound by member offset, so a level can fill in these fields without going
// through the vSetOwn setters. The matching flags then stay clear until addScene sees a positive
// value and calls the setter.
void CRTTGizmo::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    t.add(P::eDataType_Float, "Zoom", "zoom", ENTITY_MEMBER_OFFSET(CRTTGizmo, zoom), true, 4);
    t.add(P::eDataType_Float, "Focal length", "focalLength", ENTITY_MEMBER_OFFSET(CRTTGizmo, focalLength), true, 4);
    t.add(P::eDataType_Float, "Far clip plane", "farClip", ENTITY_MEMBER_OFFSET(CRTTGizmo, farClip), true, 4);
    t.add(P::eDataType_Float, "Near clip plane", "nearClip", ENTITY_MEMBER_OFFSET(CRTTGizmo, nearClip), true, 4);
    t.add(P::eDataType_Float, "FOV", "fov", ENTITY_MEMBER_OFFSET(CRTTGizmo, fov), true, 4);
    t.add(P::eDataType_Float, "Aspect ratio", "aspect", ENTITY_MEMBER_OFFSET(CRTTGizmo, aspect), true, 4);
}

// The value -1 in fov and aspect means not set: addScene turns a setting on only when its value is
// positive.
CRTTGizmo::CRTTGizmo()
    : zoom(kDefaultZoom), focalLength(kDefaultZoom * kFocalLengthPerZoom), farClip(kDefaultFarClip),
      nearClip(kDefaultNearClip), fov(-1.0f), aspect(-1.0f), clipNormal(0.0f, 0.0f, 1.0f), clipDistance(0.0f),
      renderTexture(-1), flags(0), clearColor(-1), borderOffsetX(0.0f), borderOffsetY(0.0f), borderSize(0.0f)
{
}

CRTTGizmo::~CRTTGizmo()
{
    // The manager keeps plain pointers, so a gizmo has to leave its list before it is destroyed.
    // One that is not registered is ignored there.
    gRTTGizmoManager->unregisterGizmo(this);
}

bool CRTTGizmo::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    restOnActorValid = false;
    actorFlags |= kActorFlagRenderable;
    // The gizmo neither collides nor asks for processing; the manager drives its rendering.
    actorFlags &= ~uint32_t(kActorFlagCollidable | kActorFlagWantsProcessing);
    setBoundingBox(kGizmoBox);
    return true;
}

void CRTTGizmo::onEnabled(bool enabled)
{
    CActor::onEnabled(enabled);
    // Without a reference no actor would show the picture, so such a gizmo stays out of the list
    // until addActorReference registers it.
    if (enabled && references.count() > 0)
        gRTTGizmoManager->registerGizmo(this);
    else
        gRTTGizmoManager->unregisterGizmo(this);
}

void CRTTGizmo::vSetOwnFocalLength(float f)
{
    // zoom and focalLength describe the same thing and are changed together, with focalLength =
    // zoom * kFocalLengthPerZoom.
    if (f > 0.0f) {
        focalLength = f;
        zoom = f / kFocalLengthPerZoom;
        flags |= kOwnFocalLength;
    } else {
        zoom = kDefaultZoom;
        // Has to be non-positive: addScene would take a positive value with the flag clear as a
        // level setting and switch it on again.
        focalLength = -1.0f;
        flags &= ~uint32_t(kOwnFocalLength);
    }
}

void CRTTGizmo::vSetOwnFOV(float f)
{
    // The angle is in radians, as addScene passes half of it to std::tan. Zero or less stores -1,
    // which keeps addScene from turning the setting back on.
    fov = f > 0.0f ? f : -1.0f;
    flags = f > 0.0f ? flags | kOwnFOV : flags & ~uint32_t(kOwnFOV);
}

void CRTTGizmo::vUseDerivedAspectRatio(bool use)
{
    // Has an effect only while kOwnAspect is clear, because addScene tests that flag first.
    flags = use ? flags | kDerivedAspect : flags & ~uint32_t(kDerivedAspect);
}

void CRTTGizmo::vSetOwnAspectRatio(float f)
{
    aspect = f > 0.0f ? f : -1.0f;
    flags = f > 0.0f ? flags | kOwnAspect : flags & ~uint32_t(kOwnAspect);
}

void CRTTGizmo::vSetOwnNearClip(float f)
{
    // addScene uses nearClip whatever the flag says, so switching the setting off must put a
    // usable default back.
    nearClip = f > 0.0f ? f : kDefaultNearClip;
    flags = f > 0.0f ? flags | kOwnNearClip : flags & ~uint32_t(kOwnNearClip);
}

void CRTTGizmo::vSetOwnFarClip(float f)
{
    // Switching it off restores the constructor's far clip.
    farClip = f > 0.0f ? f : kDefaultFarClip;
    flags = f > 0.0f ? flags | kOwnFarClip : flags & ~uint32_t(kOwnFarClip);
}

void CRTTGizmo::vSetNoRenderSetting(bool noRender)
{
    flags = noRender ? flags | kNoRender : flags & ~uint32_t(kNoRender);
}

void CRTTGizmo::vSetClearToColor(int argb)
{
    clearColor = argb;
    // The flag marks the colour as set, since the initial -1 is itself a possible ARGB value.
    flags |= kClearToColor;
}

void CRTTGizmo::vSetBorderSize(float size)
{
    // The size is a fraction of the texture's width and height, applied on both sides.
    if (size < 0.0f)
        GTFO("Border size must be >= 0.0f");
    if (size > 1.0f)
        GTFO("Border size must be <= 1.0f");
    borderSize = size;
}

void CRTTGizmo::vSetBorderSizeOffsets(float x, float y)
{
    if (x < 0.0f || y < 0.0f)
        GTFO("Border size offsets must be >= 0.0f");
    if (x > 1.0f || y > 1.0f)
        GTFO("Border size offsets must be <= 1.0f");
    // Tests against the border size as it is now, so set the size before the offsets. With a size
    // of 0.25 an offset of 0.8 gives 1.05 and is refused. A size raised later is caught by
    // addScene.
    if (x + borderSize > 1.0f || y + borderSize > 1.0f)
        GTFO("Border size and offsets are relative (0.0 - 1.0f MAX!");
    borderOffsetX = x;
    borderOffsetY = y;
}

bool CRTTGizmo::bClearToColor()
{
    return (flags & kClearToColor) != 0;
}

CVector CRTTGizmo::getViewPos(CDisplayList&)
{
    return pos;
}

CMatrix CRTTGizmo::getViewOrient(CDisplayList&)
{
    return rotation;
}

void CRTTGizmo::addActorReference(CActor* actor, bool alwaysRender)
{
    // When nothing was added, registration and flags stay as they were.
    if (!references.add(actor))
        return;
    if (references.count() == 1)
        gRTTGizmoManager->registerGizmo(this);
    if (alwaysRender)
        flags |= kNoVisibilityTest;
    // Skipping the visibility test is kept for a gizmo with a single reference. A second one
    // clears the flag even if it was passed with alwaysRender, which is why this comes after the
    // line that sets it.
    if (references.count() > 1)
        flags &= ~uint32_t(kNoVisibilityTest);
}

// ---- The manager -------------------------------------------------------------------

CRTTGizmoManager::CRTTGizmoManager() : renderTexture(-1)
{
    reset();
}

void CRTTGizmoManager::unregisterGizmo(CRTTGizmo* gizmo)
{
    // Makes repeated calls harmless, which onEnabled and the destructor rely on.
    if (!gizmos.remove(gizmo))
        return;
    // No longer chosen in any frame: its screens must not show the texture
    // another gizmo renders into.
    gizmo->renderTexture = -1;
    // Clears the choice too, so that active does not point to a gizmo that may be about to be
    // destroyed.
    if (active == gizmo) {
        active = nullptr;
        activeCount = 0;
    }
}

void CRTTGizmoManager::setupSpecialTextures()
{
    renderTexture = -1;
    // A texture is added only while at least two places are left below the limit, so this system
    // does not take the last one. Otherwise renderTexture stays -1 and no scene is added.
    if (gSpecialTextures.renderTextureCount < kMaxSpecialTextures - 1)
        renderTexture = addSpecialTexture(kTextureSize, kTextureSize);
}

void CRTTGizmoManager::reset()
{
    // Done before the list is cleared, as the gizmos cannot be reached from here afterwards. The
    // manager's own renderTexture is kept.
    for (int i = 0; i < gizmos.count(); ++i)
        gizmos[i]->renderTexture = -1;
    gizmos.clear();
    clearedWord = 0;
    activeCount = 0;
    active = nullptr;
}

bool CRTTGizmoManager::isDue(CDisplayList& list, CRTTGizmo* gizmo) const
{
    // The setters replace a far clip of zero or less with the default, but a level property can
    // still store one, and that gizmo is not rendered.
    if ((gizmo->flags & CRTTGizmo::kNoRender) || gizmo->farClip <= 0.0f)
        return false;
    if (gizmo->getReferenceCount() == 1 && (gizmo->flags & CRTTGizmo::kNoVisibilityTest))
        return true;
    // The first scene already in the list supplies the visibility, so that scene has to be added
    // before the gizmos are handled. Without it or the culling hook the gizmo counts as due.
    const CPortalVisibility* visibility = list.sceneCount > 0 ? list.scenes[0].visibility : nullptr;
    if (!visibility || !gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility)
        return true;
    for (int i = 0; i < gizmo->getReferenceCount(); ++i) {
        const CActor* actor = gizmo->getReference(i);
        const CBoundingBox3D& box = actor->getBoundingBox();
        if (gDisplayListWorldHooks.cullOrientedBoxWithPortalVisibility(
                actor->pos, actor->rotation, box.max - box.min, actor->boundingSphereRadius, visibility))
            return false;
    }
    return true;
}

int CRTTGizmoManager::addScenesToDisplayList(CDisplayList& list)
{
    activeCount = 0;
    active = nullptr;
    // Last frame's choice is withdrawn from every gizmo first, so just the one accepted below can
    // hold a texture index.
    for (int i = 0; i < gizmos.count(); ++i)
        gizmos[i]->renderTexture = -1;
    // Stops at the first gizmo that is due, so a gizmo later in the list waits until those before
    // it are not due.
    for (int i = 0; i < gizmos.count() && activeCount == 0; ++i) {
        if (isDue(list, gizmos[i])) {
            active = gizmos[i];
            activeCount = 1;
        }
    }
    // Without a render texture of their own the gizmos draw nothing (never
    // into another system's texture).
    if (!active || renderTexture < 0 || renderTexture >= gSpecialTextures.renderTextureCount)
        return 0;
    // active stays set even if the scene is refused; the gizmo's renderTexture is what tells that
    // a scene was accepted.
    return addScene(list, active) ? 1 : 0;
}

bool CRTTGizmoManager::addScene(CDisplayList& list, CRTTGizmo* gizmo)
{
    const int n = renderTexture;
    const float W = float(gSpecialTextures.renderTextureSize[n][0]);
    const float H = float(gSpecialTextures.renderTextureSize[n][1]);
    // On a texture 256 wide, an offset of 0.1 and a size of 0.1 give bx = 51.2, so the window runs
    // from 51.2 to 204.8.
    const float bx = W * (gizmo->borderOffsetX + gizmo->borderSize);
    const float by = H * (gizmo->borderOffsetY + gizmo->borderSize);
    if (bx > W || by > H)
        GTFO("Border size too large (%f, %f)!", bx, by);
    // The border is kept on both sides; a window with no area shows nothing.
    const float x1 = bx, y1 = by, x2 = W - bx, y2 = H - by;
    // Offset and size that add up to half or more leave no window, although the setters allow sums
    // up to 1. Leaving here, before a scene is added, means there is nothing to undo.
    if (!(x2 > x1 && y2 > y1))
        return false;

    CDisplayListScene* scene = list.addScene();
    if (!scene)
        return false;
    scene->rttGizmo = gizmo;
    scene->kind = kSceneRenderToTexture;
    scene->light = nullptr;
    scene->view = list.view;

    // This frame's projection comes from the flags as they are now; the
    // level's values of the own settings take effect from the next frame.
    const uint32_t flags = gizmo->flags;
    if (!(flags & CRTTGizmo::kOwnFocalLength) && gizmo->focalLength > 0.0f)
        gizmo->vSetOwnFocalLength(gizmo->focalLength);
    if (!(flags & CRTTGizmo::kOwnFOV) && gizmo->fov > 0.0f)
        gizmo->vSetOwnFOV(gizmo->fov);
    if (!(flags & CRTTGizmo::kOwnAspect) && gizmo->aspect > 0.0f)
        gizmo->vSetOwnAspectRatio(gizmo->aspect);

    const CBaseView* view = list.view;
    // The view's focal length is the starting value. An own focal length replaces it and comes
    // before an own FOV; an FOV of 90 degrees gives 1 / tan(45 degrees) = 1.
    float zoom = view ? view->focalLength / CRTTGizmo::kFocalLengthPerZoom : CMini3D::zoomX;
    if (flags & CRTTGizmo::kOwnFocalLength)
        zoom = gizmo->focalLength / CRTTGizmo::kFocalLengthPerZoom;
    else if (flags & CRTTGizmo::kOwnFOV)
        zoom = 1.0f / std::tan(0.5f * gizmo->fov);
    float viewX1 = CMini3D::winX1, viewY1 = CMini3D::winY1, viewX2 = CMini3D::winX2, viewY2 = CMini3D::winY2;
    if (view) {
        viewX1 = view->windowX1;
        viewY1 = view->windowY1;
        viewX2 = view->windowX2;
        viewY2 = view->windowY2;
    }
    // A window without height would divide by zero, so it counts as square.
    float aspectRatio = viewY2 > viewY1 ? (viewX2 - viewX1) / (viewY2 - viewY1) : 1.0f;
    // The own aspect comes before the texture's, and the view's is the last resort. For a 640 by
    // 360 view at zoom 1 the ratio 1.778 lowers the zoom to 0.75, and the vertical zoom set below
    // becomes 0.75 * 1.778 = 1.333.
    if (flags & CRTTGizmo::kOwnAspect)
        aspectRatio = gizmo->aspect;
    else if (flags & CRTTGizmo::kDerivedAspect)
        aspectRatio = W / H;
    else if (aspectRatio > kFourThirds)
        zoom *= kFourThirds / aspectRatio;

    // The scene camera is built in CMini3D and taken from there; the view's
    // camera comes back afterwards.
    float savedWindow[4];
    CMini3D::getWindow(&savedWindow[0], &savedWindow[1], &savedWindow[2], &savedWindow[3]);
    bool accepted = true;
    {
        // The inner block ends this object's life, and with it the use of the scene camera, before
        // the window is put back.
        CSaveMini3DCamera savedCamera;
        const CVector position = gizmo->getViewPos(list);
        CMini3D::setWindow(x1, y1, x2, y2);
        CMini3D::setProjectionMode(0);
        CMini3D::setZoomValues(zoom, zoom * aspectRatio);
        CMini3D::setNearFarClippingPlane(gizmo->nearClip, gizmo->farClip);
        CMini3D::setViewPosition(position);
        CMini3D::setViewOrientation(gizmo->getViewOrient(list));
        // Copies the finished state, so it has to follow all the CMini3D settings above.
        scene->camera.setFromMini3D();
        scene->camera.ownWindow = true;
        scene->camera.windowX1 = x1;
        scene->camera.windowY1 = y1;
        scene->camera.windowX2 = x2;
        scene->camera.windowY2 = y2;
        scene->camera.zoomX = CMini3D::zoomX;
        scene->camera.zoomY = CMini3D::zoomY;

        // Stays inside the block because setCameraFromMini3D needs the scene's camera to be
        // current. Without a visibility object or these hooks the scene is accepted unclipped.
        CPortalVisibility* visibility = scene->visibility;
        if (visibility && gViewWorldHooks.setCameraFromMini3D && gViewWorldHooks.get3DClipVolumeFromViewFrustum) {
            gViewWorldHooks.setCameraFromMini3D(visibility);
            gViewWorldHooks.setVisPos(visibility, position);
            gViewWorldHooks.setClipRegion2D(visibility, x1, y1, x2, y2);
            CConvexPolyhedron frustum;
            CBoundingBox3D setBox(CVector(0, 0, 0), CVector(0, 0, 0));
            if (gViewWorldHooks.getBoundingBox)
                gViewWorldHooks.getBoundingBox(&setBox);
            CClipVolume setVolume;
            setVolume.setToBox(setBox);
            CClipVolume* volume = gViewWorldHooks.getVisibleVolume(visibility);
            // The order matters: the first call fills the frustum, the second cuts it to the box
            // of the set, and the last builds the visible volume from what remains. If a step
            // fails, the scene is refused.
            accepted = gViewWorldHooks.get3DClipVolumeFromViewFrustum(visibility, &frustum) &&
                       frustum.intersectClipVolume(setVolume) && volume && volume->setup(frustum);
        }
    }
    CMini3D::setWindow(savedWindow[0], savedWindow[1], savedWindow[2], savedWindow[3]);

    // The scene is the last one in the list, so resetting it and lowering the count takes it out
    // again.
    if (!accepted) {
        scene->reset();
        --list.sceneCount;
        return false;
    }
    // Set only after acceptance, so no screen is given a texture this gizmo did not render into.
    gizmo->renderTexture = n;
    const CMatrix orientation = gizmo->getViewOrient(list);
    // The plane passes through the camera at right angles to its z axis. With normal (0, 0, 1) and
    // a camera at height 5 the distance is -5, so a point at height 7 gives 7 - 5 = 2.
    gizmo->clipNormal = orientation.getBodyZAxisInInertialSpace();
    gizmo->clipDistance = -(gizmo->clipNormal * gizmo->getViewPos(list));
    return true;
}
