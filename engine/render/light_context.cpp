// Lighting of display-list nodes.
#include "engine/render/light_context.h"

#include <cassert>
#include <cmath>

#include "engine/collide/collision_info.h"
#include "engine/core/scratch.h"
#include "engine/math/math_consts.h"
#include "engine/math/mathutil.h"
#include "engine/render/display_list.h"
#include "engine/render/display_list_world.h"
#include "engine/render/dynamic_light_queue.h"
#include "engine/render/light_context_world.h"
#include "engine/render/mini3d.h"

// Starts with no hooks, so each one is tested before use; a missing hook means that source of
// light is left out.
SLightContextWorldHooks gLightContextWorldHooks = {};

namespace {

// The key light's direction before the camera turns it, and its colour.
const CEulerAngles kKeyLightAngles(0.15f * kPi, 0.625f * kPi, 0.0f);
const float kKeyLightColour[3] = {1.0f, 1.0f, 200.0f / 255.0f};

// Maps a falloff of 0 to 1 onto a byte, cutting the fraction: 0.5 gives 127. setRenderState
// divides by 255 again.
unsigned char strengthAt(const CBasicLightInfo& light, const CVector& point)
{
    return (unsigned char)(int)(255.0f * light.getStrengthBasedOnLinearFalloff(point));
}

bool lightFits(const CBasicLightInfo& light, bool forSet, bool castersOnly)
{
    if (!(forSet ? light.lightSetFlag : light.lightActorFlag))
        return false;
    return !castersOnly || light.castActorShadows;
}

float channel(uint32_t colour, int shift)
{
    return (float)((colour >> shift) & 255) / 255.0f;
}

}  // namespace

// Keeps the list strongest first, with equal strengths in order of arrival. Inserting 120 into
// 255, 180, 90 puts it at index 2 and moves 90 to 3. A full list loses its weakest light, or
// returns -1 when the new one is no stronger than any it holds.
int SGen2SimpleLightContext::insert(CBasicLightInfo* light, unsigned char strength, bool atFront)
{
    // Also catches the special counts setup() uses for kept or disabled lighting: no light may be
    // added to those.
    assert(count >= 0 && count <= kMaxLights);
    int at = 0;
    if (!atFront)
        while (at < count && strengths[at] >= strength)
            ++at;
    if (at >= kMaxLights)
        return -1;
    // In a full list the count stays, and the shift below overwrites the last entry.
    if (count < kMaxLights)
        ++count;
    // Runs from the back so that each entry is moved before its place is overwritten.
    for (int i = count - 1; i > at; --i) {
        strengths[i] = strengths[i - 1];
        lights[i] = lights[i - 1];
    }
    strengths[at] = strength;
    lights[at] = light;
    return at;
}

bool SGen2SimpleLightContext::sunReaches(const CVector& point, int room, const CDisplayList& list, bool forSet) const
{
    const SLightContextWorldHooks& world = gLightContextWorldHooks;
    if (!list.sunEnabled || !world.isRoomOutdoor || !world.isRoomOutdoor(room))
        return false;
    // For the set, an outdoor room is enough; the ray test below is for nodes only.
    if (forSet)
        return true;
    if (!world.getSunRays || !world.getSunRays() || !world.getSunDirection)
        return false;
    CVector sun;
    world.getSunDirection(&sun);
    // With no collision test available nothing can block the sun, so the point counts as lit.
    if (!world.collisionDetection)
        return true;
    CCollisionInfo* query = (CCollisionInfo*)pushScratchMemory((int)sizeof(CCollisionInfo));
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup(query, __FILE__, __LINE__);
    // Scratch memory is raw, so the query has to be constructed by hand before it is set up.
    query->constructor();
    // The sun's direction points from the sun to the scene, so the ray runs against it. For (0,
    // -1, 0) it goes straight up from the point.
    query->setupRay(point, point - sun * kSunRayLength);
    // Any hit will do, with the default room parts of a general query.
    query->stopAtFirstHit = true;
    query->purpose = eCollisionPurpose_General;
    query->ignoreRoomPartFlags = -1;
    // A hit means something stands between the point and the sun.
    return !world.collisionDetection(*query);
}

void SGen2SimpleLightContext::addRoomAmbient(const CVector& point, int room, const CDisplayList& list, bool forSet)
{
    const SLightContextWorldHooks& world = gLightContextWorldHooks;
    if (world.getAmbientForRoom)
        world.getAmbientForRoom(room, &ambientRed, &ambientGreen, &ambientBlue);
    // Probes refine the ambient of nodes in a known room; for the set, and for room -1, the room's
    // plain ambient stands.
    if (!list.renderOptions.probeAmbient || forSet || room < 0 || !world.getRoomProbeCount || !world.sampleRoomProbe)
        return;
    const int probes = world.getRoomProbeCount(room);
    if (probes < 1)
        return;
    // The room's ambient joins the sum but not the count.
    for (int i = 0; i < probes; ++i) {
        const uint32_t sample = world.sampleRoomProbe(room, i, point);
        ambientRed += channel(sample, 16);
        ambientGreen += channel(sample, 8);
        ambientBlue += channel(sample, 0);
    }
    // With a room ambient of 0.2 and probes of 0.4 and 0.6, the result is 1.2 / 2 = 0.6. It can
    // exceed 1, as with 0.2 and a single probe of 0.9.
    ambientRed /= (float)probes;
    ambientGreen /= (float)probes;
    ambientBlue /= (float)probes;
}

// Gathers the sun, the ambient, the room's lights and then the dynamic lights; the radius is not
// used. The room hooks must accept -1, which setupForNodeWith passes for a node outside the rooms.
void SGen2SimpleLightContext::setup(const CVector& point, float, int room, CDisplayList& list, bool forSet,
                                    bool castersOnly)
{
    ambientRed = ambientGreen = ambientBlue = 0.0f;
    // The special counts tell setRenderState to touch nothing or to switch lighting off. Fixed
    // lighting is tested first and so wins over the unlit mode.
    if (list.renderOptions.fixedLighting) {
        count = kKeepLighting;
        return;
    }
    if (list.renderOptions.lightingMode == eLightingMode_Unlit) {
        count = kLightingOff;
        return;
    }
    count = 0;
    // At strength 255 the sun keeps slot 0: insert places later lights behind equal ones, and none
    // can be stronger.
    if (sunReaches(point, room, list, forSet))
        insert(&list.sunLight, 255, true);
    // A pass for shadow casters needs only the lights, so its ambient stays black.
    if (!castersOnly)
        addRoomAmbient(point, room, list, forSet);

    const SLightContextWorldHooks& world = gLightContextWorldHooks;
    const int roomLights = world.getRoomLightCount && world.getRoomLight ? world.getRoomLightCount(room) : 0;
    for (int i = 0; i < roomLights; ++i) {
        CBasicLightInfo* light = world.getRoomLight(room, i);
        if (light && lightFits(*light, forSet, castersOnly))
            insert(light, strengthAt(*light, point), false);
    }
    if (forSet)
        return;
    // The context keeps pointers into the queue, not copies, so it must be used before the queue
    // is emptied or refilled.
    for (int i = 0; i < gDynamicLightQueue->count; ++i) {
        CDynamicLightInfo& light = gDynamicLightQueue->lights[i];
        if (lightFits(light, false, castersOnly))
            insert(&light, strengthAt(light, point), false);
    }
}

void SGen2SimpleLightContext::setupForNodeWith(SDisplayListCallbackInfo& info, bool castersOnly)
{
    const CVector& centre = info.node->centre;
    const SLightContextWorldHooks& world = gLightContextWorldHooks;
    int room = world.findRoomForPoint ? world.findRoomForPoint(centre) : -1;
    const int rooms = gDisplayListWorldHooks.getRoomCount ? gDisplayListWorldHooks.getRoomCount() : 0;
    // A node outside every room (or in a set without rooms) is lit by the
    // set's ambient alone rather than stopping the program.
    if (room < 0 || room >= rooms)
        room = -1;
    setup(centre, info.node->radius, room, *info.list, false, castersOnly);
}

void SGen2SimpleLightContext::setupForNode(SDisplayListCallbackInfo& info)
{
    setupForNodeWith(info, false);
}

void SGen2SimpleLightContext::setupForShadowNode(SDisplayListCallbackInfo& info)
{
    setupForNodeWith(info, true);
}

void SGen2SimpleLightContext::setRenderState(const CVector& point, bool reserveKeyLight, int lightMask)
{
    if (count == kKeepLighting)
        return;
    if (count == kLightingOff) {
        CMini3D::setLightEnable(0);
        return;
    }
    // When the list is full, its weakest light gives up the last slot to the key light.
    int used = count;
    if (reserveKeyLight && used > kMaxLights - 1)
        used = kMaxLights - 1;
    const CVector off(0, 0, 0);
    for (int i = 0; i < used; ++i) {
        const CBasicLightInfo& light = *lights[i];
        // Lights and nodes meet only in the first eight effect groups.
        if ((light.shadowOwner & lightMask & 0xFF) == 0) {
            // A light outside the mask keeps its slot but turns black, so the slots of the lights
            // after it do not shift.
            CMini3D::setLightVector(off, i);
            CMini3D::setLightColor(0, 0, 0, i);
            continue;
        }
        CVector direction;
        if (light.lightType == eLightType_Parallel) {
            direction = light.orientation.getBodyZAxisInInertialSpace();
        } else {
            // The direction runs from the light to the point. A node exactly at the light has no
            // direction to normalise, so it is lit from above.
            direction = point - light.position;
            if (direction.lengthSq() > 0.0f)
                direction.normalize();
            else
                direction = CVector(0, -1, 0);
        }
        CMini3D::setLightVector(direction, i);
        // Strength 204 with intensity 1.5 gives 0.8 * 1.5 = 1.2. A full channel is then capped at
        // 1, while one of 0.5 becomes 0.6.
        const float scale = (float)strengths[i] / 255.0f * light.intensity;
        CMini3D::setLightColor(std::fmin(channel(light.colour, 16) * scale, 1.0f),
                               std::fmin(channel(light.colour, 8) * scale, 1.0f),
                               std::fmin(channel(light.colour, 0) * scale, 1.0f), i);
    }
    int next = used;
    if (reserveKeyLight) {
        CMatrix camera;
        camera.genMatrix(CMini3D::getViewOrientation());
        // Turned by the current view, so the key light keeps the same angle to the camera wherever
        // it looks.
        CVector key = camera.xformB2I(orient2Delta(kKeyLightAngles));
        key.normalize();
        CMini3D::setLightVector(key, next);
        CMini3D::setLightColor(kKeyLightColour[0], kKeyLightColour[1], kKeyLightColour[2], next);
        ++next;
    }
    // Blanks the slots left over, which would otherwise still hold the lights of the node drawn
    // before.
    for (; next < kMaxLights; ++next) {
        CMini3D::setLightVector(off, next);
        CMini3D::setLightColor(0, 0, 0, next);
    }
    CMini3D::setAmbientLight(ambientRed, ambientGreen, ambientBlue);
    CMini3D::setLightEnable(1);
}
