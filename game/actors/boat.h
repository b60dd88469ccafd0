// CBoat: a placeable physics boat floating on the level's global water
// surface (gWater, the water of the level set; the water actors play no
// part: a water actor's patch floats the bodies in it by itself).
//
// The hull is the vehicle's one rigid body with geoms from the model's
// collision parts. Six small contact bodies hang under it on ball joints,
// at the corners and the middle of the sides of the "body" part's box,
// `waterLine` above its bottom. Each contact feels, inside the physics
// integration (its derivative callback), a spring-like lift while it is
// under the water, a quadratic drag and angular damping; the contacts have
// no gravity of their own. The weight is split a third to the hull and a
// ninth to each contact.
//
// A local player steers it (a yaw torque) and drives it (a push at the
// bottom of the stern, only while the stern is in the water); its spin and
// sideways motion are damped every frame. Without a global water surface
// the contacts lift nothing and the propeller pushes nothing: the boat is a
// damped rigid body.
//
// The boat owns its contacts, and each contact its body and joint; the
// destructor frees the contacts, then the model, then the vehicle part.
// Main thread only (the derivative callbacks run inside the physics step).
#pragma once

#include <cstdint>

#include "engine/actors/vehicle.h"
#include "engine/anim/spring.h"
#include "engine/render/model_cache.h"

class CDisplayList;
class CDisplayListNode;
class CEntityClassTypeRegistry;
struct dxJoint;

// One buoyancy point of a boat.
struct SBoatContact {
    // The lift is a spring calibrated to rest half its travel deep under
    // the contact's weight in the world's gravity, damped at half the
    // critical rate, with the depth it feels limited to kMaxDepth.
    static constexpr float kDampingRatio = 0.5f;
    static constexpr float kTravel = 1.0f;
    static constexpr float kMaxDepth = 1.5f;
    // Drag: -kDrag * m * |v| * v; angular damping: -kAngularDamping * m * w.
    static constexpr float kDrag = 0.01f;
    static constexpr float kAngularDamping = 0.125f;

    dxBody* body = nullptr;
    dxJoint* joint = nullptr;
    CVector offset = CVector(0, 0, 0);  // in the boat's frame
    float weight = 0.0f;                // pounds handed to setup

    SBoatContact() = default;
    ~SBoatContact() { destroy(); }

    // Builds the contact body (a sphere of radius 1 weighing weight / 6,
    // no gravity) at pos + orient * offset and a ball joint to the hull
    // there. True when the contact exists afterwards (at once when it
    // already did); false with the reason when the body or the joint cannot
    // be made (nothing is left half built).
    bool setup(const CVector& pos, const CMatrix& orient, dxBody* hull, float weight, String& error,
               CStrList& warnings);
    // Destroys the joint and the body and clears both pointers.
    void destroy();

    // The contact body's derivative callback: with a context, force and
    // torque given and dt not 0, the buoyancy at the body's position.
    static void derivativeCallback(void* context, float* force, float* torque, float dt);
    // Force and torque on the contact at p: zero above the water (or with
    // no water); under it the lift, the drag and the angular damping.
    void applyBuoyancy(const CVector& p, CVector& force, CVector& torque);

private:
    SBoatContact(const SBoatContact&) = delete;
    SBoatContact& operator=(const SBoatContact&) = delete;
};

class CBoat : public CVehicle {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers the class record, its properties and the script class
    // "CBoat" (base "CVehicle", no methods).
    static void initClass(CEntityClassTypeRegistry* registry);

    static constexpr int kContactCount = 6;
    // Physics bits of the hull's geoms.
    static constexpr int kCategoryBits = 0x40000;
    static constexpr int kCollideBits = 0x410C7;
    // Steering torque per unit of stick and inertia about the vertical.
    static constexpr float kSteerTorque = 3.0f;
    // Sideways damping force per unit of mass and sideways speed.
    static constexpr float kSidewaysDamping = 10.0f;
    // The damage push's scale per pound of weight.
    static constexpr float kDamageScalePerPound = 0.03125f;

    CBoat();
    ~CBoat() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // ---- Virtual operations the class adds, in slot order.
    virtual void breakIt(const CVector& where) {}
    // The actor's box becomes the box of the model's "body" part; a model
    // without one fails with "%s - model %s doesn't have a part 'body'"
    // (actor name, model name).
    virtual bool setMyBoundingBox(String& error);

    // ---- Base operations overridden.
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // The vehicle's set-up with the boat's mass model, geoms and contacts
    // (the body and contacts only the first time).
    bool setup(String& error, CStrList& warnings) override;
    // Reads the driving player's stick, then adds the propeller push, the
    // spin and sideways damping and the steering torque to the hull.
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool getHurt(SDamageInfo& damage) override;
    // The vehicle's pose from the hull; when that stops the hull (fallen
    // out of the world) the contacts stop too, or the awake contacts would
    // wake the hull through their joints and it would fall on for ever.
    void simUpdate() override;

    // ---- Level properties and state.
    CModelInstance modelInstance;
    SBoatContact contacts[kContactCount];
    float weightLBS;
    float waterLine;

private:
    // The six contact offsets in the boat's frame, from the actor's box.
    void computeContactOffsets();
};
