// CVehicle: the abstract base of the actors that one rigid body drives (the
// car, the boat and the rolling physics ball of the game's actor library).
//
// The vehicle owns its body and the geom container attached to it. The body
// sits at the centre of gravity: body position = pos + R*cog, body rotation
// = R. After each physics step that moved the body, its moved callback runs
// simUpdate, which puts the actor back at body - R*cog; the actor's setPos
// places the body from the actor's new pose. A vehicle that falls below
// kFallOutHeight has its body and geoms disabled and stops simulating; a
// plain collision query (kind 0) or a damage push wakes it again.
//
// Collision queries test the actor's bounding box; line-of-sight queries
// (kind 1) and the game cameras' push queries (kind 4) never hit a vehicle.
// A vehicle is driven by the local player whose index it carries (-1:
// nobody); drivingControls answers that player's control instance.
//
// The subclasses build the body in their setup through the helpers below
// (createBody, setupGeoms..., finishBodySetup) and install bodyMovedCallback.
// The destructor takes the actor off the hero list and destroys the body and
// the geoms. Main thread only: simUpdate runs inside the physics step of the
// game loop, process, queries and damage in its actor phases.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/physics/geom_container.h"

class CCollisionInfo;
class CEntityClassTypeRegistry;
class CModelInstance;
class CStrList;
struct Mass;
struct SCollisionNotify;
struct SControlInstance;
struct SDamageInfo;
struct dxBody;

class CVehicle : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;

    // Heights below this disable the body: the vehicle fell out of the world.
    static constexpr float kFallOutHeight = -1000.0f;
    // Query kinds that pass through a vehicle: line of sight and the game
    // cameras' push query.
    static constexpr int32_t kQueryLineOfSight = 1;
    static constexpr int32_t kQueryCameraPush = 4;

    CVehicle();
    ~CVehicle() override;

    // Registers the class record (no create function: no level places a
    // bare vehicle) and the script class "CVehicle" with base "CActor".
    static void initClass(CEntityClassTypeRegistry* registry);

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // ---- Virtual operations the class adds, in slot order.
    // Moves and turns the vehicle at once (through setPos, placing the body).
    virtual void warpTo(const CVector& position, const CMatrix& orient);
    using CActorBase::warpTo;
    // Does nothing; the engine's notifications reach the vehicle through
    // CActorBase::collisionNotify(int, SCollisionNotify*), which it keeps.
    virtual void collisionNotify(SCollisionNotify& notify) {}
    using CActorBase::collisionNotify;
    // The actor's pose from the body: pos = body - R*cog; below
    // kFallOutHeight the body and geoms are disabled.
    virtual void simUpdate();
    // Length of the body's linear velocity; 0 without a body.
    virtual float getSpeed() const;
    // The force that would bring the body to the target velocity in one
    // physics step (zero without a body).
    virtual void calcInertialForce(const CVector& targetVelocity, CVector& force);

    // ---- Base operations overridden.
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // CActorBase::setPos; then, with a body, the body at pos + R*cog (only
    // when a position was given) and rotation R (always).
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    void startProcessing() override { CActorBase::startProcessing(); }
    void stopProcessing(EStopProcessingReason reason) override { CActorBase::stopProcessing(reason); }
    int getLocalPlayerIndex() const override { return localPlayerIndex; }
    void setLocalPlayerIndex(int index) override { localPlayerIndex = index; }
    // Kinds 1 and 4 miss; otherwise the bounding box answers, the query's
    // ground type becomes 0, and a hit by a kind-0 query wakes the vehicle.
    bool collideWithMe(CCollisionInfo& query) override;
    bool isAIObstacle(CActor* other) override { return true; }

    // ---- Shared by the subclasses.
    // Set-up steps 1 and 2: CActorBase::setup, then the model cached; false
    // with the failing step's error.
    bool setupActorAndModel(CModelInstance& model, String& error, CStrList& warnings);
    // Creates the body in the main world with the mass, makes the vehicle
    // its actor and notify context, installs bodyMovedCallback and sets cog
    // to zero. False (error filled) without a physics world.
    bool createBody(const Mass& mass, String& error);
    // Destroys the body (the ball builds a new one at every set-up).
    void destroyBody();
    // Copies a geom container error into error and returns false.
    static bool geomSetupFailed(const char* geomError, String& error);
    // Gives the geoms the vehicle as actor, places the body at pos + R*cog
    // with rotation R and enables body and geoms.
    void finishBodySetup();
    // Body at pos + R*cog, rotation R; nothing without a body.
    void placeBody();
    void enableBodyAndGeoms();
    void disableBodyAndGeoms();
    // The damage push of the car and the boat: one push per attack id; a
    // record with neither a source position nor an attacker pushes nothing;
    // otherwise wakes the vehicle and adds the other body's contact velocity
    // x the physics impulse scalar x scale as a force. True when it pushed.
    bool damagePush(SDamageInfo& damage, float scale);
    // The driving player's control instance, or null when nobody drives the
    // vehicle (or the game has no controls for that player).
    SControlInstance* drivingControls() const;
    // Body position and rotation as the actor would stand with them.
    CVector bodyPosition() const;
    CMatrix bodyRotation() const;

    // The body's moved callback: simUpdate of the vehicle in context.
    static void bodyMovedCallback(void* context);

    // ---- Data.
    CGeomContainer geoms;
    dxBody* body;
    CVector cog;              // centre of gravity in the actor's frame
    uint32_t lastAttackId;    // attack that last pushed the vehicle; 0 none
    int32_t localPlayerIndex; // driving local player; -1 nobody

private:
    // Body rotation R and, when asked, position pos + R*cog.
    void placeBodyFromPose(bool withPosition);

    CVehicle(const CVehicle&) = delete;
    CVehicle& operator=(const CVehicle&) = delete;
};
