// actorVolumeCode (see volume_code.h).
#include "engine/actors/volume_code.h"

#include "engine/entity/actorbase.h"

int actorVolumeCode(const CActorBase& volume, const CVector& worldPoint, bool cylinder, const CVector& size)
{
    const CVector local = volume.rotation.xformI2B(worldPoint - volume.pos);
    const int side = local.x < 0.0f ? -1 : 1;
    const CBoundingBox3D& box = volume.getBoundingBox();
    // Written as "not inside" so that a size or a point that is not a
    // number is outside rather than inside everything.
    if (!(local.x >= box.min.x && local.x <= box.max.x && local.z >= box.min.z && local.z <= box.max.z &&
          local.y >= box.min.y - kVolumeCodeHeightSlack && local.y <= box.max.y + kVolumeCodeHeightSlack))
        return side;
    if (cylinder) {
        // A zero extent leaves no ellipse to be inside of.
        if (size.x == 0.0f || size.z == 0.0f)
            return side;
        const float ex = 2.0f * local.x / size.x, ez = 2.0f * local.z / size.z;
        if (!(ex * ex + ez * ez <= 1.0f))
            return side;
    }
    return 0;
}
