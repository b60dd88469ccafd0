// CMirror: a placed model with a mirror surface part and a reflection part,
// pointing at the CMirrorGizmo that describes its reflection.
//
// Set-up caches the model and finds the parts by name: the last part whose
// name matches "*mirror*" is the surface, the last other part matching
// "*reflection*" the reflection (findMirrorParts; the game's floor takes the
// first of each). While enabled the mirror references its
// gizmo (which registers the gizmo with the manager). Drawn from the main
// view, the surface shows the gizmo's reflection map on stage 33 (black:
// no reflection scene is ever rendered) and the reflection part is hidden;
// a scene rendered for a mirror gizmo shows the reflection part instead of
// the surface, and the mirror that owns that gizmo draws nothing there.
// Main thread only.
#pragma once

#include "engine/entity/actor.h"
#include "engine/entity/entity_handle.h"
#include "engine/render/model_cache.h"

class CEntityClassTypeRegistry;
class CMirrorGizmo;

// The model a mirror shows until its level names one.
constexpr const char* kDefaultMirrorModel = "mirror.smf";

class CMirror : public CActor
{
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CMirror();
    ~CMirror() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Fails with "No part named intact_mirror found in %s\n" or "No
    // reflection part in %s" (the model's name) when a part is missing.
    bool setup(String& error, CStrList& warnings) override;
    void onEnabled(bool on) override;
    // One node with the model's pass flags whose data is each part's status
    // at the time of adding.
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override;

    // Finds the parts of the cached model by name: a part matching
    // "*mirror*" (case ignored) is the surface, another matching
    // "*reflection*" the reflection; with firstMatch the first of each
    // counts, otherwise the last. False with the errors of setup.
    bool findMirrorParts(bool firstMatch, String& error);

    // The gizmo the handle names, or null when it names none or another kind
    // of actor.
    CMirrorGizmo* getGizmo() const;

    int32_t mirrorPart;
    int32_t reflectionPart;
    CModelInstance modelInstance;
    CEntityHandle<CActor> hMirrorGizmo;
};
