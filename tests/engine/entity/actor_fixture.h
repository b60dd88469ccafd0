// Fixture of the actor base tests: small actor classes, and stand-ins for
// the game base (actor list, enabling with the frame counter, heroes and
// the set actor list), the portal set's BSP filing and the sound layer's
// game objects, installed through the actor base's seams.
//
//   CActorBase <- CTestActor <- CDeprecatedActor (deprecated class flag)
//                            <- CTrigger, CProp <- CPropChild (names of the
//                               class list that gets no sound game object;
//                               made with new, not registered)
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/strlist.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/actorbase_hooks.h"

namespace actor_test {

class CTestActor : public CActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* create() { return new CTestActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }

    bool setup(String& error, CStrList& warnings) override;
    void onEnabled(bool on) override;
    void stopProcessing(EStopProcessingReason reason) override;
    void restingOnActorNotify(SRestingOnActorNotify& notify) override;
    void detachNotify(CActor* child) override;
    void attachNotify() override { ++attachNotifies; }
    bool getTagToBodyMatrix(const char* tagName, CXForm* out) override;

    bool failSetup = false;
    std::vector<bool> enabledCalls;
    std::vector<int> stopReasons;
    std::vector<int> restNotifyTypes;
    int detachNotifies = 0;
    int attachNotifies = 0;
    // When set, getTagToBodyMatrix knows the tag "hand" at this offset.
    bool hasHand = false;
    CVector handOffset{0.0f, 0.0f, 0.0f};
};

class CDeprecatedActor : public CTestActor {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CDeprecatedActor; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// Class types named after entries of the sound-less class list; never
// registered, so they do not clash with other test classes of the name.
class CTrigger : public CTestActor {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
class CProp : public CTestActor {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
class CPropChild : public CProp {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// The stand-in game base, BSP and sound layer.
struct SWorld {
    CActor* head = nullptr;
    CActor* tail = nullptr;
    int frame = 100;
    int nameCounter = 0;
    int listChanges = 0;
    std::vector<CActor*> heroes;
    std::vector<CActor*> setActors;
    std::vector<CActor*> aboutToRemove;
    std::set<const CActorBase*> soundObjects;
    int soundRegisterCalls = 0;
    int bspPuts = 0;
    int bspRemoves = 0;
    int nextBspNode = 3;
};
extern SWorld* gWorld;

// The actors of the stand-in list, in order.
std::vector<CActorBase*> listedActors();

// Registers the actor classes once and the script exports of the class on
// the current script machine.
void registerActorClasses();

class ActorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new test actor, named, not listed or set up.
    CTestActor* make(const char* name);
    // make + listed + set up (must succeed).
    CTestActor* makeReady(const char* name);

    SWorld world;
};

}  // namespace actor_test
