// Effect handles: start, attach, move, end and hide one effect instance.
#include "game/vadiv/vfx_wrapper.h"

#include "engine/core/strlist.h"
#include "engine/fx/particle_fx.h"
#include "engine/render/display_list.h"

namespace {

// What a wrapped node keeps for its frame: its own callback and data, and
// whether the wrapper was visible when the node was set up.
struct SVFXChainData {
    // The node's own callback and user data, saved because setupFxChainData overwrites both;
    // vfxRenderCallback draws through this copy.
    SDisplayListChainData chain;
    // Copied at setup so that drawing never reads the wrapper, which may be gone by then. A vHide
    // after setup leaves nodes already built visible.
    uint8_t visible;
};

}  // namespace

CVFXWrapper::CVFXWrapper()
    : m_bVisible(1), m_nHandle(0), m_szName(nullptr), m_poModel(nullptr), m_pvecOffset(nullptr),
      m_pmatOrient(nullptr), m_nBone(-1), m_szTag(nullptr), m_bSkeletalEmitter(0)
{
}

CVFXWrapper::~CVFXWrapper()
{
    // kill and release leave m_nHandle set, so a non-zero handle alone does not prove that the
    // instance still runs.
    if (m_nHandle && gFx->isEffectActive(m_nHandle)) {
        gFx->detachEffect(m_nHandle);
        gFx->releaseEffect(m_nHandle);
        // The instance may outlive the wrapper while it fades out: it must
        // not call back into a wrapper that no longer exists.
        gQuintara->setEffectSetupDisplayListChainDataCallback(m_nHandle, nullptr, nullptr);
    }
    m_nHandle = 0;
}

bool CVFXWrapper::cache(String& error, CStrList& warnings)
{
    if (!m_szName)
        return true;
    return gFx->cacheEffect(m_szName, error, warnings);
}

void CVFXWrapper::setEffectName(const char* name)
{
    // Compares addresses, not text: an equal name held in another buffer counts as a new one and
    // restarts a running effect.
    if (name == m_szName)
        return;
    if (m_szName && bIsActive()) {
        // The kill uses the handle of the old instance, so it must come before start replaces it.
        // With a null new name start returns early and nothing runs afterwards.
        kill();
        m_szName = name;
        start();
        return;
    }
    m_szName = name;
}

void CVFXWrapper::setAttachToBone(CDeformableModelInstance* model, const CVector* offset, const CMatrix* orientation,
                                  int bone)
{
    m_poModel = model;
    m_pvecOffset = offset;
    m_pmatOrient = orientation;
    m_nBone = bone;
    m_szTag = nullptr;
    m_bSkeletalEmitter = 0;
}

void CVFXWrapper::setAttachToTag(CDeformableModelInstance* model, const CVector* offset, const CMatrix* orientation,
                                 const char* tag)
{
    m_poModel = model;
    m_pvecOffset = offset;
    m_pmatOrient = orientation;
    // Bone 0 is a valid bone, so -1 means none. start tests the bone before the tag, and a bone
    // left over from setAttachToBone would win over the new tag.
    m_nBone = -1;
    m_szTag = tag;
    m_bSkeletalEmitter = 0;
}

void CVFXWrapper::start()
{
    if (!m_szName)
        return;
    if (m_nHandle && gFx->isEffectActive(m_nHandle)) {
        // The old instance fades out on its own; it must not reach this
        // wrapper's visibility any more.
        gQuintara->setEffectSetupDisplayListChainDataCallback(m_nHandle, nullptr, nullptr);
        gFx->releaseEffect(m_nHandle);
    }
    m_nHandle = gFx->startEffect(m_szName, 0, true);
    // A model alone attaches nothing: without an offset or an orientation the instance starts
    // unattached, whatever bone or tag is set.
    if (m_pvecOffset || m_pmatOrient) {
        if (!m_poModel)
            gFx->attachEffectPositionAndOrientation(m_nHandle, m_pvecOffset, m_pmatOrient);
        else if (m_nBone >= 0)
            gFx->attachEffectToDeformableModelBone(m_nHandle, m_poModel, m_pvecOffset, m_pmatOrient, m_nBone);
        else if (m_szTag)
            gFx->attachEffectToDeformableModelTag(m_nHandle, m_poModel, m_pvecOffset, m_pmatOrient, m_szTag);
        else if (m_bSkeletalEmitter) {
            // Reached only with a model but neither bone nor tag. Both setAttach methods clear
            // m_bSkeletalEmitter, so the flag has to be set after them.
            gFx->attachEffectPositionAndOrientation(m_nHandle, m_pvecOffset, m_pmatOrient);
            gQuintara->attachEffectSkeletalEmitterToDeformableModel(m_nHandle, m_poModel, m_pvecOffset,
                                                                    m_pmatOrient);
        }
    }
    gQuintara->setEffectSetupDisplayListChainDataCallback(m_nHandle, &CVFXWrapper::setupFxChainData, this);
    // Starting cancels an earlier vHide, also when setEffectName restarts a running effect under
    // another name.
    m_bVisible = 1;
}

void CVFXWrapper::setPos(const CVector& position)
{
    gFx->setEffectPosition(m_nHandle, position);
}

void CVFXWrapper::setOrient(const CEulerAngles& angles)
{
    gFx->setEffectOrientation(m_nHandle, angles);
}

void CVFXWrapper::setPosOrient(const CXForm& xform)
{
    gFx->setEffectPositionAndOrientation(m_nHandle, xform);
}

void CVFXWrapper::kill()
{
    if (m_nHandle)
        gFx->killEffect(m_nHandle);
}

void CVFXWrapper::release()
{
    gFx->releaseEffect(m_nHandle);
}

bool CVFXWrapper::bIsActive() const
{
    return m_szName && gQuintara && gFx->isEffectActive(m_nHandle);
}

void CVFXWrapper::setupFxChainData(CDisplayList& list, CDisplayListNode* node, void* wrapper)
{
    if (!node || !wrapper)
        return;
    // The block comes from the display list, so nothing here frees it. If the allocation fails the
    // node keeps its own callback and draws even while the wrapper is hidden.
    SVFXChainData* data = static_cast<SVFXChainData*>(list.allocUserData(int(sizeof(SVFXChainData))));
    if (!data)
        return;
    // Save the node's callback and data before the lines below replace them; afterwards they could
    // not be recovered.
    data->chain.callback = node->callback;
    data->chain.userData = node->userData;
    data->visible = static_cast<const CVFXWrapper*>(wrapper)->m_bVisible;
    node->callback = &CVFXWrapper::vfxRenderCallback;
    node->userData = data;
}

void CVFXWrapper::vfxRenderCallback(SDisplayListCallbackInfo* info)
{
    const SVFXChainData* data = static_cast<const SVFXChainData*>(info->node->userData);
    // A hidden node is skipped by not calling on to its saved callback; a node that had none has
    // nothing to call.
    if (data && data->visible && data->chain.callback)
        data->chain.chain(info);
}
