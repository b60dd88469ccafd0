// CStuntWalker (see stunt_walker.h).
#include "game/actors/stunt_walker.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "engine/anim/cloth_sim.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeletal_sim_file.h"
#include "engine/anim/skeleton.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/cloth_fidelity.h"

// Takes a character one way through four stages: waiting, limp, getting up, walking. The set-up
// checks the level fields, loads the cloth and arms the timer; processAutonomy then moves on by at
// most one stage per call, and process steps the cloth after the base class has done its frame.
// The stages steer the inherited soft body by raising softBodyStartRequest with an impulse and
// then watching isSoftBodyActive. One timer serves both the waiting and the getting-up stage,
// which never overlap.
int32_t CStuntWalker::fileVersion = 1;
CEntityClassType CStuntWalker::registryEntry("CStuntWalker", &CStuntWalker::CreateFunc, &CStuntWalker::fileVersion,
                                             1, &CCharacter::registryEntry, int32_t(sizeof(CStuntWalker)), nullptr);

namespace {

const float kRadius = 0.3f;
const float kHeight = 1.8f;
const float kDefaultFallTime = 1.0f;
const float kDefaultGetUpTime = 1.0f;
const float kDefaultWalkSpeed = 0.8f;
const float kMaxWalkSpeed = 20.0f;
const float kMaxSeconds = 600.0f;
// Seconds over which the walk blends in.
const float kWalkTween = 0.25f;

}  // namespace

CEntity* CStuntWalker::CreateFunc()
{
    return new (std::nothrow) CStuntWalker;
}

void CStuntWalker::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_Float, "Seconds before the fall", "fallTime", ENTITY_MEMBER_OFFSET(CStuntWalker, fallTime), true,
          sizeof(float));
    t.add(P::eDataType_CVector, "Impulse of the fall (own axes)", "fallImpulse",
          ENTITY_MEMBER_OFFSET(CStuntWalker, fallImpulse), true, sizeof(CVector));
    t.add(P::eDataType_Float, "Seconds from the get-up to the walk", "getUpTime",
          ENTITY_MEMBER_OFFSET(CStuntWalker, getUpTime), true, sizeof(float));
    t.add(P::eDataType_Float, "Walking speed", "walkSpeed", ENTITY_MEMBER_OFFSET(CStuntWalker, walkSpeed), true,
          sizeof(float));
    t.add(P::eDataType_Int, "Cloth fidelity (1-3)", "clothFidelity", ENTITY_MEMBER_OFFSET(CStuntWalker, clothFidelity),
          true, sizeof(int32_t));
    t.add(P::eDataType_CString, "Walk animation", "walkAnimationName",
          ENTITY_MEMBER_OFFSET(CStuntWalker, walkAnimationName), true, kStuntWalkerAnimNameSize);
    VeskoVirtualMachine::exportClass("CStuntWalker", "CCharacter", -1);
}

CStuntWalker::CStuntWalker()
    : fallTime(kDefaultFallTime), fallImpulse(0.0f, 0.0f, 0.0f), getUpTime(kDefaultGetUpTime),
      walkSpeed(kDefaultWalkSpeed), clothFidelity(eClothFidelity_Single), stage(eStuntWalker_Waiting), timer(0.0f),
      walkAnimation(-1)
{
    // An empty name is a valid setting: the set-up then leaves walkAnimation at -1 and no walk
    // animation is requested.
    walkAnimationName[0] = '\0';
    // A person-sized capsule in the demo's units (metres).
    collisionShape = eCharacterShape_Capsule;
    capsuleRadius = kRadius;
    capsuleHeight = kHeight;
}

bool CStuntWalker::setup(String& error, CStrList& warnings)
{
    const char* bad = nullptr;
    // Each range is tested as a negated "inside", because a value that is not a number fails every
    // comparison. Written as "below 0 or above 600" the test would let it through, and the timer
    // would never run out.
    if (!(fallTime >= 0.0f && fallTime <= kMaxSeconds))
        bad = "fallTime must be 0 to 600";
    else if (!(getUpTime >= 0.0f && getUpTime <= kMaxSeconds))
        bad = "getUpTime must be 0 to 600";
    else if (!(walkSpeed >= 0.0f && walkSpeed <= kMaxWalkSpeed))
        bad = "walkSpeed must be 0 to 20";
    else if (clothFidelity < eClothFidelity_Single || clothFidelity > eClothFidelity_SubSteps)
        bad = "clothFidelity must be 1 to 3";
    else if (!(std::isfinite(fallImpulse.x) && std::isfinite(fallImpulse.y) && std::isfinite(fallImpulse.z)))
        bad = "fallImpulse must be finite";
    char text[160];
    if (bad) {
        std::snprintf(text, sizeof text, "CStuntWalker::setup - %s", bad);
        return error = text, false;
    }
    if (!CCharacter::setup(error, warnings))
        return false;
    // The model's cloth, unless its looks brought it already.
    if (!cloth && modelInstance && modelInstance->getModelPtr()) {
        char file[256];
        CSkeletalSimFileCache::makeFileName(modelInstance->getModelName(), ".jug", file, sizeof file);
        cloth = new (std::nothrow) CClothSim;
        if (!cloth)
            GTFO("CStuntWalker::setup - Out of memory allocating cloth sim");
        // The short circuit keeps the cloth's own set-up from running on a file that failed to
        // load.
        if (!cloth->load(file, error) || !cloth->setup(modelInstance, error))
            return false;
    }
    walkAnimation = -1;
    // A name that is given must be found: no model, no skeleton or an unknown name all leave -1
    // here and fail the set-up.
    if (walkAnimationName[0]) {
        const CSkeleton* skeleton = modelInstance ? modelInstance->getSkeletonPtr() : nullptr;
        walkAnimation = skeleton ? skeleton->findAnimationByName(walkAnimationName, nullptr) : -1;
        if (walkAnimation < 0) {
            std::snprintf(text, sizeof text, "CStuntWalker::setup - no animation '%s'", walkAnimationName);
            return error = text, false;
        }
    }
    stage = eStuntWalker_Waiting;
    // With fallTime 1 and steps of 0.25 the fall is requested on the fourth processAutonomy call;
    // with 0 it is requested on the first.
    timer = fallTime;
    return true;
}

void CStuntWalker::processAutonomy(float dt)
{
    CCharacter::processAutonomy(dt);
    switch (stage) {
    case eStuntWalker_Waiting:
        timer -= dt;
        if (timer <= 0.0f) {
            softBodyStartRequest = true;
            // The impulse is turned out of the character's axes at the moment of the fall, so the
            // facing it has by then decides the direction.
            softBodyImpulse = rotation.xformB2I(fallImpulse);
            stage = eStuntWalker_Limp;
        }
        break;
    case eStuntWalker_Limp:
        // The request is taken up at the start of the next step.
        if (!softBodyStartRequest && !isSoftBodyActive()) {
            stage = eStuntWalker_GettingUp;
            timer = getUpTime;
        }
        break;
    case eStuntWalker_GettingUp:
        timer -= dt;
        if (timer <= 0.0f) {
            // The movement is set after the switch, so the call that enters this stage already
            // takes a step: speed 0.8 with dt 0.05 gives 0.04 along -z. Nothing leaves this stage
            // except a new set-up.
            stage = eStuntWalker_Walking;
            if (walkAnimation >= 0) {
                CAnimInfo request(walkAnimation, 0.0f, kWalkTween, -1);
                request.endAction = eEndAction_Loop;
                setAnimation(request);
            }
        }
        break;
    default:
        break;
    }
    // The demo's figures face -z.
    if (stage == eStuntWalker_Walking && modelInstance)
        modelInstance->movement = CVector(0.0f, 0.0f, -walkSpeed * dt);
}

void CStuntWalker::process(float dt)
{
    CCharacter::process(dt);
    if (!cloth || getClothFidelity() == eClothFidelity_None)
        return;
    // The wind pushes the cloth by its velocity over the frame.
    CVector wind;
    // Without a game object or a wind at this position only the push is left out; the cloth still
    // steps.
    if (gGameBase && gGameBase->getWindVel(pos, &wind)) {
        wind = wind * dt;
        if (wind.length() > 0.0f)
            cloth->applyForceToSystem(wind, true);
    }
    processClothSim(dt);
}
