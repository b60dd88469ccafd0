// CCurtain (see curtain.h): the class, set-up, collision and damage.
// The simulation step and the drawing are in curtain_sim.cpp.
#include "engine/actors/curtain.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/actors/actor_properties.h"
#include "engine/actors/actor_script.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strlist.h"
#include "engine/entity/damage_info.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/random.h"
#include "engine/platform/gtfo.h"
#include "engine/render/material.h"
#include "engine/render/vertex_desc.h"
#include "engine/script/vesko_vm.h"

// Builds the cloth grid and its set-up data, and answers collision queries and damage. initClass
// publishes the level properties and script methods. setup runs the base and the condition first,
// then setupGrid, then loads the material, because setupGrid drops the old one. setupGrid lays out
// the vertices in the curtain's frame, takes them to world space for the simulation and back for
// the box, and calls process to settle a gathered cloth. getHurt changes only a vertex's velocity
// and the hit timer, which process reads later. The crash tables and setupSim are static, so all
// curtains share them.
int32_t CCurtain::fileVersion = 13;
CEntityClassType CCurtain::registryEntry("CCurtain", &CCurtain::CreateFunc, &CCurtain::fileVersion, 13,
                                         &CActor::registryEntry, sizeof(CCurtain), nullptr);

CVector CCurtain::crashCenter[kCurtainMaxCrashes];
CCurtain::SCrash CCurtain::crashList[kCurtainMaxCrashes];
int CCurtain::crashCount = 0;
int CCurtain::setupSim = 0;

namespace {

const char* const kCurtainClass = "CCurtain";
// The condition's frame: the curtain and the answer.
const int kCurtainConditionFrame = 8;
// Script wind velocities are in feet per second; the cloth works in 32nds.
const float kWindScale = 32.0f;
// Pre-settling a gathered curtain: steps and their length.
const int kSettleSteps = 60;
const float kSettleStep = 1.0f / 30.0f;
// The material's geometry kind, as the fog and the sky ask.
const int kCurtainMaterialGeometry = 1;
// Query kinds that never hit the cloth: general, line of sight, camera
// push, floor probes and obstacles.
const int kNoHitQueries[] = {0, 1, 4, 8, 12};
const uint32_t kCurtainGroundType = 10;
// Damage: the nearest vertex is searched from this distance; other hits
// add this many times the contact velocity and block hits for a while.
const float kNoVertexDistance = 9999.9f;
const float kHitVelocityScale = 4.0f;
const float kHitCoolDown = 1.0f / 15.0f;
// A vertex with fewer links sits on the top row or a side and stays put.
const int kHittableLinks = 3;

void CCurtain_letGo_proxy(void* frame)
{
    if (CCurtain* c = actorScriptObject<CCurtain>(frame, kActorScriptObjectNoResult, kCurtainClass, "letGo"))
        c->letGo();
}

void CCurtain_setMaxWind_proxy(void* frame)
{
    // The argument starts four bytes after the object's slot, hence the + 4. The setter, not this
    // proxy, applies the unit scale.
    if (CCurtain* c = actorScriptObject<CCurtain>(frame, kActorScriptObjectNoResult, kCurtainClass, "setMaxWind"))
        c->setMaxWind(veskoFrameVector(frame, kActorScriptObjectNoResult + 4));
}

void CCurtain_setMinWind_proxy(void* frame)
{
    if (CCurtain* c = actorScriptObject<CCurtain>(frame, kActorScriptObjectNoResult, kCurtainClass, "setMinWind"))
        c->setMinWind(veskoFrameVector(frame, kActorScriptObjectNoResult + 4));
}

void CCurtain_setWindTime_proxy(void* frame)
{
    if (CCurtain* c = actorScriptObject<CCurtain>(frame, kActorScriptObjectNoResult, kCurtainClass, "setWindTime"))
        c->setWindTime(veskoFrameFloat(frame, kActorScriptObjectNoResult + 4));
}

const SActorScriptMethod kCurtainMethods[] = {
    {"void letGo()", CCurtain_letGo_proxy},
    {"void setMaxWind(vector windVelocity)", CCurtain_setMaxWind_proxy},
    {"void setMinWind(vector windVelocity)", CCurtain_setMinWind_proxy},
    {"void setWindTime(float value)", CCurtain_setWindTime_proxy},
};

}  // namespace

// ---- Class -----------------------------------------------------------------------------

CEntity* CCurtain::CreateFunc()
{
    return new (std::nothrow) CCurtain;
}

void CCurtain::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    // Each row ties a label to a member by offset and byte size, so changing a member's type means
    // changing its row too. maxWind and minWind have no row: the script sets them, and setupGrid
    // clears them.
    const SActorProperty kProperties[] = {
        {P::eDataType_CVector, "Size", "curtainSize", ENTITY_MEMBER_OFFSET(CCurtain, curtainSize), int(sizeof(CVector))},
        {P::eDataType_String, "Material", "materialName", ENTITY_MEMBER_OFFSET(CCurtain, materialName),
         int(sizeof(DynamicString))},
        {P::eDataType_Float, "Opacity", "opacity", ENTITY_MEMBER_OFFSET(CCurtain, opacity), 4},
        {P::eDataType_Int, "Is transparent ?", "transp", ENTITY_MEMBER_OFFSET(CCurtain, transp), 4},
        {P::eDataType_Int, "Cinched Top ?", "cinchedTop", ENTITY_MEMBER_OFFSET(CCurtain, cinchedTop), 4},
        {P::eDataType_Int, "Cinched Left ?", "cinchedLeft", ENTITY_MEMBER_OFFSET(CCurtain, cinchedLeft), 4},
        {P::eDataType_Int, "Cinched Right ?", "cinchedRight", ENTITY_MEMBER_OFFSET(CCurtain, cinchedRight), 4},
        {P::eDataType_Int, "Cinched Bottom ?", "cinchedBottom", ENTITY_MEMBER_OFFSET(CCurtain, cinchedBottom), 4},
        {P::eDataType_Int, "Is Falling ?", "falling", ENTITY_MEMBER_OFFSET(CCurtain, falling), 4},
        {P::eDataType_CEventCondition, "Let go condition", "letGoCondition",
         ENTITY_MEMBER_OFFSET(CCurtain, letGoCondition), int(sizeof(CEventCondition))},
        {P::eDataType_Int, "Simulated ?", "simulateMe", ENTITY_MEMBER_OFFSET(CCurtain, simulateMe), 4},
        {P::eDataType_Float, "Patch size", "patchSize", ENTITY_MEMBER_OFFSET(CCurtain, patchSize), 4},
        {P::eDataType_Int, "Is Two sided ?", "twoSided", ENTITY_MEMBER_OFFSET(CCurtain, twoSided), 4},
        {P::eDataType_Int, "Is zig-zagged ?", "zigZag", ENTITY_MEMBER_OFFSET(CCurtain, zigZag), 4},
        {P::eDataType_Float, "Specular", "specFlag", ENTITY_MEMBER_OFFSET(CCurtain, specFlag), 4},
        {P::eDataType_Float, "Center Cinch", "centerCinch", ENTITY_MEMBER_OFFSET(CCurtain, centerCinch), 4},
        {P::eDataType_Float, "Wall Z", "wallZ", ENTITY_MEMBER_OFFSET(CCurtain, wallZ), 4},
        {P::eDataType_Int, "Is invincible ?", "doNotDamage", ENTITY_MEMBER_OFFSET(CCurtain, doNotDamage), 4},
        {P::eDataType_Float, "Weight", "weight", ENTITY_MEMBER_OFFSET(CCurtain, weight), 4},
        {P::eDataType_Float, "Dampen", "dampen", ENTITY_MEMBER_OFFSET(CCurtain, dampen), 4},
        {P::eDataType_Float, "Spring", "spring", ENTITY_MEMBER_OFFSET(CCurtain, spring), 4},
        {P::eDataType_Float, "Friction", "friction", ENTITY_MEMBER_OFFSET(CCurtain, friction), 4},
        {P::eDataType_Float, "Gravity", "gravity", ENTITY_MEMBER_OFFSET(CCurtain, gravity), 4},
        {P::eDataType_Float, "Max wind hold time", "maxWindTime", ENTITY_MEMBER_OFFSET(CCurtain, maxWindTime), 4},
        {P::eDataType_Int, "Hit Floor ?", "hitFloor", ENTITY_MEMBER_OFFSET(CCurtain, hitFloor), 4},
    };
    addActorProperties(t, kProperties);
    exportScriptClass();
}

void CCurtain::exportScriptClass()
{
    VeskoVirtualMachine::exportClass(kCurtainClass, "CActor", -1);
    exportActorScriptMethods(kCurtainClass, kCurtainMethods);
}

void CCurtain::resetShared()
{
    for (int i = 0; i < kCurtainMaxCrashes; ++i) {
        crashCenter[i] = CVector(0.0f, 0.0f, 0.0f);
        crashList[i] = SCrash{0.0f, 0.0f, CVector(0.0f, 0.0f, 0.0f)};
    }
    crashCount = 0;
    setupSim = 0;
}

CCurtain::CCurtain()
    : curtainSize(4.0f, 4.0f, 0.1f), material(nullptr), opacity(1.0f), transp(0), cinchedTop(1), cinchedLeft(0),
      cinchedRight(0), cinchedBottom(0), falling(0), maxWind(0, 0, 0), minWind(0, 0, 0),
      letGoCondition("bool <actor>_shouldLetGo(@CCurtain curtain)", kCurtainConditionFrame), simulateMe(1),
      patchSize(1.0f), twoSided(0), zigZag(0), specFlag(0.0f), centerCinch(1.0f), wallZ(0.0f), doNotDamage(0),
      vertexCount(0), vertices(nullptr), invStep(0.0f), cols(0), rows(0), triangleCount(0), frontIndices(nullptr),
      backIndices(nullptr), weight(1.0f), dampen(0.99f), spring(0.0f), friction(0.5f), gravity(32.0f),
      maxWindTime(0.5f), floorLevel(0.0f), hitFloor(0), awake(0), vertexCapacity(0), hitTimer(0.0f), wind(0, 0, 0),
      windTimer(0.0f)
{
    materialName = "bowl_chrome1";
}

CCurtain::~CCurtain()
{
    freeArrays();
    releaseMaterial();
}

// Nulling the pointers lets setupGrid and the destructor both call this without freeing twice. The
// counts are left alone, so code that runs afterwards has to test vertices rather than
// vertexCount.
void CCurtain::freeArrays()
{
    delete[] vertices;
    delete[] frontIndices;
    delete[] backIndices;
    vertices = nullptr;
    frontIndices = backIndices = nullptr;
}

void CCurtain::releaseMaterial()
{
    if (material)
        CMaterialCache::removeReference(material);
    material = nullptr;
}

int CCurtain::getMemorySizeInBytes() const
{
    // The grid by capacity, its two drawing copies and the index lists.
    return CActor::getMemorySizeInBytes() + vertexCapacity * int(sizeof(SCurtainVertex)) +
           2 * vertexCapacity * int(sizeof(SVertex)) + 2 * 3 * triangleCount * int(sizeof(uint16_t));
}

// A script value of 2 is stored as 64. The new range takes effect at the next wind change, not at
// once.
void CCurtain::setMaxWind(const CVector& windVelocity)
{
    maxWind = windVelocity * kWindScale;
}

void CCurtain::setMinWind(const CVector& windVelocity)
{
    minWind = windVelocity * kWindScale;
}

// The native, script and true kinds count as a condition even with empty call text. process uses
// the answer to decide whether the cloth has to wait.
bool CCurtain::letGoConditionEmpty() const
{
    const int kind = letGoCondition.getKind();
    return letGoCondition.getCallText().isEmpty() && kind != eEventKind_Native && kind != eEventKind_Script &&
           kind != eEventKind_True;
}

// ---- Set-up -----------------------------------------------------------------------------

bool CCurtain::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings) || !letGoCondition.setup(error))
        return false;
    if (!setupGrid(error))
        return false;

    // The material: released by setupGrid, loaded again here.
    material = CMaterialCache::loadByName(materialName, kCurtainMaterialGeometry, error);
    if (!material)
        return false;
    // On failure the material stays in the member; releaseMaterial drops it at the next set-up or
    // in the destructor.
    if (!material->cache(error, warnings))
        return false;

    // The first wind change comes at a random point of the hold time.
    windTimer = maxWindTime * randomUnit();
    return true;
}

// Can run again on the same curtain, replacing the old arrays and material. The patch test is a
// negated comparison so that NaN fails it too. On success curtainSize and patchSize may have
// changed.
bool CCurtain::setupGrid(String& error)
{
    // A patch of 0 or less would never coarsen the grid below the limit.
    if (!(patchSize > 0.0f) || !std::isfinite(patchSize)) {
        error.printf("CCurtain::setup - Bad patch size %g: it must be above 0", double(patchSize));
        return false;
    }
    if (!std::isfinite(curtainSize.x) || !std::isfinite(curtainSize.y)) {
        error.printf("CCurtain::setup - Bad size (%g, %g)", double(curtainSize.x), double(curtainSize.y));
        return false;
    }

    // 1. The grid: at least one patch each way, at most kCurtainMaxVertices.
    for (;;) {
        // A smaller size grows to one patch, so cols and rows are at least 1 and buildGrid never
        // divides by zero.
        if (curtainSize.x < patchSize)
            curtainSize.x = patchSize;
        if (curtainSize.y < patchSize)
            curtainSize.y = patchSize;
        // The quotients stay in double until the limit test passes, because a large size over a
        // tiny patch would not fit an int32_t. Size 5 with patch 2 gives floor(2.5) = 2 patches;
        // buildGrid then makes them 2.5 each, so the grid still spans the full size.
        const double across = std::floor(double(curtainSize.x) / double(patchSize));
        const double down = std::floor(double(curtainSize.y) / double(patchSize));
        // There is one more vertex than patches each way. A 40 x 40 curtain with patch 1 needs 41
        // x 41 = 1681, over the limit, so the patch doubles to 2 and 21 x 21 = 441 fits.
        if ((across + 1.0) * (down + 1.0) <= double(kCurtainMaxVertices)) {
            cols = int32_t(across);
            rows = int32_t(down);
            break;
        }
        patchSize *= 2.0f;
    }
    vertexCount = (cols + 1) * (rows + 1);
    triangleCount = 2 * cols * rows;

    // 2. The arrays, and no material until it is loaded again.
    freeArrays();
    releaseMaterial();
    vertexCapacity = vertexCount + kCurtainSpareVertices;
    vertices = new (std::nothrow) SCurtainVertex[vertexCapacity];
    frontIndices = new (std::nothrow) uint16_t[3 * triangleCount];
    backIndices = new (std::nothrow) uint16_t[3 * triangleCount];
    if (!vertices || !frontIndices || !backIndices)
        GTFO("CCurtain::setup - Out of memory");
    // buildGrid does not write touched, the fourth link slot or the spare vertices; they get their
    // zero here.
    std::memset(static_cast<void*>(vertices), 0, sizeof(SCurtainVertex) * size_t(vertexCapacity));

    // 3 - 6. Vertices, links, index lists, the world positions and the box.
    buildGrid();
    // buildGrid fills only body positions, so the world positions have to be derived from them
    // before worldToBody can measure the box.
    bodyToWorld();
    worldToBody();
    actorFlags |= kActorFlagCollidable | kActorFlagRenderable | kActorFlagWantsProcessing;
    awake = 1;

    // 7. A gathered curtain hangs into its folds before it is seen; where
    // it settles is its rest.
    if (centerCinch != 1.0f) {
        // setupSim lets process run although the curtain has not been in view, and keeps it from
        // going to sleep midway. It is shared, so it has to return to 0 before another curtain
        // steps.
        setupSim = 1;
        // process advances the cloth by half the time it is given, so 60 calls of 1/30 s settle it
        // for one second.
        for (int i = 0; i < kSettleSteps; ++i)
            process(kSettleStep);
        // Only the rest positions change. The link lengths keep the values of the built shape, so
        // the constraints hold the same cloth as before settling.
        for (int i = 0; i < vertexCount; ++i)
            vertices[i].restPos = vertices[i].bodyPos;
        setupSim = 0;
    }

    // 8. No wind until the script asks for some.
    maxWind = minWind = CVector(0.0f, 0.0f, 0.0f);
    return true;
}

// Needs cols, rows, curtainSize and the arrays to be ready. Vertex (r, c) is stored at r * (cols +
// 1) + c, with row 0 at the top; links, triangles and the drawing all rely on that layout.
void CCurtain::buildGrid()
{
    const float w = curtainSize.x, h = curtainSize.y;
    const float dx = w / float(cols), dy = h / float(rows);
    const int middleRow = (rows + 1) / 2;
    const bool gathered = centerCinch != 1.0f;
    for (int r = 0; r <= rows; ++r) {
        const float y = h - float(r) * dy;
        for (int c = 0; c <= cols; ++c) {
            const int index = r * (cols + 1) + c;
            SCurtainVertex& v = vertices[index];
            const float x0 = -w / 2 + float(c) * dx;
            float x = x0;
            // The narrowing keeps one point fixed: the right edge with cinchedLeft, the left edge
            // with cinchedRight, otherwise the centre. With width 4 and centerCinch 0.5, the
            // left-edge vertex at -2 goes to 2 + (-4) * 0.5 = 0 in the first case and to -1 in the
            // last.
            if (r == middleRow && gathered) {
                if (cinchedLeft)
                    x = w / 2 + (x - w / 2) * centerCinch;
                else if (cinchedRight)
                    x = -w / 2 + (x + w / 2) * centerCinch;
                else
                    x = x * centerCinch;
            }
            float z = 0.0f;
            if (zigZag) {
                static const float kFold[4] = {0.0f, -0.5f, 0.0f, 0.5f};
                z = kFold[c % 4] * dx;
            }
            v.restPos = CVector(x, y, z);
            v.bodyPos = v.restPos;
            v.velocity = CVector(0.0f, 0.0f, 0.0f);
            // In a gathered curtain the side flags only choose which way the middle row narrows,
            // so they pin nothing; the top and bottom flags still pin their rows.
            v.pinned = ((r == 0 && cinchedTop) || (r == rows && cinchedBottom) ||
                        (c == 0 && cinchedLeft && !gathered) || (c == cols && cinchedRight && !gathered))
                           ? 1
                           : 0;
            v.corner = ((r == 0 || r == rows) && (c == 0 || c == cols)) ? 1 : 0;
            v.neighbourCount = 0;
            // Links go left, right and up but not down, because the vertex below holds that link.
            // Between free vertices a level link is therefore solved from both ends in a step, and
            // an upright one once, from its lower end.
            if (c > 0)
                v.neighbours[v.neighbourCount++] = index - 1;
            if (c < cols)
                v.neighbours[v.neighbourCount++] = index + 1;
            if (r > 0)
                v.neighbours[v.neighbourCount++] = index - (cols + 1);
            // The texture coordinate follows x0, not the narrowed x, so gathering does not slide
            // the picture along the cloth. It runs from 1/128 = 0.0078 at the left to 0.9922 at
            // the right, just inside the texture's edges.
            float u = 1.0f / 128.0f + (252.0f / 256.0f) * (w / 2 + x0) / w;
            if (twoSided)
                u *= 0.5f;
            v.u = u;
            v.v = 1.0f / 128.0f + (252.0f / 256.0f) * (1.0f - y / h);
        }
    }
    // Rest lengths once every rest position is known.
    for (int i = 0; i < vertexCount; ++i) {
        SCurtainVertex& v = vertices[i];
        for (int k = 0; k < v.neighbourCount; ++k)
            v.restLength[k] = (v.restPos - vertices[v.neighbours[k]].restPos).length();
    }
    int t = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // With 4 columns of patches the first patch has a = 0, b = 1, cc = 5 and d = 6, giving
            // the front triangles 0 5 6 and 0 6 1. The vertex limit of 1000 keeps every index
            // within uint16_t.
            const uint16_t a = uint16_t(r * (cols + 1) + c);
            const uint16_t b = uint16_t(a + 1);
            const uint16_t cc = uint16_t(a + cols + 1);
            const uint16_t d = uint16_t(cc + 1);
            const uint16_t front[6] = {a, cc, d, a, d, b};
            // The front list read backwards: the same two triangles with opposite winding, so they
            // face the other way.
            const uint16_t back[6] = {b, d, a, d, cc, a};
            std::memcpy(frontIndices + t, front, sizeof front);
            std::memcpy(backIndices + t, back, sizeof back);
            t += 6;
        }
}

// ---- Frames -------------------------------------------------------------------------------

void CCurtain::bodyToWorld()
{
    for (int i = 0; i < vertexCount; ++i) {
        SCurtainVertex& v = vertices[i];
        v.worldPos = pos + rotation.xformB2I(v.bodyPos);
        v.prevWorldPos = v.worldPos;
    }
}

// process calls this after each step it completes, so drawing, damage and the sleep test see the
// new positions. With no vertices the old box stays.
void CCurtain::worldToBody()
{
    if (vertexCount <= 0)
        return;
    CVector lo(0, 0, 0), hi(0, 0, 0);
    for (int i = 0; i < vertexCount; ++i) {
        SCurtainVertex& v = vertices[i];
        v.bodyPos = rotation.xformI2B(v.worldPos - pos);
        if (i == 0) {
            lo = hi = v.bodyPos;
            continue;
        }
        const CVector& p = v.bodyPos;
        lo.x = p.x < lo.x ? p.x : lo.x, lo.y = p.y < lo.y ? p.y : lo.y, lo.z = p.z < lo.z ? p.z : lo.z;
        hi.x = p.x > hi.x ? p.x : hi.x, hi.y = p.y > hi.y ? p.y : hi.y, hi.z = p.z > hi.z ? p.z : hi.z;
    }
    // A flat axis still gets a box of some thickness.
    const float kThin = 0.0001f;
    if (hi.x - lo.x <= kThin)
        hi.x += kThin;
    if (hi.y - lo.y <= kThin)
        hi.y += kThin;
    if (hi.z - lo.z <= kThin)
        hi.z += kThin;
    setBoundingBox(CBoundingBox3D(lo, hi));
}

// ---- Collision and damage ------------------------------------------------------------

bool CCurtain::collideWithMe(CCollisionInfo& query)
{
    for (int kind : kNoHitQueries)
        if (query.purpose == kind)
            return false;
    // The box test runs with the curtain's ground type as the surface. The caller's value goes
    // back on a hit and on a miss, so later tests with the same query are not affected.
    const uint32_t saved = query.context.surface;
    query.context.surface = kCurtainGroundType;
    const bool hit = collideWithMyBoundingBox(query);
    query.context.surface = saved;
    return hit;
}

// Finds the vertex nearest to the hit and changes its velocity; process turns that into movement
// when it next steps the cloth. The answer is false when the curtain is invincible, still cooling
// down, not set up, or struck nearest to a vertex with too few links.
bool CCurtain::getHurt(SDamageInfo& damage)
{
    if (doNotDamage)
        return false;
    damage.handled = 0;
    if (hitTimer > 0.0f || !vertices)
        return false;
    const CVector local = rotation.xformI2B(damage.notify.result.point - pos);
    SCurtainVertex* nearest = nullptr;
    float best = kNoVertexDistance;
    for (int i = 0; i < vertexCount; ++i) {
        const float d = (vertices[i].bodyPos - local).length();
        if (d < best) {
            best = d;
            nearest = &vertices[i];
        }
    }
    // A hit nearest to such a vertex is refused, not passed on to the next one. Bottom-row
    // vertices between the corners have three links and do take hits.
    if (!nearest || nearest->neighbourCount < kHittableLinks)
        return false;
    const CVector& hitVelocity = damage.notify.otherVelocity;
    // A bullet replaces the velocity and starts no cool-down, so several can land in quick
    // succession. Other damage adds up: a contact at 5 units per second adds 20, then blocks every
    // kind of hit, bullets included, for 1/15 s.
    if (damage.damageType == eDamageBullet) {
        nearest->velocity = hitVelocity;
    } else {
        nearest->velocity += hitVelocity * kHitVelocityScale;
        hitTimer = kHitCoolDown;
    }
    return true;
}
