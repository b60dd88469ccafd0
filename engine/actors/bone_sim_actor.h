// CBoneSimActor: the game's bone-simulated actor, whose model is chosen
// through a character info file ("charInfoFilename"). Before the base sets
// up it picks a variant of the info (a random one unless a variant name is
// given) and gives the variant's model to the instance; after the base has
// set up, the variant dresses the instance. The character info and variant
// belong to the character info manager and stay valid for the actor's
// life. Main thread only.
#pragma once

#include "engine/actors/bone_sim_actor_base.h"
#include "engine/core/qmstring.h"

class CCharacterInfo;
class CCharacterInfoVariant;

class CBoneSimActor : public CBoneSimActorBase {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CBoneSimActor();
    ~CBoneSimActor() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    void createNetworkEntity(ENetCreateMode mode, CEntity* templateEntity) override;
    // Variant, base set-up, then the variant's dressing; false with the
    // failing step's error.
    bool setup(String& error, CStrList& warnings) override;

    CCharacterInfoVariant* getVariant() const { return variant; }

    DynamicString charInfoFilename;
    DynamicString variantName;

private:
    CCharacterInfo* charInfo;
    CCharacterInfoVariant* variant;
};
