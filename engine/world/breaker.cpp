// Breakable parts (see breaker.h): reading the breaker records, damage
// levels, part status and taking damage.
#include "engine/world/breaker.h"

#include <cmath>
#include <cstring>

#include "engine/entity/damage_info.h"
#include "engine/file/qmstream.h"
#include "engine/file/qmstream_binary.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/platform/ptrword.h"
#include "engine/world/bvt_query.h"
#include "engine/world/portal_set.h"

// Loads breakers from a binary stream and turns the damage they take into a level, which decides
// which of their parts are shown, hidden or thrown. loadBinary fills the logical parts and their
// references to room parts, then derives the level limits. getHurt, die and setCurrentDamage pass
// an amount through applyDamageAmount, and setPartStatus then works out the logical states and
// copies them into the rooms of gPortalSet. The rooms are shared state, so a change to damage,
// level or switch shows there once setPartStatus has run. recordRestingBounds has to run while the
// room parts still lie at rest.
SBreakerEffectHooks gBreakerEffectHooks;

namespace {

// Stops at the first float that can't be read, so on false the front of out may already be
// overwritten and the rest is untouched.
bool readFloats(CInStream& in, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        if (!readBinary(in, &out[i]))
            return false;
    return true;
}

// A string field: characters, a zero and zero padding to a multiple of 4
// bytes, at most CBreakerProperties::kMaxNameBytes bytes with its zero.
bool readPaddedName(CInStream& in, DynamicString& out, const char* what, String& error)
{
    // The buffer is filled in steps of 4 bytes, so the stream stays aligned with the padding:
    // "abc" takes 4 bytes, "abcd" takes 8 because its zero needs another group, and an empty name
    // still takes 4.
    char text[CBreakerProperties::kMaxNameBytes];
    for (int at = 0; at < CBreakerProperties::kMaxNameBytes; at += 4) {
        if (in.read(text + at, 4) != 4) {
            error.printf("CBreakerProperties::loadBinary - data ends in the %s", what);
            return false;
        }
        // A zero anywhere in the newest group ends the name. The bytes after it are padding and
        // are dropped when the text is assigned as a zero-terminated string.
        if (std::memchr(text + at, 0, 4)) {
            out = text;
            return true;
        }
    }
    error.printf("CBreakerProperties::loadBinary - %s without end", what);
    return false;
}

// Calls the event with the argument words, the damage record handed on
// through memory that scripts may reach.
void fireEvent(CEventCommand& event, CBreaker* breaker, SDamageInfo* damage)
{
    // An event that does nothing, or one that is unbound and has no call text, is left before the
    // damage record is copied.
    if (event.getKind() == eEventKind_Nop || (event.getKind() == eEventKind_Unbound && event.getCallText().isEmpty()))
        return;
    SDamageInfo* record = damage;
    // The arguments travel as 32-bit words, so a record outside the low address range is copied to
    // the heap and the script gets the copy.
    if (damage && !isLowAddressRange(damage, sizeof *damage))
        record = new SDamageInfo(*damage);
    uint32_t words[2] = {ptrToWord(breaker), record ? ptrToWord(record) : 0u};
    // The frame size limits how many words are passed: the get-hurt event declares 8 bytes and
    // gets both words, the broken event declares 4 and gets the breaker alone.
    event.call(words, event.getFrameBytes() < int(sizeof words) ? event.getFrameBytes() : int(sizeof words), nullptr);
    // Changes the script made to the copy go back to the caller's record. getHurt depends on this,
    // as it reads the strength after the event.
    if (record != damage) {
        *damage = *record;
        delete record;
    }
}

}  // namespace

bool CBreakerProperties::loadBinary(CInStream& in, String& error)
{
    int32_t version = 0;
    if (!readBinary(in, &version)) {
        error = "CBreakerProperties::loadBinary - data ends before the version";
        return false;
    }
    if (version != kBinaryFileVersion)
        GTFO("CBreakerProperties::loadBinary - Bad version %d must be %d", version, kBinaryFileVersion);
    // Read into locals first, so a record that ends here leaves the three tunable values as they
    // were.
    float values[3];
    if (!readFloats(in, values, 3)) {
        error = "CBreakerProperties::loadBinary - data ends in the hit points";
        return false;
    }
    maxHitPoints = values[0];
    damageThreshold = values[1];
    weightInLbs = values[2];
    if (!getHurtEvent.loadBinary(in, error) || !brokenEvent.loadBinary(in, error))
        return false;
    // This word has no use here but must be consumed: the owning breaker's angles follow it in the
    // stream.
    int32_t unused = 0;
    if (!readPaddedName(in, breakSoundName, "break sound name", error) ||
        !readPaddedName(in, breakEffectName, "break effect name", error) ||
        !readPaddedName(in, pieceSoundName, "piece sound name", error))
        return false;
    if (!readBinary(in, &unused)) {
        error = "CBreakerProperties::loadBinary - data ends after the names";
        return false;
    }
    // Reached once the whole record has been read. The old handles are released before the new
    // names are cached, so loading into a used object doesn't keep the former sounds. The break
    // effect is left to CBreaker::cache.
    breakSound.release();
    pieceSound.release();
    breakSound.cache(breakSoundName, false);
    pieceSound.cache(pieceSoundName, false);
    return true;
}

bool CBreaker::loadBinary(CInStream& in, String& error)
{
    int32_t version = 0;
    if (!readBinary(in, &version)) {
        error = "CBreaker::loadBinary - data ends before the version";
        return false;
    }
    if (version != kFileVersion)
        GTFO("CBreaker::loadBinary - Bad version %d must be %d", version, kFileVersion);
    if (in.read(name, kNameSize) != kNameSize) {
        error = "CBreaker::loadBinary - data ends in the name";
        return false;
    }
    // The name goes into later %s messages, so it needs a zero within its 32 bytes. On failure the
    // last byte is overwritten, which leaves a terminated string in the object.
    if (!std::memchr(name, 0, kNameSize)) {
        name[kNameSize - 1] = 0;
        error = "CBreaker::loadBinary - name without end";
        return false;
    }
    if (!props.loadBinary(in, error))
        return false;

    // The record order is three angles, an unused word, six box floats (minimum, then maximum) and
    // the two counts.
    float angles[3], box[6];
    int32_t unused = 0, logicalCount = 0, referenceCount = 0;
    if (!readFloats(in, angles, 3) || !readBinary(in, &unused) || !readFloats(in, box, 6) ||
        !readBinary(in, &logicalCount) || !readBinary(in, &referenceCount)) {
        error.printf("CBreaker::loadBinary - data ends in breaker %s", name);
        return false;
    }
    orientation = CEulerAngles(angles[0], angles[1], angles[2]);
    bounds = CBoundingBox3D(CVector(box[0], box[1], box[2]), CVector(box[3], box[4], box[5]));

    // The counts must fit in what is left of the file before anything is
    // allocated for them.
    const int length = in.getLength(), position = in.tell();
    // -1 stands for a stream that can't tell its length or position; then the fixed limits alone
    // apply.
    const long long left = length >= 0 && position >= 0 ? (long long)length - position : -1;
    // A part record is two words and nine floats, 44 bytes, and a reference is three 16-bit
    // numbers, 6 bytes. So 10 parts and 20 references need 440 + 120 = 560 bytes left. The limit
    // of 0x7FFF parts matches the signed 16-bit logicalPart index in a reference.
    if (logicalCount < 0 || referenceCount < 0 || logicalCount > 0x7FFF || referenceCount > 0x7FFFFF ||
        (left >= 0 && (long long)logicalCount * kLogicalPartRecordBytes +
                                  (long long)referenceCount * kPartRefRecordBytes > left)) {
        error.printf("CBreaker::loadBinary - breaker %s has %d parts and %d part references, more than the file holds",
                     name, logicalCount, referenceCount);
        return false;
    }
    // From here a failed read leaves the lists allocated and partly filled; the next
    // allocPartLists or the destructor frees them.
    allocPartLists(logicalCount, referenceCount);
    for (int i = 0; i < logicalCount; ++i) {
        SBreakerLogicalPart& part = logicalParts[i];
        float v[9];
        if (!readBinary(in, &part.kind) || !readBinary(in, &part.level) || !readFloats(in, v, 9)) {
            error.printf("CBreaker::loadBinary - data ends in part %d of breaker %s", i, name);
            return false;
        }
        part.orientation = CEulerAngles(v[0], v[1], v[2]);
        part.centre = CVector(v[3], v[4], v[5]);
        part.size = CVector(v[6], v[7], v[8]);
    }
    // The indices are stored as read. Code that follows a reference has to check its logical part,
    // room and part index first, as setPartStatus and getHurt do.
    for (int i = 0; i < referenceCount; ++i) {
        SBreakerPartRef& ref = partRefs[i];
        if (!readBinary(in, &ref.logicalPart) || !readBinary(in, &ref.room) || !readBinary(in, &ref.part)) {
            error.printf("CBreaker::loadBinary - data ends in part reference %d of breaker %s", i, name);
            return false;
        }
    }
    // Needs the finished part list, since the levels are derived from the stage parts. The states
    // stay hidden until setPartStatus runs.
    slamDamageLevelStuff();
    return true;
}

void CBreaker::allocPartLists(int logicalCount, int referenceCount)
{
    // This also drops the resting bounds, which run parallel to the old references and would not
    // match the new ones.
    freePartLists();
    if (logicalCount > 0) {
        logicalParts = new SBreakerLogicalPart[logicalCount];
        if (!logicalParts)
            GTFO("Out of memory");
    }
    if (referenceCount > 0) {
        partRefs = new SBreakerPartRef[referenceCount];
        if (!partRefs)
            GTFO("Out of memory");
    }
    // A count of zero or less leaves a null list with count 0, so the loops over it don't run.
    logicalPartCount = logicalCount > 0 ? logicalCount : 0;
    partRefCount = referenceCount > 0 ? referenceCount : 0;
    lastAttackId = 0;
}

void CBreaker::freePartLists()
{
    // Pointers and counts are cleared together, so a second call, such as the one from the
    // destructor, finds nothing left to free.
    delete[] logicalParts;
    logicalParts = nullptr;
    logicalPartCount = 0;
    delete[] partRefs;
    partRefs = nullptr;
    partRefCount = 0;
    delete[] restingBounds;
    restingBounds = nullptr;
}

void CBreaker::recordRestingBounds()
{
    // Without references or a portal set the list stays null, and setPartStatus then leaves the
    // room parts' bounds alone.
    delete[] restingBounds;
    restingBounds = nullptr;
    if (partRefCount <= 0 || !gPortalSet)
        return;
    restingBounds = new CBoundingBox3D[partRefCount];
    if (!restingBounds)
        GTFO("Out of memory");
    for (int i = 0; i < partRefCount; ++i) {
        const SBreakerPartRef& ref = partRefs[i];
        // Entry i belongs to partRefs[i]. A reference that names no existing room part keeps this
        // empty box, so that the indices stay in step.
        restingBounds[i] = CBoundingBox3D(CVector(0, 0, 0), CVector(0, 0, 0));
        if (ref.room < 0 || ref.room >= gPortalSet->usableRoomCount())
            continue;
        const CRoom& room = gPortalSet->rooms[ref.room];
        if (ref.isCollision() && ref.partIndex() < room.collisionPartCount)
            restingBounds[i] = room.collisionParts[ref.partIndex()].bounds;
        else if (!ref.isCollision() && ref.partIndex() < room.renderPartCount)
            restingBounds[i] = room.renderParts[ref.partIndex()].bounds;
    }
}

void CBreaker::slamDamageLevelStuff()
{
    int highest = -1;
    bool anyStage = false;
    // The first stage counts whatever its level, even a negative one; after that only a higher
    // level replaces it.
    for (int i = 0; i < logicalPartCount; ++i)
        if (logicalParts[i].kind == eBreakerPart_Stage && (!anyStage || logicalParts[i].level > highest)) {
            highest = logicalParts[i].level;
            anyStage = true;
        }
    // With stages at levels 1 and 2 the maximum becomes 3, and wreck parts get level 4, the level
    // applyDamageAmount gives for a full break. Without stages the maximum is 0 and the full break
    // is level 1.
    maxDamageLevel = anyStage ? highest + 1 : 0;
    hasIntactParts = false;
    for (int i = 0; i < logicalPartCount; ++i) {
        SBreakerLogicalPart& part = logicalParts[i];
        if (part.kind == eBreakerPart_Intact) {
            part.level = 0;
            hasIntactParts = true;
        } else if (part.kind == eBreakerPart_Wreck) {
            part.level = maxDamageLevel + 1;
        }
    }
}

void CBreaker::setPartStatus()
{
    // Works in two passes: the logical states first, then the room parts that refer to them. It
    // can be repeated at will, since without new damage it arrives at the same states.
    const bool undamaged = currentDamage <= 0.0f;
    const bool fullyBroken = currentDamageLevel > maxDamageLevel;
    for (int i = 0; i < logicalPartCount; ++i) {
        SBreakerLogicalPart& part = logicalParts[i];
        switch (part.kind) {
        case eBreakerPart_Intact:
            part.state = currentDamageLevel == 0 ? eBreakerPartState_Shown : eBreakerPartState_Hidden;
            break;
        case eBreakerPart_Stage:
            part.state = currentDamageLevel == part.level ? eBreakerPartState_Shown : eBreakerPartState_Hidden;
            break;
        case eBreakerPart_Wreck:
            part.state = fullyBroken ? eBreakerPartState_Shown : eBreakerPartState_Hidden;
            break;
        case eBreakerPart_Piece:
        case eBreakerPart_LoosePiece:
            // At no damage a piece is hidden while an intact part stands in for it, and shown
            // otherwise; this also calls back flying pieces after a reset. Once damaged, a piece
            // keeps the state getHurt gave it, except that a plain piece still shown at the full
            // break is hidden.
            if (undamaged)
                part.state = hasIntactParts ? eBreakerPartState_Hidden : eBreakerPartState_Shown;
            else if (part.kind == eBreakerPart_Piece && part.state == eBreakerPartState_Shown && fullyBroken)
                part.state = eBreakerPartState_Hidden;
            break;
        case eBreakerPart_Fixed:
            part.state = eBreakerPartState_Shown;
            break;
        default:
            part.state = eBreakerPartState_Hidden;
            break;
        }
    }

    for (int i = 0; i < partRefCount; ++i) {
        const SBreakerPartRef& ref = partRefs[i];
        // References that lead nowhere are skipped one by one, so the others still take effect.
        if (ref.logicalPart < 0 || ref.logicalPart >= logicalPartCount || !gPortalSet ||
            ref.room < 0 || ref.room >= gPortalSet->usableRoomCount())
            continue;
        SBreakerLogicalPart& part = logicalParts[ref.logicalPart];
        CRoom& room = gPortalSet->rooms[ref.room];
        const int index = ref.partIndex();
        // A piece that flies or lies where it landed keeps the bounds its
        // chunk gave it; every other part is where it rests.
        const bool resting = part.state != eBreakerPartState_Flying && restingBounds;
        if (ref.isCollision()) {
            if (index >= room.collisionPartCount)
                continue;
            CCollisionPart& collision = room.collisionParts[index];
            if (resting)
                collision.bounds = restingBounds[i];
            const uint32_t was = collision.flags;
            // Collision is on for shown parts alone: a flying piece has its resting collision part
            // switched off.
            if (masterEnable && part.state == eBreakerPartState_Shown)
                collision.flags &= ~kPartFlag_Off;
            else
                collision.flags |= kPartFlag_Off;
            // The rooms' cached triangle lists were filtered by the old flag.
            if (collision.flags != was)
                invalidateCollisionCache();
        } else {
            if (index >= room.renderPartCount)
                continue;
            CRenderPart& render = room.renderParts[index];
            if (resting)
                render.bounds = restingBounds[i];
            // The transform is cleared along with hiding, so a part shown again later is drawn at
            // rest and not where its chunk left it.
            if (!masterEnable || part.state == eBreakerPartState_Hidden) {
                render.flags |= kPartFlag_Off;
                render.transform = nullptr;
            } else if (part.state == eBreakerPartState_Flying) {
                render.flags &= ~kPartFlag_Off;
                // This points into logicalParts, so it holds only as long as that list stays
                // allocated.
                render.transform = &part.transform;
            } else {
                render.flags &= ~kPartFlag_Off;
                render.transform = nullptr;
            }
        }
    }
}

void CBreaker::resetState()
{
    // lastAttackId is kept, so the attack that hurt the breaker last is still refused after the
    // reset.
    currentDamage = 0;
    currentDamageLevel = 0;
    broken = false;
    if (!masterEnable)
        invalidateCollisionCache();
    masterEnable = true;
    // Must come after the fields above, because the states are worked out from the damage, the
    // level and the switch.
    setPartStatus();
}

void CBreaker::applyDamageAmount(float amount)
{
    // Sets the amount and its level but not the broken flag, which getHurt sets itself.
    currentDamage = amount;
    if (!(currentDamage > 0.0f)) {  // none, or not a number
        currentDamage = 0;
        currentDamageLevel = 0;
    } else if (currentDamage >= props.maxHitPoints) {
        // The damage is held at the maximum, so getHealth doesn't go below 0 here. The level one
        // above the maximum is what setPartStatus takes for fully broken.
        currentDamage = props.maxHitPoints;
        currentDamageLevel = maxDamageLevel + 1;
    } else if (maxDamageLevel < 1) {
        currentDamageLevel = 0;
    } else {
        // Hit points that are not a number (a damaged file) give no level
        // rather than an undefined conversion.
        const float level = std::ceil(float(maxDamageLevel) * currentDamage / props.maxHitPoints);
        // With a maximum level of 3 and 100 hit points, damage 10 gives ceil(0.3) = 1, damage 50
        // gives ceil(1.5) = 2 and damage 90 gives 3. Rounding up means that the slightest damage
        // already leaves level 0.
        currentDamageLevel = level >= 0.0f && level <= float(maxDamageLevel) ? int(level) : 0;
    }
}

// Without a portal set nothing is thrown and the part keeps its state; getHurt covers that case
// for single pieces.
void CBreaker::throwPart(int index, SDamageInfo& damage)
{
    if (gPortalSet)
        gPortalSet->createChunkFromBreaker(this, index, damage);
}

bool CBreaker::getHurt(SDamageInfo& damage)
{
    // Strength equal to the threshold still hurts. A refused hit fires no event and leaves
    // lastAttackId alone.
    if (damage.attackId == lastAttackId || broken || damage.strength < props.damageThreshold)
        return false;
    // Fires before the damage is added, so a script can change the strength that counts. The
    // threshold isn't tested again afterwards.
    fireEvent(props.getHurtEvent, this, &damage);

    lastAttackId = damage.attackId;
    applyDamageAmount(currentDamage + damage.strength);
    const CVector centre = bounds.center();

    if (currentDamage >= props.maxHitPoints) {
        // Set before the broken event, so a script that hurts the breaker from there is refused.
        broken = true;
        for (int i = 0; i < logicalPartCount; ++i) {
            SBreakerLogicalPart& part = logicalParts[i];
            if (part.state == eBreakerPartState_Flying)
                continue;
            // With intact parts the loose pieces were hidden until now, and about half fly while
            // the others appear in place. Without intact parts they were visible from the start
            // and are left as they are.
            if (part.kind == eBreakerPart_LoosePiece && hasIntactParts) {
                if (randomUnit() < 0.5f)
                    throwPart(i, damage);
                else
                    part.state = eBreakerPartState_Shown;
            } else if (part.kind == eBreakerPart_Piece) {
                throwPart(i, damage);
            }
        }
        fireEvent(props.brokenEvent, this, nullptr);
        props.breakSound.start(centre, nullptr, nullptr, 0, 0.0f);
        if (!props.breakEffectName.isEmpty() && gBreakerEffectHooks.startEffect)
            gBreakerEffectHooks.startEffect(props.breakEffectName, centre, orientation);
        if (gPortalSet)
            gPortalSet->notifyActorsGeometryChanged(centre, (bounds.max - bounds.min).length() * 0.5f);
    } else if (!hasIntactParts) {
        // Without intact parts the pieces make up the body, so the number still shown follows the
        // hit points left.
        int total = 0, shown = 0;
        for (int i = 0; i < logicalPartCount; ++i)
            if (logicalParts[i].kind == eBreakerPart_Piece) {
                ++total;
                shown += logicalParts[i].state == eBreakerPartState_Shown;
            }
        // Hit points that are not a number give no share of the damage:
        // every piece stays rather than an undefined conversion deciding.
        const float share = std::floor(0.5f + float(total) * (1.0f - currentDamage / props.maxHitPoints));
        // With 8 pieces, 100 hit points and 25 damage the share is floor(0.5 + 6) = 6, so two
        // pieces go. A negative share keeps none.
        const int keep = share >= 0.0f && share <= float(total) ? int(share) : (share < 0.0f ? 0 : total);
        const CVector hit = damage.notify.result.point;
        bool first = true;
        // Pieces leave one at a time, the one nearest to the hit point first, and the search is
        // repeated because the last throw changed the states.
        while (shown > keep) {
            int nearest = -1;
            float best = 1e30f;
            // Distance is measured to the render parts, so a piece made of several counts by its
            // closest one. Squared distances are enough for comparing.
            for (int i = 0; i < partRefCount; ++i) {
                const SBreakerPartRef& ref = partRefs[i];
                if (ref.isCollision() || ref.logicalPart < 0 || ref.logicalPart >= logicalPartCount || !gPortalSet ||
                    ref.room < 0 || ref.room >= gPortalSet->usableRoomCount() ||
                    ref.partIndex() >= gPortalSet->rooms[ref.room].renderPartCount)
                    continue;
                const SBreakerLogicalPart& part = logicalParts[ref.logicalPart];
                if (part.kind != eBreakerPart_Piece || part.state != eBreakerPartState_Shown)
                    continue;
                const CVector d = gPortalSet->rooms[ref.room].renderParts[ref.partIndex()].bounds.center() - hit;
                const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
                if (distance < best) {
                    best = distance;
                    nearest = ref.logicalPart;
                }
            }
            // A shown piece without a usable render part can't be found by the search; leaving
            // here keeps the loop from running forever.
            if (nearest < 0)
                break;
            throwPart(nearest, damage);
            // A piece that could not fly (no set) leaves the count anyway.
            if (logicalParts[nearest].state == eBreakerPartState_Shown)
                logicalParts[nearest].state = eBreakerPartState_Hidden;
            --shown;
            // One hit plays the piece sound once, however many pieces it knocks off.
            if (first)
                props.pieceSound.start(centre, nullptr, nullptr, 0, 0.0f);
            first = false;
        }
    }
    // Comes after the throwing, so that the rooms receive the new piece states together with the
    // new damage level.
    setPartStatus();
    return true;
}

void CBreaker::setCurrentDamage(float amount)
{
    // getHurt tests the broken flag and not the amount, so a broken breaker set back to 0 here
    // looks whole but refuses damage until resetState.
    applyDamageAmount(amount);
    setPartStatus();
}

bool CBreaker::die()
{
    // On the heap, where the get-hurt event's script can reach it.
    SDamageInfo* damage = new SDamageInfo();
    if (!damage)
        GTFO("Out of memory");
    // The larger value passes the threshold and also uses up the hit points: with 100 hit points
    // and a threshold of 150 the strength is 150. The get-hurt event can still change it.
    damage->strength = props.maxHitPoints > props.damageThreshold ? props.maxHitPoints : props.damageThreshold;
    const bool hurt = getHurt(*damage);
    delete damage;
    return hurt;
}

void CBreaker::setMasterEnableSwitch(bool on)
{
    // Damage queries keep or drop the breaker's faces by the switch.
    if (masterEnable != on)
        invalidateCollisionCache();
    // Damage and part states are kept while the switch is off, so switching on again shows the
    // breaker as damaged as it is by then.
    masterEnable = on;
    setPartStatus();
}

void CBreaker::cache()
{
    // The sounds were cached when the properties were read, so the effect is what remains.
    if (!props.breakEffectName.isEmpty() && gBreakerEffectHooks.cacheEffect)
        gBreakerEffectHooks.cacheEffect(props.breakEffectName);
}

void CBreaker::getMemoryUsage(int* bytes) const
{
    *bytes = int(sizeof *this) + logicalPartCount * int(sizeof(SBreakerLogicalPart)) +
             partRefCount * int(sizeof(SBreakerPartRef));
}

float CBreaker::getHealthPct() const
{
    // Written as a negation so that hit points that are not a number also give 0. With 100 hit
    // points and 25 damage the result is 0.75.
    if (!(props.maxHitPoints > 0.0f))
        return 0.0f;
    return (props.maxHitPoints - currentDamage) / props.maxHitPoints;
}
