// CCharacterLookatController (see character_lookat.h).
#include "game/actors/character_lookat.h"

#include <cmath>
#include <cstdlib>

#include "engine/actors/actor_game_services.h"
#include "engine/math/euler_angles.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "game/actors/ai_controller.h"
#include "game/actors/character.h"
#include "game/actors/character_rays.h"
#include "game/actors/character_view_hooks.h"

namespace {

// Blend times of the states.
const float kLookatDefaultBlend = 1.0f;
const float kLookatSettledBlend = 0.75f;
const float kLookatNewObjectBlend = 0.5f;
const float kLookatFadeOut = 1.0f;
const float kLookatWeight = 1.0f;

// Playing speech or a running talkTime is enough on its own; talkTime is counted down to 0 in the
// character's post-pose step.
bool isTalking(CCharacter* character)
{
    return character->talkingSound.isPlaying() || character->talkTime > 0.0f;
}

// The point a character is looked at: its look-at point's height over its
// position on the ground.
CVector lookPointOf(CActor* actor)
{
    CActorBase* base = asActorBase(actor);
    const CVector look = base->getLookAtPoint();
    return CVector(base->pos.x, look.y, base->pos.z);
}

// Matches by actor against the controller's current list, so during a scan it answers for the
// previous scan only while that list has not been overwritten.
bool inList(const CCharacterLookatController& controller, CActor* actor)
{
    for (int i = 0; i < controller.getObjectCount(); ++i)
        if (controller.getObject(i).getActor() == actor)
            return true;
    return false;
}

}  // namespace

// Null for a point target, so an actor handle left in the record is never mistaken for the target.
CActor* CCharacterLookatController::SLookatObject::getActor() const
{
    return isActorKind() ? actor.ptr() : nullptr;
}

CCharacterLookatController::CCharacterLookatController()
    : owner(nullptr), objectCount(0), state(eLookat_Nowhere), stateTimer(0.0f), newObjectThisFrame(-1)
{
}

// Back to an empty list and the Nowhere state. The owner is kept, and a running blend of the base
// controller is not stopped here.
void CCharacterLookatController::reset()
{
    for (SLookatObject& o : objects)
        o = SLookatObject();
    objectCount = 0;
    state = eLookat_Nowhere;
    stateTimer = 0.0f;
    target = SLookatObject();
    pending = SLookatObject();
    newObjectThisFrame = -1;
}

// Orders qsort by descending score, so the best object ends up at index 0.
int CCharacterLookatController::scoreSortCmpFunc(const void* a, const void* b)
{
    const float sa = static_cast<const SLookatObject*>(a)->score;
    const float sb = static_cast<const SLookatObject*>(b)->score;
    if (sa > sb)
        return -1;
    if (sa < sb)
        return 1;
    return 0;
}

// Gives two independent answers: the score says how central the point lies in the view cone, the
// return value whether it is in range and unobstructed. A blocked point can therefore return false
// with a positive score, and callers choose which answer they use.
bool CCharacterLookatController::testLookatObjectHelper(CCharacter* viewer, const CVector& point, float& score)
{
    score = 0.0f;
    if (!viewer)
        return false;
    const CVector eyeW = viewer->getEyeWPos();
    // The eye's height is used over the character's ground position, so head sway to the side does
    // not shift the test.
    const CVector eye(viewer->pos.x, eyeW.y, viewer->pos.z);
    const CVector d = point - eye;
    // Written as a negated comparison so that a NaN distance is rejected too.
    if (!(d.lengthSq() <= kLookatMaxDistance * kLookatMaxDistance))
        return false;

    // Forward: where the viewer's following camera looks, else its own z.
    CVector forward = viewer->rotation.xformB2I(CVector(0.0f, 0.0f, 1.0f));
    CVector cameraPos;
    CEulerAngles cameraAngles;
    if (viewer->gameView && characterViewCamera(viewer->gameView, &cameraPos, &cameraAngles)) {
        CVector look = orient2Delta(cameraAngles);
        // A zero direction cannot be normalised; the body's forward axis then stays in use.
        if (look.lengthSq() > 0.0f) {
            look.normalize();
            forward = look;
        }
    }

    const float along = forward.dotProduct(d);
    // Points behind or exactly beside the viewer keep score 0, which also keeps the division below
    // away from along = 0.
    if (along > 0.0f) {
        const float off = (d - forward * along).length();
        const float t = std::tan(kLookatConeAngle);
        // The first factor falls from 1 on the axis to 0 at the cone's edge; the second compares
        // the same offset with the cone's radius at the maximum distance, so at equal angles the
        // nearer point wins. At half the maximum distance and halfway to the edge: 0.5 * (1 -
        // 0.25) = 0.375. Dead ahead scores 1 at any distance.
        if (off < along * t)
            score = (1.0f - off / (along * t)) * (1.0f - off / (kLookatMaxDistance * t));
    }
    // Level geometry between hides the point; the score stays as computed.
    return !characterRayHits(eye, point, kCharacterRayPurposeLineOfSight, viewer, nullptr, nullptr);
}

// Rebuilds the list from the living, visible characters in range and returns the index of the best
// one that was not in the previous list, or -1. Candidates are gathered in a local array because
// the old list is still needed to tell which are new.
int CCharacterLookatController::buildObjectList()
{
    SLookatObject records[kMaxObjects];
    int found = 0;
    if (owner) {
        CActor* characters[kMaxGameCharacters];
        const int count = getGameCharacters(characters, kMaxGameCharacters);
        for (int i = 0; i < count && found < kMaxObjects; ++i) {
            CCharacter* other = asCharacter(characters[i]);
            if (!other || other == owner || other->getDeadState() != kCharacterAlive || other->isHidden())
                continue;
            float score = 0.0f;
            if (!testLookatObjectHelper(owner, lookPointOf(other), score))
                continue;
            SLookatObject& r = records[found++];
            r.actor = CEntityHandle<CActor>(static_cast<CActor*>(other));
            r.kind = eLookatObject_Actor;
            // Must run before objects is rewritten below, or everyone would count as seen.
            r.seenBefore = inList(*this, other);
            r.score = score * (isTalking(other) ? kLookatTalkingFactor : 1.0f);
        }
    }
    std::qsort(records, size_t(found), sizeof(SLookatObject), scoreSortCmpFunc);

    objectCount = 0;
    // The sort put scores of 0 last, so the first one ends the copy: characters outside the cone
    // never enter the list.
    for (int i = 0; i < found && records[i].score > 0.0f; ++i)
        objects[objectCount++] = records[i];
    for (int i = objectCount; i < kMaxObjects; ++i)
        objects[i] = SLookatObject();
    // Sorted best first: the first one not seen before is the best new one.
    for (int i = 0; i < objectCount; ++i)
        if (!objects[i].seenBefore)
            return i;
    return -1;
}

// World point to the owner's body axes. It needs an owner; both callers check for one first.
CVector CCharacterLookatController::toOwnerLocal(const CVector& world) const
{
    return owner->rotation.xformI2B(world - owner->pos);
}

bool CCharacterLookatController::objectWorldPoint(const SLookatObject& object, CVector& world) const
{
    if (object.isActorKind()) {
        CActor* actor = object.getActor();
        if (!actor)
            return false;
        world = asActorBase(actor)->getLookAtPoint();
        return true;
    }
    if (object.kind == eLookatObject_Point) {
        world = object.point;
        return true;
    }
    return false;
}

// Enters a state, restarts its timer even when the state is unchanged, and starts the blend to the
// target or fades out if that has no world point. For the script and AI states the caller must
// fill in target beforehand.
void CCharacterLookatController::setState(ELookatState newState)
{
    if (!owner)
        return;
    state = newState;
    stateTimer = 0.0f;
    float blend = kLookatDefaultBlend;
    switch (newState) {
    case eLookat_Best:
        target = objectCount > 0 ? objects[0] : SLookatObject();
        blend = kLookatSettledBlend;
        break;
    case eLookat_Glance:
        if (objectCount > 2)
            pending = objects[1 + int(randomStep() % uint32_t(objectCount - 2))];
        else
            pending = objectCount > 1 ? objects[1] : SLookatObject();
        blend = kLookatSettledBlend;
        break;
    case eLookat_NewObject:
        blend = kLookatNewObjectBlend;
        break;
    case eLookat_ScriptTarget:
    case eLookat_AiPoint:
        blend = kLookatSettledBlend;
        break;
    default:
        target.kind = eLookatObject_None;
        break;
    }
    CVector world;
    if (objectWorldPoint(target, world))
        activateNewLookat(toOwnerLocal(world), blend, kLookatWeight);
    else
        deactivateLookat(kLookatFadeOut);
}

// Feeds the target's current position in without starting a new blend, since both owner and target
// may have moved. A target without a world point changes nothing.
void CCharacterLookatController::updateLookatData(const SLookatObject& object)
{
    if (!owner)
        return;
    CVector world;
    if (objectWorldPoint(object, world))
        updateLookat(toOwnerLocal(world));
}

void CCharacterLookatController::process(float deltaT)
{
    if (!owner)
        return;
    owner->lookAtScanTimer -= deltaT;
    stateTimer += deltaT;
    newObjectThisFrame = -1;
    bool scanned = false;

    // Forced looks are tested first, and an ordinary scan runs only if they score nothing. An AI
    // point hides the script's actor even when the point itself scores 0.
    if (owner->lookAtScanTimer < 0.0f) {
        // A forced look: the AI's point, else the script's actor.
        CVector aiPoint;
        CActor* scriptTarget = owner->getLookAtTarget();
        CAiControllerBase* ai = owner->getAiController();
        const bool haveAiPoint = ai && ai->getWLookAtPos(aiPoint);
        float score = 0.0f;
        // The return value is ignored on purpose of the score: a forced look needs range and cone,
        // but holds through level geometry.
        if (haveAiPoint)
            testLookatObjectHelper(owner, aiPoint, score);
        else if (scriptTarget)
            testLookatObjectHelper(owner, asActorBase(scriptTarget)->getLookAtPoint(), score);

        if (score > 0.0f) {
            // Leaves the timer at 0 so the next step with a positive time tests the forced look
            // again instead of waiting out a scan interval.
            owner->lookAtScanTimer = 0.0f;
            if (haveAiPoint) {
                target.actor = CEntityHandle<CActor>();
                target.point = aiPoint;
                target.kind = eLookatObject_Point;
                // Entered once only, so the blend is not restarted each frame; a moving point
                // still gets through by the update at the end.
                if (state != eLookat_AiPoint)
                    setState(eLookat_AiPoint);
            } else {
                const bool already = state == eLookat_ScriptTarget && target.getActor() == scriptTarget;
                target.kind = eLookatObject_Actor;
                if (!already) {
                    target.actor = CEntityHandle<CActor>(scriptTarget);
                    setState(eLookat_ScriptTarget);
                }
            }
        } else {
            newObjectThisFrame = buildObjectList();
            scanned = true;
            if ((state == eLookat_ScriptTarget || state == eLookat_AiPoint) && objectCount > 0)
                setState(eLookat_Best);
            else if (objectCount == 0 && state != eLookat_Nowhere)
                setState(eLookat_Nowhere);
            // The random part keeps characters from all scanning in the same frame.
            owner->lookAtScanTimer = kLookatScanBase + kLookatScanSpread * randomUnit();
        }
    }

    switch (state) {
    case eLookat_Glance:
    case eLookat_NewObject:
        if (stateTimer > kLookatGlanceTime)
            setState(eLookat_Best);
        break;
    case eLookat_Best:
        // A newcomer goes before boredom, and boredom before a changed favourite. Newcomers are
        // acted on only in this state; one found during a glance counts as seen at the next scan.
        if (scanned && newObjectThisFrame >= 0) {
            pending = objects[newObjectThisFrame];
            setState(eLookat_NewObject);
        } else if (stateTimer > kLookatBoredTime && objectCount > 1) {
            setState(eLookat_Glance);
        } else if (objectCount > 0 &&
                   (target.kind != objects[0].kind || target.getActor() != objects[0].getActor())) {
            setState(eLookat_Best);
        }
        break;
    case eLookat_ScriptTarget:
        // Usually the scan above has already left this state; this covers a frame in which no scan
        // ran.
        if (!owner->getLookAtTarget())
            setState(objectCount > 0 ? eLookat_Best : eLookat_Nowhere);
        break;
    case eLookat_AiPoint:
        break;
    case eLookat_Nowhere:
    default:
        if (objectCount > 0)
            setState(eLookat_Best);
        break;
    }

    // Runs after the state changes, so the base controller steps with this frame's target in the
    // owner's present axes.
    updateLookatData(target);
    CLookatController::process(deltaT);
}
