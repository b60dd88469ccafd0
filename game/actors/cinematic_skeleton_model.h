// CCinematicSkeletonModel: a placeable skinned prop for scripted scenes.
//
// The model comes from a character info file (a named variant, or a random
// one for an empty name or "Random" in any case) or straight from the model
// property. Scripts play its animations by name, and can tie a follower to
// a leader (syncWith): the follower then plays at the leader's animation
// time each frame and, when the leader's model has a "sync" tag, stands on
// that tag. The follower is processed after its leader (its process
// priority one above the leader's until the sync ends). A variant with
// cloth gives the model a cloth stepped at the variant's cloth mode.
//
// A model that is destroyed while synchronised ends the sync first, so
// that its partner keeps no link to it. Under cinematic control the model
// does not step. Main thread only.
#pragma once

#include <cstdint>

#include "engine/anim/deformable_model_instance.h"
#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "engine/script/event_command.h"

class CCharacterInfo;
class CCharacterInfoVariant;
class CClothSim;
class CEntityClassTypeRegistry;
struct SAnimationEvent;

// The model a placed cinematic skeleton model shows until its level names
// another.
extern const char* const kCinematicSkeletonDefaultModel;
// The tag of a leader's model on which its follower stands.
extern const char* const kCinematicSkeletonSyncTag;

class CCinematicSkeletonModel : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CCinematicSkeletonModel();
    ~CCinematicSkeletonModel() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Variant and model, the base's set-up, the variant's dressing and
    // cloth, animation 1 on channel 0, the "c_" parts hidden, the bounding
    // box and the signal event; false with the first failure's error.
    bool setup(String& error, CStrList& warnings) override;
    // Advances (or follows the leader), poses, moves attached actors and
    // steps the cloth; nothing under cinematic control.
    void process(float dt) override;
    // Remembers the position before the move (the cloth's movement).
    void setPos(const CVector* position, const CMatrix* rotationMatrix) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void onCinematApplied(bool applied) override;
    // The query against the posed skinned model.
    bool collideWithMe(CCollisionInfo& query) override;
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    void prepareRender(bool visible) override { modelInstance.prepareRender(visible); }
    void setMipDemand(int demand) override { modelInstance.setMipDemand(demand); }
    int getMemorySizeInBytes() const override;
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // "charInfoVariantName" is read and written besides the properties.
    bool readPropertyText(const char* tag, CInStream& in, String& error) override;
    bool writeText(CWriter& writer, String& error) override;

    // An animation event of the model: a signal of value 1 (the end of an
    // animation) raises eventToRaiseAtSignal; a sound or an effect plays
    // when its chance draw passes, at its bone or tag. The model instance
    // does not call it (the model is not its poser); it is there for code
    // that hands the model its events.
    virtual void animationEventHandler(const SAnimationEvent* event);

    // Plays the named animation on channel 0 (start 0, the animation's own
    // tween); a name the skeleton lacks does nothing.
    void setAnimation(const char* animationName);
    // Makes `follower` follow this model, both starting the named animation
    // at 0 without a tween. False when the follower is null or this model,
    // or either skeleton lacks the animation. Earlier links of either model
    // that the new one would replace are ended first, and so is this model's
    // own following when `follower` leads it (directly or further up), so
    // that no loop of followers forms.
    bool syncWith(CCinematicSkeletonModel* follower, const char* animationName);
    // On a leader: the follower's priority comes back, it keeps only its
    // heading, both links are cleared. On a follower: it keeps only its
    // heading, both links are cleared, its priority stays raised. Nothing
    // on a model with neither.
    void stopSync();
    // The follower's frame: the leader's animation time, then the leader's
    // "sync" tag as its place when the leader's model has one.
    void syncWithMaster(float dt);
    // One cloth step at the cloth mode; nothing for mode 0.
    void processClothSim(float dt);

    CCinematicSkeletonModel* getSyncMaster() const { return syncMaster; }
    CCinematicSkeletonModel* getSyncFollower() const { return syncFollower; }

    // ---- Data, after CActor's.
    CVector lastPos;
    CCharacterInfo* charInfo;
    CCharacterInfoVariant* variant;
    int32_t clothMode;
    CClothSim* clothSim;
    DynamicString charInfoFilename;
    DynamicString charInfoVariantName;
    CDeformableModelInstance modelInstance;
    int32_t useCollision;
    CEventCommand eventToRaiseAtSignal;
    CCinematicSkeletonModel* syncMaster;
    CCinematicSkeletonModel* syncFollower;
    int32_t savedProcessPriority;

private:
    // Clears both links of a leader and its follower; the follower's
    // priority comes back when `restorePriority`.
    static void unlink(CCinematicSkeletonModel* leader, CCinematicSkeletonModel* follower, bool restorePriority);
};
