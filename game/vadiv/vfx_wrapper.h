// CVFXWrapper: a handle on one instance of a named effect of the effects
// manager (gFx). It remembers the effect name and where the effect is to be
// attached (a bone or a tag of a skinned model instance, or a position and
// orientation), starts, moves, kills and releases the instance, and can hide
// the running instance without stopping it: every display-list node the
// instance adds is wrapped by a callback that draws the node only while the
// wrapper was visible when the node was set up, so hiding takes effect at
// the next display-list build.
//
// The wrapper keeps the caller's pointers, not copies: the name, the offset
// vector, the orientation matrix and the tag must outlive the instance.
// Operations on a wrapper without a name or an instance are harmless. The
// destructor releases an instance that still runs. Main thread only.
#pragma once

#include <cstdint>

class CDeformableModelInstance;
class CDisplayList;
class CDisplayListNode;
class CEulerAngles;
class CMatrix;
class CStrList;
class CVector;
class CXForm;
class String;
struct SDisplayListCallbackInfo;

class CVFXWrapper {
public:
    CVFXWrapper();
    ~CVFXWrapper();

    // Caches the named effect's files; without a name, success.
    bool cache(String& error, CStrList& warnings);
    // The same pointer again changes nothing. Another name while the effect
    // runs kills the instance and starts the new effect at once.
    void setEffectName(const char* name);
    const char* getEffectName() const { return m_szName; }
    // Applied at the next start; they clear the tag (or bone) and the
    // skeletal-emitter flag.
    void setAttachToBone(CDeformableModelInstance* model, const CVector* offset, const CMatrix* orientation,
                         int bone);
    void setAttachToTag(CDeformableModelInstance* model, const CVector* offset, const CMatrix* orientation,
                        const char* tag);
    // Releases a still running instance, starts a new one and attaches it
    // (only when an offset or an orientation is set); shows it.
    void start();
    void setPos(const CVector& position);
    void setOrient(const CEulerAngles& angles);
    void setPosOrient(const CXForm& xform);
    // Ends the instance at once.
    void kill();
    // Lets the instance stop emitting and end with its last particles.
    void release();
    bool bIsActive() const;
    void vHide() { m_bVisible = 0; }
    bool bHidden() const { return m_bVisible == 0; }
    int getHandle() const { return m_nHandle; }

    // The effects manager calls this for every node the instance adds to
    // a display list; it wraps the node's callback (public for that
    // manager's callback table).
    static void setupFxChainData(CDisplayList& list, CDisplayListNode* node, void* wrapper);
    static void vfxRenderCallback(SDisplayListCallbackInfo* info);

    uint8_t m_bVisible;
    int32_t m_nHandle;
    const char* m_szName;
    CDeformableModelInstance* m_poModel;
    const CVector* m_pvecOffset;
    const CMatrix* m_pmatOrient;
    int32_t m_nBone;
    const char* m_szTag;
    uint8_t m_bSkeletalEmitter;

private:
    CVFXWrapper(const CVFXWrapper&) = delete;
    CVFXWrapper& operator=(const CVFXWrapper&) = delete;
};
