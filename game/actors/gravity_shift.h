// CGravityShift: a placeable box volume (size.x wide, size.y high from the
// actor's position up, size.z deep, in the actor's frame) that, once a
// script starts it, swings the gravity of the physics objects and
// bone-simulated actors that were inside it: the pull turns from straight
// down towards `direction` (x and z only), back down, towards the opposite
// side and back, one full swing every period / pi seconds.
//
// startShift takes the actors whose names pass filterBaseName ("*" takes
// every name, anything else is a case-sensitive wildcard pattern) and whose
// bodies lie in the box at that moment; they stay taken when they leave the
// box, and a body that enters later is not taken. Each is taken once and
// held by handle, so an actor deleted meanwhile drops out. stopShift ends
// the swing at the next frame; a later startShift collects again and swings
// on. The phase runs whether or not the swing is on.
//
// Draws nothing and answers no collision query. Main thread only.
#pragma once

#include "engine/core/qmarray.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"
#include "engine/math/vector.h"

class CEntityClassTypeRegistry;
struct dxBody;

// Length of the name filter, terminator included.
const int kGravityShiftFilterSize = 32;

class CGravityShift : public CActor {
public:
    // One actor taken by startShift.
    struct SItem {
        CEntityHandle<CActor> actor;
    };

    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);
    // The script class and its methods (initClass does it too).
    static void exportScript();

    CGravityShift();
    ~CGravityShift() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // Processed, not drawn; the box from size.
    bool setup(String& error, CStrList& warnings) override;
    void process(float deltaT) override;
    void startProcessing() override { CActor::startProcessing(); }
    void stopProcessing(EStopProcessingReason reason) override { CActor::stopProcessing(reason); }
    void onEnabled(bool on) override { CActor::onEnabled(on); }
    bool collideWithMe(CCollisionInfo& query) override { return false; }

    // Script methods. startShift also withdraws a pending stop.
    void startShift();
    void stopShift() { stopRequested = true; }
    // The argument is not used: a period below 1 becomes 1.
    void setSpeed(float period);

    // The pull of the current phase (feet per second squared).
    CVector shiftedGravity() const;
    // Whether the actor passes filterBaseName.
    bool nameMatches(const CActor* actor) const;
    // The body the swing pulls: a physics object's body, or the first bone
    // of a bone-simulated actor's soft body; null for others.
    static dxBody* bodyOf(CActor* actor);

    CVector size;
    float period;
    CVector direction;
    char filterBaseName[kGravityShiftFilterSize];
    bool shifting;
    bool stopRequested;
    float phase;
    Array<SItem> items;

private:
    // Whether the world point lies in the local box, bounds included.
    bool containsPoint(const CVector& world) const;
    // Appends the actor unless it is listed already.
    void takeActor(CActor* actor);
    // Drops the entries whose actors are gone.
    void dropDeletedItems();
};
