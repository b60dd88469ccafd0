// CMirrorGizmo and CMirrorGizmoManager (see mirror_gizmo.h).
#include "engine/render/mirror_gizmo.h"

#include "engine/core/strutil.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_property.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/rwbase.h"
#include "engine/file/writer.h"
#include "engine/math/box3d.h"
#include "engine/render/mini3d.h"
#include "engine/render/renderapi.h"
#include "engine/script/vesko_vm.h"

#include <new>

// Keeps the list of mirror gizmos in use and binds the texture and fog that go with a gizmo's
// reflection. A gizmo enters the manager's list on its first reference, or when enabled with
// references held; it leaves when the last reference goes, when it is disabled or when it is
// destroyed. Both sides of that exchange go through gMirrorGizmoManager. The manager reserves its
// texture index apart from the gizmos, whose own index starts at -1 and so selects the black
// texture.
int32_t CMirrorGizmo::fileVersion = 1;
CEntityClassType CMirrorGizmo::registryEntry("CMirrorGizmo", &CMirrorGizmo::CreateFunc, &CMirrorGizmo::fileVersion,
                                             1, &CActor::registryEntry, sizeof(CMirrorGizmo), nullptr);

CMirrorGizmoManager theMirrorGizmoManager;
CMirrorGizmoManager* gMirrorGizmoManager = &theMirrorGizmoManager;

namespace {

// The texture stage that carries a mirror's reflection map.
constexpr int kReflectionStage = 33;
// Reflection textures are square, this many texels a side.
constexpr int kReflectionTextureSize = 256;
// The special-texture table keeps its last entry for others.
constexpr int kMaxReservedRenderTextures = 63;
// Actor flag bits the gizmo clears: it is not drawn and nothing rests on it.
constexpr uint32_t kGizmoClearedFlags = 0x4 | 0x8;

}  // namespace

// ---- CMirrorGizmo --------------------------------------------------------------------

CEntity* CMirrorGizmo::CreateFunc()
{
    return new (std::nothrow) CMirrorGizmo;
}

void CMirrorGizmo::initClass(CEntityClassTypeRegistry* registry)
{
    // A null registry skips only the registration; the properties and the script class are still
    // set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    // Each property reaches its member by offset and size, so a member that changes type needs its
    // eDataType and sizeof changed with it.
    registryEntry.add(CEntityProperty::eDataType_Float, "Far clip plane", "farClip",
                      ENTITY_MEMBER_OFFSET(CMirrorGizmo, farClip), true, sizeof(float));
    registryEntry.add(CEntityProperty::eDataType_Float, "Fog start", "fogStart",
                      ENTITY_MEMBER_OFFSET(CMirrorGizmo, fogStart), true, sizeof(float));
    registryEntry.add(CEntityProperty::eDataType_Bool, "Draw ambient only", "ambientOnly",
                      ENTITY_MEMBER_OFFSET(CMirrorGizmo, ambientOnly), true, sizeof(bool));
    VeskoVirtualMachine::exportClass("CMirrorGizmo", "CActor", -1);
}

CMirrorGizmo::CMirrorGizmo()
    : farClip(50.0f), fogStart(30.0f), ambientOnly(true), reflectionPlane{0.0f, 0.0f, 0.0f, 0.0f},
      size(2.0f, 2.0f, 0.5f), renderTexture(-1)
{
}

CMirrorGizmo::~CMirrorGizmo()
{
    // reset writes through the listed pointers, so a destroyed gizmo must not stay in the list.
    gMirrorGizmoManager->unregisterGizmo(this);
}

bool CMirrorGizmo::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    restOnActorValid = false;
    // Only these two bits change: flags of 0x1D become 0x11.
    actorFlags &= ~kGizmoClearedFlags;
    // The default size (2, 2, 0.5) gives a box from (-1, -1, 0) to (1, 1, 0.5). Reading a new size
    // does not touch the box, so setup has to run after it.
    setBoundingBox(CBoundingBox3D(CVector(-size.x / 2, -size.y / 2, 0.0f), CVector(size.x / 2, size.y / 2, size.z)));
    return true;
}

void CMirrorGizmo::onEnabled(bool on)
{
    CActor::onEnabled(on);
    // Being enabled without references also takes the else branch; the first addActorReference
    // then does the registering.
    if (on && references.count() > 0)
        gMirrorGizmoManager->registerGizmo(this);
    else
        gMirrorGizmoManager->unregisterGizmo(this);
}

bool CMirrorGizmo::readPropertyText(const char* tag, CInStream& in, String& error)
{
    // The size is not among the registered properties, so its key is caught here, in any letter
    // case, before the base class sees the tag.
    if (tag && __zel_stricmp(tag, "size") == 0)
        return CRWBase::readText_CVector(in, &size, error);
    return CActor::readPropertyText(tag, in, error);
}

bool CMirrorGizmo::writeText(CWriter& writer, String& error)
{
    return CActor::writeText(writer, error) && writer.write_CVector("size", &size, error);
}

void CMirrorGizmo::addActorReference(CActor* actor)
{
    // The result of add is tested as well as the count, because the count still reads 1 when the
    // only mirror is added a second time.
    if (references.add(actor) && references.count() == 1)
        gMirrorGizmoManager->registerGizmo(this);
}

void CMirrorGizmo::removeActorReference(CActor* actor)
{
    if (references.remove(actor) && references.count() == 0)
        gMirrorGizmoManager->unregisterGizmo(this);
}

void CMirrorGizmo::selectReflectionMap() const
{
    if (renderTexture >= 0)
        CMini3D::selectRenderTexture(renderTexture, kReflectionStage);
    else
        CMini3D::selectBlackTexture(kReflectionStage);
}

void CMirrorGizmo::applyFog() const
{
    CMini3D::fogFlag = 1;
    CMini3D::setFog(0, 0, 0, fogStart, farClip, 1.0f);
}

// ---- CMirrorGizmoManager -------------------------------------------------------------

CMirrorGizmoManager::CMirrorGizmoManager() : renderTexture(-1), textureSize(kReflectionTextureSize) {}

void CMirrorGizmoManager::setupSpecialTextures()
{
    SSpecialTextures& table = gSpecialTextures;
    // The last count that passes is 62, which hands out index 62 and leaves the count at 63. A
    // refused call leaves renderTexture as it was.
    if (table.renderTextureCount < 0 || table.renderTextureCount >= kMaxReservedRenderTextures)
        return;
    renderTexture = table.renderTextureCount++;
    table.renderTextureSize[renderTexture][0] = textureSize;
    table.renderTextureSize[renderTexture][1] = textureSize;
    table.renderTextureMode[renderTexture] = 0;
}

void CMirrorGizmoManager::reset()
{
    // The textures are taken away before the list is cleared, while the gizmos can still be
    // reached. Their reference lists stay, so a gizmo with mirrors returns only through
    // onEnabled(true) or after its count has gone back to 0 and up to 1.
    for (int i = 0; i < gizmos.count(); ++i)
        gizmos[i]->renderTexture = -1;
    gizmos.clear();
}

int CMirrorGizmoManager::addScenesToDisplayList(CDisplayList&)
{
    return 0;
}
