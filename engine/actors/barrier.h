// CBarrier: an invisible solid box (size.x wide, size.y high from the
// actor's position up, size.z deep, in the actor's frame) that blocks
// physics bodies and answers collision queries, letting chosen actors pass:
// actors of the classes in ignoredClasses, actors whose names do not match
// the wildcard filterBaseName (when it is set), and heroes with
// ignoreHeroes. One filter serves the physics contacts (the geom's collide
// filter) and the queries (collideWithMe). It can stop the game camera
// (pushCamera). Not drawn, not processed; its enabled state is kept in
// saved games. The box geom belongs to the barrier. Main thread only.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/math/vector.h"

class CEntityClassTypeRegistry;
class CGeomContainer;
struct dxGeom;

// Geom bits: the barrier's own category, and every category but the level
// geometry's (bit 0x1).
const int kBarrierCategoryBits = 0x80;
const int kBarrierCollideBits = -2;

class CBarrier : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CBarrier();
    ~CBarrier() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Also accepts "filterIgnoredClasses" for ignoredClasses.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    void onEnabled(bool on) override;
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    // Collides but is neither drawn nor processed; builds the box geom once
    // (a later set-up reuses it) and places it.
    bool setup(String& error, CStrList& warnings) override;
    bool collideWithMe(CCollisionInfo& query) override;
    int getSaveStateSize() override;
    void saveState(COutStream& out) override;
    bool loadState(CInStream& in, String& error) override;

    // Whether the actor goes through the barrier: of an ignored class; or,
    // with filterBaseName set, named otherwise; or a hero with ignoreHeroes.
    bool letsThrough(const CActor* other) const;
    // The physics contact filter: false drops the contact.
    static bool collideFilter(void* context, dxGeom* barrierGeom, dxGeom* otherGeom);

    CGeomContainer* getGeomContainer() const { return geomContainer; }

    CVector size;
    FastString ignoredClasses;
    FastString filterBaseName;
    bool ignoreHeroes;
    int32_t pushCamera;
    CVector geomOffset;

private:
    void placeGeoms();

    CGeomContainer* geomContainer;
};
