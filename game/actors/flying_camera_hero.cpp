// CFlyingCameraHero (see flying_camera_hero.h).
#include "game/actors/flying_camera_hero.h"

#include <new>

#include "engine/actors/actor_script.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/heroes.h"
#include "engine/script/vesko_frame.h"
#include "game/actors/flight_controller.h"
#include "game/actors/player_control_query.h"

// Turns script calls into control queries or a flight, and runs that flight as an actor. The
// script proxies resolve the hero from the call frame; flyTo creates the flight controller on
// first use, gives it a facing and a destination and sets kActorFlagWantsProcessing. process then
// steps the controller and clears the flag once its state is no longer Meander. The flag is the
// hand-over between the two, and setup leaves it clear.
int32_t CFlyingCameraHero::fileVersion = 1;
CEntityClassType CFlyingCameraHero::registryEntry("CFlyingCameraHero", &CFlyingCameraHero::CreateFunc,
                                                  &CFlyingCameraHero::fileVersion, 1, &CActor::registryEntry,
                                                  sizeof(CFlyingCameraHero), nullptr);

namespace {

const char* const kClass = "CFlyingCameraHero";

// Frame: result, object, control.
void controlQuery(void* frame, const char* method, EPlayerControlQuery query)
{
    // A null hero skips the query. These frames carry a result slot ahead of the object, unlike
    // flyTo's, hence kActorScriptObjectScalarResult.
    if (CFlyingCameraHero* hero =
            actorScriptObject<CFlyingCameraHero>(frame, kActorScriptObjectScalarResult, kClass, method))
        answerPlayerControlQuery(frame, hero, kClass, method, query);
}

void CFlyingCameraHero_debounce_proxy(void* frame)
{
    controlQuery(frame, "debounce", ePlayerControlQuery_Debounce);
}
void CFlyingCameraHero_isPressed_proxy(void* frame)
{
    controlQuery(frame, "isPressed", ePlayerControlQuery_IsPressed);
}
void CFlyingCameraHero_justReleased_proxy(void* frame)
{
    controlQuery(frame, "justReleased", ePlayerControlQuery_JustReleased);
}
void CFlyingCameraHero_justPressed_proxy(void* frame)
{
    controlQuery(frame, "justPressed", ePlayerControlQuery_JustPressed);
}

// Frame: object, destination, face.
void CFlyingCameraHero_flyTo_proxy(void* frame)
{
    // With no result slot the object comes first, so the two actor arguments sit at offsets 4 and
    // 8. The bool of hero->flyTo is dropped: the script is not told when a flight is refused.
    if (CFlyingCameraHero* hero = actorScriptObject<CFlyingCameraHero>(frame, kActorScriptObjectNoResult, kClass, "flyTo"))
        hero->flyTo(veskoFrameObject<CActor>(frame, 4), veskoFrameObject<CActor>(frame, 8));
}

const SActorScriptMethod kMethods[] = {
    {"bool debounce(ELogicalControl button)", CFlyingCameraHero_debounce_proxy},
    {"bool isPressed(ELogicalControl button)", CFlyingCameraHero_isPressed_proxy},
    {"bool justReleased(ELogicalControl button)", CFlyingCameraHero_justReleased_proxy},
    {"bool justPressed(ELogicalControl button)", CFlyingCameraHero_justPressed_proxy},
    {"void flyTo(@CActor destination, @CActor face)", CFlyingCameraHero_flyTo_proxy},
};

}  // namespace

CEntity* CFlyingCameraHero::CreateFunc()
{
    return new (std::nothrow) CFlyingCameraHero;
}

void CFlyingCameraHero::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass(kClass, "CActor", -1);
    exportActorScriptMethods(kClass, kMethods);
}

CFlyingCameraHero::CFlyingCameraHero() : localPlayerIndex(-1), flight(nullptr)
{
}

CFlyingCameraHero::~CFlyingCameraHero()
{
    removeHero(this);
    delete flight;
}

void CFlyingCameraHero::createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity)
{
    CActor::createNetworkEntity(mode, templateEntity);
}

bool CFlyingCameraHero::setup(String& error, CStrList& warnings)
{
    const bool ok = CActor::setup(error, warnings);
    // Cleared after the base set-up, even when that failed, so an idle hero costs no processing
    // until flyTo sets the flag.
    actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
    return ok;
}

bool CFlyingCameraHero::flyTo(CActor* destination, CActor* face)
{
    if (!destination)
        return false;
    // The controller is kept and reused by later flights. If it cannot be allocated, the return
    // comes before the flag is set.
    if (!flight) {
        flight = new (std::nothrow) CFlightController(this);
        if (!flight)
            return false;
    }
    flight->faceActor(face);
    flight->setDestination(asActorBase(destination)->pos);
    actorFlags |= kActorFlagWantsProcessing;
    return true;
}

void CFlyingCameraHero::process(float dt)
{
    // Cinematic control holds the flight without ending it: the state stays Meander, so the test
    // below keeps the flag and the flight resumes afterwards.
    if (flight && !(actorFlags & kActorFlagCinematControl))
        flight->process(dt);
    if (!flight || flight->getState() != CFlightController::eState_Meander)
        actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
}
