// CAiSplinePath (see ai_spline_path.h).
#include "game/actors/ai_spline_path.h"

#include <new>

#include "engine/actors/actor_script.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/math/spline.h"

int32_t CAiSplinePath::fileVersion = 1;
CEntityClassType CAiSplinePath::registryEntry("CAiSplinePath", &CAiSplinePath::CreateFunc,
                                              &CAiSplinePath::fileVersion, 1, &CSplinePath::registryEntry,
                                              sizeof(CAiSplinePath), nullptr);

namespace {

// Tolerance of the segment length that becomes a key's duration.
const float kLengthTolerance = 0.01f;

void CAiSplinePath_isOccupied_proxy(void* frame)
{
    if (CAiSplinePath* path = actorScriptObject<CAiSplinePath>(frame, kActorScriptObjectScalarResult, "CAiSplinePath",
                                                               "isOccupied", " - called on a NULL object"))
        setVeskoFrameBool(frame, 0, path->isOccupied());
}

}  // namespace

CEntity* CAiSplinePath::CreateFunc()
{
    return new (std::nothrow) CAiSplinePath;
}

void CAiSplinePath::initClass(CEntityClassTypeRegistry* registry)
{
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    VeskoVirtualMachine::exportClass("CAiSplinePath", "CSplinePath", -1);
    VeskoVirtualMachine::exportNativeFunction("CAiSplinePath", "bool isOccupied()", CAiSplinePath_isOccupied_proxy);
}

bool CAiSplinePath::setup(String& error, CStrList& warnings)
{
    // The spline path's set-up builds the path through setupPath below.
    if (!CSplinePath::setup(error, warnings))
        return false;
    actorFlags &= ~uint32_t(kActorFlagRenderable | kActorFlagCollidable | kActorFlagWantsProcessing);
    return true;
}

void CAiSplinePath::setupPath()
{
    // The segments come from the keys' positions and tangents alone: build
    // once, take each segment's length as its key's duration (the last
    // key's segment is a point), and build again so that start times and
    // the time table follow. Every rebuild (set-up, a warped key) does
    // this, so the path stays timed by distance when it is edited.
    CSplinePath::setupPath();
    for (int i = 0; i < getKeyCount(); ++i) {
        CVector p0, p1, p2, p3;
        getSplineFromKey(i).extractBezier(&p0, &p1, &p2, &p3);
        setKeyDuration(i, approxBezierLength(p0, p1, p2, p3, kLengthTolerance));
    }
    CSplinePath::setupPath();
}
