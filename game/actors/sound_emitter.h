// CSoundEmitter: a placed point that plays one named sound event at its
// position. The name is resolved at set-up; the event is started on the
// first processed frame as a positional sound owned by the emitter, and
// the emitter keeps the playing instance. While no instance is playing
// (an event no loaded bank holds fails to post) it tries again each frame.
// An event that loops keeps looping in the sound engine. The volume and
// distance overrides are handed to the instance, which the sound layer
// does not apply. It draws nothing. Main thread only.
#pragma once

#include "engine/core/qmstring.h"
#include "engine/entity/actor.h"
#include "sound/hsound.h"

class CEntityClassTypeRegistry;

class CSoundEmitter : public CActor {
public:
    static CEntityClassType registryEntry;
    static int32_t fileVersion;
    static CEntity* CreateFunc();
    static void initClass(CEntityClassTypeRegistry* registry);

    CSoundEmitter();
    // Forgets the handles; a playing sound plays on.
    ~CSoundEmitter() override;

    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // The base set-up, a unit box standing on the position, no playing
    // sound, and the event resolved from soundName (empty: none).
    bool setup(String& error, CStrList& warnings) override;
    // Starts the event when it is resolved and nothing plays.
    void process(float dt) override;
    CDisplayListNode* addToDisplayList(CDisplayList&) override { return nullptr; }

    DynamicString soundName;
    int32_t overrideSoundVolume;
    float soundVolume;
    int32_t overrideSoundMinMaxDist;
    float soundMinDist;
    float soundMaxDist;
    HSoundInstance playingSound;
    HSound sound;
};
