// The base view's render passes: scene dispatch, the lit opaque and
// transparent passes with the level set's fog, clear and water, wire frame,
// projected node shadows and blob shadows received by the level set, and
// the 2D overlay pass.
#include "engine/render/base_view_internal.h"

#include "engine/render/view_world.h"
#include "engine/render/water.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "engine/core/heap.h"
#include "engine/entity/actorbase.h"
#include "engine/game/gamebase.h"
#include "engine/math/box3d.h"
#include "engine/math/euler_angles.h"
#include "engine/math/mathutil.h"
#include "engine/platform/gtfo.h"
#include "engine/render/light_context.h"
#include "engine/render/renderapi.h"


// Draws one view's frame from a display list and its 2D overlay. The 3D path works out and sorts
// the scenes, then sends each one, by override, light or kind, to the shadow, texture, special or
// main pass, with a second sweep for late-draw nodes. The passes hand nodes to drawNode, which
// sets the transform and calls the node's own callback with a shared info record. Render state
// lives in CMini3D's globals, so a pass has to set what it needs and put back what later passes
// rely on. Node shadows follow a strict bracket: begin, draw the caster, end, then project the
// texture.
void resetBaseViewInfo(SDisplayListCallbackInfo& info, CDisplayList& list, CBaseView* view, CDisplayListScene* scene,
                       int pass)
{
    info.context.reset();
    info.context.renderMode = pass;
    info.node = nullptr;
    info.list = &list;
    info.view = view;
    info.scene = scene;
    info.clipVolume = nullptr;
}

// Corners run round the rectangle from (x1, y1) through (x2, y1) and (x2, y2) to (x1, y2), so
// indices 0 1 2 and 0 2 3 cover it. The texture coordinates span 0 to 1 whatever the size.
void fillBaseViewQuad(SD3DTLVertex v[4], float x1, float y1, float x2, float y2)
{
    const float xs[4] = {x1, x2, x2, x1}, ys[4] = {y1, y1, y2, y2};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        v[i] = SD3DTLVertex{xs[i], ys[i], 1.0f, 1.0f, 0xFFFFFFFFu, 0, us[i], vs[i]};
}

namespace {

int wireFrameMode()
{
    return gViewWorldHooks.getWireFrameMode ? gViewWorldHooks.getWireFrameMode() : 0;
}

// Without an installed hook the set receives no shadow, while receiver nodes are still drawn by
// their own loop.
void renderSetWithinBox(const CBoundingBox3D& box)
{
    if (gViewWorldHooks.renderSetWithinBox)
        gViewWorldHooks.renderSetWithinBox(box, false);
}

// The colour and window the node shadow texture's bracket puts back.
unsigned int gNodeShadowSavedColour = 0xFFFFFFFFu;
float gNodeShadowSavedWindow[4] = {0, 0, 0, 0};

}  // namespace

// ---- Dispatch ----------------------------------------------------------------

void CBaseView::renderDisplayList(CDisplayList& list)
{
    for (SRenderStats& s : renderStats)
        s.reset();
    computeSceneRenderList(list);
    cullAndSortSceneDisplayLists(list);
    renderScenes(list);
    renderLatePass(list);
    // The rooms the frame saw, for the game's queries until the next frame.
    copyPortalGlobalsToView();
}

// Runs the scenes a second time with g_bLateDraw raised, but only if at least one node carries the
// late-draw flag. The flag is global and read by drawNode and the scene passes, so it has to drop
// again before the next frame. Testing it on entry keeps the sweep from starting inside itself.
void CBaseView::renderLatePass(CDisplayList& list)
{
    if (!gRenderLatePass || g_bLateDraw)
        return;
    bool any = false;
    for (int i = 0; i < list.nodeCount && !any; ++i)
        any = (list.nodes[i].flags & kNodeLateDraw) != 0;
    if (!any)
        return;
    // The scenes' passes left the late-draw nodes out; they draw now, over
    // the finished main scene (no clear, no sky, no water).
    g_bLateDraw = true;
    renderScenes(list);
    g_bLateDraw = false;
}

void CBaseView::renderScenes(CDisplayList& list)
{
    for (int i = 0; i < list.sceneCount; ++i)
        renderOneScene(list, list.renderOrder[i]);
}

// The order of the tests decides the route: an override wins over a light, and a light wins over
// the scene's kind. What falls through every test is drawn as a main scene.
void CBaseView::renderOneScene(CDisplayList& list, CDisplayListScene* scene)
{
    // Shadow, mirror and texture scenes were already drawn in the first sweep, so the late one
    // repeats the main kind alone.
    if (g_bLateDraw && scene->kind != kSceneMain)
        return;
    // This runs before the route is chosen, so that overrides and shadow scenes also have their
    // camera announced.
    if (gBaseViewHooks.fxSetViewForProcess)
        gBaseViewHooks.fxSetViewForProcess(scene->camera.position, scene->camera.orientation.extractPBH());
    if (scene->renderOverride) {
        scene->renderOverride(list, scene);
        return;
    }
    if (scene->light) {
        // renderShadowSceneGen2 begins by closing a scene, because each node shadow opens scenes
        // of its own; this opens the one it closes.
        CMini3D::beginScene();
        renderShadowSceneGen2(list, scene);
        return;
    }
    const int kind = scene->kind;
    if (kind == kSceneMirror || kind == kSceneRenderToTexture) {
        // Rendering to a texture does not nest: a texture scene reached while another target is
        // active is dropped.
        if (CMini3D::renderToTextureFlag)
            return;
        // The texture's own scene draws no shadow mask and no SSAO.
        int* shadowMask = gGameBase ? &gGameBase->shadowMaskTexture : nullptr;
        const int savedShadowMask = shadowMask ? *shadowMask : -1;
        if (shadowMask)
            *shadowMask = -1;
        const bool ssao = gUseSSAO;
        gUseSSAO = false;
        beginRenderRTTScene(list, scene);
        // At mirror detail 0 the texture scene is drawn without actors or transparent nodes. Both
        // switches are global, so they are put back at once, or the main scene would lose them
        // too.
        if (gMirrorDetail == 0) {
            const bool actors = gRenderActors, transparent = gRenderTransparentPass;
            gRenderActors = gRenderTransparentPass = false;
            renderRTTScene(list, scene);
            gRenderActors = actors;
            gRenderTransparentPass = transparent;
        } else {
            renderRTTScene(list, scene);
        }
        endRenderRTTScene(list, scene);
        gUseSSAO = ssao;
        if (shadowMask)
            *shadowMask = savedShadowMask;
        return;
    }
    // The range test relies on the special kinds being numbered without gaps from kSceneDepth to
    // kSceneMotionBlur. A kind inserted between them would be routed here as well.
    if (kind >= kSceneDepth && kind <= kSceneMotionBlur) {
        renderSpecialScene(list, scene);
        return;
    }
    if (kind == kSceneDistortion)
        return;
    beginRenderMainScene(list, scene);
    renderMainScene(list, scene);
    endRenderMainScene(list, scene);
}

// ---- The lit main scene --------------------------------------------------------

void CBaseView::renderLitScene(CDisplayList& list, CDisplayListScene* scene)
{
    renderLitSceneGen2(list, scene);
    // Mode 2 adds lines over the finished lit scene; mode 1 is handled inside renderLitSceneGen2,
    // where it changes the fill mode of the lit pass itself.
    if (wireFrameMode() == 2)
        renderWireFrameScene(list, scene);
}

// Sets the node's transform, decides whether the node belongs to the current sweep, and calls its
// callback. A node with its own transform is left to position itself, an identity node gets only a
// zero origin, and the rest get an instance that must be popped afterwards.
void CBaseView::drawNode(SDisplayListCallbackInfo& info, CDisplayListNode* node)
{
    const bool ownTransform = (node->flags & kNodeOwnTransform) != 0;
    const bool identity = (node->flags & kNodeIdentityTransform) != 0;
    if (!ownTransform) {
        if (identity)
            CMini3D::setOrigin(CVector(0, 0, 0));
        else
            CMini3D::setOriginAndInstance(node->position, node->orientation);
    }
    bool draw;
    // A mirror ignores the late-draw flag, since the late sweep skips mirror scenes and the node
    // would otherwise be missing there. Elsewhere flag and sweep must agree: a late node gives
    // false == true in the first sweep and is left out, then true == true in the late one.
    if (info.scene && info.scene->kind == kSceneMirror)
        draw = !(node->flags & kNodeNotInMirror);
    else
        draw = g_bLateDraw == ((node->flags & kNodeLateDraw) != 0);
    if (draw && node->callback) {
        info.node = node;
        node->callback(&info);
    }
    // Only the branch that pushed an instance pops one; the condition must mirror the one at the
    // top, or the transform stack goes out of step.
    if (!ownTransform && !identity)
        CMini3D::instanceRestore();
}

// Sets the state both lit passes start from. It is run again before the transparent pass because
// the opaque callbacks and the water may have changed these globals in between.
void CBaseView::setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& list)
{
    info.context.renderMode = kPassLit;
    // With the sun disabled both light pointers become null, so node callbacks have to accept a
    // null light.
    CBasicLightInfo* sun = list.sunEnabled ? &list.sunLight : nullptr;
    info.context.light = sun;
    info.context.sunLight = sun;
    if (sun)
        sun->setRenderState();
    info.clipVolume = &list.visibleClipVolume;
    CMini3D::setMultiTextureBlend(info.context.multiTextureBlend[4]);
    CMini3D::setDestBlend(0);
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 1;
    if (list.renderOptions.halfOpacity) {
        CMini3D::setOpacity(0.5f);
        CMini3D::polyFlag = 0x40;
    } else {
        CMini3D::setOpacity(1.0f);
        CMini3D::polyFlag = 0xC0;
    }
}

// Sets the lights for the node in info.node, which the caller must fill in first. Level geometry
// returns early and keeps the state of the pass.
void CBaseView::setupNodeGen2(SDisplayListCallbackInfo& info)
{
    CDisplayListNode* node = info.node;
    if (!node || (node->flags & kNodeLevelGeometry))
        return;
    SGen2SimpleLightContext context{};
    context.setupForNode(info);
    context.setRenderState(node->centre, (node->flags & kNodeLightingSwitch) != 0, node->lightingValue);
}

// Draws one half of the sorted entries, keeping their order. A node flagged both opaque and
// transparent is drawn only in the transparent half, and a node with neither flag in neither half.
void CBaseView::renderLitEntries(CDisplayListScene* scene, SDisplayListCallbackInfo& info, bool transparent)
{
    for (int i = 0; i < scene->entryCount; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        const bool isTransparent = (node->flags & kNodeTransparent) != 0;
        if (isTransparent != transparent || (!transparent && !(node->flags & kNodeOpaque)))
            continue;
        // The lighting switch is saved for each node and put back after its callback, so that a
        // node which turns lighting off does not darken or flatten the next one.
        const int lighting = CMini3D::useLighting;
        info.node = node;
        setupNodeGen2(info);
        CMini3D::setMultiTextureBlend(info.context.multiTextureBlend[4]);
        CMini3D::enableClipping();
        drawNode(info, node);
        CMini3D::enableClipping();
        CMini3D::setLightEnable(lighting);
    }
}

void CBaseView::renderLitSceneOpaqueGen2(CDisplayList& list, CDisplayListScene* scene, SDisplayListCallbackInfo& info)
{
    setupBasicGen2(info, list);
    renderLitEntries(scene, info, false);
}

void CBaseView::renderLitSceneTransparentGen2(CDisplayList& list, CDisplayListScene* scene,
                                              SDisplayListCallbackInfo& info)
{
    // renderOneScene also clears this switch for mirrors at the lowest detail.
    if (!gRenderTransparentPass)
        return;
    setupBasicGen2(info, list);
    renderLitEntries(scene, info, true);
}

// The order matters: fog and clear first, then opaque nodes, then water, and transparent nodes
// last so that they blend over both.
void CBaseView::renderLitSceneGen2(CDisplayList& list, CDisplayListScene* scene)
{
    SMini3DSavedStates saved;
    // A mirror's scene keeps the fog its gizmo set up.
    if (!scene->mirrorGizmo && gViewWorldHooks.applyFog)
        gViewWorldHooks.applyFog();
    const bool wireOnly = wireFrameMode() == 1;
    if (wireOnly)
        CMini3D::setFillMode(1);
    SDisplayListCallbackInfo info;
    resetBaseViewInfo(info, list, this, scene, kPassLit);
    info.context.mirrorGizmo = scene->mirrorGizmo;
    if (gViewWorldHooks.clearDisplayList)
        gViewWorldHooks.clearDisplayList(&info, true);
    if (list.renderOptions.halfOpacity) {
        CMini3D::setOpacity(0.5f);
        CMini3D::blendFlag = 1;
    }
    if (list.sunEnabled)
        info.context.sunLight = &list.sunLight;
    info.context.setRenderOptions(list.renderOptions);
    info.context.applyBasicLightingState();
    renderLitSceneOpaqueGen2(list, scene, info);
    // Whether water is drawn depends on the visibility of the list's first scene, even when a
    // mirror or texture scene is being lit. The pointer is null when the list has no scenes.
    const CPortalVisibility* mainVisibility = list.sceneCount > 0 ? list.scenes[0].visibility : nullptr;
    if (!g_bLateDraw && gViewWorldHooks.shouldRenderGlobalWater &&
        gViewWorldHooks.shouldRenderGlobalWater(mainVisibility))
        gWater->render(list, scene);
    renderLitSceneTransparentGen2(list, scene, info);
    // Half opacity leaves the poly flag at 0x40, so the usual value is put back for whatever draws
    // next.
    CMini3D::polyFlag = 0xC0;
    if (wireOnly)
        CMini3D::setFillMode(2);
    saved.restore();
}

void CBaseView::renderWireFrameScene(CDisplayList& list, CDisplayListScene* scene)
{
    SMini3DSavedStates saved;
    SDisplayListCallbackInfo info;
    resetBaseViewInfo(info, list, this, scene, kPassOverlay);
    info.clipVolume = &list.visibleClipVolume;
    info.context.options.lightingMode = 2;
    CMini3D::setFillMode(1);
    CMini3D::setARGB(0xFFFFFFFFu);
    for (int i = 0; i < scene->entryCount; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        if (!(node->flags & (kNodeOpaque | kNodeTransparent)))
            continue;
        // The material is chosen again for each node, because the previous node's callback may
        // have selected its own.
        CMini3D::selectWhiteSelfIlluminatedMaterial();
        drawNode(info, node);
    }
    CMini3D::setFillMode(2);
    saved.restore();
}

// ---- Shadows -----------------------------------------------------------------

int CBaseView::nodeShadowGrey(const CDisplayListNode& node, const CVector& cameraPosition)
{
    // The distance is measured to the surface of the node's sphere, so it is negative when the
    // camera is inside. A result of -1 tells beginRenderNodeShadowGen2 to draw no shadow.
    const float d = (node.centre - cameraPosition).length() - node.radius;
    if (d > kShadowFadeDistance)
        return -1;
    // The level falls off linearly with distance. At the sphere's surface it is 255 * 0.6 = 153,
    // and at half the fade distance 76. A d of minus one whole fade distance gives a fade of 2 and
    // a level of 306, which is cut to 255.
    const float fade = 1.0f - d / kShadowFadeDistance;
    if (fade < 0.0f)
        return -1;
    // A camera inside a large node's sphere can push the level past one
    // colour byte; keep it in the byte so it cannot spill into the others.
    const int grey = int(255.0f * 0.6f * fade);
    return grey > 255 ? 255 : grey;
}

// Gives each actor node either a cheap blob or a projected silhouette, one node at a time through
// the same render texture. It must be entered with a scene open, which it closes, and it leaves a
// new one open. With actor shadows off only that close and reopen remains.
void CBaseView::renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene)
{
    CMini3D::endScene();
    SDisplayListCallbackInfo info;
    resetBaseViewInfo(info, list, this, scene, kPassShadowCaster);
    for (int i = 0; i < scene->entryCount && gRenderActorShadows; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        if (node->flags & kNodeLevelGeometry)
            continue;
        info.node = node;
        // This test comes first, so a node flagged as both cheap and caster gets the blob alone.
        if (node->flags & kNodeCheapShadow) {
            renderCheapShadowGen2(info);
            continue;
        }
        if (!(node->flags & kNodeShadowCaster))
            continue;
        SGen2SimpleLightContext context{};
        context.setupForShadowNode(info);
        if (context.count <= 0 || !context.lights[0])
            continue;
        // Only the strongest caster; the copy is reshaped around the node.
        CBasicLightInfo light;
        light = *context.lights[0];
        // A false result means the render texture was not opened, so the matching end call must be
        // skipped along with the projection.
        if (beginRenderNodeShadowGen2(light, info, &list.scenes[0])) {
            drawNode(info, node);
            endRenderNodeShadowGen2(info);
            // The caster is drawn as part of the shadow scene, but its shadow falls on the main
            // one. The scene pointer is switched for the projection and put back for the next
            // node.
            CDisplayListScene* own = info.scene;
            info.scene = &list.scenes[0];
            renderNodeShadowOnSetGen2(light, info, &list.scenes[0]);
            info.scene = own;
        }
    }
    CMini3D::beginScene();
}

// Reshapes the light copy so that it just covers the node, opens render texture 0, clears it to
// black and leaves the light's camera and a flat grey colour set for the caster. All failing
// returns come before the texture is opened; after true, endRenderNodeShadowGen2 must follow.
bool CBaseView::beginRenderNodeShadowGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* scene)
{
    CDisplayListNode* node = info.node;
    scene->camera.setToMini3D();
    CMini3D::setOrigin(CVector(0, 0, 0));
    const int grey = nodeShadowGrey(*node, scene->camera.position);
    if (grey < 0)
        return false;
    const float r = node->radius;
    if (light.lightType == 2) {
        const CVector forward = light.orientation.getBodyZAxisInInertialSpace();
        // The light is moved to one radius before the node's centre. With r = 2 its volume is 4 by
        // 4 and 8 deep: the node's sphere takes depths 0 to 4, and 4 to 8 is left behind it for
        // receivers.
        light.position = node->centre - forward * r;
        light.nearClip = 0.0f;
        light.size = CVector(2.0f * r, 2.0f * r, 4.0f * r);
        light.fallOff = 4.0f * r;
        light.computeWorldToLightMatrix(nullptr);
    } else if (light.lightType == 1) {
        const CVector delta = node->centre - light.position;
        const float distance = delta.length();
        // A light at the node's centre has no direction to aim along, and a zero radius would
        // divide by zero below.
        if (distance <= 0.0f || r <= 0.0f)
            return false;
        light.angles = delta2Orient(delta);
        light.nearClip = distance;
        light.lightType = 0;
        // The focal length makes 18 / focalLength equal r / distance, so the cone narrows as the
        // node gets smaller or further away. A light 10 units from a node of radius 2 gets 90.
        light.focalLength = 18.0f * distance / r;
        light.deriveSize();
        light.computeWorldToLightMatrix(nullptr);
    }
    // A light that is not visible casts nothing, except one named "moon" in any letter case.
    if (!light.isVisible() && strcasecmp(light.name, "moon") != 0)
        return false;
    // The caster's silhouette alone: no gobo and no falloff.
    light.setGoboTexturePtr(nullptr);
    light.setFalloffTexturePtr(nullptr);
    // The colour and window are kept in file-level variables because the caster is drawn between
    // begin and end. There is one slot, so a second begin before the end would overwrite it.
    gNodeShadowSavedColour = CMini3D::constantColorARGB;
    CMini3D::getWindow(&gNodeShadowSavedWindow[0], &gNodeShadowSavedWindow[1], &gNodeShadowSavedWindow[2],
                       &gNodeShadowSavedWindow[3]);
    CMini3D::setDefaultMaterialStates();
    CMini3D::beginRenderToTexture(0, 0);
    CMini3D::setNearFarClippingPlane(0.25f, 2550.0f);
    const float width = (float)gSpecialTextures.renderTextureSize[0][0];
    const float height = (float)gSpecialTextures.renderTextureSize[0][1];
    CMini3D::setWindow(0, 0, width, height);
    CMini3D::fogFlag = 0;
    CMini3D::beginScene();
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setZoom(1.0f);
    CMini3D::setViewOrientation(kZeroEulerAngles);
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::disableClipping();
    CMini3D::setDestBlend(0);
    CMini3D::selectWhiteTexture(0);
    CMini3D::blendFlag = 0;
    // No shadow wherever the caster does not draw.
    CMini3D::setAlphaRef(-1);
    CMini3D::setARGB(0xFF000000u);
    SD3DTLVertex quad[4];
    fillBaseViewQuad(quad, 0, 0, width, height);
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    CMini3D::polyList(quad, 4, kIndices, 2);
    CMini3D::setAlphaRef(0);
    // The fade becomes the caster's brightness, with the same level in all three channels: 76
    // gives 0xFF4C4C4C.
    CMini3D::setARGB(0xFF000000u | (unsigned(grey) << 16) | (unsigned(grey) << 8) | unsigned(grey));
    CMini3D::setLightEnable(0);
    CMini3D::blendFlag = 0;
    CMini3D::polyFlag = 0;
    light.setMini3dCamera(*info.list);
    if (CMini3D::projectionMode == 1)
        CMini3D::setZoom(r);
    return true;
}

// Finishes the silhouette and leaves the texture target. The borders have to be drawn before
// endRenderToTexture, while the texture is still the target.
void CBaseView::endRenderNodeShadowGen2(SDisplayListCallbackInfo&)
{
    CMini3D::enableClipping();
    // Black one-pixel borders, so that the projection clamps to no shadow.
    const int w = gSpecialTextures.renderTextureSize[0][0] - 1;
    // These are the last pixel's indices, not sizes: a height of 256 gives 255. An empty texture
    // gives -1 and gets no borders.
    const int h = gSpecialTextures.renderTextureSize[0][1] - 1;
    CMini3D::setAlphaRef(0);
    CMini3D::setARGB(0xFF000000u);
    if (w >= 0 && h >= 0) {
        CMini3D::boxFill(0, 0, w, 0);
        CMini3D::boxFill(0, h, w, h);
        CMini3D::boxFill(0, 0, 0, h);
        CMini3D::boxFill(w, 0, w, h);
    }
    CMini3D::endScene();
    CMini3D::endRenderToTexture();
    // Apart from colour and window, the states go back to fixed values rather than to those found
    // by begin.
    CMini3D::setMultiTextureBlend(0);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setLightEnable(1);
    CMini3D::setProjectionMode(0);
    CMini3D::setARGB(gNodeShadowSavedColour);
    // The shadow texture's window must not outlive it: the scene and the
    // 2D pass draw over the view's window.
    CMini3D::setWindow(gNodeShadowSavedWindow[0], gNodeShadowSavedWindow[1], gNodeShadowSavedWindow[2],
                       gNodeShadowSavedWindow[3]);
}

// Draws the set and the receiving nodes once more inside the light's box, blending the silhouette
// over them. The light must be the copy reshaped by beginRenderNodeShadowGen2, since its matrix
// and box place the shadow, and the texture must already be finished.
void CBaseView::renderNodeShadowOnSetGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                          CDisplayListScene* scene)
{
    SMini3DSavedStates saved;
    CMini3D::beginScene();
    scene->camera.setToMini3D();
    CMini3D::setOrigin(CVector(0, 0, 0));
    CMini3D::setDefaultMaterialStates();
    CMini3D::setARGB(0xFFFFFFFFu);
    if (gDebugShadowMapsEnable)
        CMini3D::renderRenderTextureToScreen(0);
    CMini3D::setLightEnable(0);
    CMini3D::fogFlag = 0;
    CMini3D::blendFlag = 1;
    CMini3D::setSrcBlend(2);
    CMini3D::setDestBlend(3);
    light.setRenderState();
    CMini3D::disableTextureStage(0);
    CMini3D::selectRenderTexture(0, kShadowTextureStage);
    // A level whose preparation did not cache the falloff draws without it.
    if (CMini3D::isTextureInCache(&shadowFalloffTexture))
        CMini3D::texture(&shadowFalloffTexture, kShadowFalloffStage);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setMultiTextureBlend(1);
    renderSetWithinBox(light.boundingBox);
    // The receivers: shadow-receiving opaque nodes inside the light's box.
    SDisplayListCallbackInfo receivers;
    // A second info record is needed because drawNode writes its node field, while the loop still
    // compares against the caster in info.node.
    resetBaseViewInfo(receivers, *info.list, info.view, info.scene, kPassOverlay);
    // The falloff is applied to the set only; the nodes below are drawn without it.
    CMini3D::disableTextureStage(kShadowFalloffStage);
    for (int i = 0; i < scene->entryCount; ++i) {
        CDisplayListNode* node = scene->sortedList[i].node;
        const uint32_t need = kNodeOpaque | kNodeShadowReceiver;
        // Both flags are required, so an opaque node that is not a receiver is left out. So is the
        // caster, which would otherwise be darkened by its own silhouette.
        if ((node->flags & need) != need || (node->flags & kNodeLevelGeometry) || node == info.node)
            continue;
        // The cheap sphere test runs first; setClipping then limits the drawing to the light's
        // box, and the node is skipped if it returns false.
        if (light.boundingBox.intersectsSphere(node->centre, node->radius) &&
            CMini3D::setClipping(light.boundingBox.min, light.boundingBox.max))
            drawNode(receivers, node);
    }
    CMini3D::setTextureClamp(0, 0);
    CMini3D::endScene();
    saved.restore();
}

// Projects a ready-made blob straight down from a fixed height above the node, without rendering
// the node to a texture. The radius check guards the division that sets the blob's scale.
void CBaseView::renderCheapShadowGen2(SDisplayListCallbackInfo& info)
{
    CDisplayListNode* node = info.node;
    if (node->radius <= 0.0f)
        return;
    SMini3DSavedStates saved;
    CMini3D::setDefaultMaterialStates();
    textureStruct* gobo = nullptr;
    textureStruct* falloff = nullptr;
    CBasicLightInfo::getDefaultLightTextures(0, &gobo, &falloff);
    CMini3D::disableTextureStage(0);
    if (gobo && CMini3D::isTextureInCache(gobo)) {
        CMini3D::texture(gobo, kShadowTextureStage);
        CMini3D::setTextureClamp(3, kShadowTextureStage);
    }
    CMini3D::fogFlag = 0;
    CMini3D::setLightEnable(0);
    CMini3D::blendFlag = 1;
    CMini3D::setTextureClamp(3, 0);
    const CVector projector = node->centre + CVector(0, kBlobProjectorHeight, 0);
    // The scale is 22.4 / radius, so a larger node gets a smaller scale and a wider blob. At a
    // depth d below the projector the blob reaches d / s to each side.
    const float s = 5.6f * 4.0f / node->radius;
    CMini3D::setDestBlend(3);
    CMini3D::setSrcBlend(2);
    CMini3D::setARGB(0x3FFFFFFFu);
    CMini3D::setOmniLight(projector, 5.0f, 0x3FFFFFFFu);
    CMini3D::setOrigin(CVector(0, 0, 0));
    // Light space: (s dx, s dz, -dy) of d = p - P.
    float w[16] = {s, 0, 0, 0, 0, 0, -1, 0, 0, s, 0, 0, 0, 0, 0, 1};
    // The last row moves the projector to the origin of light space. A point 3 units straight
    // below it comes out as (0, 0, 3), so depth grows downwards.
    w[12] = -s * projector.x;
    w[13] = -s * projector.z;
    w[14] = projector.y;
    CMini3D::setWorldToLightMatrix(w, nullptr, kBlobNear, kBlobFar);
    CMini3D::polyFlag = 0xC0;
    CMini3D::setMultiTextureBlend(1);
    renderSetWithinBox(blobShadowBox(*node));
    CMini3D::setTextureClamp(0, 0);
    saved.restore();
}

CBoundingBox3D CBaseView::blobShadowBox(const CDisplayListNode& node)
{
    // The pyramid of the projected blob between depths near and far below
    // the projector: half width depth / s around its vertical.
    const float s = 5.6f * 4.0f / node.radius;
    // Scale and projector repeat those in renderCheapShadowGen2. They must change together, or the
    // box no longer encloses the blob being drawn.
    const CVector projector = node.centre + CVector(0, kBlobProjectorHeight, 0);
    // The width is taken at the far depth, where the pyramid is widest, so the box covers the
    // nearer depths too. A radius of 2.24 gives s = 10 and a half width of a tenth of kBlobFar.
    const float half = kBlobFar / s;
    return CBoundingBox3D(projector + CVector(-half, -kBlobFar, -half), projector + CVector(half, -kBlobNear, half));
}

// ---- 2D ----------------------------------------------------------------------

int CBaseView::node2DCompareByLayerThenStable(const void* a, const void* b)
{
    const SDisplayList2DNode* na = *static_cast<SDisplayList2DNode* const*>(a);
    const SDisplayList2DNode* nb = *static_cast<SDisplayList2DNode* const*>(b);
    if (na->layer != nb->layer)
        return na->layer < nb->layer ? -1 : 1;
    // qsort does not keep the order of equal elements. The pointers lead into one array, so
    // comparing addresses makes nodes of one layer draw in the order they are stored.
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Sorts pointers rather than nodes, so the list itself stays as it was. Lower layers are drawn
// first and higher ones land on top.
void CBaseView::renderDisplayList2D(CDisplayList& list)
{
    if (list.node2DCount <= 0)
        return;
    SDisplayList2DNode* order[CDisplayList::kMax2DNodes];
    // The count is cut to the size of the local array, so nodes beyond the limit are not drawn.
    const int count = list.node2DCount < CDisplayList::kMax2DNodes ? list.node2DCount : CDisplayList::kMax2DNodes;
    for (int i = 0; i < count; ++i)
        order[i] = &list.nodes2D[i];
    std::qsort(order, size_t(count), sizeof order[0], node2DCompareByLayerThenStable);
    SDisplayListCallbackInfo2D info;
    info.list = &list;
    info.view = this;
    for (int i = 0; i < count; ++i) {
        info.node = order[i];
        if (order[i]->callback)
            order[i]->callback(&info);
    }
}
