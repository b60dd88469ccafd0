// CWindActor: a wind blowing along a heading and a pitch (degrees) with a
// strength that flickers at random between magMin and magMax (feet per
// second). Levels may place wind actors; the program also holds one global
// wind (gWind), which scripts steer through the level set's globals and
// which blows when the level has no wind actor of its own. The wind is the
// same everywhere.
//
// The global wind is created by installWindServices at start-up with the
// defaults of a placed one (never set up, so still until a script gives it
// a strength) and lives as long as the program. Main thread only.
#pragma once

#include "engine/entity/actor.h"

class CEntityClassTypeRegistry;

class CWindActor : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CWindActor();

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Neither drawn nor collided with; the box from triggerSize; builds the
    // wind vector.
    bool setup(String& error, CStrList& warnings) override;
    // A fresh random strength for the wind vector.
    void process(float dt) override;

    // Each ignored outside its range (heading 0..360, pitch -180..180,
    // magnitudes 0 or more); otherwise stored and the vector rebuilt.
    void setHeading(float angle);
    void setPitch(float angle);
    void setMagnitudeMax(float magnitude);
    void setMagnitudeMin(float magnitude);

    // The wind vector with a fresh random strength; true. The point is not
    // consulted.
    bool getWindVel(const CVector& point, CVector* velocity);

    CVector triggerSize;
    float heading;
    float pitch;
    float magMax;
    float magMin;
    // The current wind in world axes.
    CVector windVel;

private:
    void rebuildWindVel();
    float drawStrength() const;
};

extern CWindActor* gWind;

// Creates the global wind (once) and fills the game loop's wind entries.
void installWindServices();
void uninstallWindServices();
// Fills and empties the level set's script seam that steers the global
// wind (gWorldWindHooks).
void installWorldWindServices();
void uninstallWorldWindServices();
