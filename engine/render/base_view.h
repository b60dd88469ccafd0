// CBaseView: one camera view of the game.
//
// Each frame the game calls createDisplayList on every view (camera,
// visibility, scenes, light list, nodes) and later renderDisplayList, which
// orders the scenes, culls and sorts each scene's nodes and draws them pass
// by pass: render-to-texture scenes, the lit main scene (opaque near-first,
// then transparent far-first), the per-node projected and blob shadows and
// last the 2D overlay nodes by layer. Derived views override the virtual
// steps; the hooks that are empty here keep their slots for them.
#pragma once

#include "engine/entity/actorbase.h"
#include "engine/math/convex_polyhedron.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/render_context.h"

class CActor;
class CStrList;

// Scene kinds.
enum {
    kSceneMain = 1,
    kSceneShadowMap = 2,
    kSceneMirror = 3,
    kSceneRenderToTexture = 4,
    kSceneDepth = 6,
    kSceneNormalDepth = 7,
    kSceneSSAO = 8,
    kSceneShadowMask = 9,
    kSceneMotionBlur = 10,
    kSceneDistortion = 12,
};

// Callback passes the views set.
enum {
    kPassShadowCaster = 1,
    kPassLit = 3,
    kPassDepth = 8,
    kPassOverlay = 11,
};

// The view's switches; see the table in base_view.cpp.
extern bool g_bLateDraw;
extern bool gUseSSAO;
extern bool gUseSoftParticles;
extern bool gBlurShadowMask;
extern int gMirrorDetail;
extern bool gRenderActors;
extern bool gRenderTransparentPass;
extern bool gRenderActorShadows;
extern bool gDebugShadowMapsEnable;
extern float kPixelCenterOffset;
extern float gZoomHack;
extern bool gRenderCollisionGeometry;
extern bool gRenderEffects;
extern bool gRenderLatePass;
extern bool gRenderSetShadows;
extern bool gUseMotionBlur;

// Every node flagged as a shadow caster or cheap shadow, only while
// cullAndSortSceneDisplayLists runs (null and 0 outside it).
extern CDisplayListNode** shadowNodeList;
extern int shadowNodeCount;

// What the view asks of systems outside the renderer. The program's
// start-up fills them; a null entry is skipped.
struct SBaseViewHooks {
    // CParticleFx on gFx.
    void (*fxSetViewForProcess)(const CVector& position, const CEulerAngles& angles);
    void (*fxAddToDisplayList)(CDisplayList& list);
    void (*fxAddDebugToDisplayList)(CDisplayList& list);
    // CPhysics::addDebug3DToDisplayList on gPhysics for every space; called
    // while the game's physics-debug switch is on.
    void (*addPhysicsDebug)(CDisplayList& list);
};
extern SBaseViewHooks gBaseViewHooks;

class CBaseView
{
public:
    static constexpr int kMaxVisibleRooms = 75;
    static constexpr int kStatCount = 5;
    // A projected node shadow fades out over this distance beyond the
    // node's radius.
    static constexpr float kShadowFadeDistance = 50.0f;
    // Texture stages of the projected shadow texture and its falloff.
    static constexpr int kShadowTextureStage = 35;
    static constexpr int kShadowFalloffStage = 8;
    // A blob shadow is projected from this far above the node's centre and
    // lands between these depths below the projector.
    static constexpr float kBlobProjectorHeight = 10.0f;
    static constexpr float kBlobNear = 7.0f;
    static constexpr float kBlobFar = 20.0f;

    CVector position;
    CVector previousPosition;
    CEulerAngles orientation;
    CEulerAngles previousOrientation;
    // Millimetres on a 36 mm wide frame.
    float focalLength;
    float windowX1, windowY1, windowX2, windowY2;
    int zoomMethod;
    int cheapShadows;
    SRenderOptions renderOptions;
    CVector visibilityPosition;
    int cameraRoom;
    int visibleRoomCount;
    int visibleRooms[kMaxVisibleRooms];
    SRenderStats renderStats[kStatCount];

    CBaseView();
    virtual ~CBaseView();
    virtual void reset();
    virtual void reset(CActor* actor);
    virtual void updateHistory();
    virtual float getNearClip();
    virtual void applyStreamingCinemat(const CVector& newPosition, const CEulerAngles& angles);
    virtual int getLetterboxBorderThickness();
    virtual float getLetterboxDesiredAspectRatio();

    // ---- Set-up ----
    virtual void createDisplayList(CDisplayList& list);
    virtual void setupViewSettings(CDisplayList& list);
    virtual void computeVisibility(CDisplayList& list);
    virtual void setupRTTScenes(CDisplayList& list);
    virtual void computeRTTSceneVisibility(CDisplayList& list);
    virtual void computeVisibleVolume(CDisplayList& list);
    virtual void computeVisibleLightList(CDisplayList& list);
    virtual void checkAddVisibleLight(CDisplayList& list, const CBasicLightInfo& light);
    virtual void computeMasterClipVolume(CDisplayList& list);
    virtual void setupShadowMapScenes(CDisplayList& list);
    virtual void computeShadowSceneVisibility(CDisplayList& list);
    virtual void setupDistortionScene(CDisplayList& list);
    virtual void computeDistortionVolume(CDisplayList& list);
    virtual void computeDistortionSceneVisibility(CDisplayList& list);
    virtual void addToDisplayList(CDisplayList& list);
    virtual void addDebugToDisplayList(CDisplayList& list);
    // True when one of the (at most 5) rooms the light's box touches is seen
    // by a scene without a light; true too while the set has no rooms.
    bool isLightVisible(const CBasicLightInfo& light, CDisplayList& list) const;
    // The level set's camera room and visible rooms of the last frame
    // become the view's.
    void copyPortalGlobalsToView();
    // The far distance of the set: its diagonal within 2048 to 128000, or
    // the fog's end when the fog is on and ends nearer.
    static float getSetFarDistance();

    // ---- Rendering ----
    virtual void renderDisplayList(CDisplayList& list);
    virtual void computeSceneRenderList(CDisplayList& list);
    virtual void cullAndSortSceneDisplayLists(CDisplayList& list);
    virtual void cullAndSortOneSceneDisplayList(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderScenes(CDisplayList& list);
    virtual void renderOneScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void beginRenderDistortionScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderDistortionScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void endRenderDistortionScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void beginRenderRTTScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderRTTScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void endRenderRTTScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderDepthScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderNormalDepthScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderSSAOScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderShadowMaskScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderMotionBlurScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderLitScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderWireFrameScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void beginRenderMainScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderMainScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void endRenderMainScene(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderLitSceneOpaqueGen2(CDisplayList& list, CDisplayListScene* scene, SDisplayListCallbackInfo& info);
    virtual void renderLitSceneTransparentGen2(CDisplayList& list, CDisplayListScene* scene,
                                               SDisplayListCallbackInfo& info);
    virtual void renderLitSceneGen2(CDisplayList& list, CDisplayListScene* scene);
    virtual void renderShadowSceneGen2(CDisplayList& list, CDisplayListScene* scene);
    virtual void setupNodeGen2(SDisplayListCallbackInfo& info);
    virtual bool beginRenderNodeShadowGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                           CDisplayListScene* scene);
    virtual void endRenderNodeShadowGen2(SDisplayListCallbackInfo& info);
    virtual void renderNodeShadowOnSetGen2(CBasicLightInfo& light, SDisplayListCallbackInfo& info,
                                           CDisplayListScene* scene);
    virtual void renderCheapShadowGen2(SDisplayListCallbackInfo& info);
    virtual void renderDisplayList2D(CDisplayList& list);
    virtual void renderShadowMapDebug2d(CDisplayList& list);
    virtual void renderRenderTextureToScreen(CDisplayList& list);

    void setWindow(float x1, float y1, float x2, float y2);

    // Caches the shadow falloff texture; its error goes to the first list.
    static bool cache(CStrList& errors, CStrList& warnings);
    static textureStruct shadowFalloffTexture;

    // Orders sorted-list entries by key ascending.
    static int displayListSortFunc(const void* a, const void* b);
    // Orders 2D nodes by layer, then by their place in the 2D node array.
    static int node2DCompareByLayerThenStable(const void* a, const void* b);
    // The sort key of a node seen from a camera whose far distance is far:
    // negative (near-first) for opaque nodes, positive (far-first) for
    // transparent ones.
    static float computeSortKey(const CDisplayListNode& node, const SSceneCamera& camera);
    // The grey level a projected node shadow is drawn with, seen from the
    // camera position: 255 x 0.6 x fade, fade falling from 1 at the node's
    // radius to 0 at radius + 50 (above 1 inside the sphere, the level held
    // at 255); -1 when the node casts no shadow.
    static int nodeShadowGrey(const CDisplayListNode& node, const CVector& cameraPosition);
    // The world box a node's blob shadow can land in (radius above 0).
    static CBoundingBox3D blobShadowBox(const CDisplayListNode& node);

protected:
    // With gRenderLatePass set and late-draw nodes in the list: the scenes
    // once more with g_bLateDraw set, which draws only those nodes in the
    // main scene.
    void renderLatePass(CDisplayList& list);
    // Kinds 6 to 10: begin, the kind's hook, end, then the kind's copy.
    void renderSpecialScene(CDisplayList& list, CDisplayListScene* scene);
    // Sets the node's transform, calls its callback when this pass draws it,
    // and restores the transform.
    void drawNode(SDisplayListCallbackInfo& info, CDisplayListNode* node);
    // setupBasicGen2 of the lit pass.
    void setupBasicGen2(SDisplayListCallbackInfo& info, CDisplayList& list);
    // Both lit passes: the entries whose pass bits pass the test.
    void renderLitEntries(CDisplayListScene* scene, SDisplayListCallbackInfo& info, bool transparent);

    // The visible volume of this frame as a polyhedron (the master clip
    // volume and the lights' volumes start from it).
    CConvexPolyhedron visibleVolumePolyhedron;
};
