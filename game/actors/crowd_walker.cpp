// CCrowdWalker (see crowd_walker.h).
#include "game/actors/crowd_walker.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/anim/blend_channel.h"
#include "engine/anim/deformable_model_instance.h"
#include "engine/anim/skeleton.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/game/gamebase.h"
#include "engine/math/dirmat.h"
#include "engine/render/display_list.h"
#include "engine/script/vesko_vm.h"
#include "game/actors/ai_controller.h"
#include "game/actors/ai_node.h"

// Registers a walking character with the entity system and runs its trips between AI nodes. setup
// checks the level's fields, turns node names into handles, attaches the AI controller and looks
// up the animations. Each step then runs the base character first, and after it a wait-or-travel
// cycle kept in travelling, waitTimer and currentNode. The AI's forward request,
// movementRequest.z, ties in the rest: it chooses between walk and idle and scales the root
// motion.
int32_t CCrowdWalker::fileVersion = 1;
CEntityClassType CCrowdWalker::registryEntry("CCrowdWalker", &CCrowdWalker::CreateFunc, &CCrowdWalker::fileVersion, 1,
                                             &CCharacter::registryEntry, int32_t(sizeof(CCrowdWalker)), nullptr);

namespace {

// The defaults: a person-sized capsule in the demo's units (metres).
const float kDefaultRadius = 0.3f;
const float kDefaultHeight = 1.8f;
const float kDefaultSpeed = 1.2f;
const float kDefaultArriveRadius = 0.25f;
// Seconds over which the walk and the idle blend into each other.
const float kAnimationTween = 0.25f;

}  // namespace

CEntity* CCrowdWalker::CreateFunc()
{
    return new (std::nothrow) CCrowdWalker;
}

void CCrowdWalker::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_Float, "Capsule radius", "radius", ENTITY_MEMBER_OFFSET(CCrowdWalker, capsuleRadius), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Capsule height", "height", ENTITY_MEMBER_OFFSET(CCrowdWalker, capsuleHeight), true,
          sizeof(float));
    t.add(P::eDataType_Int, "AI type (0 stand, 1 visit nodes, 2 script)", "aiType", ENTITY_MEMBER_OFFSET(CCrowdWalker, aiType),
          true, sizeof(int32_t));
    t.add(P::eDataType_String, "AI nodes visited in turn", "nodeNames",
          ENTITY_MEMBER_OFFSET(CCrowdWalker, nodeNames), true, sizeof(DynamicString));
    t.add(P::eDataType_Float, "Walking speed", "walkSpeed", ENTITY_MEMBER_OFFSET(CCrowdWalker, walkSpeed), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Seconds at a node", "dwellTime", ENTITY_MEMBER_OFFSET(CCrowdWalker, dwellTime), true,
          sizeof(float));
    t.add(P::eDataType_Float, "Seconds before setting off", "startDelay",
          ENTITY_MEMBER_OFFSET(CCrowdWalker, startDelay), true, sizeof(float));
    t.add(P::eDataType_Float, "Arrival radius", "arriveRadius", ENTITY_MEMBER_OFFSET(CCrowdWalker, arriveRadius),
          true, sizeof(float));
    t.add(P::eDataType_Int, "Obstacle avoidance (0-4)", "avoidance", ENTITY_MEMBER_OFFSET(CCrowdWalker, avoidance),
          true, sizeof(int32_t));
    t.add(P::eDataType_CString, "Walk animation", "walkAnimationName",
          ENTITY_MEMBER_OFFSET(CCrowdWalker, walkAnimationName), true, kCrowdWalkerAnimNameSize);
    t.add(P::eDataType_CString, "Idle animation", "idleAnimationName",
          ENTITY_MEMBER_OFFSET(CCrowdWalker, idleAnimationName), true, kCrowdWalkerAnimNameSize);
    VeskoVirtualMachine::exportClass("CCrowdWalker", "CCharacter", -1);
}

// These defaults alone do not pass setup: the walker starts as a node visitor, and resolveNodes
// refuses that type while nodeNames lists nothing.
CCrowdWalker::CCrowdWalker()
    : aiType(eCrowdWalkerAi_VisitNodes), walkSpeed(kDefaultSpeed), dwellTime(0.0f), startDelay(0.0f),
      arriveRadius(kDefaultArriveRadius), avoidance(eAiAvoid_Grid), nodeCount(0), currentNode(-1), waitTimer(0.0f),
      travelling(false), walking(false), arrivals(0), walkAnimation(-1), idleAnimation(-1), playing(-1)
{
    collisionShape = eCharacterShape_Capsule;
    capsuleRadius = kDefaultRadius;
    capsuleHeight = kDefaultHeight;
    walkAnimationName[0] = idleAnimationName[0] = '\0';
}

bool CCrowdWalker::checkFields(String& error) const
{
    char text[160];
    const char* bad = nullptr;
    if (aiType < eCrowdWalkerAi_Stand || aiType > eCrowdWalkerAi_Script)
        bad = "aiType must be 0 (stand), 1 (visit nodes) or 2 (script)";
    else if (!(walkSpeed > 0.0f && walkSpeed <= kCrowdWalkerMaxSpeed))
        bad = "walkSpeed must be above 0 and at most 20";
    else if (!(dwellTime >= 0.0f && dwellTime < 1e6f))
        bad = "dwellTime must be 0 or more";
    else if (!(startDelay >= 0.0f && startDelay < 1e6f))
        bad = "startDelay must be 0 or more";
    else if (!(arriveRadius > 0.0f && arriveRadius <= kCrowdWalkerMaxShapeSize))
        bad = "arriveRadius must be above 0 and at most 10";
    else if (avoidance < eAiAvoid_None || avoidance > eAiAvoid_Grid)
        bad = "avoidance must be 0 to 4";
    else if (!(capsuleRadius >= kCharacterMinShapeSize && capsuleRadius <= kCrowdWalkerMaxShapeSize))
        bad = "radius must be 0.25 to 10";
    else if (!(capsuleHeight > 2.0f * capsuleRadius + kCharacterCapsuleSlack &&
               capsuleHeight <= kCrowdWalkerMaxShapeSize))
        bad = "height must be above twice the radius and at most 10";
    if (!bad)
        return true;
    std::snprintf(text, sizeof text, "CCrowdWalker::setup - %s", bad);
    error = text;
    return false;
}

// Cuts nodeNames at commas and trims the spaces around each name but keeps those inside: "gate ,
// north well" gives "gate" and "north well". The nodes must already be findable by name when setup
// runs. A name listed twice takes two slots and is visited twice a round.
bool CCrowdWalker::resolveNodes(String& error)
{
    nodeCount = 0;
    const char* list = nodeNames;
    char text[200];
    if (aiType != eCrowdWalkerAi_VisitNodes)
        return true;
    while (list && *list) {
        // Empty items vanish here: in "a,,b" the first pass ends at the first comma, and the
        // second skips both.
        while (*list == ' ' || *list == ',')
            ++list;
        const char* end = list;
        while (*end && *end != ',')
            ++end;
        const char* last = end;
        while (last > list && last[-1] == ' ')
            --last;
        if (last == list)
            break;
        char name[CActorBase::kNameSize];
        const size_t length = size_t(last - list);
        // A name that exactly fills the buffer is refused too, as the terminator needs the last
        // byte.
        if (length >= sizeof name) {
            std::snprintf(text, sizeof text, "CCrowdWalker::setup - node name '%.*s' is too long", int(length), list);
            return error = text, false;
        }
        std::memcpy(name, list, length);
        name[length] = '\0';
        if (nodeCount >= kCrowdWalkerMaxNodes) {
            std::snprintf(text, sizeof text, "CCrowdWalker::setup - more than %d nodes", kCrowdWalkerMaxNodes);
            return error = text, false;
        }
        CActor* node = gGameBase ? gGameBase->findActorByName(name) : nullptr;
        if (!node) {
            std::snprintf(text, sizeof text, "CCrowdWalker::setup - no node '%s'", name);
            return error = text, false;
        }
        if (!asActorBase(node)->isOfTypeHash(CAINode::registryEntry.nameHash)) {
            std::snprintf(text, sizeof text, "CCrowdWalker::setup - '%s' is not a CAINode", name);
            return error = text, false;
        }
        nodes[nodeCount++] = CEntityHandle<CActor>(node);
        list = end;
    }
    if (nodeCount == 0)
        return error = "CCrowdWalker::setup - aiType 1 needs nodeNames", false;
    return true;
}

// The order matters: fields and nodes are checked before a controller is allocated, and the model
// is examined only after the character's own set-up. A late failure leaves the controller
// attached.
bool CCrowdWalker::setup(String& error, CStrList& warnings)
{
    if (!checkFields(error) || !resolveNodes(error))
        return false;
    // Made before the character's set-up, which sets the controller up.
    if (aiType != eCrowdWalkerAi_Stand && !getAiController()) {
        CAiControllerBase* ai = new (std::nothrow) CAiControllerBase(this);
        if (!ai)
            return error = "CCrowdWalker::setup - out of memory for the AI controller", false;
        setAiController(ai);
    }
    if (!CCharacter::setup(error, warnings))
        return false;
    if (CAiControllerBase* ai = getAiController())
        ai->avoidanceMode = avoidance;

    // The walk moves the character by its model's root motion.
    if (aiType != eCrowdWalkerAi_Stand && !(modelInstance && modelInstance->getModelPtr())) {
        char text[80];
        std::snprintf(text, sizeof text, "CCrowdWalker::setup - aiType %d needs a model to walk", int(aiType));
        return error = text, false;
    }
    // With playing at -1, the playAnimation call at the end starts the idle at once, without a
    // blend.
    walkAnimation = idleAnimation = playing = -1;
    const CSkeleton* skeleton = modelInstance ? modelInstance->getSkeletonPtr() : nullptr;
    const char* names[2] = {walkAnimationName, idleAnimationName};
    int* indices[2] = {&walkAnimation, &idleAnimation};
    for (int i = 0; i < 2; ++i) {
        // An empty name leaves its index at -1, which playAnimation ignores. A name that is given
        // must be found, so it fails when there is no skeleton.
        if (!names[i][0])
            continue;
        const int index = skeleton ? skeleton->findAnimationByName(names[i], nullptr) : -1;
        if (index < 0) {
            char text[120];
            std::snprintf(text, sizeof text, "CCrowdWalker::setup - no animation '%s'", names[i]);
            return error = text, false;
        }
        *indices[i] = index;
    }
    setPhysicsMode(ePhysicsMode_Kinematic);
    // setOffToNextNode advances before it reads, so -1 makes nodes[0] the first stop.
    currentNode = -1;
    waitTimer = startDelay;
    travelling = walking = false;
    arrivals = 0;
    playAnimation(false);
    return true;
}

CActor* CCrowdWalker::getCurrentNode() const
{
    return currentNode >= 0 ? nodes[currentNode].ptr() : nullptr;
}

void CCrowdWalker::setOffToNextNode()
{
    CAiControllerBase* ai = getAiController();
    if (!ai || nodeCount == 0)
        return;
    // With three nodes the index runs 0, 1, 2, 0. It moves on even when the handle turns out null;
    // travelling then stays false, so the next step tries the following node.
    currentNode = (currentNode + 1) % nodeCount;
    CActor* node = nodes[currentNode].ptr();
    if (!node)
        return;
    CAiControllerBase::SCommand command;
    command.type = eGoalType_GoToPoint;
    command.actor = node;
    command.atDestTol = arriveRadius;
    ai->setCommand(command);
    travelling = true;
}

// The base step comes first because it runs the AI, whose goal and movementRequest are read below.
void CCrowdWalker::processAutonomy(float dt)
{
    CCharacter::processAutonomy(dt);
    CAiControllerBase* ai = getAiController();
    if (ai && aiType == eCrowdWalkerAi_VisitNodes) {
        if (travelling) {
            // The go-to-point goal lets its actor go once it is there.
            const CGoToPointGoal* go = static_cast<const CGoToPointGoal*>(ai->findGoal(eGoalType_GoToPoint));
            // A goal that no longer exists ends the trip as well, while one marked pending keeps
            // it open even without an actor.
            if (!go || (!go->destActor.ptr() && !go->pending)) {
                travelling = false;
                ++arrivals;
                waitTimer = dwellTime;
            }
        } else {
            // The timer serves both the start delay and the stay. A wait of 1 second with steps of
            // 0.25 sets off on the fourth step. A dwellTime of 0 still sets off one step after the
            // arrival, since each step takes only one branch.
            waitTimer -= dt;
            if (waitTimer <= 0.0f) {
                waitTimer = 0.0f;
                setOffToNextNode();
            }
        }
    }
    walking = movementRequest.z > 0.0f;
    if (scriptAnimation != -1) {
        // The script's animation plays; the walker takes over again from
        // whatever plays when the script lets it go.
        playing = scriptAnimation;
        // Leaving here keeps playAnimation from replacing the script's animation. If that same
        // animation is wanted once the script lets go, it plays on without a restart.
        return;
    }
    playAnimation(walking);
}

// Writes a distance for the step, not a speed: a walkSpeed of 1.2, a dt of 0.5 and a request of
// 0.5 give 0.3 along z. Without a forward request the model's movement is left as it is.
void CCrowdWalker::filterWalkRunPct(float dt)
{
    if (modelInstance && movementRequest.z > 0.0f)
        modelInstance->movement = CVector(0.0f, 0.0f, walkSpeed * dt * movementRequest.z);
}

// An animation that was not named is skipped, so a walker with only an idle keeps it while moving.
// Comparing with playing stops the loop from being restarted every step.
void CCrowdWalker::playAnimation(bool walk)
{
    const int wanted = walk ? walkAnimation : idleAnimation;
    if (wanted < 0 || wanted == playing || !modelInstance)
        return;
    CAnimInfo request(wanted, 0.0f, playing < 0 ? 0.0f : kAnimationTween, -1);
    request.endAction = eEndAction_Loop;
    setAnimation(request);
    playing = wanted;
}

CDisplayListNode* CCrowdWalker::addToDisplayList(CDisplayList& list)
{
    if (!modelInstance || !modelInstance->getModelPtr())
        return nullptr;
    // The half turn is made on a copy, so it affects the drawing alone and orient keeps the
    // direction of movement.
    CEulerAngles turned = orient;
    turned.heading += kPi;
    CMatrix m;
    m.genMatrix(turned);
    list.instance(pos, m);
    SDeformableModelRenderOptions options;
    options.setDefaults();
    CDisplayListNode* node = modelInstance->addToDisplayList(list, this, options);
    // Matches the instance call above; the early return comes before that call, so the two stay
    // paired.
    list.instanceRestore();
    if (node)
        markVisible();
    return node;
}
