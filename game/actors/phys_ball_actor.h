// CPhysBallActor: a placeable ball (by default a drum model) that a local
// player rolls around.
//
// The ball is the vehicle's one rigid body with one sphere geom around the
// model's box; every set-up builds it anew. The stick applies torques about
// axes taken from the main view's heading (deflections of 0.1 or less do
// nothing), one button jumps and another bursts along the view's horizontal
// direction; each fires once per press (a latch holds it until the button
// is let go). Every processed frame the body is kept awake, its velocities
// are damped and limited. Scripts change the mass (keeping the inertia),
// the torque, the limits, the damping and the jump and burst forces.
//
// The game view's controlled camera follows a ball that a local player
// drives: it reads cameraInputH and cameraInputP, keeps its own heading and
// pitch in cameraHeading and cameraPitch (the ball never reads them) and
// aims at getCenterOfBall(). Main thread only.
#pragma once

#include <cstdint>

#include "engine/actors/vehicle.h"
#include "engine/render/model_cache.h"

class CDisplayList;
class CDisplayListNode;
class CEntityClassTypeRegistry;
class CGameView;

// The model a ball shows unless the level names another.
extern const char* const kPhysBallDefualtModel;

// The edge detector of one button: `now` is set for the one frame in which
// the button goes down; `latch` stays set until it is seen up again.
void updateButtonLatch(bool down, int32_t& latch, int32_t& now);

class CPhysBallActor : public CVehicle {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    // Registers the class record, its properties and the script class
    // "CPhysBallActor" (base "CVehicle") with its seven setters.
    static void initClass(CEntityClassTypeRegistry* registry);

    // Physics bits of the ball's geom.
    static constexpr int kCategoryBits = 0x4;
    static constexpr int kCollideBits = 0x10D7;
    // Stick deflections up to this give no torque.
    static constexpr float kStickDeadZone = 0.1f;
    // A view direction whose level part is shorter than this has none.
    static constexpr float kNoHeadingLength = 1e-4f;

    CPhysBallActor();
    ~CPhysBallActor() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // ---- Virtual operation the class adds.
    // The actor's box becomes the model's box.
    virtual void setMyBoundingBox();

    // ---- Base operations overridden.
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // Caches the model, hides its chunk, damage and wheel parts and builds
    // a new body and sphere geom (destroying any earlier body).
    bool setup(String& error, CStrList& warnings) override;
    // Reads the driving player's controls, damps and limits the body, and
    // applies the jump, burst and stick torques.
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;

    // The world position of the ball's centre: pos + R * centre of the box.
    CVector getCenterOfBall() const;

    // ---- Script setters.
    // Replaces the body's total mass; its centre and inertia stay.
    void setMass(float value);
    void setTorque(float value) { torque = value; }
    void setMaxAngularVelocity(float value) { maxAngularVelocity = value; }
    void setMaxLinearVelocity(float value) { maxLinearVelocity = value; }
    void setDampening(float value) { dampeningForce = value; }
    void setBurstForce(float value) { burstForce = value; }
    void setJumpForce(float value) { jumpForce = value; }

    // ---- Level properties.
    CModelInstance modelInstance;
    float mass;                // physics mass units, not pounds
    float torque;              // per unit of stick deflection
    float maxAngularVelocity;
    float maxLinearVelocity;
    float dampeningForce;      // factor on both velocities every frame
    float burstForce;
    float jumpForce;

    // ---- State.
    float ballRadius;
    float moveInputX;
    float moveInputZ;
    float cameraInputH;
    float cameraInputP;
    int32_t jumpButtonDown;
    int32_t burstButtonDown;
    int32_t jumpLatch;
    int32_t burstLatch;
    int32_t jumpNow;
    int32_t burstNow;
    float cameraHeading;  // the controlled camera's
    // The game view that follows the ball (set by the view).
    CGameView* gameView = nullptr;
    float cameraPitch;

private:
    // The main view's forward direction, level and of unit length; zero
    // without a view or when it looks straight up or down.
    static CVector viewDirection();
};
