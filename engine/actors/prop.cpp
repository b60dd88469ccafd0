// CProp (see prop.h).
#include "engine/actors/prop.h"

#include <cmath>
#include <new>

#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/mathutil.h"
#include "engine/math/xform.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/geom_desc.h"
#include "engine/platform/gtfo.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/model_rigid.h"
#include "engine/script/vesko_vm.h"

// Queues a rigid model for drawing and can stand static physics geoms in for its collision parts.
// setup caches the model, resets the actor flags and, on request, runs createGeoms and then
// updateGeoms; later moves pass through setPos, which places the geoms again. geomList owns its
// containers, and destroyGeoms frees them before a new setup, after a failed build and at
// destruction. prevPos, written by setup and setPos, lets addToDisplayList work out the velocity
// it stores on the nodes.
int32_t CProp::fileVersion = 1;
CEntityClassType CProp::registryEntry("CProp", &CProp::CreateFunc, &CProp::fileVersion, 1, &CActor::registryEntry,
                                      sizeof(CProp), nullptr);

namespace {

const int kPropGeomCategoryBits = 0x1;
const int kPropGeomCollideBits = 0x10D6;
// Display-list flags of the far shadow map and of motion-blur exclusion.
const int kNodeFarShadowMap = 0x4000;
const int kNodeNoMotionBlur = 0x8000;

void storeVelocity(CDisplayListNode* node, const CVector& velocity)
{
    node->callerVector[0] = velocity.x;
    node->callerVector[1] = velocity.y;
    node->callerVector[2] = velocity.z;
}

} // namespace

// Rows are tried in table order and the first hit anywhere in the name wins, whatever its case.
// "crate_sphere_box" therefore gives a box, since the _BOX row comes first, while
// "wheel.cylinder02" gives a cylinder. A null name skips the search.
int propGeomTypeForPartName(const char* partName)
{
    static const struct {
        const char* underscore;
        const char* dot;
        EGeomType type;
    } kShapes[] = {
        {"_BOX", ".BOX", eGeomType_Box},
        {"_SPHERE", ".SPHERE", eGeomType_Sphere},
        {"_CYLINDER", ".CYLINDER", eGeomType_Cylinder},
        {"_CAPSULE", ".CAPSULE", eGeomType_Capsule},
    };
    if (partName)
        for (const auto& s : kShapes)
            if (stristr(partName, s.underscore) || stristr(partName, s.dot))
                return s.type;
    return eGeomType_Box;
}

CBoundingBox3D propGeomBox(const CBoundingBox3D& partBox)
{
    CBoundingBox3D box = partBox;
    float* mins[3] = {&box.min.x, &box.min.y, &box.min.z};
    float* maxs[3] = {&box.max.x, &box.max.y, &box.max.z};
    for (int axis = 0; axis < 3; ++axis) {
        // If the minimum were 0.1, a panel from z 2.0 to 2.02 would be 0.08 short and become 1.96
        // to 2.06. The centre stays at 2.01, which matters because updateGeoms places the geom at
        // the centre of the unwidened box.
        const float shortfall = kGeomInfoMinSize - (*maxs[axis] - *mins[axis]);
        if (shortfall > 0) {
            *mins[axis] -= shortfall / 2;
            *maxs[axis] += shortfall / 2;
        }
    }
    return box;
}

CEntity* CProp::CreateFunc()
{
    return new (std::nothrow) CProp;
}

void CProp::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    // A null registry skips only the registration; the property table and the script class are
    // still set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CProp, modelInstance), true,
          sizeof(CModelInstance));
    t.add(P::eDataType_Bool, "Use collision parts", "useCollisionParts",
          ENTITY_MEMBER_OFFSET(CProp, useCollisionParts), true, sizeof(bool));
    t.add(P::eDataType_Unsigned, "Flags", "propFlags", ENTITY_MEMBER_OFFSET(CProp, propFlags), true,
          sizeof(uint32_t));
    t.add(P::eDataType_Bool, "Draw in far shadow map", "renderInFarShadowMap",
          ENTITY_MEMBER_OFFSET(CProp, renderInFarShadowMap), true, sizeof(bool));
    t.add(P::eDataType_Bool, "Do not motion blur", "doNotMotionBlur", ENTITY_MEMBER_OFFSET(CProp, doNotMotionBlur),
          true, sizeof(bool));
    VeskoVirtualMachine::exportClass("CProp", "CActor", -1);
}

CProp::CProp()
    : modelInstance("placeholder.smf"), useCollisionParts(false), propFlags(0), renderInFarShadowMap(false),
      doNotMotionBlur(false), prevPos(0, 0, 0)
{
}

CProp::~CProp()
{
    destroyGeoms();
}

// Deleting a null slot does nothing, so a list that createGeoms filled only in part can be freed
// too. Emptying the list afterwards lets setup and the destructor call this repeatedly without
// deleting a container twice.
void CProp::destroyGeoms()
{
    for (int i = 0; i < geomList.n(); ++i)
        delete geomList[i];
    geomList.n(0);
}

bool CProp::setup(String& error, CStrList& warnings)
{
    // setup can run again on a live prop, so the old geoms go first, before any step that can
    // return early.
    destroyGeoms();
    if (!CActor::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings, true))
        return false;
    // Clears the collision and processing bits whatever they were and leaves the prop renderable.
    // The collidable bit comes back only at the end, once geoms exist and have been placed.
    actorFlags = (actorFlags & ~uint32_t(kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing |
                                         kActorFlagProcessing | kActorFlagAlwaysProcess)) |
                 kActorFlagRenderable;
    setBoundingBox(modelInstance.getBoundingBox());
    if (useCollisionParts) {
        if (!createGeoms(error, warnings)) {
            // The prop stands without geoms: the reason goes to the warnings
            // and no half-built geom is left in the physics space.
            warnings.add(error);
            destroyGeoms();
            useCollisionParts = false;
            prevPos = pos;
            return true;
        }
        // The class's own updateGeoms fails only when geoms exist without a model, which its own
        // createGeoms rules out. Both are virtual, so an override can still end up here.
        if (!updateGeoms()) {
            error = "Cannot update collision geoms for prop.";
            return false;
        }
        actorFlags |= kActorFlagCollidable;
    }
    // Starting with no difference between the two positions gives the first drawn frame zero
    // velocity.
    prevPos = pos;
    return true;
}

// Collision parts are numbered after the ordinary ones, so the ordinary part count is the first
// collision index. With 5 ordinary and 2 collision parts, the geoms 0 and 1 belong to parts 5 and
// 6.
int CProp::firstCollisionPart() const
{
    return modelInstance.hasModel() ? modelInstance.getModelPtr()->getPartCount() : 0;
}

bool CProp::createGeoms(String& error, CStrList&)
{
    const int count = modelInstance.hasModel() ? modelInstance.getModelPtr()->collisionPartCount : 0;
    if (count < 1) {
        error.printf("Model '%s' does not have any collision parts. Turn off 'Use Collision Parts' flag.",
                     modelInstance.getModelName());
        return false;
    }
    geomList.n(count);
    // Every slot must be null before the first geom is made, because a failure halfway leaves the
    // remaining slots for destroyGeoms to delete.
    for (int i = 0; i < count; ++i)
        geomList[i] = nullptr;
    for (int i = 0; i < count; ++i)
        if (!addCollisionGeom(i, error))
            return false;
    return true;
}

bool CProp::addCollisionGeom(int index, String& error)
{
    CModel* model = modelInstance.getModelPtr();
    const int part = firstCollisionPart() + index;
    const char* partName = model->getPartName(part);
    const EGeomType type = (EGeomType)propGeomTypeForPartName(partName);
    const CBoundingBox3D box = propGeomBox(model->getPartBoundingBox(part));

    CGeomContainer* container = new (std::nothrow) CGeomContainer;
    if (!container)
        GTFO("CProp::addCollisionGeom - Out of memory");
    char geomError[kGeomInfoErrorSize] = {};
    CVector centre;
    // The container is built from the type and box alone, with no model passed in. The centre it
    // reports is not used here, as updateGeoms takes the centre from the part's box.
    if (!container->setup((CModel*)nullptr, nullptr, 0.0f, type, box, kPropGeomCategoryBits, kPropGeomCollideBits,
                          &centre, geomError)) {
        // The container is not in geomList yet, so destroyGeoms could not reach it and it has to
        // be deleted here.
        delete container;
        error.printf("CProp::addCollisionGeom: %s - adding part: %ss", geomError, partName ? partName : "");
        return false;
    }
    container->setActor(this);
    geomList[index] = container;
    return true;
}

bool CProp::updateGeoms()
{
    // No geoms counts as success, so a prop whose collision parts are off can call this freely.
    if (geomList.n() == 0)
        return true;
    if (!modelInstance.hasModel())
        return false;
    const CModel* model = modelInstance.getModelPtr();
    const CXForm actorToWorld = getLocalToWorld();
    const int first = firstCollisionPart();
    for (int i = 0; i < geomList.n(); ++i) {
        if (!geomList[i])
            continue;
        const int part = first + i;
        // Points are multiplied from the left, so the part's own transform applies first and the
        // actor's second. Swapping the factors would turn each part's offset the wrong way on a
        // rotated prop.
        const CXForm partToWorld = model->getPartToWorldMatrix(part, modelInstance.getCurrentFrame()) * actorToWorld;
        const CBoundingBox3D& box = model->getPartBoundingBox(part);
        // The geom sits at the box centre, not the part's origin; a part whose box runs from x 2
        // to 4 gets its geom at x 3 before the transform.
        geomList[i]->setPosition(box.center() * partToWorld);
        CMatrix rotationMatrix;
        partToWorld.extractDirMatrix_L2P(&rotationMatrix);
        geomList[i]->setRotation(rotationMatrix);
    }
    return true;
}

void CProp::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // Has to be saved before the base class changes pos, or the difference that addToDisplayList
    // turns into velocity would be lost.
    prevPos = pos;
    CActorBase::setPos(position, rotationMatrix);
    if (useCollisionParts)
        updateGeoms();
}

void CProp::warpTo(const CVector& position, const CMatrix& orient)
{
    // Going through the virtual setPos keeps prevPos and the geoms in step with the new place.
    setPos(&position, &orient);
}

void CProp::onEnabled(bool on)
{
    CActorBase::onEnabled(on);
    // Without collision parts there are no geoms to switch, and the base class has already handled
    // the actor itself.
    if (!useCollisionParts)
        return;
    for (int i = 0; i < geomList.n(); ++i) {
        if (!geomList[i])
            continue;
        if (on)
            geomList[i]->enable();
        else
            geomList[i]->disable();
    }
}

bool CProp::collideWithMe(CCollisionInfo& query)
{
    // With collision parts on, the query is tested against the model's collision meshes rather
    // than the simpler geoms; otherwise the base class answers it.
    if (useCollisionParts)
        return collideWithMyModelCollisionMeshes(query, modelInstance);
    return CActorBase::collideWithMe(query);
}

void CProp::prepareRender(bool visible)
{
    modelInstance.prepareRender(visible);
}

void CProp::setMipDemand(int demand)
{
    modelInstance.setMipDemand(demand);
}

CMatrix CProp::displayRotation(const CVector& cameraPos) const
{
    // With neither billboard flag the actor's rotation is returned untouched, bank included. Once
    // either flag is set the matrix is rebuilt from angles: with only the heading flag, heading
    // comes from the camera direction, pitch stays the actor's own and bank becomes 0.
    if (!(propFlags & (kPropFlagBillboardHeading | kPropFlagBillboardPitch)))
        return rotation;
    const CEulerAngles own = rotation.extractPBH();
    const CEulerAngles facing = delta2Orient(cameraPos - pos);
    const CEulerAngles angles((propFlags & kPropFlagBillboardPitch) ? facing.pitch : own.pitch,
                              (propFlags & kPropFlagBillboardHeading) ? facing.heading : own.heading, 0);
    CMatrix result;
    result.genMatrix(angles);
    return result;
}

CDisplayListNode* CProp::addToDisplayList(CDisplayList& list)
{
    int flags = modelInstance.getDisplayListFlags();
    // The model's own shadow bit is dropped first, so the prop casts a shadow only if propFlags
    // asks for it, the model has opaque parts and castShadows is on.
    flags &= ~kNodeShadowCaster;
    if ((propFlags & kPropFlagCastShadows) && (flags & kNodeOpaque) && castShadows)
        flags |= kNodeShadowCaster;
    if (renderInFarShadowMap)
        flags |= kNodeFarShadowMap;
    if (doNotMotionBlur)
        flags |= kNodeNoMotionBlur;

    // A list without a view uses the prop's own position, making the direction to the camera a
    // zero vector.
    const CVector cameraPos = list.view ? list.view->position : pos;
    // The transform must be in place before the box test and the nodes that follow, and
    // instanceRestore has to undo it on the way out. No return may be added in between.
    list.instance(pos, displayRotation(cameraPos));
    const int result = list.checkBox(getBoundingBox(), flags);

    const float frameTime = gGameBase ? gGameBase->getFrameTime() : 0.0f;
    // Velocity is in units per second: a step of 0.5 over a 0.02 second frame gives 25. A missing
    // game or a frame time of zero gives no velocity instead of a division by zero.
    const CVector velocity = frameTime > 0 ? (pos - prevPos) * (1.0f / frameTime) : CVector(0, 0, 0);

    CDisplayListNode* opaque = nullptr;
    CDisplayListNode* transparent = nullptr;
    SModelRenderOptions options;
    if (result & kNodeOpaque) {
        options.renderOpaque = true;
        options.renderTransparent = false;
        // Opaque and transparent parts go in as separate nodes, each with the other kind's bit
        // masked out. If the box test leaves neither bit set, no node is made and the method
        // returns null.
        opaque = modelInstance.addToDisplayListNoTrivialReject(list, result & ~kNodeTransparent, this, options);
        if (opaque)
            storeVelocity(opaque, velocity);
    }
    if (result & kNodeTransparent) {
        options.renderOpaque = false;
        options.renderTransparent = true;
        transparent = modelInstance.addToDisplayListNoTrivialReject(list, result & ~kNodeOpaque, this, options);
        if (transparent)
            storeVelocity(transparent, velocity);
    }
    // The caller gets one pointer back, so the transparent node is hung on the opaque one; when
    // only one exists, that one is returned.
    if (opaque && transparent)
        opaque->linkedNode = transparent;
    list.instanceRestore();
    return opaque ? opaque : transparent;
}
