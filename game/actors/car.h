// CCar: a placeable four-wheeled physics car.
//
// The chassis is the vehicle's body (vehicle.h) carrying up to five box
// geoms from the model's "Chassis_Intact.Collision*" collision parts. Each
// of the four wheels (left front, right front, left rear, right rear) is a
// sphere body joined to the chassis by a hinge-2 joint: axis 1 steers (the
// chassis's up axis, held by equal low and high stops), axis 2 is the axle
// (the chassis's sideways axis, driven by the joint's motor), with
// suspension. The front wheels steer by moving their stops, the outer wheel
// 1.25 times as far as the inner one; all four motors drive; a downforce
// growing with the square of the speed (capped) holds the car down. A local
// player steers it with the stick; otherwise steer and throttle keep the
// values last set.
//
// The chassis draws its model with the wheels and damage parts hidden; each
// wheel draws the model's "Wheel" mesh at its body's pose, from the car's
// own model (the default is "vehicles\LTD_Red\LTD_Red.smf"). A model without a
// "Wheel" part fails set-up. The car owns the wheels' bodies, geoms and
// joints and destroys them before the vehicle base goes. Main thread only.
#pragma once

#include <cstdint>

#include "engine/actors/vehicle.h"
#include "engine/math/dirmat.h"
#include "engine/math/vector.h"
#include "engine/render/model_cache.h"

class CDisplayList;
class CDisplayListNode;
class CEntityClassTypeRegistry;
class CMaterial;
class CMesh;
class CStrList;
struct SDamageInfo;
struct dxBody;
struct dxGeom;
struct dxJoint;

// The model every car starts with.
extern const char* const kCarDefaultModel;
// The model a level may still name; set-up replaces it by kCarDefaultModel.
extern const char* const kCarRetiredModel;

// One wheel of a car.
struct SCarTire {
    dxGeom* geom;
    dxBody* body;
    dxJoint* joint;
    CModelInstance modelInstance;  // supplies the wheel's look
    int32_t wheelPart;             // index of "Wheel" in that model
    CMaterial* wheelMaterial;
    CMesh* wheelMesh;
    CVector wheelCentre;           // centre of the part's box, model space
    CVector wheelSize;
    CVector localPos;              // wheel position in the chassis frame
    float radius;
    float suspensionERP;
    float suspensionCFM;
    CVector worldPos;              // wheel body pose, copied each frame
    CMatrix worldOrient;

    SCarTire();

    // Caches the wheel model and reads its "Wheel" part; on the first call
    // also builds the geom, body and hinge-2 joint at pos + R*localPos.
    // `front` changes nothing. False with the error when the model cannot
    // be cached, has no "Wheel" part or the joint cannot be made.
    bool setup(const CVector& pos, const CMatrix& orient, dxBody* chassis, int front, String& error,
               CStrList& warnings);
    // Destroys geom, body and joint (in that order) and clears them.
    void destroy();

private:
    SCarTire(const SCarTire&) = delete;
    SCarTire& operator=(const SCarTire&) = delete;
};

class CCar : public CVehicle {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;

    enum { kLeftFront, kRightFront, kLeftRear, kRightRear, kTireCount };

    // Weight of the chassis in pounds after set-up.
    static constexpr float kChassisWeight = 2000.0f;
    // Most chassis collision parts that become geoms.
    static constexpr int kMaxChassisGeoms = 5;
    // Full steering turns the inner front wheel this far (radians, 30 deg);
    // the outer one turns kOuterWheelTurn times as far.
    static constexpr float kSteerAngle = 0.5235988f;
    static constexpr float kOuterWheelTurn = 1.25f;
    // Steering values within this of 0 turn both wheels alike.
    static constexpr float kSteerDeadZone = 0.01f;
    // Stick forward to throttle, throttle to axle motor velocity.
    static constexpr float kStickToThrottle = -0.4f;
    static constexpr float kThrottleToMotorVelocity = -100.0f;
    // Axle motor force; none while |throttle| <= kThrottleDeadZone.
    static constexpr float kMotorForce = 2.0f;
    static constexpr float kThrottleDeadZone = 0.05f;
    // Above this forward speed a throttle against the motion lets it roll.
    static constexpr float kRollOnSpeed = 25.0f;
    // Downforce is the squared speed, at most this.
    static constexpr float kMaxDownforce = 25.0f;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CCar();
    ~CCar() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }

    // ---- Virtual operations the class adds, in slot order.
    virtual void breakIt(CVector where) {}
    virtual void setSteer(float value) { steer = value; }
    virtual void setThrottle(float value) { throttle = value; }
    // The actor's bounding box becomes the chassis model's.
    virtual void setMyBoundingBox();

    // ---- Base operations overridden.
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool getHurt(SDamageInfo& damage) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // The axis-1 stop angles (left front, right front) of a steering value.
    static void steeringStops(float steer, float* leftFront, float* rightFront);
    // The axle motors' force for a throttle at a forward speed (chassis
    // frame).
    static float motorForce(float throttle, float forwardSpeed);

    // ---- Data.
    CModelInstance modelInstance;
    SCarTire tires[kTireCount];
    float chassisWeight;
    float steer;
    float throttle;

private:
    // Chassis body, geoms and wheels (the first set-up only).
    bool buildBodies(String& error, CStrList& warnings);
    void destroyBodies();
};
