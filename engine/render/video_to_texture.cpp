// CVideoToTexture (see video_to_texture.h).
#include "engine/render/video_to_texture.h"

#include "engine/entity/entity_registry.h"
#include "engine/render/display_list.h"
#include "engine/render/mini3d.h"
#include "engine/render/render_context.h"
#include "engine/render/video_to_texture_gizmo.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"

#include <new>

// Implements the video screen actor, from its registration with the entity system and the scripts
// to its drawing. setup() caches the model, and onEnabled() adds the screen to its gizmo's
// references or takes it out. Each time the model is put in a display list, addToDisplayList()
// replaces the node's callback with vChainDataCallBack(). That callback runs later, when the list
// is drawn, and selects the gizmo's texture around the model's own draw. The two steps share only
// the SVideoScreenChain allocated from the list.
int32_t CVideoToTexture::fileVersion = 1;
CEntityClassType CVideoToTexture::registryEntry("CVideoToTexture", &CVideoToTexture::CreateFunc,
                                                &CVideoToTexture::fileVersion, 1, &CActor::registryEntry,
                                                sizeof(CVideoToTexture), nullptr);

namespace {

// The stage the chain callback clears after the draw.
const int kScreenClearStage = 24;

// What the model's node drew with, and the gizmo of this frame.
struct SVideoScreenChain {
    // A node has a single callback and user data pair, so the model's own pair is kept here while
    // the screen's takes its place.
    SDisplayListChainData chain;
    CVideoToTextureGizmo* gizmo;
};

// Frame: object, fade.
void CVideoToTexture_setFade_proxy(void* frame)
{
    CVideoToTexture* screen = veskoFrameObjectOrReport<CVideoToTexture>(frame, 0, "CVideoToTexture", "setFade");
    if (!screen) return;
    // The object takes the first four bytes of the frame, so the fade is at offset 4.
    screen->fade = veskoFrameFloat(frame, 4);
}

}  // namespace

CEntity* CVideoToTexture::CreateFunc()
{
    // Gives null instead of throwing when memory runs out.
    return new (std::nothrow) CVideoToTexture;
}

void CVideoToTexture::initClass(CEntityClassTypeRegistry* registry)
{
    // Without a registry the properties and script exports are still set up.
    if (registry)
        registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritProperties();
    initProperties();
    VeskoVirtualMachine::exportClass("CVideoToTexture", "CActor", -1);
    VeskoVirtualMachine::exportNativeFunction("CVideoToTexture", "void setFade(float fade)",
                                              CVideoToTexture_setFade_proxy);
}

void CVideoToTexture::initProperties()
{
    typedef CEntityProperty P;
    CEntityClassType& t = registryEntry;
    t.add(P::eDataType_CModelInstance, "Model", "modelInstance", ENTITY_MEMBER_OFFSET(CVideoToTexture, modelInstance),
          true, sizeof(CModelInstance));
    // The property accepts a handle to any actor; getGizmo() checks the type on use.
    t.add(P::eDataType_HActor, "Video To Texture Gizmo", "hVideoToTextureGizmo",
          ENTITY_MEMBER_OFFSET(CVideoToTexture, hVideoToTextureGizmo), true, sizeof(CEntityHandle<CActor>));
}

CVideoToTexture::CVideoToTexture() : modelInstance("placeholder.smf"), fade(1.0f) {}

CVideoToTexture::~CVideoToTexture()
{
    // The gizmo keeps a plain pointer to this screen, which must not outlive it. If disabling has
    // already removed it, this does nothing more.
    if (CVideoToTextureGizmo* gizmo = getGizmo())
        gizmo->removeActorReference(this);
}

CVideoToTextureGizmo* CVideoToTexture::getGizmo() const
{
    CActor* actor = hVideoToTextureGizmo.ptr();
    if (!actor)
        return nullptr;
    // Walks up the class chain because static_cast checks nothing. A gizmo matches at the first
    // step, a class derived from it further up, and any other actor runs out of parents and gives
    // null.
    for (const CEntityClassType* t = actor->getClassType(); t; t = t->parent)
        if (t == &CVideoToTextureGizmo::registryEntry)
            return static_cast<CVideoToTextureGizmo*>(actor);
    return nullptr;
}

bool CVideoToTexture::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings))
        return false;
    // Replaces the whole flag word, dropping whatever CActor::setup() set.
    actorFlags = kActorFlagRenderable;
    setBoundingBox(modelInstance.getBoundingBox());
    fade = 1.0f;
    return true;
}

void CVideoToTexture::onEnabled(bool enabled)
{
    CActor::onEnabled(enabled);
    CVideoToTextureGizmo* gizmo = getGizmo();
    if (!gizmo)
        return;
    if (enabled)
        gizmo->addActorReference(this);
    else
        gizmo->removeActorReference(this);
}

CDisplayListNode* CVideoToTexture::addToDisplayList(CDisplayList& list)
{
    // Must be paired with instanceRestore() below, so a failure in between skips ahead instead of
    // returning early.
    instance(list);
    CDisplayListNode* node = modelInstance.addToDisplayList(list, this, SModelRenderOptions());
    if (node) {
        SVideoScreenChain* chain = static_cast<SVideoScreenChain*>(list.allocUserData(sizeof(SVideoScreenChain)));
        // If the allocation fails, the node keeps its own callback and the model draws without the
        // video.
        if (chain) {
            // Save the old pair before overwriting it; in the other order the chain would call
            // itself without end.
            chain->chain.callback = node->callback;
            chain->chain.userData = node->userData;
            // Looked up now but used when the list is drawn, so the gizmo must live until then.
            chain->gizmo = getGizmo();
            node->callback = vChainDataCallBack;
            node->userData = chain;
        }
    }
    list.instanceRestore();
    return node;
}

void CVideoToTexture::vChainDataCallBack(SDisplayListCallbackInfo* info)
{
    const SVideoScreenChain* chain = static_cast<const SVideoScreenChain*>(info->node->userData);
    // Read before the model draws, since that draw may change the colour; it is put back at the
    // end.
    const unsigned int colour = CMini3D::constantColorARGB;
    if (chain->gizmo)
        chain->gizmo->selectMap();
    chain->chain.chain(info);
    // Deselects the video so that nodes drawn later do not pick it up.
    video_render_target = -1;
    CMini3D::disableTextureStage(kScreenClearStage);
    CMini3D::setARGB(colour);
}
