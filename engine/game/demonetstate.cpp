// CDemoNetworkStateMachine: the sample session with its test levels, load
// screen and local hero, and the static instance of the system.
#include "engine/game/demonetstate.h"

#include <cstring>

#include "engine/core/strlist.h"
#include "engine/entity/actor.h"
#include "engine/entity/entity_registry.h"
#include "engine/entity/net_entity.h"
#include "engine/entity/net_network_base.h"
#include "engine/game/demonetstate_hooks.h"
#include "engine/game/gamebase.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_vm.h"

// Wraps a few steps of its own around the base session state machine. init sets the level list;
// loadLevel drops the old hero templates, draws the load screen through the hook table and then
// hands over to the base load. onHeroActorLoaded fills the template slots, and once the base
// reports the station ready, createLocalHero builds an actor from one of them and appends it to
// the global hero list. Templates must therefore arrive before stationReadyToGo, or no hero is
// made. The hook table starts zeroed, so each hook counts as absent until it is filled.
SDemoNetStateRenderHooks gDemoNetStateRenderHooks = {};

int32_t CDemoNetworkStateMachine::fileVersion = 1;
// Built before ourNetworkStateMachine: both are in this file, in this order.
CEntityClassType CDemoNetworkStateMachine::registryEntry(
    "CDemoNetworkStateMachine", &CDemoNetworkStateMachine::CreateFunc, &CDemoNetworkStateMachine::fileVersion, 1,
    &CNetworkStateMachine::registryEntry, static_cast<int32_t>(sizeof(CDemoNetworkStateMachine)), nullptr);

CDemoNetworkStateMachine ourNetworkStateMachine;

namespace {

// The session's test levels, in play order.
const char* const kTestLevels[] = {"mp_test.lvl", "mp_stress_test.lvl", "demo_church.lvl"};

void copyNames(const Array<FastString>& from, Array<FastString>& to)
{
    // The count is set first so that each to[i] assigned below is an existing element.
    to.n(from.n());
    for (int i = 0; i < from.n(); ++i) to[i] = from[i];
}

}  // namespace

COnlineLevelList::COnlineLevelList(const Array<FastString>& levelNames)
    : startIndex(0), names(levelNames.minCapacity, levelNames.maxCount)
{
    copyNames(levelNames, names);
}

// ---- Class record ------------------------------------------------------------------

CEntity* CDemoNetworkStateMachine::CreateFunc()
{
    return new CDemoNetworkStateMachine;
}

void CDemoNetworkStateMachine::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; the property inheritance and the script export
    // still run.
    if (registry) registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CDemoNetworkStateMachine", "CNetworkStateMachine", -1);
    registryEntry.createFunction = nullptr;
}

CDemoNetworkStateMachine::CDemoNetworkStateMachine() : heroTemplates{nullptr, nullptr}, heroTemplateCount(0) {}

CDemoNetworkStateMachine::~CDemoNetworkStateMachine() {}

void CDemoNetworkStateMachine::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CNetworkStateMachine::createNetworkEntity(mode, templateEntity);
}

// ---- Session ---------------------------------------------------------------------------

void CDemoNetworkStateMachine::init()
{
    CNetworkStateMachine::init();
    Array<FastString> levels;
    for (const char* level : kTestLevels) *levels.add() = level;
    COnlineLevelList list(levels);
    // startIndex is 0 from the constructor, so levelIndex points at mp_test.lvl.
    levelIndex = list.startIndex;
    setLevelList(list.names);
}

void CDemoNetworkStateMachine::clearHeroTemplates()
{
    heroTemplates[0] = heroTemplates[1] = nullptr;
    heroTemplateCount = 0;
}

void CDemoNetworkStateMachine::reset()
{
    CNetworkStateMachine::reset();
    clearHeroTemplates();
}

bool CDemoNetworkStateMachine::onHeroActorLoaded(bool&, CEntityHandle<CActor> actor, int)
{
    CActor* hero = actor.ptr();
    if (!hero) return true;
    CEntity* entity = asActorBase(hero);
    entity->setLocalRole(1, 1);
    // Templates beyond kMaxHeroTemplates are not kept, though their role has been set above. A
    // null actor leaves the slots as they were and still returns true.
    if (heroTemplateCount < kMaxHeroTemplates) heroTemplates[heroTemplateCount++] = entity;
    return true;
}

bool CDemoNetworkStateMachine::stationReadyToGo()
{
    if (!CNetworkStateMachine::stationReadyToGo()) return false;
    createLocalHero();
    return true;
}

void CDemoNetworkStateMachine::createLocalHero()
{
    // The local station's place among the stations picks its template.
    const char* local = gNetwork ? gNetwork->getLocalStation().toString() : "";
    int32_t place = 0;
    for (CNetworkBase::CStationIterator it(eStationSelection_All); !it.end(); it.next()) {
        CStationInfo* station = it.current();
        // Counts the stations whose handle sorts at or before the local one, so the local station
        // counts itself and the first in order gets place 1.
        if (station && std::strcmp(local, station->handle.toString()) >= 0) ++place;
    }
    if (heroTemplateCount <= 0) return;
    // The hero list is full: no hero is made that could not be listed.
    if (gHeroCount >= kMaxHeroes) return;
    // With two templates and stations "A" and "B", "A" has place 1 and takes template 1, while "B"
    // has place 2 and takes template 0. The modulo needs the check above that there is at least
    // one template.
    CEntity* heroTemplate = heroTemplates[place % heroTemplateCount];
    CActor* hero = CActor::createDynamic(heroTemplate, nullptr);
    if (!hero) return;
    gHeroList[gHeroCount++] = hero;
}

bool CDemoNetworkStateMachine::loadLevel(const char* name, CStrList& errors, CStrList& warnings)
{
    // Forgotten before the load, so a hero made later cannot come from a template of the previous
    // level.
    clearHeroTemplates();
    const SDemoNetStateRenderHooks& hooks = gDemoNetStateRenderHooks;
    const char* screen = hooks.getLoadScreenFilename ? hooks.getLoadScreenFilename() : nullptr;
    textureStruct* texture = hooks.cacheLoadScreenTexture ? hooks.cacheLoadScreenTexture(screen ? screen : "") : nullptr;
    for (int i = 0; i < kLoadScreenFrames; ++i) {
        if (hooks.beginScene) hooks.beginScene();
        if (gGameBase) gGameBase->renderLoadScreen(texture);
        if (hooks.endScene) hooks.endScene();
        if (hooks.toggle) hooks.toggle();
    }
    // The texture goes back only after the last frame that draws with it.
    if (hooks.removeTexture) hooks.removeTexture(texture);
    return CNetworkStateMachine::loadLevel(name, errors, warnings);
}
