// CGeomContainer: building a body's geoms from descriptions or a model,
// applying settings to all of them, and answering queries against one geom.
#include "engine/physics/geom_container.h"

#include "engine/collide/collision_info.h"
#include "engine/core/heap.h"
#include "engine/core/scratch.h"
#include "engine/physics/body.h"
#include "engine/physics/convex.h"
#include "engine/physics/geom.h"
#include "engine/physics/mass.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"

#include <cstdio>
#include <cstring>
#include <new>

// Builds the collision geoms of one body, passes settings on to them and answers queries against a
// single geom. The model setups turn bounds or shaped parts into descriptions and end in the
// description setup; only the convex type builds its hull directly. Once its argument checks pass,
// that setup creates the geoms, attaches them to the body, sums their masses at density 1 and then
// moves everything so that the centre of mass becomes the body's origin. Each setup first empties
// the container, so a failed one leaves no geoms behind. The bulk setters go through forEach,
// which hides whether one geom or a list is held.
SGeomModelHooks gGeomModelHooks = {};

namespace {

// A description's frame counts as the identity when every diagonal element
// is at least 1 - this.
const float kIdentityTolerance = 0.001f;

// Null until the physics exists; geoms created then belong to no space.
dxSpace* mainSpace()
{
    return gPhysics ? gPhysics->mainSpace : nullptr;
}

}  // namespace

CGeomContainer::CGeomContainer() : singleGeom(nullptr), count(0), geoms(nullptr), sizes(nullptr)
{
    singleSize.zero();
}

CGeomContainer::~CGeomContainer()
{
    freeMemory();
}

// Returns the container to its constructed state, apart from singleSize, which means nothing once
// singleGeom is null. Setup calls it both to start afresh and to undo a half-built list.
void CGeomContainer::freeMemory()
{
    // Entries can be null after a failed setup: if description 2 of 5 fails, geoms 0 and 1 are
    // destroyed here and the rest are skipped.
    for (int i = 0; i < count; ++i)
        if (geoms && geoms[i]) GeomDestroy(geoms[i]);
    if (singleGeom) GeomDestroy(singleGeom);
    singleGeom = nullptr;
    ourFree(geoms);
    geoms = nullptr;
    delete[] sizes;
    sizes = nullptr;
    count = 0;
}

// Needs no check of the list pointer, because count is 0 whenever the list is null.
template <class Fn> void CGeomContainer::forEach(Fn fn)
{
    if (singleGeom) {
        fn(singleGeom);
        return;
    }
    for (int i = 0; i < count; ++i)
        if (geoms[i]) fn(geoms[i]);
}

dxGeom* CGeomContainer::getGeom(int i) const
{
    if (singleGeom) return i == 0 ? singleGeom : nullptr;
    return i >= 0 && i < count ? geoms[i] : nullptr;
}

// Builds one of two layouts: a lone unrotated description becomes singleGeom without a transform,
// anything else becomes a list with transforms. On failure the container is empty, centre is zero
// and the body's mass has not been set.
bool CGeomContainer::setup(int infoCount, const SGeomInfo* infos, dxBody* body, float mass, int categoryBits,
                           int collideBits, CVector* centre, char* err)
{
    // Runs before the arguments are checked, so even a call that fails at once drops the old
    // geoms.
    freeMemory();
    if (centre) centre->zero();
    if (infoCount < 1 || !infos) {
        geomInfoSetError(err, "Must have at least one geom");
        return false;
    }
    CMatrix identity;
    identity.identity();
    Mass total;
    CVector cog(0.0f, 0.0f, 0.0f);
    // For a turn about one axis the tolerance means cos(angle) >= 0.999, about 2.5 degrees. A
    // rotation that small is not given to the geom, since the single layout has no transform to
    // hold it.
    if (infoCount == 1 && infos[0].rotation.isEqualToWithinTolerance(identity, kIdentityTolerance)) {
        const SGeomInfo& info = infos[0];
        singleGeom = info.createGeom(mainSpace(), categoryBits, collideBits, err);
        if (!singleGeom) {
            freeMemory();
            return false;
        }
        // Density 1 gives the right shape of mass only; MassAdjust below scales it to the
        // requested total.
        info.getMass(&total, 1.0f);
        GeomSetBody(singleGeom, body);
        // The offset is handed back instead of being applied to the geom. A box at offset (0,0,3)
        // sits at the body's origin, and the caller learns that this origin belongs at z = 3.
        cog = info.offset;
        singleSize = info.size;
    } else {
        geoms = (dxGeom**)ourMalloc2(infoCount * (int)sizeof(dxGeom*));
        sizes = new (std::nothrow) CVector[infoCount];
        if (!geoms || !sizes) GTFO("CGeomContainer::setup - Out of memory");
        // The nulls and the count must be in place before the first createGeom, because freeMemory
        // walks the list if one fails.
        std::memset(geoms, 0, sizeof(dxGeom*) * infoCount);
        count = infoCount;
        MassSetZero(&total);
        for (int i = 0; i < infoCount; ++i) {
            const SGeomInfo& info = infos[i];
            dxGeom* g = info.createGeom(mainSpace(), categoryBits, collideBits, err);
            if (!g) {
                freeMemory();
                return false;
            }
            geoms[i] = g;
            // Even an unrotated geom gets a transform here, since the loop below rewrites its
            // local position.
            info.createTransform(g);
            GeomSetBody(g, body);
            Mass m;
            info.getMass(&m, 1.0f);
            // With equal densities a part weighs as much as its volume. Volumes 8 and 24 centred
            // at x = 0 and x = 4 give a centre at 96 / 32 = 3, so the parts end up at local x = -3
            // and 1. Where parts overlap, the shared volume counts twice.
            MassAdd(&total, &m);
            sizes[i] = info.size;
        }
        cog = CVector(total.centre[0], total.centre[1], total.centre[2]);
        // The body's origin becomes the centre of mass.
        for (int i = 0; i < count; ++i) {
            // A second pass is needed because the centre is known only after the last mass has
            // been added.
            const float* p = GeomGetTransformPosition(geoms[i]);
            GeomSetTransformPosition(geoms[i], p[0] - cog.x, p[1] - cog.y, p[2] - cog.z);
        }
    }
    if (centre) *centre = cog;
    if (body) {
        // The mass gets the same shift as the geoms, which puts its centre on the body's origin.
        // Scaling then changes mass and inertia together: a volume of 32 with a requested mass of
        // 8 multiplies both by 1/4.
        MassTranslate(&total, -cog.x, -cog.y, -cog.z);
        MassAdjust(&total, mass);
        BodySetMass(body, &total);
    }
    return true;
}

// An instance without a model still works for the box, sphere, capsule and cylinder types, which
// need only the bounds; the convex and collision-part types report an error.
bool CGeomContainer::setup(CModelInstance* instance, dxBody* body, float mass, EGeomType type,
                           const CBoundingBox3D& bounds, int categoryBits, int collideBits, CVector* centre, char* err)
{
    CModel* model = instance && gGeomModelHooks.getModelPtr ? gGeomModelHooks.getModelPtr(instance) : nullptr;
    return setup(model, body, mass, type, bounds, categoryBits, collideBits, centre, err);
}

bool CGeomContainer::setup(CModel* model, dxBody* body, float mass, EGeomType type, const CBoundingBox3D& bounds,
                           int categoryBits, int collideBits, CVector* centre, char* err)
{
    freeMemory();
    if (centre) centre->zero();
    switch (type) {
    case eGeomType_Box:
    case eGeomType_Sphere:
    case eGeomType_Capsule:
    case eGeomType_Cylinder: {
        // The rotation stays the identity, so this takes the single-geom path. No axis is chosen
        // from the proportions: a capsule runs along z and a cylinder along y, both with size.x as
        // diameter. Bounds of 2 x 2 x 6 make a capsule of radius 1 and straight length 4, before
        // the growth createGeom adds.
        SGeomInfo info;
        info.setDefaults();
        info.type = type;
        info.offset = bounds.center();
        info.size = bounds.max - bounds.min;
        return setup(1, &info, body, mass, categoryBits, collideBits, centre, err);
    }
    case eGeomType_Convex:
    case eGeomType_CollisionParts:
        break;
    default:
        // Any other type succeeds with an empty container and leaves the body's mass alone.
        return true;
    }

    const bool haveModel = model && gGeomModelHooks.getCollisionPartCount && gGeomModelHooks.getCollisionPartByIndex;
    const int partCount = haveModel ? gGeomModelHooks.getCollisionPartCount(model) : 0;
    if (type == eGeomType_Convex) {
        SGeomCollisionPart part = {};
        // Without the hooks partCount is 0, so the test stops before it would call a null pointer.
        if (partCount != 1 || !gGeomModelHooks.getCollisionPartByIndex(model, 0, &part)) {
            geomInfoSetError(err, "Can't find single collision part for convex hull");
            return false;
        }
        if (!validConvexHull(part.vertices, part.vertexCount, part.triangles, part.triangleCount, err)) return false;
        Mass total;
        MassSetConvexTotal(&total, mass, part.vertices, part.vertexCount, part.triangles, part.triangleCount);
        const CVector cog(total.centre[0], total.centre[1], total.centre[2]);
        // The mesh is the model's and read-only, so the shift to the centre of mass is made in a
        // temporary copy, which is freed right after CreateConvex whether or not that succeeded.
        float* copy = (float*)ourMalloc2(part.vertexCount * 3 * (int)sizeof(float));
        if (!copy) {
            geomInfoSetError(err, "Out of memory for convex hull");
            return false;
        }
        for (int i = 0; i < part.vertexCount; ++i) {
            copy[3 * i + 0] = part.vertices[3 * i + 0] - cog.x;
            copy[3 * i + 1] = part.vertices[3 * i + 1] - cog.y;
            copy[3 * i + 2] = part.vertices[3 * i + 2] - cog.z;
        }
        bool failed = false;
        char hullErr[kConvexErrorTextSize] = {};
        singleGeom = CreateConvex(mainSpace(), copy, part.vertexCount, part.triangles, part.triangleCount, hullErr,
                                  &failed);
        ourFree(copy);
        // A hull can be returned together with the failed flag; freeMemory then destroys it.
        if (failed || !singleGeom) {
            geomInfoSetError(err, hullErr[0] ? hullErr : "Convex hull could not be built");
            freeMemory();
            return false;
        }
        if (centre) *centre = cog;
        GeomSetBody(singleGeom, body);
        // The mass keeps its centre: the hull was moved, the record was not.
        if (body) BodySetMass(body, &total);
        GeomSetCategoryBits(singleGeom, (uint32_t)categoryBits);
        GeomSetCollideBits(singleGeom, (uint32_t)collideBits);
        return true;
    }

    // One description per collision part whose name carries a shape.
    SGeomInfo infos[kGeomContainerMaxParts];
    int collected = 0;
    for (int i = 0; i < partCount; ++i) {
        SGeomCollisionPart part = {};
        if (!gGeomModelHooks.getCollisionPartByIndex(model, i, &part)) continue;
        // The slot is claimed only by the increment below. A skipped part leaves it to the next
        // one, so the defaults must be set on each pass.
        SGeomInfo& info = infos[collected];
        info.setDefaults();
        if (!info.analyzePartName(part.name)) continue;
        char fitErr[kGeomInfoErrorSize] = {};
        if (!info.analyzeMesh(part.vertices, part.vertexCount, 12, part.triangles, part.triangleCount, fitErr)) {
            // One bad part fails the whole model, and the message names it.
            if (err) std::snprintf(err, kGeomInfoErrorSize, "Error with part '%s'.  %s", part.name, fitErr);
            return false;
        }
        info.groundType = part.groundType;
        if (++collected == kGeomContainerMaxParts) {
            geomInfoSetError(err, "Too many geoms");
            return false;
        }
    }
    // With no shaped part found, collected is 0 and this call reports the error. The descriptions
    // point into the model's mesh, which has to stay valid until it returns.
    return setup(collected, infos, body, mass, categoryBits, collideBits, centre, err);
}

void CGeomContainer::setActor(CActor* actor)
{
    forEach([actor](dxGeom* g) { GeomSetActor(g, actor); });
}

void CGeomContainer::setMaterial(int32_t material)
{
    forEach([material](dxGeom* g) { GeomSetMaterial(g, material); });
}

void CGeomContainer::enable()
{
    forEach([](dxGeom* g) { GeomEnable(g); });
}

void CGeomContainer::disable()
{
    forEach([](dxGeom* g) { GeomDisable(g); });
}

// The same position goes to each geom, with no offset for its place in the body added here.
void CGeomContainer::setPosition(const CVector& position)
{
    forEach([&position](dxGeom* g) { GeomSetPosition(g, position.x, position.y, position.z); });
}

void CGeomContainer::setRotation(const CMatrix& rotation)
{
    float R[12];
    geomInfoRotation3x4(rotation, R);
    forEach([&R](dxGeom* g) { GeomSetRotation(g, R); });
}

// Moves only the geoms; the new body gets no mass from this call, unlike in setup.
void CGeomContainer::setBody(dxBody* body)
{
    forEach([body](dxGeom* g) { GeomSetBody(g, body); });
}

void CGeomContainer::setNotifyContext(void* context)
{
    forEach([context](dxGeom* g) { GeomSetNotifyContext(g, context); });
}

void CGeomContainer::setCollideFilterCallback(GeomContainerFilterFn filter)
{
    forEach([filter](dxGeom* g) { GeomSetCollideFilterCallback(g, filter); });
}

// Works on a copy of the query moved into the geom's frame, so that the hull or box can be tested
// without being transformed itself.
bool collideGeom(dxGeom* g, const float* pos, const float* R, CCollisionInfo& query, const CBoundingBox3D& localBox)
{
    const CVector position(pos[0], pos[1], pos[2]);
    const CMatrix rotation = geomInfoMatrixFrom3x4(R);
    // Scratch memory comes raw, so constructor() must run before instance fills it. The cleanup
    // object is declared ahead of the early return below and so covers that exit too.
    CCollisionInfo* local = (CCollisionInfo*)pushScratchMemory((int)sizeof(CCollisionInfo));
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup(local, __FILE__, __LINE__);
    local->constructor();
    query.instance(position, rotation, local);

    bool hit = false;
    if (local->effectiveType() == eCollisionPrimitive_Ray && GeomGetClass(g) == eGeomClass_Convex) {
        CVector* verts = nullptr;
        int vertCount = 0, faceCount = 0, edgeCount = 0;
        const SCollisionConvexHull::FaceIndices* faces = nullptr;
        const SCollisionConvexHull::SEdge* edges = nullptr;
        CVector hullCentre;
        GeomConvexGetParamsLocal(g, &verts, &vertCount, &faces, &faceCount, &edges, &edgeCount, &hullCentre);
        // A hull without its geometry counts as a miss.
        if (!verts || !faces || !edges) return false;
        SCollisionConvexHull hull;
        hull.constructorConvexHull();
        hull.setupConvexHull(hullCentre, verts, vertCount, faces, faceCount, edges, edgeCount);
        hit = local->rayIntersectConvexHull(local->prim.ray, hull) != 0;
        hull.destructorConvexHull();
    } else {
        hit = local->intersectBox(localBox);
    }
    // Only a hit is written back and turned into world space; after a miss no result is copied to
    // the caller's query.
    if (hit) query.instanceRestore(position, rotation, *local);
    return hit;
}
