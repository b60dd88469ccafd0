// CBoxTest: a physics demonstration. It scatters boxCount rigid bodies
// (boxes, and with the use flags spheres, capsules, cylinders and flat
// boxes, each drawn with its own model) at places drawn from the engine's
// random generator after resetting its seed, so every run starts the same,
// inside the volume size.x wide, size.y high and size.z deep that stands on
// the actor; keeps them awake, can put back those that fell too far, pushes
// them away from hits and draws them all with one display-list node. Its
// script methods swing the whole world's gravity around a circle, with a
// sound at two points of the swing; that swing state is shared by all box
// tests and outlives them (destroying the bodies puts the gravity back).
// The bodies and geoms belong to the actor. Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "engine/math/vector.h"
#include "engine/render/model_cache.h"
#include "sound/hsound.h"

class CEntityClassTypeRegistry;
class CGeomContainer;
struct SDisplayListCallbackInfo;
struct dxBody;

// Shape kinds of the bodies.
enum EBoxTestKind {
    eBoxTestKind_Box = 0,
    eBoxTestKind_Sphere = 1,
    eBoxTestKind_Capsule = 2,
    eBoxTestKind_Cylinder = 3,
    eBoxTestKind_FlatBox = 4,
    eBoxTestKind_Count = 5,
};

// The sounds of the gravity swing.
extern const char* const kGravityShiftSoundName1;
extern const char* const kGravityShiftSoundName2;

class CBoxTest : public CActor {
public:
    // One body.
    struct CBox {
        int32_t kind = eBoxTestKind_Box;
        dxBody* body = nullptr;
        CGeomContainer* geoms = nullptr;
        CVector geomOffset = CVector(0, 0, 0);
        CVector startPos = CVector(0, 0, 0);

        CBox() {}
        // Destroys the body and geoms and puts the world's gravity back.
        ~CBox();
        CBox(const CBox&) = delete;
        CBox& operator=(const CBox&) = delete;
    };

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (initClass does it too).
    static void exportScript();

    // The gravity swing, shared by every box test: 0 leaves gravity alone,
    // 1 swings it, 2 starts the swing from angle 0; the plane (0 X-Y, 1
    // Z-Y); the angle in radians.
    static int32_t gravityHack;
    static int32_t gravityDir;
    static float gravityAngle;

    // The most bodies one display-list node can carry in the list's
    // per-frame arena.
    static int maxDrawableBoxes();

    CBoxTest();
    ~CBoxTest() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void onEnabled(bool on) override;
    // Caches the models, builds the bodies (setupStuff), collides and puts
    // the gravity to normal; false with the error of the failing step, or
    // for a box count outside 0 to maxDrawableBoxes().
    bool setup(String& error, CStrList& warnings) override;
    void process(float deltaT) override;
    void prepareRender(bool visible) override { modelInstance.prepareRender(visible); }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    // Line of sight and the camera push pass through; the body query kinds
    // meet each body as a sphere of radius 1; every other query meets the
    // bodies' geoms, never the empty margin of the actor's box.
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;

    // Rebuilds every body at its start place (same layout each time).
    bool setupStuff(String& error);
    // The actor's box: the bodies (with a margin) within the bounds of the
    // level room that holds the actor, or of the whole level.
    void computeBoundingBox();
    // The model of a shape kind.
    CModelInstance& modelForKind(int kind);
    // The number of bodies built (records in boxes).
    int bodyCount() const { return builtCount; }

    static void displayListCallback(SDisplayListCallbackInfo* info);

    // Script methods.
    void messWithGravity();
    void messWithGravity2();
    void messWithGravity3();

    CModelInstance modelInstance;
    bool useSphereModels;
    CModelInstance sphereModelInstance;
    bool useCapsuleModels;
    CModelInstance capsuleModelInstance;
    bool useCylinderModels;
    CModelInstance cylinderModelInstance;
    bool useRectangleModels;
    CModelInstance rectangleModelInstance;
    CBox* boxes;
    int32_t boxCount;
    CVector size;
    bool respawnAfterFalling;
    float distanceFromBottomToRespawn;
    HSound gravityPullSound1;
    HSound gravityPullSound2;

private:
    void destroyBoxes();
    // The query against every enabled geom of every body, each as the box
    // of its size where it stands.
    bool collideWithGeoms(CCollisionInfo& query);
    // The number of records in boxes.
    int32_t builtCount;
};
