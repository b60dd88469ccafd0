// CSpinner: a model that turns about an axis at a set number of
// revolutions per minute (fans, wheels, beacons). It spins up and down over
// set times with its own sounds, can carry a spot light that turns with it,
// and answers collision queries with its bounding box or its model's
// collision part. It has no physics body: it sets its own orientation each
// frame, adding the spin to the orientation it had at set-up (baseAngles).
//
// The axis is taken in world space (type 0), in the spinner's own frame
// (type 1) or in its parent's frame while attached (type 2). The level's
// axis is made unit length at set-up; an axis set by script is stored as
// given and made unit length where the turn uses it (a zero axis turns
// about +y). An attached spinner detaches for the turn and re-attaches to
// the same tag. A spinner starts stopped; only enableSpin starts it. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/math/euler_angles.h"
#include "engine/render/model_cache.h"
#include "engine/render/texture.h"
#include "sound/hsound.h"

class CEntityClassTypeRegistry;

enum ESpinState {
    eSpinState_Stopped = 0,
    eSpinState_SpinningUp = 1,
    eSpinState_Spinning = 2,
    eSpinState_SpinningDown = 3,
};

// Values of CSpinner::axisOfRotationType.
enum ESpinAxisType {
    eSpinAxis_World = 0,
    eSpinAxis_Local = 1,
    eSpinAxis_Parent = 2,
};

// Values of CSpinner::collisionType.
enum ESpinCollision {
    eSpinCollision_None = 0,
    eSpinCollision_Box = 1,
    eSpinCollision_Part = 2,
};

class CSpinner : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void exportScriptClass();

    static constexpr int32_t kProcessPriority = 50;
    // Radians per second per revolution per minute.
    static constexpr float kRpmToRadians = 0.10471976f;

    CSpinner();
    ~CSpinner() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    int getDefaultProcessPriority() const override { return kProcessPriority; }
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    bool collideWithMe(CCollisionInfo& query) override;
    CModelInstance* getModelInstancePtr() override { return &modelInstance; }

    // ---- Operations the spinner adds.
    // The parent's position when attached, else the spinner's own.
    virtual CVector getPivotPoint();
    // The unit spin axis in world space times the full speed (radians per
    // second).
    virtual CVector getAngularVel();

    void enableSpin(bool enable);
    void setRPM(float value) { rpm = value; }
    void setAxisOfRotation(const CVector& axis) { axisOfRotation = axis; }
    // axisOfRotation made unit length; (0, 1, 0) for a zero axis.
    CVector unitAxis() const;

    // ---- Level properties and state, in declaration order.
    int32_t modelType;
    CModelInstance modelInstance;
    DynamicString spinUpWavName;
    DynamicString loopWavName;
    DynamicString spinDownWavName;
    HSound loopSound;
    HSound spinUpSound;
    HSound spinDownSound;
    HSoundInstance loopSoundInstance;
    HSoundInstance spinUpSoundInstance;
    HSoundInstance spinDownSoundInstance;
    int32_t axisOfRotationType;
    CVector axisOfRotation;
    float rpm;
    float currentRpm;
    int32_t spinState;
    float spinUpTime;
    float spinDownTime;
    float spinTimer;
    int32_t groundType;
    int32_t plotInShadowFlag;
    int32_t collisionType;
    int32_t collisionPart;
    int32_t emitLight;
    textureStruct spotTex;
    float spotFOV;
    float spotFalloff;
    uint32_t onRGB;
    int32_t blendMode;
    float spinAngle;
    CEulerAngles baseAngles;
    bool lightEnabled;

private:
    // Starts the sound unless its instance still plays.
    void startSound(const HSound& sound, HSoundInstance& instance);
    // The orientation of the current spinAngle for the axis type.
    CEulerAngles spunAngles() const;
    void queueLight();
    bool collideWithPart(CCollisionInfo& query);
};
