// The debris world's space: chunks against the level's set geom only.
#include "engine/physics/physics_chunk_space.h"

#include "engine/physics/body.h"
#include "engine/physics/contact_material.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"

namespace {

// Collides the geoms of one space with the single geom in odeSetID. collide refreshes stale boxes
// through cleanGeoms, then walks the list once, putting each enabled geom through pairAllowed and
// then boxesOverlap, and hands the pairs that pass to the caller's callback. Without a set geom,
// only the boxes are refreshed.
bool awakeBody(const dxGeom* g) { return g->body && !(g->body->flags & eBodyFlag_Disabled); }

bool bitsMatch(const dxGeom* a, const dxGeom* b)
{
    // Both directions must match. With the bits initSet gives the set geom (category 1, collide
    // all), a geom needs bit 0 in collideBits and a non-zero categoryBits.
    return (a->categoryBits & b->collideBits) && (b->categoryBits & a->collideBits);
}

// The cached boxes overlap unless one's minimum exceeds the other's maximum
// on some axis (touching boxes overlap).
bool boxesOverlap(const dxGeom* a, const dxGeom* b)
{
    for (int i = 0; i < 3; i++)
        if (a->aabb[2 * i] > b->aabb[2 * i + 1] || b->aabb[2 * i] > a->aabb[2 * i + 1])
            return false;
    return true;
}

bool pairAllowed(dxGeom* g, dxGeom* set)
{
    if (!awakeBody(g) || g->body == set->body)
        return false;
    if (!(set->flags & eGeomFlag_Enabled) || !bitsMatch(g, set))
        return false;
    // Either filter can veto the pair; each receives its own geom first.
    if (g->collideFilter && !g->collideFilter(g->notifyContext, g, set))
        return false;
    if (set->collideFilter && !set->collideFilter(set->notifyContext, set, g))
        return false;
    return true;
}

} // namespace

dxChunkSpace::dxChunkSpace(dxSpace* parent) : dxSpace(parent)
{
    classId = eGeomClass_Space;
}

void dxChunkSpace::cleanGeoms()
{
    lockCount++;
    // Stopping at the first clean geom relies on dirty geoms being kept at the front.
    for (dxGeom* g = first; g && (g->flags & eGeomFlag_Dirty); g = g->next) {
        if (g->flags & eGeomFlag_BoxBad)
            g->computeAABB();
        g->flags &= ~(uint32_t)(eGeomFlag_Dirty | eGeomFlag_BoxBad);
    }
    lockCount--;
}

void dxChunkSpace::collide(void* data, NearCallback callback)
{
    lockCount++;
    cleanGeoms();
    dxGeom* set = odeSetID;
    if (set) {
        for (dxGeom* g = first; g; g = g->next) {
            if (!(g->flags & eGeomFlag_Enabled) || !pairAllowed(g, set))
                continue;
            // The set geom's box is read as it stands: cleanGeoms refreshes only this space's
            // list.
            if (!boxesOverlap(g, set))
                continue;
            if (g->material == eGeomMaterial_Conveyor)
                callback(data, set, g);
            else
                callback(data, g, set);
        }
    }
    lockCount--;
}

void dxChunkSpace::collide2(void*, dxGeom*, NearCallback)
{
    GTFO("dxChunkSpace::collide2 - Not necessary");
}
