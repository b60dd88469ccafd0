// The level set's queries for the renderer: rooms by point and box,
// ambient, collision, fog and moon.
#include "engine/world/portal_set.h"

#include <cmath>
#include <cstring>

#include "engine/collide/collision_info.h"
#include "engine/core/strutil.h"
#include "engine/math/mathutil.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/world/breaker.h"
#include "engine/world/portal_visibility.h"
#include "engine/world/portbsp.h"

namespace {

// Private to this file; other code reaches it through gPortalSet.
CPortalSet thePortalSet;

// The moon's light stands this far from the set's centre and reaches as far.
constexpr float kMoonDistance = 32767.0f;

// Bounds are inclusive: boxes that share only a face, one ending at x = 10 and the other starting
// there, still touch.
bool boxesTouch(const CBoundingBox3D& a, const CBoundingBox3D& b)
{
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

float clampTo(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// The largest view depth of the corners of the rooms the first scene sees.
float visibleRoomDepth(const CPortalSet& set, const CDisplayList& list)
{
    // Starting at 0 ignores corners with negative depth. With no scene or no visible room the
    // result stays 0, and getMoon then uses its minimum areas.
    float depth = 0;
    if (list.sceneCount < 1 || !list.scenes || !list.scenes[0].visibility)
        return depth;
    const CPortalVisibility& visibility = *list.scenes[0].visibility;
    for (int i = 0; i < visibility.visibleRoomCount; ++i) {
        const int room = visibility.visibleRooms[i];
        if (room < 0 || room >= set.usableRoomCount())
            continue;
        for (int c = 0; c < 8; ++c) {
            const CVector corner = set.rooms[room].bounds.corner(c);
            const float z = CMini3D::rotateZ(&corner.x);
            if (z > depth)
                depth = z;
        }
    }
    return depth;
}

}  // namespace

CPortalSet* gPortalSet = &thePortalSet;
// Starting values only: each getMoon call overwrites both areas.
float CPortalSet::moonShadowMapArea = 4000.0f;
float CPortalSet::moonDetailShadowMapArea = 400.0f;

// Compares bounding boxes, not portals. An index outside the usable rooms gives false; a valid
// room compared with itself is tested like any other pair.
bool CPortalSet::roomsTouch(int a, int b) const
{
    const int rooms_ = usableRoomCount();
    if (a < 0 || a >= rooms_ || b < 0 || b >= rooms_)
        return false;
    return boxesTouch(rooms[a].bounds, rooms[b].bounds);
}

void CPortalSet::copyVisibleRooms(int camera, const int* list, int count)
{
    cameraRoom = camera;
    // A negative count becomes 0, and entries past kMaxVisibleRooms are dropped from the end of
    // the list, which keeps the copy inside visibleRooms.
    visibleRoomCount = count < 0 ? 0 : (count > kMaxVisibleRooms ? kMaxVisibleRooms : count);
    for (int i = 0; i < visibleRoomCount; ++i)
        visibleRooms[i] = list[i];
}

int CPortalSet::findBreakerByName(const char* name) const
{
    if (!name || !breakers)
        return -1;
    // With duplicate names the lowest index wins.
    for (int i = 0; i < breakerCount; ++i)
        if (__zel_stricmp(breakers[i].name, name) == 0)
            return i;
    return -1;
}

void CPortalSet::clearCinematicFlags()
{
    cinematicStreaming = 0;
    for (int i = 0; i < usableRoomCount(); ++i)
        rooms[i].wantedByCinematic = 0;
}

void CPortalSet::getAmbientForRoom(int room, float* red, float* green, float* blue) const
{
    // An index outside the usable rooms, such as -1, takes the indoor ambient.
    const bool outdoor = room >= 0 && room < usableRoomCount() && rooms[room].isOutdoor;
    const float* colour = outdoor ? moonAmbient : ambient;
    *red = colour[0];
    *green = colour[1];
    *blue = colour[2];
}

void CPortalSet::getFog(int* red, int* green, int* blue, float* start, float* end, float* maximum) const
{
    *red = fogColor[0];
    *green = fogColor[1];
    *blue = fogColor[2];
    *start = fogBegin;
    *end = fogEnd;
    *maximum = fogMax;
}

void CPortalSet::applyFog() const
{
    if (fogEnabled) {
        CMini3D::setFog(fogColor[0], fogColor[1], fogColor[2], fogBegin, fogEnd, fogMax);
        CMini3D::fogFlag = 1;
    } else {
        // With fog off the colour is still passed on, but the range starts at 1e20 and the maximum
        // is 0, so the values themselves give no fog even apart from the flag.
        CMini3D::setFog(fogColor[0], fogColor[1], fogColor[2], 1e20f, 1e30f, 0.0f);
        CMini3D::fogFlag = 0;
    }
}

// Fills list.sunLight in place and, though const, sets the two static shadow map areas. Light
// fields not assigned here keep what the list held.
void CPortalSet::getMoon(CDisplayList& list, bool largeArea) const
{
    CBasicLightInfo& moon = list.sunLight;
    // Clearing the whole field first leaves zeros after "moon"; strcpy alone would leave the tail
    // of a longer earlier name.
    std::memset(moon.name, 0, sizeof moon.name);
    std::strcpy(moon.name, "moon");
    moon.lightActorFlag = moonLightsActors;
    moon.castActorShadows = 1;

    if (largeArea) {
        moonShadowMapArea = 20000.0f;
        moonDetailShadowMapArea = 2000.0f;
    } else {
        // The depth is used where it exceeds the minimum: 1800 gives a detail area of 1800 and a
        // full area of 2500, while 3000 gives 3000 for both.
        const float depth = visibleRoomDepth(*this, list);
        moonDetailShadowMapArea = depth > 1000.0f ? depth : 1000.0f;
        moonShadowMapArea = depth > 2500.0f ? depth : 2500.0f;
    }

    // noSun makes the vector zero, which leaves both intensity and colour at 0 below.
    const CVector c = noSun ? CVector(0, 0, 0) : CVector((float)moonColor[0], (float)moonColor[1], (float)moonColor[2]);
    const float length = c.length();
    // Brightness goes into intensity and only the proportions into colour. For (255, 255, 255) the
    // length is about 441.7, so intensity is about 1.73 and each colour byte 147.
    moon.intensity = length / 255.0f;
    moon.colour = 0;
    // Guards the divisions below against a black moon, whose length is 0.
    if (length > 0.0f) {
        // Each component divided (not multiplied by the reciprocal), so
        // that (30, 40, 0) gives 153 and 204.
        moon.colour = ((uint32_t)(c.x / length * 255.0f) << 16) | ((uint32_t)(c.y / length * 255.0f) << 8) |
                      (uint32_t)(c.z / length * 255.0f);
    }

    moon.angles = delta2Orient(moonDir);
    // Built from the angles set just above, so the order matters.
    moon.orientation.genMatrix(moon.angles);

    const CVector centre = bounds.center();
    // Steps back from the centre against the moon's direction, then holds the point to the set's
    // bounds. With bounds of -1000..1000 on each axis and direction (0, -1, 0), away is (0, 32767,
    // 0) and the position (0, 1000, 0).
    const CVector away = centre - moonDir * kMoonDistance;
    moon.position = CVector(clampTo(away.x, bounds.min.x, bounds.max.x),
                            clampTo(away.y, bounds.min.y, bounds.max.y),
                            clampTo(away.z, bounds.min.z, bounds.max.z));

    moon.lightType = 2;
    moon.lightSetFlag = 0;
    moon.castSetShadows = 0;
    moon.size = CVector(kMoonDistance, kMoonDistance, kMoonDistance);
    // A parallel light's camera zooms by focalLength / 18: 1.
    moon.focalLength = 18.0f;
    moon.fallOff = kMoonDistance;
    moon.nearClip = 1.0f;
    moon.aspect = 1.0f;
}

void CPortalSet::setMoonDir(const CVector& direction)
{
    moonDir = direction;
    // getMoon multiplies the direction by a distance, so it has to be of unit length: (0, -2, 0)
    // is kept as (0, -1, 0).
    moonDir.normalize();
}

void CPortalSet::setMoonColor(int red, int green, int blue)
{
    // Stored as given; getMoon divides by 255, so components are meant on a 0..255 scale.
    moonColor[0] = red;
    moonColor[1] = green;
    moonColor[2] = blue;
}

namespace {

// The oriented box of a portal visibility cull and its screen rectangle.
struct SCullOrientedBoxRecursiveInfo {
    CVector centre;
    // Borrowed, like visibility: both pointers refer to the caller's objects and serve only for
    // the length of one cull.
    const CMatrix* orientation;
    // The box in its own axes, centred on zero.
    CBoundingBox3D local;
    // Must enclose the box around centre, since the walk skips a whole side of a plane on the
    // strength of it.
    float radius;
    float rect[4];  // minimum x, minimum y, maximum x, maximum y
    const CPortalVisibility* visibility;
};

// Whether the box is hidden in every leaf below the node: its screen
// rectangle misses the part of the screen through which each room it
// reaches is seen.
bool cullOrientedBoxWithPortalVisibilityRecursive(int index, const SCullOrientedBoxRecursiveInfo& info)
{
    // The loop follows one side without recursing; only a box that straddles a plane costs a
    // recursive call, for the front side.
    while (index >= 0 && index < bspNodeCount) {
        const SBspNode& node = bspNodeList[index];
        if (node.room >= 0) {
            // A room without a record has not been through a visibility
            // computation: nothing is known to hide the box.
            if (node.room >= info.visibility->roomRecordCount())
                return false;
            // Rectangles that merely meet at an edge count as apart. If the room is seen through x
            // 100 to 200, a box starting at x = 200 is hidden, one starting at 199 may not be.
            const float* r = info.visibility->roomVis[node.room].clipRect;
            return info.rect[0] >= r[2] || info.rect[1] >= r[3] || info.rect[2] <= r[0] || info.rect[3] <= r[1];
        }
        if (node.isLeaf())
            return true;  // a side with no room
        // Signed distance of the box's centre from the plane, positive on the front side.
        const float dist = node.normal.dotProduct(info.centre) - node.distance;
        int side;
        // The sphere test settles most of the distance range cheaply; only a centre within radius
        // of the plane needs the box test. There the normal is turned into the box's axes, and as
        // the origin is now the centre, the plane lies at -dist: 50 along the normal against a
        // plane at 30 gives dist 20 and a local plane at -20.
        if (dist > info.radius)
            side = 1;
        else if (dist < -info.radius)
            side = -1;
        else
            side = info.local.classifyPlane(info.orientation->xformI2B(node.normal), -dist);
        // A straddling box is hidden only if both sides hide it, so a visible front ends the
        // search and the back continues in this loop.
        if (side == 0) {
            if (!cullOrientedBoxWithPortalVisibilityRecursive(node.front, info))
                return false;
            index = node.back;
        } else {
            index = side > 0 ? node.front : node.back;
        }
    }
    return true;  // no node there: no room
}

}  // namespace

// Returns 1 when the box is certainly hidden and 0 when it may be seen, which includes the cases
// where the test cannot decide.
int CPortalSet::cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& orientation,
                                                    const CVector& extents, float radius,
                                                    const CPortalVisibility* visibility) const
{
    if (!visibility)
        return 0;
    const float* region = visibility->clipRegion;
    SCullOrientedBoxRecursiveInfo info;
    // Starts inside out, the minimums at the region's maximums and the reverse, so that projected
    // corners can pull each side outward.
    info.rect[0] = region[2];
    info.rect[1] = region[3];
    info.rect[2] = region[0];
    info.rect[3] = region[1];
    // all keeps the code bits shared by the eight corners, any the bits set in at least one.
    uint32_t all = ~0u, any = 0;
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i choose the signs: i = 5 gives (+x, -y, +z).
        const CVector local((i & 1) ? extents.x : -extents.x, (i & 2) ? extents.y : -extents.y,
                            (i & 4) ? extents.z : -extents.z);
        const CVector corner = centre + orientation.xformB2I(local);
        const float world[3] = {corner.x, corner.y, corner.z};
        float screen[2] = {0, 0};
        const uint32_t code = visibility->worldToScreen(screen, world);
        all &= code;
        any |= code;
        // A code with its top bit set is left out of the rectangle; its corner has no usable
        // screen position.
        if (int32_t(code) >= 0) {
            info.rect[0] = screen[0] < info.rect[0] ? screen[0] : info.rect[0];
            info.rect[1] = screen[1] < info.rect[1] ? screen[1] : info.rect[1];
            info.rect[2] = screen[0] > info.rect[2] ? screen[0] : info.rect[2];
            info.rect[3] = screen[1] > info.rect[3] ? screen[1] : info.rect[3];
        }
    }
    // Every corner beyond one window edge, depth plane or behind the eye.
    if (all != 0)
        return 1;
    // With such a corner the rectangle is incomplete and cannot prove the box hidden. Without a
    // tree or rooms there is nothing to test against.
    if (int32_t(any) < 0 || bspRoot < 0 || usableRoomCount() == 0)
        return 0;
    // A corner past a window edge moves that side of the rectangle to the region's edge: bit 1 for
    // maximum x, 2 for minimum x, 4 for minimum y and 8 for maximum y.
    if (any & 1)
        info.rect[2] = region[2];
    if (any & 2)
        info.rect[0] = region[0];
    if (any & 4)
        info.rect[1] = region[1];
    if (any & 8)
        info.rect[3] = region[3];
    info.centre = centre;
    info.orientation = &orientation;
    // extents are half sizes: (2, 3, 4) spans -2..2, -3..3 and -4..4.
    info.local = CBoundingBox3D(extents * -1.0f, extents);
    info.radius = radius;
    info.visibility = visibility;
    return cullOrientedBoxWithPortalVisibilityRecursive(bspRoot, info) ? 1 : 0;
}
