// Rigid models: part transforms, key-frame interpolation and boxes.
#include <cmath>

#include "engine/core/strutil.h"
#include "engine/platform/gtfo.h"
#include "engine/render/collision_mesh.h"
#include "engine/render/mesh.h"
#include "engine/render/model_rigid.h"

namespace {

// Works out where a rigid model's parts and tags sit at a given frame and how much space the model
// takes. Parts share one index space, with meshes first, then collision parts, then tags: with 3
// meshes and 2 collision parts, the first tag is 5. Tag queries go through the fractional-frame
// overload, which blends two keys or falls back on the whole-frame one. Boxes are merged from mesh
// and collision parts, using transforms the caller supplies.
CXForm identityXForm()
{
    CXForm x;
    x.identity();
    return x;
}

void setTranslation(CXForm& x, const CVector& v)
{
    x.m[3][0] = v.x;
    x.m[3][1] = v.y;
    x.m[3][2] = v.z;
}

}  // namespace

CXForm CModel::getPartToWorldMatrix(int part, int frame) const
{
    // A negative part gives the identity here, while the fractional overload treats it as fatal on
    // an animated model.
    if (part < 0 || !isAnimated())
        return identityXForm();
    if (part >= getTotalPartCount())
        GTFO("CModel::getPartToWorldMatrix - invalid partIndex %d", part);
    if (frame < 0 || frame >= frameCount)
        GTFO("CModel::getPartToWorldMatrix - invalid frameNumber %d", frame);
    CXForm x = quat2xform(partToWorldQuats[frame][part]);
    setTranslation(x, partToWorldVectors[frame][part]);
    return x;
}

CXForm CModel::getPartToWorldMatrix(int part, float frame) const
{
    if (!isAnimated())
        return identityXForm();
    if (part < 0 || part >= getTotalPartCount())
        GTFO("Invalid part index %d", part);
    const float last = (float)(frameCount - 1);
    // Written as a negated test so that a NaN frame also becomes 0.
    if (!(frame >= 0.0f))
        frame = 0.0f;
    if (frame > last)
        frame = last;
    const int i = (int)std::floor(frame);
    if (frame < 0.0001f)
        return getPartToWorldMatrix(part, 0);
    // The last key has no successor to blend with. With 10 frames, a request for frame 12 is
    // clamped to 9 and returns key 9 as stored.
    if (i >= frameCount - 1)
        return getPartToWorldMatrix(part, frameCount - 1);
    // Frame 2.25 gives i = 2 and t = 0.25: the rotation is a slerp between keys 2 and 3, and the
    // translation is 0.75 of a plus 0.25 of b.
    const float t = frame - (float)i;
    CXForm x;
    x.identity();
    x.setRotationFromQuat(slerp(partToWorldQuats[i][part], partToWorldQuats[i + 1][part], t));
    const CVector& a = partToWorldVectors[i][part];
    const CVector& b = partToWorldVectors[i + 1][part];
    setTranslation(x, a * (1.0f - t) + b * t);
    return x;
}

// Returns an index in the model's whole part space, not a tag number; the first match wins,
// ignoring case.
int CModel::findTagPart(const char* tagName) const
{
    const int first = parts.n() + collisionPartCount;
    for (int i = 0; i < tagPartCount; ++i)
        if (__zel_stricmp(partNames[first + i], tagName) == 0)
            return first + i;
    return -1;
}

bool CModel::getTagToBodyMatrix(const char* tagName, CXForm* out, float frame) const
{
    const int index = findTagPart(tagName);
    // An unknown tag leaves out untouched.
    if (index < 0)
        return false;
    *out = getPartToWorldMatrix(index, frame);
    return true;
}

const CBoundingBox3D& CModel::getPartBoundingBox(int part) const
{
    // Shared by all mesh parts and models: the next call for a mesh part overwrites the box an
    // earlier reference points to, so callers must use or copy it first.
    static CBoundingBox3D meshBox;
    if (part < parts.n()) {
        // The mesh keeps its bounds as two corners.
        meshBox = CBoundingBox3D(parts[part].mesh->boundsMin, parts[part].mesh->boundsMax);
        return meshBox;
    }
    return collisionParts[part - parts.n()]->box;
}

void CModel::calcBoundingBox(CBoundingBox3D* out, const CXForm* partXforms, const bool* partEnabled) const
{
    CBoundingBox3D result = emptyModelBox();
    // Tag parts lie beyond this limit and add nothing to the box.
    const int boxed = parts.n() + collisionPartCount;
    for (int i = 0; i < boxed; ++i) {
        if (partEnabled && !partEnabled[i])
            continue;
        const CBoundingBox3D& partBox = getPartBoundingBox(i);
        if (partXforms) {
            CBoundingBox3D moved;
            moved.setToTransformedBox(partBox, partXforms[i]);
            result.add(moved);
        } else {
            result.add(partBox);
        }
    }
    // If min still exceeds max on an axis, the result becomes a cube from -1 to 1, so the caller
    // gets an ordered box.
    if (result.min.x > result.max.x || result.min.y > result.max.y || result.min.z > result.max.z)
        result = CBoundingBox3D(CVector(-1, -1, -1), CVector(1, 1, 1));
    *out = result;
}

CCollisionMesh* CModel::getCollisionPart(int part)
{
    if (collisionPartCount < 1)
        return nullptr;
    // Here -1 asks for the first collision part; other values are whole-model indices, so with 3
    // meshes part 4 is collisionParts[1].
    if (part == -1)
        return collisionParts[0];
    return collisionParts[part - parts.n()];
}

const CCollisionMesh* CModel::getCollisionPart(int part) const
{
    return const_cast<CModel*>(this)->getCollisionPart(part);
}
