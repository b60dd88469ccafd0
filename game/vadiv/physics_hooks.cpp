// The physics library's file and property seams, filled by the game from
// the services of the modules it links: physics files skip their asset
// build dependency list with the game base's reader, and property records
// cache their sounds as sound handles.
#include "engine/core/qmstring.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/physobj_def.h"
#include "engine/physics/physobj_props.h"
#include "game/vadiv/game.h"
#include "sound/hsound.h"

namespace {

bool cacheSound(HSound& sound, const char* name, String& error, CStrList&)
{
    if (sound.cache(name, true))
        return true;
    error.printf("Can't cache sound '%s'", name ? name : "");
    return false;
}

}  // namespace

void installGamePhysicsHooks()
{
    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    gPhysicsPropsHooks.cacheSound = cacheSound;
}
