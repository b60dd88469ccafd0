// CPhysicsObjectBase: the damage model. A hit spreads from the component
// nearest to it through the neighbour graph; components that give way break
// off as chunks (new physics objects) or burst into debris gibs, and parts
// cut off from the anchored rest fall off (see physics_object_base.h).
#include "engine/actors/physics_object_base.h"

#include <cmath>

#include "engine/actors/physics_object.h"
#include "engine/actors/physics_object_props.h"
#include "engine/core/scratch.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/game/gamebase.h"
#include "engine/math/random.h"
#include "engine/physics/body.h"
#include "engine/physics/debris.h"
#include "engine/physics/physics.h"
#include "engine/physics/physobj_def.h"
#include "sdk/os/os.h"

namespace {

bool inRange(int i, int n) { return i >= 0 && i < n; }

CVector boxCentre(const CBoundingBox3D& box) { return (box.min + box.max) * 0.5f; }

float lengthOf(const CVector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A zero vector comes back as zero instead of dividing by nothing. Callers rely on this: a record
// without hit velocity gives a zero direction, not a NaN that would spread into positions and
// velocities.
CVector normalised(const CVector& v)
{
    const float length = lengthOf(v);
    return length > 0.0f ? v * (1.0f / length) : CVector(0, 0, 0);
}

// The test is a negated "all within range", so a coordinate that is NaN also counts as no point,
// because each comparison with NaN is false.
bool isNoPoint(const CVector& p)
{
    const float far = CPhysicsObjectBase::kNoPointCoordinate;
    return !(std::fabs(p.x) < far && std::fabs(p.y) < far && std::fabs(p.z) < far);
}

// The properties that rule a component: its chunk definition's for kinds 2
// and 3, its own record for kind 1.
const CPhysicsObjectProperties* componentProperties(const CPhysicsObjectDefinition* def,
                                                    const CPhysicsObjectComponent& c)
{
    // May return null, either because the component has no chunk definition or because its index
    // lies outside the file's properties. Callers hand the result straight to the physProps
    // helpers.
    if (c.kind != 1)
        return c.subObject ? c.subObject->getProperties() : nullptr;
    if (!def || !def->file || !inRange(c.propertiesIndex, def->file->properties.n()))
        return nullptr;
    return &def->file->properties[c.propertiesIndex];
}

// The debris life of temporary chunks (the game's setting).
float debrisLifeTime()
{
    return gChunkHooks.debrisChunkLife ? gChunkHooks.debrisChunkLife() : kDefaultDebrisChunkLife;
}

// A one-shot effect at a place.
void startEffectAt(const char* effectName, const CVector& position, const CEulerAngles& angles)
{
    if (!effectName || !*effectName || !gActorEffectHooks.startEffect)
        return;
    // A zero handle means no effect started. The handle is placed first and then released, since
    // nothing here keeps it once the function returns.
    const int handle = gActorEffectHooks.startEffect(effectName, 0, false);
    if (!handle)
        return;
    if (gActorEffectHooks.placeEffect)
        gActorEffectHooks.placeEffect(handle, position, angles);
    if (gActorEffectHooks.releaseEffect)
        gActorEffectHooks.releaseEffect(handle);
}

// The damage pass's queue: at most kDamageQueueSize entries; the smallest
// distance comes out first (the earliest on a tie) and the last entry takes
// its place.
struct SDamageQueue {
    // Two parallel arrays searched linearly. push does not test for room and pop does not test for
    // emptiness, so the caller must check full() and count first. With distances 4, 1, 9, pop
    // takes the 1 and moves the 9 into its slot, leaving 4, 9.
    int component[CPhysicsObjectBase::kDamageQueueSize];
    float distance[CPhysicsObjectBase::kDamageQueueSize];
    int count = 0;

    bool full() const { return count >= CPhysicsObjectBase::kDamageQueueSize; }
    void push(int c, float d)
    {
        component[count] = c;
        distance[count] = d;
        ++count;
    }
    int pop()
    {
        int best = 0;
        for (int i = 1; i < count; ++i)
            if (distance[i] < distance[best])
                best = i;
        const int c = component[best];
        --count;
        component[best] = component[count];
        distance[best] = distance[count];
        return c;
    }
};

} // namespace

// ---- getHurt ----------------------------------------------------------------------

bool CPhysicsObjectBase::getHurt(SDamageInfo& info)
{
    info.handled = 1;
    // Has to come before the base class and the damage pass see the strengths, since both the pool
    // and the spread do arithmetic on them.
    dropNaNDamage(info);
    if (gGameBase && !gGameBase->actorDamagedByAttack(this, int(info.attackId)))
        info.strength = 0.0f;
    if (!CActor::getHurt(info))
        return false;
    const CPhysicsObjectProperties* props = getProperties();
    const float gibChance = physPropsGibChance(props);
    // Kept because updatePartStatus recomputes hitPoints. Comparing old and new values tells the
    // hit that finishes the object from hits on one that was already at zero.
    const float oldHitPoints = hitPoints;
    bool broke = false;
    if (oldHitPoints > 0.0f && definition) {
        // The pass only changes component records; updatePartStatus then turns them into hit
        // points, part statuses and geoms. Listeners are told after that, so they see the new
        // geometry.
        broke = damageComponents(info);
        updatePartStatus();
        if (broke)
            onDamageChangedGeometry(&info);
        // With a gib chance of exactly zero the remaining components burst here and die() is not
        // called from this method. A non-zero chance is handled further down, where the object
        // bursts and dies in one go.
        if (hitPoints <= 0.0f && gibChance == 0.0f)
            for (int i = 0; i < componentStatus.n(); ++i)
                if (componentStatus[i].enabled) {
                    gibComponent(definition, i, &info);
                    componentStatus[i].enabled = 0;
                }
    }
    // updatePartStatus may have destroyed the geom the record points at, so the pointer is fetched
    // again by part index before the record is passed on.
    const int part = info.notify.result.context.partIndex;
    if (inRange(part, childGeoms.n()))
        info.notify.result.context.geom = childGeoms[part];
    // Read only now because updatePartStatus may already have called die().
    const bool live = createStatus == kCreateStatusEnabled;
    if (oldHitPoints > 0.0f && hitPoints <= 0.0f && gibChance != 0.0f && live) {
        for (int i = 0; i < componentStatus.n(); ++i)
            if (componentStatus[i].enabled) {
                gibComponent(definition, i, &info);
                componentStatus[i].enabled = 0;
            }
        die();
        return true;
    }
    // Only a hit that broke nothing off pushes this object as a collision; when chunks leave,
    // onChunkCreated passes the hit on to them.
    if (!broke && live)
        convertDamageToCollision(info);
    return true;
}

void CPhysicsObjectBase::dropNaNDamage(SDamageInfo& info)
{
    if (std::isnan(info.strength))
        info.strength = 0.0f;
    if (std::isnan(info.continuousStrength))
        info.continuousStrength = 0.0f;
}

// ---- The damage pass ----------------------------------------------------------------

bool CPhysicsObjectBase::damageComponents(const SDamageInfo& info)
{
    // While this is false, wakeUp queues objects instead of waking them, so every path through the
    // method must reach flushWakeUpList at the end. That is why the missing-definition case does
    // not return early.
    wakeUpNow = false;
    bool broke = false;
    if (definition) {
        CPhysicsObjectDefinition* def = definition;
        const int count = def->components.n() < componentStatus.n() ? def->components.n() : componentStatus.n();
        const int flags = physPropsFlags(getProperties());
        if (flags & (kPhysPropsExplosive | kPhysPropsBreaksWhole)) {
            // The whole object takes the damage: it holds until the pool
            // reaches its hit points, then everything breaks at once.
            accumulatedDamage += info.strength + info.continuousStrength;
            // With 100 hit points, a first hit of 60 only fills the pool to 60; a second one
            // brings it to 120 and everything goes. The component hit points stay untouched until
            // then.
            if (accumulatedDamage >= hitPoints) {
                for (int i = 0; i < count; ++i) {
                    SComponentStatus& s = componentStatus[i];
                    if (!s.enabled)
                        continue;
                    const int kind = def->components[i].kind;
                    if (kind == 2 || kind == 3) {
                        tossComponent(i, &info);
                        s.enabled = 0;
                        broke = true;
                    } else if (kind == 1) {
                        // Kind-1 components have no chunk to throw. They stay enabled at zero, and
                        // the updatePartStatus call that follows in getHurt picks their last
                        // damage state and lowers the object's total.
                        s.hitPoints = 0.0f;
                    }
                }
            }
        } else {
            broke = spreadDamage(info, count);
        }
    }
    flushWakeUpList();
    return broke;
}

// Spends the hit in rounds. Each round starts at the live component nearest the contact and works
// outwards through neighbours until the damage is used up, the queue runs dry or enough chunks are
// marked. Marked chunks leave at the end of the round, and what remains starts a new round. It
// uses the shared definition's status words as marks and returns whether anything broke away.
bool CPhysicsObjectBase::spreadDamage(const SDamageInfo& info, int count)
{
    CPhysicsObjectDefinition* def = definition;
    const CVector& contact = info.notify.result.point;
    // Component bounds are in object space, so the contact is brought there too. Without a usable
    // point the object's origin stands in for it.
    const CVector h = isNoPoint(contact) ? CVector(0, 0, 0) : rotation.xformI2B(contact - pos);
    const float amount = info.strength + 2.0f * info.continuousStrength;
    // The damage to spend, limited to what the object has left: with 80 hit points an amount of
    // 100 gives 80 and an amount of 30 gives 30. Zero or negative amounts skip the loop.
    float D = hitPoints - std::fmax(hitPoints - std::fmin(amount, hitPoints), 0.0f);
    int breakable = 0;
    for (int i = 0; i < count; ++i)
        if (componentStatus[i].enabled && (def->components[i].kind == 2 || def->components[i].kind == 3))
            ++breakable;
    // Starting as "already played" mutes the break sound for silent damage; otherwise it plays
    // once per hit, however many rounds break something.
    bool soundPlayed = info.damageType == eDamageSilent;
    bool broke = false;
    // Every round spends something; the cap only guards against a
    // definition that would make one spend nothing.
    for (int round = 0; D > 0.0f && round < 4 * count + 16; ++round) {
        int seed = -1;
        float seedDistance = 0.0f;
        for (int i = 0; i < def->components.n(); ++i) {
            CPhysicsObjectComponent& c = def->components[i];
            const bool available = i < count && componentStatus[i].enabled && componentStatus[i].hitPoints > 0.0f;
            // Marks are rebuilt each round, because the previous one left queued, kept and toss
            // marks behind. Components beyond the status array are marked unavailable, which keeps
            // the neighbour walk from indexing past it.
            c.status = available ? kComponentMarkFree : kComponentMarkUnavailable;
            if (!available)
                continue;
            const CVector d = boxCentre(c.bounds) - h;
            const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
            if (seed < 0 || distance < seedDistance) {
                seed = i;
                seedDistance = distance;
            }
        }
        if (seed < 0)
            break;
        SDamageQueue queue;
        queue.push(seed, seedDistance);
        def->components[seed].status = kComponentMarkQueued;
        float spent = 0.0f;
        int marked = 0, gibbed = 0;
        while (spent < D && queue.count > 0) {
            const int ci = queue.pop();
            CPhysicsObjectComponent& c = def->components[ci];
            SComponentStatus& s = componentStatus[ci];
            const float left = D - spent;
            const CPhysicsObjectProperties* cp = componentProperties(def, c);
            const bool spreads = !(physPropsFlags(cp) & kPhysPropsDamageStays);
            if (c.kind != 1) {
                // A chunk holds while its full hit points exceed twice the damage gathered so far:
                // the shared pool, what it already lost and what is left of this hit. With 100 hit
                // points and nothing gathered, 40 holds (100 > 80). If the pool then stands at 40,
                // another 10 makes 100 > 100 false and the chunk goes.
                if (c.hitPoints > 2.0f * (accumulatedDamage + (c.hitPoints - s.hitPoints) + left)) {
                    // Sturdy enough: it takes the whole hit and holds.
                    spent = D;
                    // Spreading chunks keep their hit points and leave the damage in the
                    // object-wide pool, where it weakens the next chunk tested as well. A chunk
                    // whose damage stays takes the hit and the whole pool on itself, and the pool
                    // starts again from zero.
                    if (spreads) {
                        accumulatedDamage += left;
                    } else {
                        s.hitPoints -= left + accumulatedDamage;
                        accumulatedDamage = 0.0f;
                    }
                    break;
                }
                c.status = kComponentMarkToss;
                // A chunk that gives way uses up only its own hit points: with 60 left and 50 in
                // the chunk, 10 go on to the next component. If it does not spread and nothing
                // else is queued, the rest has nowhere to go, so the hit is declared spent.
                if (spreads || queue.count > 0)
                    spent += s.hitPoints;
                else
                    spent = D;
                ++marked;
                // The pool helped to break this chunk, so the chunk's hit points are taken out of
                // it, down to zero at the lowest.
                accumulatedDamage = std::fmax(accumulatedDamage - s.hitPoints, 0.0f);
            } else {
                const float take = std::fmin(left, s.hitPoints);
                if (spreads || queue.count > 0)
                    spent += take;
                else
                    spent = D;
                s.hitPoints = std::fmax(s.hitPoints - take, 0.0f);
                // Rounding can leave a sliver that would keep the component just above zero and
                // out of the exact test below. Up to 0.001 is counted as spent and cleared.
                if (s.hitPoints > 0.0f && s.hitPoints <= 0.001f) {
                    spent += s.hitPoints;
                    s.hitPoints = 0.0f;
                }
                // One that does not burst stays enabled with zero hit points, so it remains part
                // of the object in its last damage state but can no longer seed a round.
                if (s.hitPoints == 0.0f && randomUnit() < physPropsGibChance(cp)) {
                    gibComponent(def, ci, &info);
                    s.enabled = 0;
                    ++gibbed;
                }
            }
            // Ends the round once half the chunks present have been marked, rounded down: two of
            // five, or the only one of one. The nonzero test is needed because one chunk halves to
            // zero. Unspent damage carries over to the next round.
            if (marked != 0 && marked >= breakable / 2)
                break;
            if (!spreads)
                continue;
            const CVector d = boxCentre(c.bounds) - h;
            const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
            for (int n = 0; n < c.neighbourCount && n < kPhysicsMaxNeighbours; ++n) {
                const int ni = c.neighbours[n];
                if (!inRange(ni, def->components.n()) || def->components[ni].status != kComponentMarkFree)
                    continue;
                if (queue.full())
                    break;
                // Neighbours are queued under the distance of the component they were reached
                // from, not their own. The queued mark set with the push keeps a component from
                // entering twice when several neighbours lead to it.
                queue.push(ni, distance);
                def->components[ni].status = kComponentMarkQueued;
            }
        }
        // Two or more burst components count as a break even with nothing marked.
        // tossMarkedComponents then finds nothing to throw, but broke still makes the isolation
        // check run, since the gaps may have cut the object apart.
        if (marked > 0 || gibbed > 1) {
            tossMarkedComponents(&info);
            breakable -= marked;
            broke = true;
            if (!soundPlayed) {
                physPropsSound(getProperties(), kPhysSoundBreak).start(contact, static_cast<void*>(this));
                soundPlayed = true;
            }
        }
        D -= spent;
    }
    // Left until all rounds are over: the check overwrites the same status words the rounds use,
    // and doing it once covers every gap the hit made.
    if (broke)
        isolationCheck();
    return broke;
}

// ---- Breaking off ---------------------------------------------------------------------

void CPhysicsObjectBase::tossMarkedComponents(const SDamageInfo* info)
{
    if (!definition)
        return;
    CPhysicsObjectDefinition* def = definition;
    int tossed = 0, last = -1;
    bool allTemporary = true;
    for (int i = 0; i < def->components.n(); ++i) {
        CPhysicsObjectComponent& c = def->components[i];
        // Looks at the whole definition and not just the marked components: a single component of
        // another kind, even one that stays behind, leaves the group without a life time.
        if (c.kind != 3)
            allTemporary = false;
        if (c.status == kComponentMarkToss) {
            if (i < componentStatus.n())
                componentStatus[i].enabled = 0;
            ++tossed;
            last = i;
        } else if (c.status != kComponentMarkUnavailable) {
            c.status = kComponentMarkKept;
        }
    }
    if (tossed == 0)
        return;
    // A lone component has a definition of its own to become, so no geoms need to change hands.
    if (tossed == 1) {
        tossComponent(last, info);
        return;
    }
    // Several leave together as one chunk of the same definition, which
    // takes over their geoms and keeps only them.
    transferGeomsFromParentDuringSetup = this;
    CPhysicsObject* chunk = createTransient(def, pos, rotation, getClassName());
    transferGeomsFromParentDuringSetup = nullptr;
    if (!chunk) {
        OSReport("CPhysicsObjectBase::tossMarkedComponents - '%s' dropped a chunk it could not make\n", name);
        return;
    }
    // Statuses come first, because the mass is summed over the parts that are neither removed nor
    // held back.
    chunk->updatePartStatus();
    chunk->updateMassDistribution();
    if (allTemporary && !gMegaDamage) {
        chunk->dieTimer = debrisLifeTime();
        chunk->actorFlags |= kActorFlagWantsProcessing;
    }
    wakeUp();
    onChunkCreated(chunk, info);
}

// Makes one component a separate object or bursts it. It leaves this object's componentStatus
// alone, so the caller has to disable the component. Without a chunk definition nothing happens.
void CPhysicsObjectBase::tossComponent(int component, const SDamageInfo* info)
{
    if (!definition || !inRange(component, definition->components.n()))
        return;
    const CPhysicsObjectComponent& c = definition->components[component];
    CPhysicsObjectDefinition* cd = c.subObject;
    if (!cd)
        return;
    // The roll uses the chunk's own gib chance. On success the chunk's components are burst at
    // this object's pose and no new object appears; a negative trailingValue rules this out.
    if (cd->trailingValue >= 0 && randomUnit() < physPropsGibChance(cd->getProperties())) {
        wakeUp();
        for (int j = 0; j < cd->components.n(); ++j)
            gibComponent(cd, j, info);
        return;
    }
    CPhysicsObject* chunk = createTransient(cd, pos, rotation, getClassName());
    if (!chunk) {
        OSReport("CPhysicsObjectBase::tossComponent - '%s' dropped a chunk it could not make\n", name);
        return;
    }
    if (c.kind == 3 && !gMegaDamage) {
        chunk->dieTimer = debrisLifeTime();
        chunk->actorFlags |= kActorFlagWantsProcessing;
    }
    wakeUp();
    onChunkCreated(chunk, info);
}

// Finds components no longer connected to the part that stays and drops them one connected group
// at a time. For a chain 0-1-2-3 anchored at 0, losing 1 keeps 0 and throws 2 and 3 together as
// one chunk.
void CPhysicsObjectBase::isolationCheck()
{
    if (!definition)
        return;
    CPhysicsObjectDefinition* def = definition;
    const int count = def->components.n() < componentStatus.n() ? def->components.n() : componentStatus.n();
    // Every round disables at least one component, so this ends.
    for (int round = 0; round <= count; ++round) {
        // Here the queued mark means "enabled but not reached yet"; the flood fill only crosses
        // components that carry it.
        for (int i = 0; i < def->components.n(); ++i)
            def->components[i].status =
                (i < count && componentStatus[i].enabled) ? kComponentMarkQueued : kComponentMarkUnavailable;
        // The bit dates from the last updatePartStatus, so during a hit it still tells how the
        // object stood before. If all its anchored components have just gone, nothing is kept and
        // every group falls.
        if (physicsFlags & kPhysicsFlagAnchored) {
            for (int i = 0; i < count; ++i)
                if (def->components[i].getAnchorType() != 0 && def->components[i].status == kComponentMarkQueued)
                    floodfillEnabledComponents(i, kComponentMarkKept);
        } else {
            // Without an anchor no group has a better claim to stay, so the one holding the
            // lowest-numbered enabled component remains this object.
            for (int i = 0; i < count; ++i)
                if (def->components[i].status == kComponentMarkQueued) {
                    floodfillEnabledComponents(i, kComponentMarkKept);
                    break;
                }
        }
        int loose = -1;
        for (int i = 0; i < count && loose < 0; ++i)
            if (def->components[i].status == kComponentMarkQueued)
                loose = i;
        if (loose < 0)
            return;
        floodfillEnabledComponents(loose, kComponentMarkToss);
        // No damage record is passed: these pieces were cut off, not struck. onChunkCreated then
        // gives them this object's linear velocity and no further push.
        tossMarkedComponents(nullptr);
    }
}

// Gives the mark to the starting component and to all queued ones reachable from it through
// neighbour links. The caller must have set the queued marks first, since changing them is also
// what stops the walk from going round in circles.
void CPhysicsObjectBase::floodfillEnabledComponents(int component, int mark)
{
    if (!definition || !inRange(component, definition->components.n()))
        return;
    CPhysicsObjectDefinition* def = definition;
    const int total = def->components.n();
    // Each component is marked once as it is pushed, so the stack never
    // holds more than the component count.
    int* stack = static_cast<int*>(pushScratchMemory(int(sizeof(int)) * total));
    int depth = 0;
    auto markOne = [&](int i) {
        CPhysicsObjectComponent& c = def->components[i];
        if (mark == kComponentMarkToss && c.kind == 1) {
            // Kind-1 parts cut off from the body vanish; they do not fly off.
            c.status = kComponentMarkUnavailable;
            if (i < componentStatus.n())
                componentStatus[i].enabled = 0;
        } else {
            c.status = mark;
        }
        // Pushed in both cases, so the fill passes through a vanishing kind-1 part and still
        // reaches the chunks behind it.
        stack[depth++] = i;
    };
    markOne(component);
    while (depth > 0) {
        const CPhysicsObjectComponent& c = def->components[stack[--depth]];
        for (int n = 0; n < c.neighbourCount && n < kPhysicsMaxNeighbours; ++n) {
            const int ni = c.neighbours[n];
            if (inRange(ni, total) && def->components[ni].status == kComponentMarkQueued)
                markOne(ni);
        }
    }
    // Scratch memory works as a stack, so the size must match the push exactly and no return may
    // come between the two.
    popScratchMemory(int(sizeof(int)) * total);
}

// ---- Gibs -------------------------------------------------------------------------------

void CPhysicsObjectBase::gibComponent(const CPhysicsObjectDefinition* def, int component, const SDamageInfo* info)
{
    if (!def || !inRange(component, def->components.n()))
        return;
    const CPhysicsObjectComponent& c = def->components[component];
    const CPhysicsObjectProperties* cp = componentProperties(def, c);
    const CVector centre = rotation.xformB2I(boxCentre(c.bounds)) + pos;
    startEffectAt(physPropsBreakEffect(cp), centre, orient);
    if (info && info->damageType != eDamageSilent)
        physPropsSound(cp, kPhysSoundBreak).start(centre, static_cast<void*>(this));

    CPhysicsFile* file = def->file;
    if (!file || !inRange(c.gibSetIndex, file->gibSets.n()))
        return;
    const CPhysicsObjectGibSet& set = file->gibSets[c.gibSetIndex];
    const int entries = set.gibs.n();
    if (entries == 0)
        return;
    // The two flags come from different records: random gibs from the component's properties, the
    // explosive flight from those of the whole object.
    const bool randomGibs = (physPropsFlags(cp) & kPhysPropsRandomGibs) != 0;
    const bool explosive = (physPropsFlags(getProperties()) & kPhysPropsExplosive) != 0;
    const CVector boxSize = c.bounds.max - c.bounds.min;
    // Half the diagonal of the component's box limits random debris, and each piece costs its own
    // diagonal. A 6 by 8 by 0 box gives 5, so pieces of size 2 stop after the third (3, 1, -1).
    // Pieces without size cost nothing, which is why the count is capped at 20.
    float budget = 0.5f * lengthOf(boxSize);
    const int gibCount = randomGibs ? 20 : entries;
    const CVector hitVelocity = info ? info->notify.otherVelocity : CVector(0, 0, 0);
    CVector carried(0, 0, 0);
    if (info && info->notify.result.context.actor) {
        CActorBase* owner = asActorBase(info->notify.result.context.actor);
        if (dxBody* b = owner->getODEBody(nullptr)) {
            const float* v = BodyGetLinearVel(b);
            carried = CVector(v[0], v[1], v[2]);
        }
    }
    const CEulerAngles angles = rotation.extractPBH();
    for (int n = 0; n < gibCount; ++n) {
        const SPhysicsObjectGib& gib = set.gibs[randomGibs ? iRand(0, entries - 1) : n];
        if (!inRange(gib.modelIndex, file->models.n()))
            continue;
        const CPhysicsFile::Model& model = file->models[gib.modelIndex];
        CBoundingBox3D partBox(CVector(0, 0, 0), CVector(0, 0, 0));
        if (gChunkHooks.getPartBoundingBox)
            gChunkHooks.getPartBoundingBox(model.model, gib.partIndex, &partBox);
        // Random pieces may start anywhere in the component's box. Listed pieces start at the
        // centre of their own model part, so each appears once, where the part was.
        const CVector local = randomGibs ? c.bounds.randomPoint() : boxCentre(partBox);
        const CVector where = rotation.xformB2I(local) + pos;
        CVector velocity;
        if (explosive) {
            const float x = 2.0f * randomUnit() - 1.0f;
            const float y = 2.0f * randomUnit() - 1.0f;
            const float z = 2.0f * randomUnit() - 1.0f;
            // Explosive pieces fly in a random direction at a speed of 50 to 100, for randomUnit
            // between 0 and 1, added to the reversed hit velocity.
            velocity = -hitVelocity + normalised(CVector(x, y, z)) * (50.0f + 50.0f * randomUnit());
        } else {
            // Other pieces leave around a direction halfway between back along the hit and
            // straight up; without a hit velocity that is simply up. Their speed is 5 to 15 on top
            // of the velocity of the actor named in the record.
            const CVector up = normalised(normalised(-hitVelocity) + CVector(0, 1, 0));
            velocity = normalised(perturbVector(up, 2.0943952f)) * (5.0f + 10.0f * randomUnit()) + carried;
        }
        if (model.chunkList)
            model.chunkList->addChunk(gib.partIndex, where, angles, velocity, -1.0f);
        if (randomGibs) {
            budget -= lengthOf(partBox.max - partBox.min);
            if (budget <= 0.0f)
                break;
        }
    }
}

// ---- Chunks and death ----------------------------------------------------------------------

void CPhysicsObjectBase::onChunkCreated(CPhysicsObject* chunk, const SDamageInfo* info)
{
    if (!chunk)
        return;
    // Only the linear velocity is handed over, so a chunk does not jerk to a halt when it leaves a
    // moving object.
    if (body && chunk->body) {
        const float* v = BodyGetLinearVel(body);
        BodySetLinearVel(chunk->body, v[0], v[1], v[2]);
    }
    if (!info)
        return;
    // The caller's record is still needed for further chunks and for getHurt, so the changes below
    // go into a copy.
    SDamageInfo* copy = new (pushScratchMemory(int(sizeof(SDamageInfo)))) SDamageInfo(*info);
    copy->notify.otherVelocity = copy->notify.otherVelocity * 3.0f;
    const CPhysicsObjectProperties* props = getProperties();
    if (physPropsFlags(props) & kPhysPropsExplosive) {
        const float u = randomUnit();
        const CVector away = normalised(chunk->getBoundsCenter() - getBoundsCenter());
        // Scaling the impulse by the mass makes the change of speed 25 to 50 whatever the chunk
        // weighs. If both bounds centres coincide the direction is zero and there is no push.
        chunk->receiveImpulseForce(away * ((25.0f + 25.0f * u) * chunk->getMass()), nullptr);
        startEffectAt(physPropsChunkEffect(props), pos, orient);
        physPropsSound(props, kPhysSoundChunk).start(pos, static_cast<void*>(this));
    }
    copy->notify.invEffectiveMass /= 3.0f;
    copy->notify.result.normal = normalised(-copy->notify.otherVelocity);
    // The copy must describe the chunk, so the geom of the original hit is dropped and the chunk
    // takes the actor's place.
    copy->notify.result.context.geom = nullptr;
    copy->notify.result.context.actor = chunk;
    chunk->convertDamageToCollision(*copy);
    popScratchMemory(int(sizeof(SDamageInfo)));
}

void CPhysicsObjectBase::die()
{
    // Set before anything else, because updatePartStatus tests it and would otherwise call die()
    // again for an object with no parts left.
    dieCalled = true;
    CActorBase::detachMe();
    // Done while the joints still exist, so the bodies joined to this one are woken with it and do
    // not stay asleep once their support is gone.
    activateBody();
    hitPoints = 0.0f;
    removeAllJoints();
    const CPhysicsObjectProperties* props = getProperties();
    if (physPropsGibChance(props) != 0.0f)
        startEffectAt(physPropsBreakEffect(props), pos, orient);
    if (gGameBase)
        gGameBase->enableActor(this, false);
    addToTransientRecycler();
}

// ---- Part status -------------------------------------------------------------------------------

void CPhysicsObjectBase::updatePartStatus()
{
    if (!definition)
        return;
    const CPhysicsObjectDefinition* def = definition;
    physicsFlags &= ~kPhysicsFlagAnchored;
    const float oldHitPoints = hitPoints;
    const int count = def->components.n() < componentStatus.n() ? def->components.n() : componentStatus.n();
    float sum = 0.0f;
    for (int i = 0; i < count; ++i)
        if (componentStatus[i].enabled)
            sum += componentStatus[i].hitPoints;
    // Written so that a sum that is NaN or negative becomes zero.
    hitPoints = sum > 0.0f ? sum : 0.0f;
    for (int i = 0; i < count; ++i) {
        SComponentStatus& s = componentStatus[i];
        if (!s.enabled)
            continue;
        const CPhysicsObjectComponent& c = def->components[i];
        const int n = c.damageStateCount;
        if (s.hitPoints <= 0.0f || c.hitPoints <= 0.0f) {
            s.damageState = int16_t(n);
        } else {
            // States still standing, at most all of them: hit points above
            // the component's maximum (or not a number, from a damaged save)
            // must not give a state outside 0 .. n.
            const float standing = std::ceil(float(n) * s.hitPoints / c.hitPoints);
            const int kept = standing >= float(n) ? n : (standing > 0.0f ? int(standing) : 0);
            s.damageState = int16_t(n - kept);
        }
    }
    // Fires only on the change from positive to zero, so later calls on a broken object do not
    // repeat the event.
    if (oldHitPoints > 0.0f && hitPoints <= 0.0f)
        callEventCommandPassingThis(breakEvent);
    const bool intact = hitPoints >= def->hitPoints;
    for (int i = 0; i < def->logicalParts.n() && i < logicalPartStatus.n(); ++i) {
        const CPhysicsObjectLogicalPart& lp = def->logicalParts[i];
        uint32_t& s = logicalPartStatus[i];
        const bool hasComponent = inRange(lp.componentIndex, count);
        // Removal is final: once the bit is set it is renewed here on each call. The test also
        // guarantees a valid component for all kinds but the loose one, which is why the cases
        // below use c and cs without a null check.
        if ((s & kPartStatusRemoved) ||
            (lp.kind != kLogicalPartKindLoose && (!hasComponent || !componentStatus[lp.componentIndex].enabled))) {
            s = kPartStatusRemoved;
            continue;
        }
        const uint32_t defaults = uint32_t(lp.contents);
        const CPhysicsObjectComponent* c = hasComponent ? &def->components[lp.componentIndex] : nullptr;
        const SComponentStatus* cs = hasComponent ? &componentStatus[lp.componentIndex] : nullptr;
        switch (lp.kind) {
        case 1:
            // Held back and not 0, because 0 destroys the geom and this part has to appear as soon
            // as the object is no longer intact.
            s = (intact && c->auxIndex >= 0) ? kPartStatusHeldBack : defaults;
            break;
        case 2:
            s = cs->damageState != 0 ? 0 : ((intact && c->auxIndex >= 0) ? kPartStatusHeldBack : defaults);
            break;
        case 3:
        case 4:
            // Of the parts belonging to one component only those for its current damage state
            // show; the others keep their geoms so they can take over later.
            s = cs->damageState == lp.damageState ? defaults : kPartStatusHeldBack;
            break;
        case kLogicalPartKindLoose:
            s = intact ? defaults : 0;
            break;
        default:
            s = 0;
            break;
        }
    }
    if (!updateAnchorAndBounds(intact) && !dieCalled)
        die();
    // Comes last because it enables and destroys geoms according to the statuses just written.
    enableBodyAndGeoms();
}

bool CPhysicsObjectBase::updateAnchorAndBounds(bool intact)
{
    const CPhysicsObjectDefinition* def = definition;
    physicsFlags &= ~kPhysicsFlagAnchored;
    const int count = def->components.n() < componentStatus.n() ? def->components.n() : componentStatus.n();
    for (int i = 0; i < count; ++i) {
        if (!componentStatus[i].enabled)
            continue;
        const int anchor = def->components[i].getAnchorType();
        // Type 1 anchors while its component is present, type 2 while the object has hit points,
        // type 3 only while it is intact. One such component is enough to hold the whole object.
        if (anchor == 1 || (anchor == 2 && hitPoints > 0.0f) || (anchor == 3 && intact))
            physicsFlags |= kPhysicsFlagAnchored;
    }
    CBoundingBox3D box;
    bool any = false;
    for (int i = 0; i < def->logicalParts.n() && i < logicalPartStatus.n(); ++i) {
        if (!(logicalPartStatus[i] & (kPartStatusDrawn | kPartStatusCollidable)))
            continue;
        // The first part replaces the box instead of being added to it, so the initial box cannot
        // widen the result.
        if (!any)
            box = def->logicalParts[i].bounds;
        else
            box.add(def->logicalParts[i].bounds);
        any = true;
    }
    if (!any)
        box = CBoundingBox3D(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f));
    setBoundingBox(box);
    return any;
}

// ---- Contacts into damage ---------------------------------------------------------------------

float CPhysicsObjectBase::collisionToDamageGetColliderInvMass(SCollisionNotify* note)
{
    // Zero makes the other side count as immovable, because the caller adds this to its own
    // inverse mass.
    return note ? note->invEffectiveMass : 0.0f;
}

// Reduces the contacts of one step to at most one damage record for getHurt, and notes touching,
// sliding and impact sounds on the way. The strongest contact sets the strength, so resting on
// many points does not multiply it. Returns what getHurt returned, or false if no contact did
// damage.
bool CPhysicsObjectBase::convertCollisionToDamage(int count, SCollisionNotify* notes)
{
    if (count <= 0 || !notes)
        return false;
    const CPhysicsObjectProperties* props = getProperties();
    // The record may reach scripts as a 32-bit word: it lives on the scratch
    // stack, below 4 GB.
    SDamageInfo* d = new (pushScratchMemory(int(sizeof(SDamageInfo)))) SDamageInfo;
    d->reset();
    d->strength = 0.0f;
    float bodylessInvMass = 0.0f;
    if (!body) {
        const float mass = getMass();
        bodylessInvMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    }
    const float spin = lengthOf(getAngularVelocity());
    bool hard = false, plain = false, slides = false;
    int damaging = 0;
    CVector sumPos(0, 0, 0), sumNormal(0, 0, 0);
    for (int i = 0; i < count; ++i) {
        SCollisionNotify& note = notes[i];
        contactState = 1;
        if (!note.flagC)
            continue;
        const CVector relVel = note.otherVelocity - note.otherVector;
        // 25 is the square of a relative speed of 5, which saves the root.
        if (relVel.x * relVel.x + relVel.y * relVel.y + relVel.z * relVel.z >= 25.0f)
            hard = true;
        const CVector& n = note.result.normal;
        const CVector u = normalised(note.otherVector);
        const CVector cross(n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x);
        // The cross product of two unit vectors is the sine of their angle; above 0.95 the motion
        // is more than about 72 degrees off the normal, so nearly along the surface. A zero
        // velocity gives zero and counts as plain, and so does a fast-spinning object.
        if (lengthOf(cross) > 0.95f && spin < 5.0f)
            slides = true;
        else
            plain = true;
        const float mine = body ? computeInvEffectiveMass(body, note.result) : bodylessInvMass;
        const float w = mine + collisionToDamageGetColliderInvMass(&note);
        // Two immovable sides give zero, which would divide by zero below; the negated test also
        // drops NaN.
        if (!(w > 0.0f))
            continue;
        const bool noNormal = n.x == 0.0f && n.y == 0.0f && n.z == 0.0f;
        const float approach = noNormal ? lengthOf(relVel) : -(relVel.x * n.x + relVel.y * n.y + relVel.z * n.z);
        // Closing speed times the effective mass in pounds, less the threshold. At speed 6, with
        // 50 pounds and a threshold of 200, 100 remain, and a scale of 0.1 makes that 10 damage.
        // Separating contacts have a negative approach; they normally fail the test below.
        const float bracket = approach * CPhysics::convertMassToLbs(1.0f / w) - physPropsDamageThreshold(props);
        if (!(bracket > 0.0f))
            continue;
        const float damage = bracket * physPropsDamageScale(props);
        // The first damaging contact supplies the rest of the record; its point and normal are
        // replaced by averages further down.
        if (damaging == 0)
            d->notify = note;
        sumPos = sumPos + note.result.point;
        sumNormal = sumNormal + n;
        ++damaging;
        if (damage > d->strength)
            d->strength = damage;
    }
    const HSound impact = physPropsSound(props, kPhysSoundImpact);
    if (hard && plain && impact && impactCooldown <= 0.0f) {
        impact.startNotified(pos, impactSound, static_cast<void*>(this));
        actorFlags |= kActorFlagWantsProcessing;
        impactCooldown = kImpactCooldown;
    }
    if (slides && physPropsSound(props, kPhysSoundSlideLoop)) {
        contactState = 2;
        actorFlags |= kActorFlagWantsProcessing;
    }
    bool result = false;
    if (d->strength > 0.0f) {
        d->damageType = eDamageGeneric;
        // damaging is at least 1 here, since the strength only rises in the branch that counts it.
        d->notify.result.point = sumPos * (1.0f / float(damaging));
        d->notify.result.normal = normalised(sumNormal);
        d->notify.flagC = 0;
        d->notify.flagA = 0;
        result = getHurt(*d);
    }
    popScratchMemory(int(sizeof(SDamageInfo)));
    return result;
}
