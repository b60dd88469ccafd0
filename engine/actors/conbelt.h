// CConbelt: an invisible box that carries what lies on it in one of four
// directions at a set speed, while the belt itself never moves.
//
// Two mechanisms move the cargo. Each frame the belt shifts the actors
// resting on it and the actors attached to it by its step (speed times the
// frame time along the chosen direction of its own frame). Physics bodies
// touching its box geom are pushed by the contact processing, which sees
// the geom's conveyor material and reads the belt's speed and direction
// through the hook that installConveyorServices fills.
//
// The box is size.x wide (local X), size.y high (local Y, from the belt's
// origin up) and size.z long (local Z). The belt owns its geom. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine/entity/actor.h"
#include "engine/math/vector.h"

class CEntityClassTypeRegistry;
struct dxGeom;

// Values of CConbelt::currentDirection; any other value carries nothing.
enum EConbeltDirection {
    eConbelt_None = 0,
    eConbelt_PlusZ = 1,
    eConbelt_MinusZ = 2,
    eConbelt_MinusX = 3,
    eConbelt_PlusX = 4,
};

class CConbelt : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    static void exportScriptClass();

    // Geom filter bits of the belt's box.
    static constexpr int kCategoryBits = 0x40;
    static constexpr int kCollideBits = 0x16;

    CConbelt();
    ~CConbelt() override;
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    int getMemorySizeInBytes() const override;
    // "size" is the belt's own key; every other key goes to the base.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writeText(CWriter& writer, String& error) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    bool collideWithMe(CCollisionInfo& query) override;
    // Always zero: actors leaving the belt keep none of its speed.
    CVector getInertialVelocity() override { return CVector(0, 0, 0); }

    // The unit direction of currentDirection in the belt's frame (zero for
    // none).
    CVector localDirection() const;
    // Moves the attached and resting actors as though the belt stood at
    // newPos with newAngles (the belt itself stays).
    void updateActorsRestingOnMe(const CVector& newPos, const CEulerAngles& newAngles);

    CVector size;
    float movementSpeed;
    int32_t currentDirection;
    dxGeom* geom;

private:
    void destroyGeom();
};

// Fills the conveyor entry of the contact processing's actor hooks.
void installConveyorServices();
void uninstallConveyorServices();
