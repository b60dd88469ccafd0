// CGlass (see glass.h): the pane, its collision and damage, and breaking.
#include "engine/actors/glass.h"

#include <cmath>
#include <initializer_list>
#include <cstring>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strlist.h"
#include "engine/core/strutil.h"
#include "engine/core/vartable.h"
#include "engine/entity/actor_hooks.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_handle.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/math/mathutil.h"
#include "engine/math/random.h"
#include "engine/physics/collide_sphere_box_capsule_plane.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_desc.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "engine/render/mini3d.h"
#include "engine/script/vesko_vm.h"

// Models a breakable pane that answers collision queries as a thin box until it breaks, once, into
// pieces cut from a web of cracks around the hit point. Damage and contacts go through
// breakable(), which asks the level's condition, and then call shatter(); a script's shatter call
// skips that question. shatter() raises the event, finds the floor, takes the pane out of
// collision and has spider() and addPiece() fill two lists of pieces. The pieces live in one pool
// shared by all panes and reused in a ring, so a new break can take pieces from an older one.
// setup() must run first, as it creates the physics box and empties the lists.
int32_t CGlass::fileVersion = 23;
CEntityClassType CGlass::registryEntry("CGlass", &CGlass::CreateFunc, &CGlass::fileVersion, 23,
                                       &CActor::registryEntry, sizeof(CGlass), nullptr);

// The sound of single pieces; the pane's own break sound is named by breakWavName.
const char* const kBreakSoundName = "glass/break";

// Shared by all panes. A slot's owner names the pane whose list it is linked into, and a null
// owner marks it free to overwrite.
SPiece CGlass::pieceList[kGlassPieceSlots];
// The slot the next piece will take. It only moves forward and wraps, so the slot reused is the
// one filled longest ago.
int CGlass::nextPiece = 0;
// Scratch space for spider(), which rewrites the entries it uses on each call.
CVector CGlass::spiderVertex[kGlassMaxRings][kGlassMaxRadials];
int CGlass::partEffectArray[kGlassShardSlots];
HSoundInstance CGlass::soundEffectArray[kGlassShardSlots];
// Starting counts copied into each pane by its constructor; changing them later does not reach
// panes that already exist.
int32_t CGlass::tweakRingCount = 1;
int32_t CGlass::tweakRadialCount = 2;

namespace {

const char* const kGlassClass = "CGlass";
// Frames of the condition (the pane and the answer) and of the command.
const int kGlassConditionFrame = 8;
const int kGlassCommandFrame = 4;
// The only thickness a pane can have: setup() overwrites whatever glassSize.z was read.
const float kGlassThickness = 0.1f;
// The physics box: a hair larger than the pane.
const float kGlassBoxMargin = 0.01f;
const int kGlassGeomMaterial = 8;
const uint32_t kGlassCategoryBits = 0x4;
const uint32_t kGlassCollideBits = 0x10df;
// Serves both as the ground type of the physics box and as the surface that collideWithMe() puts
// into a query.
const int kGlassGroundType = 12;
// Query kinds the pane answers its own way.
const int kQueryLineOfSight = 1;
const int kQueryCameraPush = 4;
const int kQueryObstacle = 12;
// Floor rays: from 2 units either side of the pane, 64 down.
const float kFloorRayOffset = 2.0f;
const float kFloorRayLength = 64.0f;
// Stands for a ray that hit nothing.
const float kNoFloor = -999.9f;
const float kFrameReleaseDelay = 1.5f;
// A convex four-cornered piece gains at most one corner from each of the four cuts, which makes 4
// + 4 = 8.
const int kWorkCorners = 8;

void contactNotify(void* context, const dxJointContactGroup* group)
{
    // The context is the pane, set in setup(). The cast is needed because the callback receives a
    // const group and the actor handler takes a non-const one.
    CActorBase::standardActorODEContactNotify(context, const_cast<dxJointContactGroup*>(group));
}

// The spider holds at most kGlassMaxRings rings of kGlassMaxRadials cracks.
int spiderCount(int count, int most) { return count < 1 ? 1 : (count > most ? most : count); }

// ---- Script proxies. Frames: a one-cell result when there is one, the
// object, then the arguments.

void CGlass_shatter_proxy(void* frame)
{
    if (CGlass* glass = actorScriptObject<CGlass>(frame, kActorScriptObjectNoResult, kGlassClass, "vesko_shatter")) {
        // The argument follows the object, which takes the first four bytes of a frame without a
        // result.
        const CVector at = veskoFrameVector(frame, kActorScriptObjectNoResult + 4);
        glass->shatter(&at);
    }
}

void CGlass_isBroken_proxy(void* frame)
{
    // Here the result cell comes first, so the object is looked up behind it and the answer is
    // written at offset 0.
    if (CGlass* glass = actorScriptObject<CGlass>(frame, kActorScriptObjectScalarResult, kGlassClass, "isBroken"))
        setVeskoFrameBool(frame, 0, glass->isBroken());
}

const SActorScriptMethod kGlassMethods[] = {
    {"void shatter(Vector wShatterPos)", CGlass_shatter_proxy},
    {"bool isBroken()", CGlass_isBroken_proxy},
};

// One Sutherland-Hodgman step: keeps the side where inside() holds, cutting
// edges at the line; sets *cut when a crossing point was made.
template <class Inside, class Cross>
int clipStep(const CVector* in, int count, CVector* out, Inside inside, Cross cross, bool* cut)
{
    // Walks the edges, including the closing one from the last corner to the first. With a limit
    // of 2, an edge from x = 1 to x = 3 keeps its first corner and adds a point at x = 2. An empty
    // input gives an empty output.
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const CVector& a = in[i];
        const CVector& b = in[(i + 1) % count];
        const bool aIn = inside(a), bIn = inside(b);
        if (aIn && n < kWorkCorners)
            out[n++] = a;
        // cross() is called only when the ends lie on different sides, so the coordinate
        // difference it divides by is never zero.
        if (aIn != bIn) {
            if (n < kWorkCorners)
                out[n++] = cross(a, b);
            *cut = true;
        }
    }
    return n;
}

// The polygon cut to the pane (x within +-halfWidth, y within 0..height).
int clipToPane(const CVector* polygon, int count, float halfWidth, float height, CVector* out, bool* touchesFrame)
{
    CVector a[kWorkCorners], b[kWorkCorners];
    for (int i = 0; i < count; ++i)
        a[i] = polygon[i];
    auto atX = [](float x) {
        return [x](const CVector& p, const CVector& q) {
            const float t = (x - p.x) / (q.x - p.x);
            return CVector(x, p.y + (q.y - p.y) * t, 0.0f);
        };
    };
    auto atY = [](float y) {
        return [y](const CVector& p, const CVector& q) {
            const float t = (y - p.y) / (q.y - p.y);
            return CVector(p.x + (q.x - p.x) * t, y, 0.0f);
        };
    };
    // The cuts run right, top, left, bottom, swapping the two buffers so that no step reads what
    // it writes; after four the result is back in a. A corner exactly on a line counts as inside.
    int n = clipStep(a, count, b, [&](const CVector& p) { return p.x <= halfWidth; }, atX(halfWidth), touchesFrame);
    n = clipStep(b, n, a, [&](const CVector& p) { return p.y <= height; }, atY(height), touchesFrame);
    n = clipStep(a, n, b, [&](const CVector& p) { return p.x >= -halfWidth; }, atX(-halfWidth), touchesFrame);
    n = clipStep(b, n, a, [](const CVector& p) { return p.y >= 0.0f; }, atY(0.0f), touchesFrame);
    for (int i = 0; i < n; ++i)
        out[i] = a[i];
    return n;
}

} // namespace

// ---- Class -----------------------------------------------------------------------------

CEntity* CGlass::CreateFunc()
{
    return new (std::nothrow) CGlass;
}

// Fills the class's property table, registers the two crack counts as tunable variables and
// exports the script class. A null registry skips only the registration.
void CGlass::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // The pane's size is not in this table; readPropertyText() and writeText() handle it by its
    // own key.
    const SActorProperty kProperties[] = {
        {P::eDataType_String, "Material (GEN3)", "materialName", ENTITY_MEMBER_OFFSET(CGlass, materialName),
         int(sizeof(DynamicString))},
        {P::eDataType_Texture, "Texture (GEN2)", "glassTexture", ENTITY_MEMBER_OFFSET(CGlass, glassTexture),
         int(sizeof(textureStruct))},
        {P::eDataType_Texture, "Reflection map (GEN2)", "reflectionMap", ENTITY_MEMBER_OFFSET(CGlass, reflectionMap),
         int(sizeof(textureStruct))},
        {P::eDataType_Float, "Opacity (GEN2)", "opacity", ENTITY_MEMBER_OFFSET(CGlass, opacity), 4},
        {P::eDataType_Int, "Ring Count", "iRingCount", ENTITY_MEMBER_OFFSET(CGlass, iRingCount), 4},
        {P::eDataType_Int, "Radial Count", "iRadialCount", ENTITY_MEMBER_OFFSET(CGlass, iRadialCount), 4},
        {P::eDataType_Int, "Shattered ?", "shattered", ENTITY_MEMBER_OFFSET(CGlass, shattered), 4},
        {P::eDataType_Int, "Am I a mirror", "mirrorFlag", ENTITY_MEMBER_OFFSET(CGlass, mirrorFlag), 4},
        {P::eDataType_CEventCondition, "Allow shatter condition", "breakableCondition",
         ENTITY_MEMBER_OFFSET(CGlass, breakableCondition), int(sizeof(CEventCondition))},
        {P::eDataType_CEventCommand, "Event to raise when broken", "eventToRaiseWhenBroken",
         ENTITY_MEMBER_OFFSET(CGlass, eventToRaiseWhenBroken), int(sizeof(CEventCommand))},
        {P::eDataType_Int, "Reflect in editor", "reflectInEditor", ENTITY_MEMBER_OFFSET(CGlass, reflectInEditor), 4},
        {P::eDataType_String, "Shard break effect", "shardFxName", ENTITY_MEMBER_OFFSET(CGlass, shardFxName),
         int(sizeof(DynamicString))},
        {P::eDataType_String, "Break sound", "breakWavName", ENTITY_MEMBER_OFFSET(CGlass, breakWavName),
         int(sizeof(DynamicString))},
        {P::eDataType_Int, "Characters break me while moving", "breakOnCharCollision",
         ENTITY_MEMBER_OFFSET(CGlass, breakOnCharCollision), 4},
        {P::eDataType_Int, "Obstacle Type", "obsType", ENTITY_MEMBER_OFFSET(CGlass, obsType), 4},
    };
    addActorProperties(t, kProperties);
    // The limits given here match the sizes of spiderVertex.
    if (gGVars) {
        gGVars->insertPersistentInt("Glass", "Ring Count", &tweakRingCount, 1, kGlassMaxRings, 1);
        gGVars->insertPersistentInt("Glass", "Radial Count", &tweakRadialCount, 1, kGlassMaxRadials, 1);
    }
    exportScriptClass();
}

void CGlass::exportScriptClass()
{
    VeskoVirtualMachine::exportClass(kGlassClass, "CActor", -1);
    exportActorScriptMethods(kGlassClass, kGlassMethods);
}

void CGlass::resetShared()
{
    // Slots are wiped without visiting their owners, so a pane's own list heads are left as they
    // were.
    std::memset(static_cast<void*>(pieceList), 0, sizeof pieceList);
    nextPiece = 0;
    for (int i = 0; i < kGlassShardSlots; ++i) {
        partEffectArray[i] = 0;
        soundEffectArray[i].stopAndForget();
    }
}

CGlass::CGlass()
    : glassSize(4, 4, kGlassThickness), opacity(0.5f), iRingCount(tweakRingCount),
      iRadialCount(tweakRadialCount), shattered(0), mirrorFlag(0),
      breakableCondition("bool <actor>_testIsBreakable(@CGlass glass)", kGlassConditionFrame),
      eventToRaiseWhenBroken("void <actor>_onBroken(@CGlass glass)", kGlassCommandFrame), reflectInEditor(0),
      movingPieces(nullptr), framePieces(nullptr), breakOnCharCollision(0), floorHeight(0.0f), releaseRadius(0.0f),
      frameReleaseTimer(0.0f), geom(nullptr), obsType(0)
{
    materialName = "Glass";
    glassTexture.setName("REDSPARK.tga");
    reflectionMap.setName("reflect.tga");
    // With this default a pane can be broken unless the level supplies another condition.
    breakableCondition.setData("true");
}

// Clearing the owners matters because addPiece() calls removePiece() on the owner of a slot it
// reuses, which here would be a deleted pane.
CGlass::~CGlass()
{
    freeMemory();
    // Pool slots still naming this pane are let go.
    for (SPiece& p : pieceList)
        if (p.owner == this)
            p.owner = nullptr;
    breakSoundInstance.stop(false, false);
}

void CGlass::freeMemory()
{
    if (geom)
        GeomDestroy(geom);
    // Cleared so that a second call does nothing; both setup() and the destructor come through
    // here.
    geom = nullptr;
}

bool CGlass::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (tag && __zel_stricmp(tag, "glassSize") == 0)
        return CRWBase::readText_CVector(in, &glassSize, error);
    return CActor::readPropertyText(tag, in, error);
}

bool CGlass::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error))
        return false;
    return writer.write_CVector("glassSize", &glassSize, error);
}

// ---- Set-up -----------------------------------------------------------------------------

bool CGlass::setup(String& error, CStrList& warnings)
{
    // Set before the base set-up and the boxes below, which take their depth from it.
    glassSize.z = kGlassThickness;
    if (!CActor::setup(error, warnings))
        return false;
    const float w = glassSize.x, h = glassSize.y, d = glassSize.z;
    // The pane's origin is the middle of its bottom edge: a 4 by 4 pane spans x from -2 to 2 and y
    // from 0 to 4. clipToPane() relies on the same layout.
    setBoundingBox(CBoundingBox3D(CVector(-w / 2, 0, -d / 2), CVector(w / 2, h, d / 2)));

    // Pieces of other panes stay in the pool: only this pane's lists empty.
    for (SPiece& p : pieceList)
        if (p.owner == this)
            p.owner = nullptr;
    movingPieces = framePieces = nullptr;
    // The spider holds at most two rings of four corners.
    iRingCount = spiderCount(iRingCount, kGlassMaxRings);
    // Held to the array limits; a count of 0 from a level becomes 1.
    iRadialCount = spiderCount(iRadialCount, kGlassMaxRadials);

    // A named effect also fails set-up when no cacheEffect hook is present; an empty name skips
    // the step.
    if (!shardFxName.isEmpty() &&
        !(gActorEffectHooks.cacheEffect && gActorEffectHooks.cacheEffect(shardFxName, error, warnings)))
        return false;
    // These slots are static, so setting up one pane clears them for every pane.
    for (int i = 0; i < kGlassShardSlots; ++i) {
        partEffectArray[i] = 0;
        soundEffectArray[i].release();
    }
    timeFactor.reset();
    timeFactor.setObjType(eTimeFactorObjectType_5);

    // The old box goes first, since its size may no longer match and the pointer is about to be
    // replaced.
    freeMemory();
    geom = CreateBox(gPhysics ? gPhysics->mainSpace : nullptr, w + kGlassBoxMargin, h + kGlassBoxMargin,
                     d + kGlassBoxMargin);
    GeomSetMaterial(geom, kGlassGeomMaterial);
    GeomSetCategoryBits(geom, kGlassCategoryBits);
    GeomSetCollideBits(geom, kGlassCollideBits);
    GeomSetGroundType(geom, kGlassGroundType);
    GeomEnable(geom);
    // A new box has no placement of its own yet, so it is moved to the pane here; later moves come
    // through setPos().
    placeGeom();
    GeomSetActor(geom, this);
    GeomSetNotifyContext(geom, this);
    GeomSetNotifyContactCallback(geom, contactNotify);
    GeomSetNotifyContactThreshold(geom, 0.0f);

    if (!breakableCondition.setup(error) || !eventToRaiseWhenBroken.setup(error))
        return false;
    // Both are let go before the lookups so that a repeated set-up starts from empty handles.
    breakSound.release();
    pieceBreakSound.release();
    breakSound.find(breakWavName);
    pieceBreakSound.find(kBreakSoundName);

    // This one name is swapped for the constructor's default texture before it is cached.
    if (__zel_stricmp(glassTexture.name, "HEADLITE.RAW") == 0)
        glassTexture.setName("REDSPARK.tga");
    struct STex {
        textureStruct* texture;
        const char* missing;
    } const textures[] = {
        {&glassTexture, "No Gen2 texture provided for actor %s."},
        {&reflectionMap, "No Gen2 reflection map texture provided for actor %s."},
    };
    for (const STex& t : textures) {
        // A missing name only adds a warning, while a named texture that cannot be cached fails
        // the set-up.
        if (!t.texture->name[0])
            warnings.addf(t.missing, getName());
        else if (!CMini3D::cacheTexture(t.texture, error, warnings))
            return false;
    }
    // An unbroken pane has nothing to update, so it is not processed; shatter() turns processing
    // on.
    actorFlags |= kActorFlagRenderable | kActorFlagCollidable;
    actorFlags &= ~uint32_t(kActorFlagWantsProcessing);
    // A pane the level gives as broken has no pieces and stays out of the way.
    if (shattered) {
        // The same three steps shatter() takes to remove the pane from collision.
        actorFlags &= ~uint32_t(kActorFlagCollidable);
        GeomSetCollideBits(geom, 0);
        GeomDisable(geom);
    }
    return true;
}

void CGlass::placeGeom()
{
    if (!geom)
        return;
    // The physics box is placed by its centre but pos is at the bottom edge, so the centre lies
    // half the height up along the pane's own axis: 2 units for a height of 4.
    const CVector centre = pos + rotation.xformB2I(CVector(0, glassSize.y / 2, 0));
    GeomSetPosition(geom, centre.x, centre.y, centre.z);
    float R[12];
    geomInfoRotation3x4(rotation, R);
    GeomSetRotation(geom, R);
}

void CGlass::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    CActor::setPos(position, rotationMatrix);
    // The physics box does not follow the actor by itself and is placed again after each move.
    placeGeom();
}

void CGlass::onEnabled(bool on)
{
    CActor::onEnabled(on);
    if (geom) {
        // A broken pane keeps its box disabled even when the actor is enabled again.
        if (on && !shattered)
            GeomEnable(geom);
        else
            GeomDisable(geom);
    }
}

// ---- Collision and damage ------------------------------------------------------------

bool CGlass::collideWithMe(CCollisionInfo& query)
{
    if (shattered)
        return false;
    switch (query.purpose) {
    // Glass does not block sight.
    case kQueryLineOfSight:
        return false;
    // Uses the box test with the query's own surface left in place.
    case kQueryCameraPush:
        return collideWithMyBoundingBox(query);
    case kQueryObstacle:
        // The pane counts as an obstacle only when its type is 1; shatter() sets the type to 0.
        if (obsType != 1)
            return false;
        break;
    default:
        break;
    }
    // The box test runs with the glass surface in the query's context, and the caller's value is
    // put back whether or not it hit.
    const uint32_t saved = query.context.surface;
    query.context.surface = kGlassGroundType;
    const bool hit = collideWithMyBoundingBox(query);
    query.context.surface = saved;
    return hit;
}

bool CGlass::breakable()
{
    // The condition script is not called for a pane already broken. Only a positive answer allows
    // breaking; zero or a negative one refuses.
    return !shattered && callEventConditionPassingThis(breakableCondition) > 0;
}

bool CGlass::getHurt(SDamageInfo& damage)
{
    // The damage counts as handled even when the condition refuses to let the pane break.
    damage.handled = 1;
    if (breakable())
        shatter(&damage.notify.result.point);
    return true;
}

bool CGlass::convertCollisionToDamage(int count, SCollisionNotify* notes)
{
    // The condition is asked once for the whole batch of contacts, not once per contact.
    if (!notes || !breakable())
        return false;
    bool broke = false;
    for (int i = 0; i < count && !shattered; ++i) {
        const CActor* other = notes[i].other.actor;
        // With breakOnCharCollision at 0, a batch holding a character and then a crate skips the
        // first and breaks at the crate's contact point. A contact without an actor also breaks
        // the pane.
        if (other && asActorBase(other)->isOfType("CCharacter") && !breakOnCharCollision)
            continue;
        shatter(&notes[i].result.point);
        broke = true;
    }
    return broke;
}

// ---- Breaking -----------------------------------------------------------------------------

void CGlass::shatter(const CVector* worldPos)
{
    // Breaking happens once; later calls return before the event or any piece is made.
    if (shattered)
        return;
    // Broken from here on: an event that breaks this pane again (directly
    // or through other panes) finds it broken instead of recursing.
    shattered = 1;
    // The event can run script that deletes this pane, so a handle is taken beforehand to find
    // that out without touching the object.
    const CEntityHandle<CActor> self(this);
    callEventCommandPassingThis(eventToRaiseWhenBroken);
    if (!self.ptr())
        return;   // the event deleted the pane

    // The floor: the lower of two rays down either side of the pane.
    floorHeight = 0.0f;
    float heights[2];
    const float sides[2] = {kFloorRayOffset, -kFloorRayOffset};
    for (int i = 0; i < 2; ++i) {
        // The offset runs along the pane's own depth axis, so the two rays start in front of it
        // and behind it whichever way it faces.
        const CVector start = pos + rotation.xformB2I(CVector(0, 0, sides[i]));
        const CVector end = start - CVector(0, kFloorRayLength, 0);
        float t = 0.0f;
        heights[i] = kNoFloor;
        if (gActorWorldHooks.rayHitTime && gActorWorldHooks.rayHitTime(start, end, eCollisionPurpose_General, this, &t))
            heights[i] = start.y - kFloorRayLength * t;
    }
    // A side with no hit holds the no-floor value, which is the lower one, so it decides the
    // result.
    floorHeight = std::fmin(heights[0], heights[1]);

    if (geom) {
        // Bodies resting on the pane wake up and fall.
        if (gPhysics && gPhysics->mainSpace)
            gPhysics->activateIsland(geom);
        GeomSetCollideBits(geom, 0);
        GeomDisable(geom);
    }
    // Without a point the break starts at pos, which is the middle of the bottom edge.
    const CVector at = worldPos ? *worldPos : pos;
    // The cracks and pieces are worked out in the pane's own space, where it is flat and upright.
    CVector local = rotation.xformI2B(at - pos);
    actorFlags &= ~uint32_t(kActorFlagCollidable);
    // The pieces need updating from now on, which the unbroken pane did not.
    actorFlags |= kActorFlagWantsProcessing;
    obsType = 0;
    spider(&local);
    breakSoundInstance = breakSound.start(pos, this);
    frameReleaseTimer = kFrameReleaseDelay;
    releaseRiders();
}

// Places a ring of jittered points per crack ring around the hit, then cuts the area between
// neighbouring points into pieces and clips each to the pane.
void CGlass::spider(CVector* c)
{
    const CVector hit(c->x, c->y, 0.0f);
    // The diagonal is the longest distance within the pane, so the outer ring lies around or past
    // its corners. For a 4 by 4 pane it is about 5.66.
    const float R = std::sqrt(glassSize.x * glassSize.x + glassSize.y * glassSize.y + glassSize.z * glassSize.z);
    const int m = spiderCount(iRingCount, kGlassMaxRings);
    const int n = spiderCount(iRadialCount, kGlassMaxRadials);
    const float wedge = 2.0f * float(M_PI) / float(n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            // Each crack stays within half a wedge of its own direction, so neighbours keep their
            // order. With four cracks the wedge is 90 degrees and crack 1 falls between 45 and
            // 135, plus about one degree per ring.
            const float angle = float(i) * 0.0174533f + float(j) * wedge - wedge / 2 + wedge * randomUnit();
            // A ring varies by an eighth of the ring spacing either way. With one ring and R =
            // 5.66 the radius runs from about 4.95 to 6.36, and with two rings the bands cannot
            // meet.
            const float radius = R * float(i + 1) / float(m) - R / (8.0f * float(m)) + (R / (4.0f * float(m))) * randomUnit();
            spiderVertex[i][j] = CVector(hit.x + radius * std::cos(angle), hit.y + radius * std::sin(angle), 0.0f);
        }
    const float halfWidth = glassSize.x / 2, height = glassSize.y;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            // Wraps the last crack back to the first, closing the ring.
            const int k = (j + 1) % n;
            CVector polygon[4];
            int count;
            // The innermost pieces are triangles meeting at the hit; further out each piece has
            // four corners between two rings. Two rings of four cracks give 8 pieces before
            // clipping.
            if (i == 0) {
                polygon[0] = hit;
                polygon[1] = spiderVertex[0][j];
                polygon[2] = spiderVertex[0][k];
                count = 3;
            } else {
                polygon[0] = spiderVertex[i - 1][j];
                polygon[1] = spiderVertex[i][j];
                polygon[2] = spiderVertex[i][k];
                polygon[3] = spiderVertex[i - 1][k];
                count = 4;
            }
            CVector clipped[kWorkCorners];
            bool touches = false;
            const int corners = clipToPane(polygon, count, halfWidth, height, clipped, &touches);
            // Fewer than three corners means the piece fell outside the pane. Those with too many
            // are dropped as well, because addPiece() does not check the count itself.
            if (corners >= 3 && corners <= kGlassMaxPieceCorners)
                addPiece(clipped, corners, touches, hit);
        }
}

void CGlass::addPiece(const CVector* corners, int count, bool touchesFrame, const CVector& hit)
{
    // Built in a local first, because the slot it will take may still be linked into a pane's
    // list.
    SPiece piece;
    std::memset(static_cast<void*>(&piece), 0, sizeof piece);
    piece.vertexCount = count;
    CVector centroid(0, 0, 0);
    for (int i = 0; i < count; ++i) {
        piece.corners[i] = corners[i];
        centroid = centroid + corners[i];
    }
    // The mean of the corners, used as the piece's position in pane space.
    centroid = centroid * (1.0f / float(count));
    piece.touchesFrame = touchesFrame ? 1 : 0;
    piece.position = centroid;
    piece.startWorldPos = pos + rotation.xformB2I(centroid);
    piece.orientation = CEulerAngles(0, 0, 0);
    // Comes after the corners, count and position have been filled in.
    piece.computeVertexList(glassSize);
    const CVector toHit = hit - centroid;
    // Distance from the hit to the piece's centre, so pieces further out get a larger value.
    piece.releaseDistance = std::sqrt(toHit.x * toHit.x + toHit.y * toHit.y + toHit.z * toHit.z);
    const CEulerAngles spin = delta2Orient(toHit);
    // The direction towards the hit, turned into angles, sets the spin, scaled by a factor from 2
    // to 4.
    const float spinFactor = 2.0f + 2.0f * randomUnit();
    piece.angularVelocity = CVector(spin.pitch * spinFactor, spin.heading * spinFactor, spin.bank * spinFactor);
    // The fixed depth of 1 pushes every piece out of the pane's plane and keeps the length above
    // zero, so the division below holds even for a piece centred on the hit.
    CVector away(centroid.x - hit.x, centroid.y - hit.y, 1.0f);
    away = away * (1.0f / std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z));
    // The direction has length 1, so the speed is between 4 and 8.
    piece.velocity = away * (4.0f + 4.0f * randomUnit());
    // A downward pull of 31 to 33 in the world, turned into pane space because position and
    // velocity are kept there.
    piece.acceleration = rotation.xformI2B(CVector(0, -(31.0f + 2.0f * randomUnit()), 0));
    piece.life = 2.0f;

    SPiece& slot = pieceList[nextPiece];
    nextPiece = (nextPiece + 1) % kGlassPieceSlots;
    // The old piece must be unlinked before the slot is overwritten, since its next pointer holds
    // the rest of the owner's list together. The owner may be this same pane.
    if (slot.owner)
        slot.owner->removePiece(&slot);
    slot = piece;
    slot.owner = this;
    // A reference to the list head, so the assignment below changes the member itself. Pieces that
    // were cut by the pane's edge go to the frame list, the others to the moving list.
    SPiece*& head = slot.touchesFrame ? framePieces : movingPieces;
    slot.next = head;
    head = &slot;
}

void CGlass::removePiece(SPiece* piece)
{
    // Searches both lists through a pointer to the link, so the first piece and a later one are
    // unlinked in the same way.
    for (SPiece** list : {&movingPieces, &framePieces})
        for (SPiece** link = list; *link; link = &(*link)->next)
            if (*link == piece) {
                *link = piece->next;
                // A loop that removes pieces as it goes must read next beforehand, because it is
                // null afterwards. The null owner marks the slot free for addPiece().
                piece->next = nullptr;
                piece->owner = nullptr;
                return;
            }
    // Reached only when the piece is in neither list, which means its owner and the lists
    // disagree.
    GTFO("CGlass::removePiece - Can't find it and shouldn't get here");
}

int CGlass::countPieces(const SPiece* head) const
{
    int n = 0;
    // An empty list gives 0.
    for (const SPiece* p = head; p; p = p->next)
        ++n;
    return n;
}
