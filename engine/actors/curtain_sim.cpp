// CCurtain (see curtain.h): the cloth's step, its constraints, the
// characters pushing it, and its drawing.
#include "engine/actors/curtain.h"

#include <cmath>
#include <cstring>

#include "engine/actors/actor_game_services.h"
#include "engine/actors/character_services.h"
#include "engine/anim/character_base.h"
#include "engine/math/box3d.h"
#include "engine/math/random.h"
#include "engine/render/base_view.h"
#include "engine/render/display_list.h"
#include "engine/render/material.h"
#include "engine/render/mini3d.h"
#include "engine/render/vertex_desc.h"

namespace {

// Every free vertex falls at 96 units/s² (the force sum: the weight times
// 3 over the mass's 32nds).
const float kFallAcceleration = 96.0f;
// Wind reaches a vertex at 1.6 x its strength; drag is 9 x velocity.
const float kWindFactor = 1.6f;
// Against this drag alone a falling vertex levels off at 96 / 9, about 10.7 units per second.
const float kDragFactor = 9.0f;
// Damping: the velocity factor per step is 1 - 180 (1 - sqrt(dampen)) h.
const float kDampenRate = 180.0f;
// The gust: each vertex takes 1 +- 0.5 / sqrt(60 h) of the wind.
const float kGustSpread = 0.5f;
// At h = 1/60 the root is 1 and the spread is 0.5; at h = 1/240 the spread doubles to 1. Shorter
// steps need larger kicks, because more independent random kicks cancel out over the same time.
const float kGustRate = 60.0f;
// A capsule of unknown height is this tall.
const float kDefaultCapsuleHeight = 6.0f;
// Below this a link is too short to push apart.
const float kMinLinkLength = 0.01f;
// Asleep: no wind component above this, no free vertex farther than
// kRestDistance from rest.
const float kStillWind = 0.01f;
const float kRestDistance = 0.2f;
// The floor sits this far above what the floor probe finds.
const float kFloorLift = 0.1f;
// The scene kind the cloth is not drawn in (mirrors).
const int kNoDrawSceneKind = kSceneMirror;

// a + (b - a) x u, u a fresh draw in [0, 1).
float fRand(float a, float b)
{
    return a + (b - a) * randomUnit();
}

float horizontalDistance(const CVector& a, const CVector& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// ---- Characters ---------------------------------------------------------------------------

void CCurtain::gatherCrashes()
{
    // The table is shared, so the count goes to 0 before anything can return: capsules left by
    // another curtain would otherwise push this one.
    crashCount = 0;
    CActor* characters[kMaxGameCharacters];
    const int count = vertexCount > 0 ? getGameCharacters(characters, kMaxGameCharacters) : 0;
    if (count <= 0)
        return;
    // The actor's bounding box is in the curtain's frame while characters are in the world, so a
    // world box is measured here from the vertices.
    CVector lo = vertices[0].worldPos, hi = lo;
    for (int i = 1; i < vertexCount; ++i) {
        const CVector& p = vertices[i].worldPos;
        lo = CVector(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = CVector(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    for (int i = 0; i < count && crashCount < kCurtainMaxCrashes; ++i) {
        CActor* actor = characters[i];
        // A character's dead state is 0 while it lives.
        if (!isGameCharacter(actor) || actor->getDeadState() != 0)
            continue;
        // Every game character is a CCharacterBase.
        CCharacterBase* character = static_cast<CCharacterBase*>(actor);
        const CVector base = character->pos;
        float height = character->getCapsuleHeight();
        if (height < 0.0f)
            height = kDefaultCapsuleHeight;
        const float radius = character->getCapsuleRadius();
        const bool overlaps = base.y <= hi.y && base.y + height >= lo.y && base.x - radius <= hi.x &&
                              base.x + radius >= lo.x && base.z - radius <= hi.z && base.z + radius >= lo.z;
        if (!overlaps)
            continue;
        crashCenter[crashCount] = base;
        crashList[crashCount] = SCrash{height + radius / 4.0f, radius, character->getInertialVelocity()};
        ++crashCount;
    }
}

// ---- The step ------------------------------------------------------------------------------

void CCurtain::process(float dt)
{
    // The timer runs on the full dt and before every return, so it also expires out of view. It is
    // clamped to exactly 0 because the sleep test below compares it with == 0.
    hitTimer -= dt;
    if (!(hitTimer > 0.0f))
        hitTimer = 0.0f;
    // Falling and pre-settling curtains pass without having been in view. Falling does not release
    // pinned vertices.
    if (!wasVisible(1) && !falling && !setupSim)
        return;
    if (!simulateMe || !vertices)
        return;
    // A curtain with a condition hangs still until the condition answers above 0 or letGo sets
    // falling. One without a condition goes straight on to the step.
    if (!letGoConditionEmpty()) {
        if (callEventConditionPassingThis(letGoCondition) > 0)
            falling = 1;
        if (!falling)
            return;
    }
    // A step of no time would divide by zero.
    if (!(dt > 0.0f))
        return;
    // The cloth and the wind timer advance by half of dt: a call with 1/30 s moves them by h =
    // 1/60 s.
    const float h = dt / 2.0f;
    if (hitFloor)
        floorLevel = getFloorHeight() + kFloorLift;
    // Turns a position correction into the velocity that would cause it in one step.
    // constrainVertex reads it, so it has to be current before the vertex loop.
    invStep = 1.0f / h;

    gatherCrashes();

    awake = 1;
    windTimer += h;
    if (windTimer > maxWindTime) {
        // Keeping the remainder holds the average interval: with a hold time of 0.5, a timer at
        // 0.51 restarts at 0.01.
        windTimer -= maxWindTime;
        const float wx = fRand(minWind.x, maxWind.x);
        const float wy = fRand(minWind.y, maxWind.y);
        const float wz = fRand(minWind.z, maxWind.z);
        wind = CVector(wx, wy, wz);
    }

    if (crashCount == 0 && !falling && hitTimer == 0.0f && !setupSim && std::fabs(wind.x) <= kStillWind &&
        std::fabs(wind.y) <= kStillWind && std::fabs(wind.z) <= kStillWind) {
        awake = 0;
        for (int i = 0; i < vertexCount && !awake; ++i) {
            const SCurtainVertex& v = vertices[i];
            if (!v.pinned && (v.bodyPos - v.restPos).lengthSq() > kRestDistance * kRestDistance)
                awake = 1;
        }
        if (!awake)
            return;
    }

    for (int i = 0; i < vertexCount; ++i)
        vertices[i].touched = 0;
    // A negative level damping would take the root of a negative number.
    const float k = 1.0f - kDampenRate * (1.0f - std::sqrt(std::fmax(dampen, 0.0f))) * h;
    const float gustScale = 1.0f / std::sqrt(kGustRate * h);
    // Vertices are moved and constrained one at a time from the top row down, so each is held to
    // upper and left neighbours that have already had their turn, while its right neighbour is
    // still where the last step left it.
    for (int i = 0; i < vertexCount; ++i) {
        SCurtainVertex& v = vertices[i];
        if (v.pinned)
            continue;
        // With dampen 0.99 and h = 1/60 the factor is 1 - 3 * 0.005, about 0.985; dampen 1 gives
        // no damping.
        v.velocity *= k;
        const float s = 1.0f + fRand(-kGustSpread, kGustSpread) * gustScale;
        const CVector a = CVector(0.0f, -kFallAcceleration, 0.0f) + wind * (kWindFactor * s) - v.velocity * kDragFactor;
        v.velocity += a * h;
        v.worldPos += v.velocity * h;
        constrainVertex(&v);
    }
    // A second pass is needed because solving a vertex also changes the velocity of neighbours
    // handled earlier; only now are all velocities final.
    for (int i = 0; i < vertexCount; ++i) {
        SCurtainVertex& v = vertices[i];
        // A wind, a push or a step beyond what floats hold would leave the
        // vertex at NaN for good, and the box with it: it stays where it
        // was, at rest.
        if (!v.worldPos.isFinite() || !v.velocity.isFinite()) {
            v.worldPos = v.prevWorldPos;
            v.velocity = CVector(0.0f, 0.0f, 0.0f);
        }
        if (v.touched)
            v.velocity *= friction;
        v.prevWorldPos = v.worldPos;
    }
    // Ends the simulation once the whole cloth is down, since process returns early while
    // simulateMe is 0. A pinned vertex above the floor prevents it.
    if (hitFloor) {
        bool allDown = true;
        for (int i = 0; i < vertexCount && allDown; ++i)
            allDown = vertices[i].worldPos.y <= floorLevel;
        if (allDown)
            simulateMe = 0;
    }
    worldToBody();
}

void CCurtain::constrainVertex(SCurtainVertex* vertex)
{
    SCurtainVertex& v = *vertex;
    const float halfInv = invStep * 0.5f;
    for (int k = 0; k < v.neighbourCount; ++k) {
        SCurtainVertex& n = vertices[v.neighbours[k]];
        const float rest = v.restLength[k];
        const CVector d = v.worldPos - n.worldPos;
        const float len = std::sqrt(d.lengthSq());
        // Only this vertex moves, by the whole excess. With rest 1 and length 1.25 the correction
        // is 0.25 long; at invStep 60 that is a velocity change of 15 against a pinned neighbour,
        // or 7.5 for each of two free ones.
        if (len > rest) {
            const CVector e = d * ((len - rest) / len);
            v.worldPos -= e;
            if (n.pinned) {
                v.velocity -= e * invStep;
            } else {
                v.velocity -= e * halfInv;
                n.velocity += e * halfInv;
            }
        } else if (spring != 0.0f && len > kMinLinkLength && len < rest) {
            // Pushes apart by a share of the shortfall: rest 1, length 0.5 and spring 0.1 give a
            // move of 0.05. With spring 0 the links resist only stretching, so the cloth can fold
            // freely.
            const CVector e = d * ((rest - len) / len * spring);
            v.worldPos += e;
            v.velocity += e * invStep;
        }
    }

    if (hitFloor && v.worldPos.y < floorLevel) {
        v.worldPos.y = floorLevel;
        v.velocity = CVector(0.0f, 0.0f, 0.0f);
        v.touched = 1;
    }

    for (int i = 0; i < crashCount; ++i) {
        const CVector& b = crashCenter[i];
        const float H = crashList[i].height, R = crashList[i].radius;
        const CVector old = v.worldPos;
        if (old.y < b.y || old.y > b.y + H)
            continue;
        const float across = horizontalDistance(old, b);
        if (across > R)
            continue;
        CVector moved = old;
        bool pushed = false;
        if (old.y > b.y + H - R) {
            // The top cap: out onto the sphere round its centre.
            const CVector centre(b.x, b.y + H - R, b.z);
            const CVector out = old - centre;
            const float dist = out.length();
            // At the exact centre there is no direction to push in and the division would fail, so
            // the vertex is left. With R = 1, a point 0.5 straight above the centre moves up to 1
            // above it.
            if (dist < R && dist > 0.0f) {
                moved = centre + out * (R / dist);
                pushed = true;
            }
        } else if (across < R && across > 0.0f) {
            // The side: out onto the cylinder, level.
            const float scale = R / across;
            // With R = 1 and an offset of (0.3, 0.4) the distance is 0.5 and the scale 2, giving
            // (0.6, 0.8) on the surface.
            moved = CVector(b.x + (old.x - b.x) * scale, old.y, b.z + (old.z - b.z) * scale);
            pushed = true;
        }
        if (pushed) {
            v.worldPos = moved;
            // The push-out speed plus the character's own velocity, so the cloth is carried along;
            // touched then makes process apply friction.
            v.velocity += (moved - old) * invStep + crashList[i].velocity;
            v.touched = 1;
        }
    }

    // 0 means no wall. A negative value is the lowest z allowed in the curtain's frame, a positive
    // one the highest. Only the position is corrected, not the velocity.
    if (wallZ != 0.0f) {
        CVector local = rotation.xformI2B(v.worldPos - pos);
        if ((wallZ < 0.0f && local.z < wallZ) || (wallZ > 0.0f && local.z > wallZ)) {
            local.z = wallZ;
            v.worldPos = pos + rotation.xformB2I(local);
        }
    }
}

// ---- Drawing ------------------------------------------------------------------------------

uint16_t* CCurtain::SRenderData::frontIndices()
{
    return reinterpret_cast<uint16_t*>(vertices() + 2 * vertexCount);
}

// Has to match the layout behind SRenderData: 25 vertices and 32 triangles need the header, 50
// SVertex and 192 indices.
int CCurtain::renderDataBytes(int vertexCount, int triangleCount)
{
    return int(sizeof(SRenderData)) + 2 * vertexCount * int(sizeof(SVertex)) +
           2 * 3 * triangleCount * int(sizeof(uint16_t));
}

CDisplayListNode* CCurtain::addToDisplayList(CDisplayList& list)
{
    if (list.renderMode == CDisplayList::kDisplayListGen3Path || !vertices || vertexCount <= 0)
        return nullptr;
    // Blending materials draw with the transparent surfaces.
    const bool blends = material && material->getKind() >= 2;
    const int flags = blends ? kNodeTransparent : kNodeOpaque;
    // The vertices are handed over in the curtain's frame, so its transform is set here and
    // instanceRestore has to undo it on every path below.
    list.instance(pos, rotation);
    CDisplayListNode* node = nullptr;
    const int result = list.checkBox(getBoundingBox(), flags);
    if (result & flags) {
        SRenderData* data =
            static_cast<SRenderData*>(list.allocUserData(renderDataBytes(vertexCount, triangleCount)));
        // Without arena room the node is null, but markVisible still runs, so the cloth keeps
        // stepping.
        if (data) {
            data->curtain = this;
            data->vertexCount = vertexCount;
            data->triangleCount = triangleCount;
            data->material = material;
            SVertex* front = data->vertices();
            SVertex* back = front + vertexCount;
            const int stride = cols + 1;
            for (int r = 0; r <= rows; ++r)
                for (int c = 0; c <= cols; ++c) {
                    const int i = r * stride + c;
                    const CVector& self = vertices[i].bodyPos;
                    const CVector& L = c > 0 ? vertices[i - 1].bodyPos : self;
                    const CVector& R = c < cols ? vertices[i + 1].bodyPos : self;
                    const CVector& U = r > 0 ? vertices[i - stride].bodyPos : self;
                    const CVector& D = r < rows ? vertices[i + stride].bodyPos : self;
                    CVector th = (R - L) * 0.5f;
                    CVector tv = (D - U) * 0.5f;
                    th.normalize();
                    tv.normalize();
                    // For a flat curtain th is (1, 0, 0) and tv, which points down, is (0, -1, 0),
                    // so the front normal is (0, 0, 1).
                    const CVector n = tv.crossProduct(th);
                    SVertex& f = front[i];
                    f.x = self.x, f.y = self.y, f.z = self.z;
                    f.nx = n.x, f.ny = n.y, f.nz = n.z;
                    f.u = vertices[i].u, f.v = vertices[i].v;
                    SVertex& b = back[i];
                    b = f;
                    b.nx = -n.x, b.ny = -n.y, b.nz = -n.z;
                }
            std::memcpy(data->frontIndices(), frontIndices, sizeof(uint16_t) * 3 * size_t(triangleCount));
            std::memcpy(data->backIndices(), backIndices, sizeof(uint16_t) * 3 * size_t(triangleCount));
            node = list.addNodeNoTrivialReject(getBoundingBox(), curtainRenderCallback, result & flags, this, 0,
                                               data);
        }
        markVisible();
    }
    list.instanceRestore();
    return node;
}

void CCurtain::curtainRenderCallback(SDisplayListCallbackInfo* info)
{
    if (!info || !info->node || !info->node->userData)
        return;
    SRenderData* data = static_cast<SRenderData*>(info->node->userData);
    if (data->material)
        data->material->select();
    if (info->scene && info->scene->kind == kNoDrawSceneKind)
        return;
    if (data->vertexCount <= 0 || data->triangleCount <= 0)
        return;
    SVertex* v = data->vertices();
    CMini3D::polyList(v, data->vertexCount, data->frontIndices(), data->triangleCount);
    // Both index lists count from 0, so the back copies are reached by moving the vertex pointer,
    // not by shifting the indices.
    CMini3D::polyList(v + data->vertexCount, data->vertexCount, data->backIndices(), data->triangleCount);
}
