// CParticleFx (gFx): the face of the effects manager (gQuintara) that game
// code calls. It holds no state: every method forwards to the manager, and
// addToDisplayList works on effect group 0, the game's. installParticleFx
// fills the effect entries of the lower layers' seam tables; the program's
// start-up calls it. Main thread only.
#pragma once

#include "engine/fx/quintara.h"

class CParticleFx
{
public:
    static void addPackageLoadHandlers();
    static void removePackageLoadHandlers();

    void resetEffectInstances() { gQuintara->resetEffectInstances(); }
    void resetEffectCache() { gQuintara->resetEffectCache(); }
    void setViewForProcess(const CVector& position, const CEulerAngles& angles)
    {
        gQuintara->setViewForProcess(position, angles);
    }
    void process(float dt, int group) { gQuintara->process(dt, group); }
    void addToDisplayList(CDisplayList& list) { gQuintara->addToDisplayList(list, 0); }
    void addDebugToDisplayList(CDisplayList& list) { gQuintara->addDebugToDisplayList(list); }
    void getMemoryUsageReport(COutStream& stream, bool detailed) { gQuintara->getMemoryUsageReport(stream, detailed); }
    bool cacheEffect(const char* name, String& error, CStrList& warnings)
    {
        return gQuintara->cacheEffect(name, error, warnings);
    }
    int startEffect(const char* name, int group, bool useInstanceHeap)
    {
        return gQuintara->startEffect(name, group, useInstanceHeap);
    }
    bool killEffect(int handle) { return gQuintara->killEffect(handle); }
    bool releaseEffect(int handle) { return gQuintara->releaseEffect(handle); }
    bool isEffectActive(int handle) { return gQuintara->isEffectActive(handle); }
    bool setEffectPosition(int handle, const CVector& p) { return gQuintara->setEffectPosition(handle, p); }
    bool setEffectOrientation(int handle, const CEulerAngles& a) { return gQuintara->setEffectOrientation(handle, a); }
    bool setEffectOrientation(int handle, const CMatrix& m) { return gQuintara->setEffectOrientation(handle, m); }
    bool setEffectPositionAndOrientation(int handle, const CXForm& xform)
    {
        return gQuintara->setEffectPositionAndOrientation(handle, xform);
    }
    bool setEffectPositionAndOrientation(int handle, const CVector& p, const CEulerAngles& a)
    {
        return gQuintara->setEffectPositionAndOrientation(handle, p, a);
    }
    bool setEffectPositionAndOrientation(int handle, const CVector& p, const CMatrix& m)
    {
        return gQuintara->setEffectPositionAndOrientation(handle, p, m);
    }
    bool setEffectDuration(int handle, float seconds) { return gQuintara->setEffectDuration(handle, seconds); }
    bool attachEffectPositionAndOrientation(int handle, const CVector* p, const CMatrix* m)
    {
        return gQuintara->attachEffectPositionAndOrientation(handle, p, m);
    }
    bool attachEffectToDeformableModelTag(int handle, const CDeformableModelInstance* model, const CVector* p,
                                          const CMatrix* m, const char* tag)
    {
        return gQuintara->attachEffectToDeformableModelTag(handle, model, p, m, tag);
    }
    bool attachEffectToDeformableModelBone(int handle, const CDeformableModelInstance* model, const CVector* p,
                                           const CMatrix* m, int bone)
    {
        return gQuintara->attachEffectToDeformableModelBone(handle, model, p, m, bone);
    }
    bool detachEffect(int handle) { return gQuintara->detachEffect(handle); }
};

extern CParticleFx* gFx;

// The script functions "cacheEffect", "startEffect" (group 0, placed at a
// position and pitch, heading and bank; a script error for an effect not
// in the cache) and "killEffect".
class ParticleFxGlobals
{
public:
    static void initClass();
};

// Fills the effect entries of the views', animation events', actors',
// physics properties', level preparation's, memory report's and package
// loader's tables.
void installParticleFx();
void uninstallParticleFx();
