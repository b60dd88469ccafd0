// CTornado: an invisible funnel that whirls physics bodies. The funnel
// stands on the actor's position, `height` feet tall, its radius growing
// from bottomRadius at the foot to topRadius at the top along a power
// curve; its shaft is a stack of shaftDivisions + 1 sections whose centres
// wander at random (walkSpeed) within walkRadius of the axis. Every body
// whose centre lies in the funnel (within the radius at its height plus a
// tolerance that shrinks from maxRadialTolerance at the foot to
// minRadialTolerance at the top) is pushed round the shaft at shaftRPM,
// pulled towards it and lifted through the whole height in about upTime
// seconds, while tornadoIsActive is set.
//
// The candidates come from a box geom of tornadoVolume (the capture box)
// that takes part only in the physics broad phase: its collide filter
// refuses every contact, and the broad phase's pair list names the geoms
// whose boxes overlap it. A body with several geoms is pushed once a frame.
// Property values are clamped to their limits at set-up and every frame.
// The capture box belongs to the actor. Draws nothing. Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "engine/math/vector.h"

class CEntityClassTypeRegistry;
struct dxGeom;

// Entries of the section tables: the foot and up to 19 sections above it.
const int kTornadoSections = 20;
// Category bits of the capture box.
const int kTornadoCategoryBits = 0x10;

class CTornado : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CTornado();
    // Takes the capture box out of the broad phase and destroys it.
    ~CTornado() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // Clamps the properties, sets the box, draws the sections' directions
    // and (re)builds the capture box.
    bool setup(String& error, CStrList& warnings) override;
    void process(float deltaT) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override { return nullptr; }

    // Clamps every property to its limits (each volume axis on its own).
    void applyLimits();
    // Moves the shaft sections by deltaT seconds of wandering.
    void prcessSplineWalk(float deltaT);
    // Pushes the geom's body when its centre lies in the funnel; nothing
    // for a geom without a body.
    void applyForceToGeom(dxGeom* geom);
    // The capture box's collide filter: never a contact.
    static bool collideFilter(void* context, dxGeom* g1, dxGeom* g2);

    dxGeom* getCaptureGeom() const { return geom; }

    float bottomRadius;
    float topRadius;
    float height;
    float activeDistanceBelowY;
    float upTime;
    float shaftRPM;
    float radiusCurve;
    float walkRadius;
    float walkSpeed;
    int32_t shaftDivisions;
    bool tornadoIsActive;
    float minRadialTolerance;
    float maxRadialTolerance;
    float radialToleranceCurve;
    bool showRadialTolerance;
    CVector tornadoVolume;
    dxGeom* geom;
    // Horizontal offset of section k's centre from the actor's position
    // (entry 0, the foot, never moves) and its wandering direction (y 0).
    CVector sectionOffset[kTornadoSections];
    CVector sectionDirection[kTornadoSections];
    float sectionHeight;
    float sectionFraction;

private:
    void destroyCaptureBox();
};
