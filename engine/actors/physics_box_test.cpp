// CBoxTest (see physics_box_test.h).
#include "engine/actors/physics_box_test.h"

#include <cmath>
#include <new>

#include "engine/actors/actor_body.h"
#include "engine/actors/actor_script.h"
#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/core/strlist.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "engine/math/xform.h"
#include "engine/physics/body.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/model_rigid.h"
#include "engine/render/render_context.h"

// Builds a field of rigid bodies in mixed shapes and runs them as one actor. setup checks the
// count and the models, then setupStuff creates, places and sorts the bodies; from then on process
// refreshes the actor's box, sends fallen bodies back and advances the gravity swing. Drawing has
// two steps: addToDisplayList copies the poses, meshes and materials into a block of frame memory,
// and displayListCallback later draws from that block. Collision queries and hits walk the same
// boxes array, whose valid length is builtCount and not the editable boxCount. The swing state is
// static, so script calls on one actor affect the others.
const char* const kGravityShiftSoundName1 = "levels/0physics_demo2/gravity_pull_1";
const char* const kGravityShiftSoundName2 = "levels/0physics_demo2/gravity_pull_2";

int32_t CBoxTest::fileVersion = 1;
CEntityClassType CBoxTest::registryEntry("CBoxTest", &CBoxTest::CreateFunc, &CBoxTest::fileVersion, 1,
                                         &CActor::registryEntry, sizeof(CBoxTest), nullptr);
int32_t CBoxTest::gravityHack = 0;
int32_t CBoxTest::gravityDir = 0;
float CBoxTest::gravityAngle = 0.0f;

namespace {

const char* const kBoxTestClass = "CBoxTest";
const float kBoxMassLbs = 32.0f;
const int kBoxCategoryBits = 0x4;
const int kBoxCollideBits = 0x95;
const float kGravity = 32.0f;
// Radians per second of the gravity swing.
const float kGravitySwingRate = 0.07f;
const float kTwoPi = 6.28318531f;
const float kHalfPi = 1.57079633f;
const float kThreeHalfPi = 4.71238898f;
// Margin around each body in the actor's box.
const float kBoundsMargin = 10.0f;
// Display: scene flags asked for, and the result bits that make a node.
const int kBoxTestSceneFlags = 0x11;
const int kBoxTestShadowFlag = 0x4;
const int kBoxTestVisibleBits = 0x807;
// Query kinds: line of sight and the camera push are not answered; the
// kinds that ask for single bodies.
const int kQueryLineOfSight = 1;
const int kQueryCameraPush = 4;
const int kQueryKindBodies1 = 2;
const int kQueryKindBodies2 = 5;
const float kBodyQueryRadius = 1.0f;
// Hits: the reach of a strong and of a weak hit around the contact.
const float kStrongHit = 20.0f;
const float kStrongReach = 4.0f;
const float kWeakReach = 1.0f;

// Indexed by EBoxTestKind, so the order must follow the enum. The flat box is also a box geom and
// differs by its model and bounds.
const EGeomType kGeomTypeForKind[eBoxTestKind_Count] = {eGeomType_Box, eGeomType_Sphere, eGeomType_Capsule,
                                                         eGeomType_Cylinder, eGeomType_Box};

// The block a frame's node draws from: the actor and the count, then per
// body a transform, a mesh and a material.
struct SBoxTestDrawData {
    CBoxTest* actor;
    int32_t count;
    int32_t pad[2];

    // The arrays lie directly behind this header, one after another. meshes() and materials() find
    // their start from count, so count must be written before either is called.
    CXForm* transforms() { return reinterpret_cast<CXForm*>(this + 1); }
    CMesh** meshes() { return reinterpret_cast<CMesh**>(transforms() + count); }
    CMaterial** materials() { return reinterpret_cast<CMaterial**>(meshes() + count); }
};

// One body's share of the three arrays. An array added to the block must be added here too,
// because both the allocation and the count limit are worked out from this.
constexpr int kDrawBytesPerBox = int(sizeof(CXForm) + sizeof(CMesh*) + sizeof(CMaterial*));

int drawDataBytes(int count)
{
    return int(sizeof(SBoxTestDrawData)) + count * kDrawBytesPerBox;
}

CVector bodyPosition(dxBody* body)
{
    const float* p = BodyGetPosition(body);
    return CVector(p[0], p[1], p[2]);
}

// A script proxy of a method without arguments or result.
template <void (CBoxTest::*Method)()> void boxTestProxy(void* frame, const char* name)
{
    // The lookup can give null, and then the call does nothing. The method is a template argument,
    // so each proxy below stays a plain function that fits the method table.
    CBoxTest* self = actorScriptObject<CBoxTest>(frame, kActorScriptObjectNoResult, kBoxTestClass, name);
    if (self)
        (self->*Method)();
}

void CBoxTest_messWithGravity_proxy(void* frame)
{
    boxTestProxy<&CBoxTest::messWithGravity>(frame, "messWithGravity");
}
void CBoxTest_messWithGravity2_proxy(void* frame)
{
    boxTestProxy<&CBoxTest::messWithGravity2>(frame, "messWithGravity2");
}
void CBoxTest_messWithGravity3_proxy(void* frame)
{
    boxTestProxy<&CBoxTest::messWithGravity3>(frame, "messWithGravity3");
}

const SActorScriptMethod kBoxTestMethods[] = {
    {"void messWithGravity()", CBoxTest_messWithGravity_proxy},
    {"void messWithGravity2()", CBoxTest_messWithGravity2_proxy},
    {"void messWithGravity3()", CBoxTest_messWithGravity3_proxy},
};

} // namespace

// Also runs when setupStuff rebuilds or gives up halfway, so both pointers may still be null. The
// geoms go before the body they are attached to.
CBoxTest::CBox::~CBox()
{
    delete geoms;
    geoms = nullptr;
    if (body)
        BodyDestroy(body);
    body = nullptr;
    // Resets gravity but not gravityHack: if a swing is on, the next process of a remaining box
    // test sets the swinging gravity again.
    if (gPhysics->mainWorld)
        gPhysics->setGravity(CVector(0, -kGravity, 0));
}

CEntity* CBoxTest::CreateFunc()
{
    return new (std::nothrow) CBoxTest;
}

void CBoxTest::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // A null registry skips only the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    const struct {
        const char* label;
        const char* key;
        unsigned long offset;
    } models[] = {
        {"Box model", "modelInstance", ENTITY_MEMBER_OFFSET(CBoxTest, modelInstance)},
        {"Sphere model", "sphereModelInstance", ENTITY_MEMBER_OFFSET(CBoxTest, sphereModelInstance)},
        {"Capsule model", "capsuleModelInstance", ENTITY_MEMBER_OFFSET(CBoxTest, capsuleModelInstance)},
        {"Cylinder model", "cylinderModelInstance", ENTITY_MEMBER_OFFSET(CBoxTest, cylinderModelInstance)},
        {"Rectangle model", "rectangleModelInstance", ENTITY_MEMBER_OFFSET(CBoxTest, rectangleModelInstance)},
    };
    const struct {
        const char* label;
        const char* key;
        unsigned long offset;
    } flags[] = {
        {"Use Sphere models", "useSphereModels", ENTITY_MEMBER_OFFSET(CBoxTest, useSphereModels)},
        {"Use Capsule models", "useCapsuleModels", ENTITY_MEMBER_OFFSET(CBoxTest, useCapsuleModels)},
        {"Use Cylinder models", "useCylinderModels", ENTITY_MEMBER_OFFSET(CBoxTest, useCylinderModels)},
        {"Use Rectangle models", "useRectangleModels", ENTITY_MEMBER_OFFSET(CBoxTest, useRectangleModels)},
    };
    // The box model first, then each use flag before its model.
    t.add(P::eDataType_CModelInstance, models[0].label, models[0].key, models[0].offset, true,
          sizeof(CModelInstance));
    // flags[i] goes with models[i + 1], because the box model at index 0 has no flag: flags[0],
    // the sphere flag, is followed by models[1], the sphere model.
    for (int i = 0; i < 4; ++i) {
        t.add(P::eDataType_Bool, flags[i].label, flags[i].key, flags[i].offset, true, sizeof(bool));
        t.add(P::eDataType_CModelInstance, models[i + 1].label, models[i + 1].key, models[i + 1].offset, true,
              sizeof(CModelInstance));
    }
    t.add(P::eDataType_Int, "Count", "boxCount", ENTITY_MEMBER_OFFSET(CBoxTest, boxCount), true, sizeof(int32_t));
    t.add(P::eDataType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(CBoxTest, size), true, sizeof(CVector));
    t.add(P::eDataType_Bool, "Respawn after falling", "respawnAfterFalling",
          ENTITY_MEMBER_OFFSET(CBoxTest, respawnAfterFalling), true, sizeof(bool));
    t.add(P::eDataType_Float, "Distance from bottom to respawn", "distanceFromBottomToRespawn",
          ENTITY_MEMBER_OFFSET(CBoxTest, distanceFromBottomToRespawn), true, sizeof(float));
    exportScript();
}

void CBoxTest::exportScript()
{
    VeskoVirtualMachine::exportClass(kBoxTestClass, "CActor", -1);
    exportActorScriptMethods(kBoxTestClass, kBoxTestMethods);
}

int CBoxTest::maxDrawableBoxes()
{
    // What remains of the arena after the header, divided by one body's share. Integer division
    // rounds down, so a last body that would fit only in part is not counted.
    return (CDisplayList::kUserDataBytes - drawDataBytes(0)) / kDrawBytesPerBox;
}

// With boxes null and builtCount 0, the loops over the bodies do nothing until setup has run.
CBoxTest::CBoxTest()
    : modelInstance("marktest1.smf"), useSphereModels(false), useCapsuleModels(false), useCylinderModels(false),
      useRectangleModels(false), boxes(nullptr), boxCount(500), size(20, 100, 20), respawnAfterFalling(false),
      distanceFromBottomToRespawn(0.0f), builtCount(0)
{
    castShadows = true;
}

CBoxTest::~CBoxTest()
{
    destroyBoxes();
    gravityPullSound1.release();
    gravityPullSound2.release();
}

void CBoxTest::destroyBoxes()
{
    // Runs ~CBox for each record, which also puts gravity back. Clearing the pointer and the count
    // lets this be called again with nothing built, as setupStuff does on the first set-up.
    delete[] boxes;
    boxes = nullptr;
    builtCount = 0;
}

CModelInstance& CBoxTest::modelForKind(int kind)
{
    switch (kind) {
    case eBoxTestKind_Sphere:
        return sphereModelInstance;
    case eBoxTestKind_Capsule:
        return capsuleModelInstance;
    case eBoxTestKind_Cylinder:
        return cylinderModelInstance;
    case eBoxTestKind_FlatBox:
        return rectangleModelInstance;
    // Covers the plain box and any value outside the enum.
    default:
        return modelInstance;
    }
}

// Switches geoms and bodies together. Disabled geoms are also skipped by collideWithGeoms, so a
// disabled actor does not answer those queries.
void CBoxTest::onEnabled(bool on)
{
    CActorBase::onEnabled(on);
    for (int i = 0; i < builtCount; ++i) {
        CBox& b = boxes[i];
        if (on) {
            if (b.geoms)
                b.geoms->enable();
            if (b.body)
                BodyEnable(b.body);
        } else {
            if (b.body)
                BodyDisable(b.body);
            if (b.geoms)
                b.geoms->disable();
        }
    }
}

bool CBoxTest::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    // Every body is drawn from one block of the frame's display-list arena;
    // a count that cannot fit there would stop the program when drawn.
    if (boxCount < 0 || boxCount > maxDrawableBoxes()) {
        error.printf("CBoxTest::setup - %s: a count of %d bodies is outside 0 to %d", getName(), boxCount,
                     maxDrawableBoxes());
        return false;
    }
    // The box model is required whatever the flags say: it is one of the shapes in use, and
    // setupStuff takes the placing margin from its bounds.
    const bool used[eBoxTestKind_Count] = {true, useSphereModels, useCapsuleModels, useCylinderModels,
                                           useRectangleModels};
    for (int kind = 0; kind < eBoxTestKind_Count; ++kind) {
        // An unused kind is not loaded, so its model name may be empty or wrong without failing
        // the set-up.
        if (!used[kind])
            continue;
        CModelInstance& model = modelForKind(kind);
        if (!model.cache(error, warnings, true))
            return false;
        // The bodies draw the model's first mesh.
        if (!model.hasModel() || model.getModelPtr()->getPartCount() < 1 || !model.getModelPtr()->parts[0].mesh) {
            error.printf("CBoxTest::setup - %s: model '%s' has no mesh to draw", getName(), model.getModelName());
            return false;
        }
    }
    // Must follow the caching above, since the geoms are sized from the models' bounds.
    if (!setupStuff(error))
        return false;
    actorFlags |= kActorFlagCollidable;
    gPhysics->setGravity(CVector(0, -kGravity, 0));
    // Stops a swing that another box test may have started; otherwise the next process would
    // replace the gravity just set.
    gravityHack = 0;
    // The results are not checked, so setup still returns true if a sound does not load.
    gravityPullSound1.cache(kGravityShiftSoundName1, error, warnings, true);
    gravityPullSound2.cache(kGravityShiftSoundName2, error, warnings, true);
    return true;
}

bool CBoxTest::setupStuff(String& error)
{
    // Makes this a full rebuild: earlier bodies are destroyed before new ones are created.
    destroyBoxes();
    if (boxCount > 0) {
        boxes = new (std::nothrow) CBox[boxCount];
        if (!boxes)
            GTFO("CBoxTest::allocMemory - Out of it");
    }
    // Set before any body exists. Fresh records hold null pointers, so destroyBoxes can clean up
    // after a failure at any point of the loop below.
    builtCount = boxCount;

    // Packs the kinds in use to the front. With the sphere and cylinder flags set, shapes starts
    // 0, 1, 3 and shapeCount is 3, so a random index from 0 to 2 picks one of them.
    int shapes[eBoxTestKind_Count] = {eBoxTestKind_Box};
    int shapeCount = 1;
    const bool used[eBoxTestKind_Count] = {true, useSphereModels, useCapsuleModels, useCylinderModels,
                                           useRectangleModels};
    for (int kind = 1; kind < eBoxTestKind_Count; ++kind)
        if (used[kind])
            shapes[shapeCount++] = kind;

    // The same layout every time.
    gRandomNumber = 0;
    const CBoundingBox3D& boxBounds = modelInstance.getBoundingBox();
    // Half the diagonal of the box model, the radius that holds it at any rotation about its
    // centre. Bounds of 2 by 2 by 1 have a diagonal of 3 and give r = 1.5. The same margin serves
    // every kind.
    const float r = 0.5f * (boxBounds.max - boxBounds.min).length();
    const float mass = CPhysics::convertLbsToMass(kBoxMassLbs);

    SActorBodyDesc desc;
    desc.actor = this;
    for (int i = 0; i < builtCount; ++i) {
        CBox& b = boxes[i];
        // Nothing half-built stays behind a failure.
        b.body = createActorBody("CBoxTest::setup", desc, error);
        if (!b.body) {
            destroyBoxes();
            return false;
        }
        b.geoms = new (std::nothrow) CGeomContainer;
        if (!b.geoms)
            GTFO("CBoxTest::setup - Out of memory");
        // With one shape no random number is drawn here, so setting a use flag changes the places
        // of the bodies as well as their kinds.
        b.kind = shapeCount > 1 ? shapes[iRand(0, shapeCount - 1)] : eBoxTestKind_Box;
        CModelInstance& model = modelForKind(b.kind);
        // The geom set-up reports failure in a plain character buffer, which is copied to error
        // below.
        char geomError[kGeomInfoErrorSize] = {};
        if (!b.geoms->setup(&model, b.body, mass, kGeomTypeForKind[b.kind], model.getBoundingBox(), kBoxCategoryBits,
                            kBoxCollideBits, &b.geomOffset, geomError)) {
            error = geomError;
            destroyBoxes();
            return false;
        }
        // Geoms and body are off while the body is moved to its start place, and on again once it
        // is there.
        b.geoms->disable();
        BodyDisable(b.body);

        const float fx = randomUnit();
        const float fy = randomUnit();
        const float fz = randomUnit();
        // Keeps the centre at least r inside the volume. With size.x 20 and r 1.5, x runs from
        // -8.5 to 8.5; with size.y 100, y runs from 1.5 to 98.5, since the volume stands on the
        // actor and is not centred on it.
        const CVector local(-size.x / 2 + r + fx * (size.x - 2 * r), r + fy * (size.y - 2 * r),
                            -size.z / 2 + r + fz * (size.z - 2 * r));
        b.startPos = pos + rotation.xformB2I(local);
        BodySetPosition(b.body, b.startPos.x, b.startPos.y, b.startPos.z);
        // Three rows of four, the fourth of each being padding. The bodies start aligned with the
        // world axes even when the actor is turned; the actor's rotation affects only their
        // places.
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        BodySetRotation(b.body, identity);
        BodyEnable(b.body);
        b.geoms->enable();
    }

    // Equal shapes next to one another, so equal meshes draw together.
    for (int i = 0; i < builtCount; ++i)
        for (int j = i + 1; j < builtCount; ++j)
            if (boxes[i].kind > boxes[j].kind) {
                // CBox cannot be copied, so the records are exchanged field by field. A field
                // added to CBox must be swapped here too, or it ends up with another body. The
                // pairwise sort makes 124750 comparisons for 500 bodies, but runs only at set-up.
                CBox& a = boxes[i];
                CBox& c = boxes[j];
                std::swap(a.kind, c.kind);
                std::swap(a.body, c.body);
                std::swap(a.geoms, c.geoms);
                std::swap(a.geomOffset, c.geomOffset);
                std::swap(a.startPos, c.startPos);
            }
    computeBoundingBox();
    return true;
}

void CBoxTest::computeBoundingBox()
{
    // The room that holds the actor, else the whole level; without a level
    // set every body counts.
    CBoundingBox3D limits;
    // Either hook may be unset, so each is tested before its call. limits is read only when one of
    // them has filled it.
    const SActorWorldHooks& world = gActorWorldHooks;
    const bool limited = (world.getRoomBoundsForPoint && world.getRoomBoundsForPoint(pos, &limits)) ||
                         (world.getLevelBounds && world.getLevelBounds(&limits));
    CBoundingBox3D box;
    box.empty();
    bool any = false;
    for (int i = 0; i < builtCount; ++i) {
        if (!boxes[i].body)
            continue;
        const CVector at = bodyPosition(boxes[i].body);
        if (limited && limits.codePoint(at) != 0)
            continue;
        // From world to actor space, the reverse of the placing in setupStuff. A body at local x =
        // 3 widens the box to cover -7 to 13.
        box.add(rotation.xformI2B(at - pos), kBoundsMargin);
        any = true;
    }
    // With no body counted the box is still in its emptied state, so it is shrunk to the actor's
    // origin instead.
    if (!any)
        box.setToPoint(CVector(0, 0, 0));
    setBoundingBox(box);
}

void CBoxTest::process(float deltaT)
{
    // Comes before the respawns below, so a body put back in this call enters the box at the next
    // one.
    computeBoundingBox();
    for (int i = 0; i < builtCount; ++i) {
        CBox& b = boxes[i];
        if (!b.body)
            continue;
        // Renewed on every call, so a body at rest does not time out and fall asleep.
        BodySetAutoDisableTimerToMax(b.body);
        // Measured in world height below the actor: with pos.y at 100 and a distance of 50, a body
        // is put back once it is under 50.
        if (respawnAfterFalling && bodyPosition(b.body).y < pos.y - distanceFromBottomToRespawn) {
            BodySetPosition(b.body, b.startPos.x, b.startPos.y, b.startPos.z);
            // Clears the speed and the pending forces, or the body would go on falling as fast as
            // before. Its orientation is left as it is.
            BodySetLinearVel(b.body, 0, 0, 0);
            BodySetAngularVel(b.body, 0, 0, 0);
            BodySetForce(b.body, 0, 0, 0);
            BodySetTorque(b.body, 0, 0, 0);
        }
    }

    if (gravityHack == 0)
        return;
    // The request to start is used up here. The angle is reset once and the state becomes 1, so
    // later calls carry on from there.
    if (gravityHack == 2) {
        gravityAngle = 0.0f;
        gravityHack = 1;
    }
    const float before = gravityAngle;
    // The angle is shared, so each box test that is processed advances it, and two of them swing
    // it twice as fast. With one, a full turn takes about 90 seconds.
    gravityAngle += kGravitySwingRate * deltaT;
    if (gravityAngle > kTwoPi)
        gravityAngle -= kTwoPi;
    // The strength stays 32 while the direction turns. Angle 0 pulls fully sideways (-32, 0), a
    // quarter turn straight down (0, -32) and a half turn to the other side (32, 0). The absolute
    // value keeps the pull from pointing up in the second half.
    const float across = -kGravity * std::cos(gravityAngle);
    const float down = -kGravity * std::fabs(std::sin(gravityAngle));
    gPhysics->setGravity(gravityDir ? CVector(0, down, across) : CVector(across, down, 0));
    // Comparing the angle before and after the step plays the sound once per turn, on the step
    // that passes the quarter turn, about 22 seconds in. The second sound follows at three
    // quarters, when gravity again points straight down.
    if (before < kHalfPi && gravityAngle >= kHalfPi)
        gravityPullSound1.start(nullptr);
    if (before < kThreeHalfPi && gravityAngle >= kThreeHalfPi)
        gravityPullSound2.start(nullptr);
}

// Only records the request; the next process applies it. Calling it during a swing starts over
// from angle 0.
void CBoxTest::messWithGravity()
{
    gravityHack = 2;
    gravityDir = 0;
}

void CBoxTest::messWithGravity2()
{
    gravityHack = 2;
    gravityDir = 1;
}

// Ends the swing without setting gravity, so the world keeps the direction process last gave it.
void CBoxTest::messWithGravity3()
{
    gravityHack = 0;
    gravityDir = 0;
}

CDisplayListNode* CBoxTest::addToDisplayList(CDisplayList& list)
{
    // Every way out below must undo this with instanceRestore, including the one where no memory
    // was given.
    list.instance(pos, rotation);
    const int flags = kBoxTestSceneFlags | (castShadows ? kBoxTestShadowFlag : 0);
    const int result = list.checkBox(getBoundingBox(), flags);
    if (!(result & kBoxTestVisibleBits)) {
        list.instanceRestore();
        return nullptr;
    }
    SBoxTestDrawData* data = static_cast<SBoxTestDrawData*>(list.allocUserData(drawDataBytes(builtCount)));
    CDisplayListNode* node = nullptr;
    if (data) {
        data->actor = this;
        // Must be set before the accessors below, which use it to find their arrays.
        data->count = builtCount;
        CXForm* transforms = data->transforms();
        CMesh** meshes = data->meshes();
        CMaterial** materials = data->materials();
        const SModelRenderOptions options;
        for (int i = 0; i < builtCount; ++i) {
            const CBox& b = boxes[i];
            const float* R = BodyGetRotation(b.body);
            CXForm& x = transforms[i];
            for (int row = 0; row < 3; ++row) {
                // The body's matrix has rows of four and is meant for column vectors, while the
                // drawing transform keeps its translation in the last row, so the rotation is
                // transposed: m[0][1] takes R[4].
                for (int col = 0; col < 3; ++col)
                    x.m[row][col] = R[col * 4 + row];
                x.m[row][3] = 0.0f;
            }
            // Turns the geom offset by the body's rotation into world space. Taking it from the
            // body's position gives the place of the model's origin.
            const CVector offset(R[0] * b.geomOffset.x + R[1] * b.geomOffset.y + R[2] * b.geomOffset.z,
                                 R[4] * b.geomOffset.x + R[5] * b.geomOffset.y + R[6] * b.geomOffset.z,
                                 R[8] * b.geomOffset.x + R[9] * b.geomOffset.y + R[10] * b.geomOffset.z);
            const CVector at = bodyPosition(b.body) - offset;
            x.m[3][0] = at.x;
            x.m[3][1] = at.y;
            x.m[3][2] = at.z;
            x.m[3][3] = 0.0f;
            const CModel* model = modelForKind(b.kind).getModelPtr();
            meshes[i] = model ? model->parts[0].mesh : nullptr;
            materials[i] = model ? model->getPartMaterial(0, options) : nullptr;
        }
        node = list.addNodeNoTrivialReject(getBoundingBox(), displayListCallback, result, this, 0, data);
    }
    list.instanceRestore();
    return node;
}

void CBoxTest::displayListCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return;
    SBoxTestDrawData* data = static_cast<SBoxTestDrawData*>(info->node->userData);
    // The transforms are already in world space, so the origin must be zero or the bodies would be
    // shifted.
    CMini3D::setOrigin(CVector(0, 0, 0));
    info->context.renderMesh(data->meshes(), data->materials(), data->count, data->transforms());
}

bool CBoxTest::collideWithMe(CCollisionInfo& query)
{
    // Refused before any scratch memory is taken.
    if (query.purpose == kQueryLineOfSight || query.purpose == kQueryCameraPush)
        return false;
    CCollisionInfo* local = static_cast<CCollisionInfo*>(pushScratchMemory(int(sizeof(CCollisionInfo))));
    if (!local)
        return false;
    // Scratch memory comes raw, so the object is constructed by hand; the guard then cleans it up
    // on each return below.
    local->constructor();
    CScratchLocalCleanupHelper<CCollisionInfo> guard(local, __FILE__, __LINE__);
    // local is the query in actor space, where the actor's box is defined; query itself stays in
    // world space for the geoms.
    query.instance(pos, rotation, local);
    // Any other query (a character's swept shape and floor probe, a ray to
    // the ground) meets the bodies where they are: the actor's box reaches
    // kBoundsMargin past them, and answered with it a walker would stop, or
    // find its floor, in the empty room around the boxes. The box only
    // rejects what cannot reach any body; a shape inside it still meets them.
    if (query.purpose != kQueryKindBodies1 && query.purpose != kQueryKindBodies2)
        return !local->trivialRejectBox(getBoundingBox()) && collideWithGeoms(query);
    if (!local->intersectBox(getBoundingBox()))
        return false;
    // The box test above may have shortened the query's reach; the bodies
    // are tested on a fresh copy, and the first hit answers.
    query.instance(pos, rotation, local);
    for (int i = 0; i < builtCount; ++i) {
        if (!boxes[i].body)
            continue;
        if (local->intersectSphere(rotation.xformI2B(bodyPosition(boxes[i].body) - pos), kBodyQueryRadius)) {
            // Carries the hit back to world space. This happens only on a hit, so a miss leaves
            // the caller's query without a result from here.
            query.instanceRestore(pos, rotation, *local);
            return true;
        }
    }
    return false;
}

bool CBoxTest::collideWithGeoms(CCollisionInfo& query)
{
    // The loop overwrites the context's geom for each test, so the caller's value is kept and put
    // back after a hit or a miss.
    dxGeom* const savedGeom = query.context.geom;
    bool hit = false;
    // Ends at the first hit only if the query asks for that; otherwise the remaining geoms are
    // tested too.
    for (int i = 0; i < builtCount && !(hit && query.stopAtFirstHit); ++i) {
        const CGeomContainer* geoms = boxes[i].geoms;
        if (!geoms)
            continue;
        for (int k = 0; k < geoms->getGeomCount(); ++k) {
            dxGeom* g = geoms->getGeom(k);
            if (!g || !GeomIsEnabled(g))
                continue;
            // A container has either one size or a list parallel to its geoms. A size of (2, 4, 6)
            // becomes a box from (-1, -2, -3) to (1, 2, 3) around the geom's position.
            const CVector half = (geoms->singleGeom ? geoms->singleSize : geoms->sizes[k]) * 0.5f;
            query.context.geom = g;
            if (collideGeom(g, GeomGetPosition(g), GeomGetRotation(g), query,
                            CBoundingBox3D(CVector(-half.x, -half.y, -half.z), half))) {
                hit = true;
                if (query.stopAtFirstHit)
                    break;
            }
        }
    }
    query.context.geom = savedGeom;
    return hit;
}

bool CBoxTest::getHurt(SDamageInfo& damage)
{
    // Wakes all the bodies even when the attack is then turned down below.
    for (int i = 0; i < builtCount; ++i) {
        if (boxes[i].geoms)
            boxes[i].geoms->enable();
        if (boxes[i].body)
            BodyEnable(boxes[i].body);
    }
    if (!gGameBase || !gGameBase->actorDamagedByAttack(this, int(damage.attackId)))
        return false;
    damage.handled = 1;
    // The test is strict: a strength of exactly 20 still has the weak reach of 1.
    const float reach = damage.strength > kStrongHit ? kStrongReach : kWeakReach;
    const CVector contact = damage.notify.result.point;
    float force = damage.notify.otherVelocity.length();
    // A hit without speed still gives a push of strength 1.
    if (force == 0.0f)
        force = 1.0f;
    CVector push = contact - damage.wSourceOfDamage;
    const float length = push.length();
    // Points from the damage source to the contact, scaled to the force: (3, 0, 4) has length 5,
    // so a force of 10 gives (6, 0, 8). When both points coincide there is no direction, and zero
    // avoids dividing by zero.
    push = length > 0.0f ? push * (force / length) : CVector(0, 0, 0);
    for (int i = 0; i < builtCount; ++i) {
        dxBody* body = boxes[i].body;
        // Compares squares to save a root: a reach of 4 admits centres up to a squared distance of
        // 16.
        if (!body || (bodyPosition(body) - contact).lengthSq() > reach * reach)
            continue;
        BodyEnable(body);
        // Applied at the contact and not at the centre, so an off-centre hit also makes the body
        // spin.
        BodyAddExternalForceAtPos(body, push.x, push.y, push.z, contact.x, contact.y, contact.z);
    }
    // The hit counts as taken even if no body was within reach.
    return true;
}
