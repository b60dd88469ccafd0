// CBarrier (see barrier.h).
#include "engine/actors/barrier.h"

#include <new>

#include "engine/actors/actor_enabled_state.h"
#include "engine/collide/collision_info.h"
#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/game/heroes.h"
#include "engine/physics/geom.h"
#include "engine/physics/geom_container.h"
#include "engine/physics/physics.h"
#include "engine/platform/gtfo.h"
#include "engine/script/vesko_vm.h"

// Provides an undrawn box that blocks other actors except those its filters let through. setup
// builds the collision geom from size, and setPos and onEnabled keep it in step with the actor.
// letsThrough is the one filter rule, used by physics contacts through collideFilter and by
// collision queries through collideWithMe. geomContainer is null until setup has succeeded, so the
// methods that can run earlier test it.
int32_t CBarrier::fileVersion = 6;
CEntityClassType CBarrier::registryEntry("CBarrier", &CBarrier::CreateFunc, &CBarrier::fileVersion, 6,
                                         &CActor::registryEntry, sizeof(CBarrier), nullptr);

namespace {

// Query kinds (CCollisionInfo::purpose) the barrier answers.
const int kQueryCameraPush = 4;
const int kQueryBoundingBox = 7;
// These purposes respect the filters; one that is neither here nor named above, such as 3, finds
// nothing.
const int kFilteredQueries[] = {0, 2, 5, 8, 12};
// Mass handed to the geom set-up; a static geom ignores it.
const float kBarrierMassLbs = 32.0f;

} // namespace

CEntity* CBarrier::CreateFunc()
{
    return new (std::nothrow) CBarrier;
}

void CBarrier::initClass(CEntityClassTypeRegistry* registry)
{
    typedef CEntityProperty P;
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    CEntityClassType& t = registryEntry;
    t.inheritProperties();
    t.add(P::eDataType_CVector, "Size", "size", ENTITY_MEMBER_OFFSET(CBarrier, size), true, sizeof(CVector));
    t.add(P::eDataType_String, "Ignored Actor Classes", "ignoredClasses",
          ENTITY_MEMBER_OFFSET(CBarrier, ignoredClasses), true, sizeof(FastString));
    t.add(P::eDataType_String, "Actor name filter wildcard", "filterBaseName",
          ENTITY_MEMBER_OFFSET(CBarrier, filterBaseName), true, sizeof(FastString));
    t.add(P::eDataType_Bool, "Ignore Heroes", "ignoreHeroes", ENTITY_MEMBER_OFFSET(CBarrier, ignoreHeroes), true,
          sizeof(bool));
    t.add(P::eDataType_Int, "Push camera", "pushCamera", ENTITY_MEMBER_OFFSET(CBarrier, pushCamera), true,
          sizeof(int32_t));
    VeskoVirtualMachine::exportClass("CBarrier", "CActor", -1);
}

CBarrier::CBarrier()
    : size(5, 5, 5), ignoreHeroes(false), pushCamera(0), geomOffset(0, 0, 0), geomContainer(nullptr)
{
}

CBarrier::~CBarrier()
{
    delete geomContainer;
    geomContainer = nullptr;
}

// Accepts the tag filterIgnoredClasses, in upper or lower case, as another name for the
// ignoredClasses property. Other tags are left to CActor, and its failure ends the read.
bool CBarrier::readPropertyText(const char* tag, CInStream& in, String& error)
{
    if (!CActor::readPropertyText(tag, in, error))
        return false;
    if (tag && __zel_stricmp(tag, "filterIgnoredClasses") == 0)
        return CRWBase::readText_String(in, &ignoredClasses, error);
    return true;
}

void CBarrier::onEnabled(bool on)
{
    if (geomContainer) {
        if (on)
            geomContainer->enable();
        else
            geomContainer->disable();
    }
    CActorBase::onEnabled(on);
}

// Turns geomOffset from the actor's frame into the world's before adding it, so the geom stays in
// place relative to a rotated barrier.
void CBarrier::placeGeoms()
{
    if (!geomContainer)
        return;
    geomContainer->setPosition(pos + rotation.xformB2I(geomOffset));
    geomContainer->setRotation(rotation);
}

void CBarrier::setPos(const CVector* position, const CMatrix* rotationMatrix)
{
    // The base goes first because placeGeoms reads the stored position and rotation.
    CActorBase::setPos(position, rotationMatrix);
    placeGeoms();
}

bool CBarrier::setup(String& error, CStrList& warnings)
{
    if (!CActorBase::setup(error, warnings))
        return false;
    actorFlags = (actorFlags & ~uint32_t(kActorFlagRenderable | kActorFlagWantsProcessing)) | kActorFlagCollidable;
    // The actor's position is the middle of the box's floor, with 0.1 of margin below and above:
    // size (4, 3, 2) spans x -2 to 2, y -0.1 to 3.1 and z -1 to 1.
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, -0.1f, -size.z / 2),
                                  CVector(size.x / 2, size.y + 0.1f, size.z / 2)));
    // A repeated setup keeps the geom it has and only binds and places it again.
    if (!geomContainer) {
        geomContainer = new (std::nothrow) CGeomContainer;
        if (!geomContainer)
            GTFO("CBarrier::setup - Out of memory allocating geomX");
        char geomError[kGeomInfoErrorSize] = {};
        if (!geomContainer->setup((CModel*)nullptr, nullptr, CPhysics::convertLbsToMass(kBarrierMassLbs),
                                  eGeomType_Box, getBoundingBox(), kBarrierCategoryBits, kBarrierCollideBits,
                                  &geomOffset, geomError)) {
            // Reset to null after the delete, so that the destructor and the null tests elsewhere
            // do not touch a freed container.
            delete geomContainer;
            geomContainer = nullptr;
            error = geomError;
            return false;
        }
    }
    geomContainer->setActor(this);
    // collideFilter casts its context back to CBarrier, so this has to be the barrier itself.
    geomContainer->setNotifyContext(this);
    // With no filter set letsThrough is false for every actor, so the callback can be left out.
    // The choice is made only here: a filter first set later reaches collideWithMe but not the
    // geom until setup runs again.
    if (ignoreHeroes || !ignoredClasses.isEmpty() || !filterBaseName.isEmpty())
        geomContainer->setCollideFilterCallback(&CBarrier::collideFilter);
    placeGeoms();
    geomContainer->enable();
    return true;
}

// The tests run in order and the first two can only let an actor pass. The name filter works the
// other way round: names that match are blocked and the rest go through, so a hero passes under
// ignoreHeroes even if its name matches.
bool CBarrier::letsThrough(const CActor* other) const
{
    const CActorBase* base = asActorBase(other);
    if (ignoreHeroes && isHero(other))
        return true;
    if (!ignoredClasses.isEmpty() && base->isOfType(ignoredClasses))
        return true;
    if (!filterBaseName.isEmpty())
        return !simplePatternMatch(filterBaseName, base->getName(), false);
    return false;
}

// Returns true to keep the contact, the opposite sense to letsThrough. A geom without an actor is
// therefore blocked.
bool CBarrier::collideFilter(void* context, dxGeom* barrierGeom, dxGeom* otherGeom)
{
    (void)barrierGeom;
    const CBarrier* barrier = static_cast<const CBarrier*>(context);
    const CActor* other = otherGeom ? GeomGetActor(otherGeom) : nullptr;
    if (!barrier || !other)
        return true;
    return !barrier->letsThrough(other);
}

bool CBarrier::collideWithMe(CCollisionInfo& query)
{
    // Camera queries depend on pushCamera alone; the actor filters are not consulted.
    if (query.purpose == kQueryCameraPush)
        return pushCamera != 0 && collideWithMyBoundingBox(query);
    if (query.purpose == kQueryBoundingBox)
        return false;
    for (int kind : kFilteredQueries) {
        if (query.purpose != kind)
            continue;
        // A query without a source actor has nothing to filter by and goes straight to the box
        // test.
        if (query.sourceActor && letsThrough(query.sourceActor))
            return false;
        return collideWithMyBoundingBox(query);
    }
    return false;
}

int CBarrier::getSaveStateSize()
{
    // Must equal what saveState writes: the base's record plus the enabled byte.
    return CActor::getSaveStateSize() + kActorEnabledStateBytes;
}

void CBarrier::saveState(COutStream& out)
{
    saveActorEnabledState(*this, out);
}

bool CBarrier::loadState(CInStream& in, String& error)
{
    return loadActorEnabledState(*this, "CBarrier", in, error);
}
