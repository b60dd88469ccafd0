// CDemoNetworkStateMachine: the engine's sample session state machine. It
// plays a fixed list of three test levels, draws the load screen into every
// frame buffer before each level load, and creates the local hero from the
// hero templates once the station is ready.
//
// The one instance is the static ourNetworkStateMachine, which is also
// gNetworkStateMachine; the class is registered at start-up without a
// create function. At most kMaxHeroTemplates templates are kept, in arrival
// order; reset and every loadLevel forget them. Main thread only.
#pragma once

#include <cstdint>

#include "engine/core/qmarray.h"
#include "engine/core/qmstring.h"
#include "engine/game/netstate.h"

// The level list handed to a session: where it starts and the names in play order.
class COnlineLevelList {
public:
    COnlineLevelList() : startIndex(0) {}
    // Copies the names (same minimum capacity and maximum count, same shared names).
    explicit COnlineLevelList(const Array<FastString>& levelNames);

    int32_t startIndex;
    Array<FastString> names;

private:
    COnlineLevelList(const COnlineLevelList&) = delete;
    COnlineLevelList& operator=(const COnlineLevelList&) = delete;
};

class CDemoNetworkStateMachine : public CNetworkStateMachine {
public:
    static constexpr int kMaxHeroTemplates = 2;
    // Frame buffers the load screen is drawn into before the load blocks.
    static constexpr int kLoadScreenFrames = 3;
    // Size of the error text of a hero's dynamic creation.
    static constexpr int kHeroErrorSize = 1024;

    static CEntityClassType registryEntry;
    static int32_t fileVersion;

    CDemoNetworkStateMachine();
    ~CDemoNetworkStateMachine() override;

    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;

    void init() override;
    void reset() override;
    bool stationReadyToGo() override;
    bool loadLevel(const char* name, CStrList& errors, CStrList& warnings) override;
    bool onHeroActorLoaded(bool& flag, CEntityHandle<CActor> actor, int index) override;

    void createLocalHero();

    int32_t getHeroTemplateCount() const { return heroTemplateCount; }
    CEntity* getHeroTemplate(int i) const { return heroTemplates[i]; }

private:
    void clearHeroTemplates();

    CEntity* heroTemplates[kMaxHeroTemplates];
    int32_t heroTemplateCount;
};

// The system's session state machine.
extern CDemoNetworkStateMachine ourNetworkStateMachine;
