// SoundGlobals: the sound functions scripts call, the script handles they
// cache, and the game's own shortcuts to the sound layer (see hsound.h).
//
// Proxies read their arguments from the script frame: the result cell
// first for functions with a result, then the arguments, 4 bytes each (12
// for a vector). Actor arguments arrive as the actor or null.
#include "engine/entity/actor.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_vm.h"
#include "sound/hsound.h"
#include "sound/sound_engine.h"

// Binds the script language to the sound layer. initClass registers signatures, each paired with a
// proxy that takes its arguments from the call's frame, forwards them to the engine and, for a
// function with a result, writes that to offset 0. Calls in the abstract interface go through
// gSoundBase; banks and environments, which it lacks, go through gSound, and neither pointer is
// tested, so the engine must exist before a script runs. A started sound is known to scripts by
// its integer playing ID, 0 meaning none. The only state kept here is the table of cached handles,
// filled by cacheSfx and emptied by releaseScriptHandles; the start functions don't consult it but
// resolve the name on each call.
HSound SoundGlobals::scriptHandles[SoundGlobals::kScriptHandles];
// Index of the next free entry in scriptHandles. It only grows until releaseScriptHandles puts it
// back to 0.
int SoundGlobals::scriptHandleCount = 0;

namespace {

const char* const kSpeakerEnum = "EControllerSpeaker";
const int kCell = 4;
const int kVectorCell = 12;

// Posts the named event with no position; false when the name did not
// resolve. playingID gets the post's playing ID (0 when none).
bool startNamed(const char* name, void* actor, int controllerSpeakers, uint32_t& playingID)
{
    HSound sound;
    // Written before the lookup so that callers may pass an uninitialised variable and still read
    // 0 when the name is unknown.
    playingID = 0;
    if (!sound.find(name))
        return false;
    playingID = sound.start(actor, nullptr, controllerSpeakers, false, 0.0f).getPlayingID();
    return true;
}

// Reads the cell as CActorBase because the result is often passed on as void*, where no pointer
// conversion can happen any more; the engine's actor table is keyed by CActorBase pointers.
CActorBase* frameActor(void* frame, int offset)
{
    return veskoFrameObject<CActorBase>(frame, offset);
}

// The environment exports: count (name, ratio) pairs, the actor, then the
// count debug values.
void setEnvironmentValuesFromFrame(void* frame, int count)
{
    CSoundEngine::SoundEnvironmentValue values[4] = {};
    // Entries past count stay null, which is how the engine is told that fewer than four
    // environments are given. With count 0 all four are null and the actor is read from offset 0:
    // that is the clear call.
    const CSoundEngine::SoundEnvironmentValue* given[4] = {};
    for (int i = 0; i < count; ++i) {
        values[i].name = veskoFrameText(frame, 2 * kCell * i);
        values[i].ratio = veskoFrameFloat(frame, 2 * kCell * i + kCell);
        // The debug values come after the actor, not beside their pairs: 8 * count skips the
        // pairs, one more cell skips the actor. For count 3 they start at 28.
        values[i].debugValue = veskoFrameFloat(frame, 2 * kCell * count + kCell + kCell * i);
        given[i] = &values[i];
    }
    // The pointers refer to locals of this function, so they are good only for the length of this
    // call.
    gSound->setEnvironmentsValues(frameActor(frame, 2 * kCell * count), given[0], given[1], given[2], given[3]);
}

// Shared by exports without a result. It writes nothing to the frame, so a function that returns a
// value can't use it: its result cell would be left unset.
void ignoreCall(void*) {}

}  // namespace

void SoundGlobals_cacheSfx_proxy(void* frame)
{
    // Stays false when the table is full; the name is then not looked up at all.
    bool resolved = false;
    if (SoundGlobals::scriptHandleCount < SoundGlobals::kScriptHandles)
        resolved = SoundGlobals::scriptHandles[SoundGlobals::scriptHandleCount++].cache(veskoFrameText(frame, kCell));
    setVeskoFrameBool(frame, 0, resolved);
}

void SoundGlobals_startSfx_proxy(void* frame)
{
    // startNamed sets this in every case, so an unknown name returns 0 to the script.
    uint32_t playingID;
    startNamed(veskoFrameText(frame, kCell), frameActor(frame, 2 * kCell), veskoFrameInt(frame, 3 * kCell), playingID);
    setVeskoFrameWord(frame, 0, playingID);
}

void SoundGlobals_startSfxSpatialized_proxy(void* frame)
{
    HSound sound;
    uint32_t id = 0;
    if (sound.find(veskoFrameText(frame, kCell))) {
        CVector position = veskoFrameVector(frame, 2 * kCell);
        // The vector fills offsets 8 to 19, which puts the actor at 20 and the controller speakers
        // at 24.
        const int actorCell = 2 * kCell + kVectorCell;
        id = sound.start(position, frameActor(frame, actorCell), nullptr, veskoFrameInt(frame, actorCell + kCell), 0.0f)
                 .getPlayingID();
    }
    setVeskoFrameWord(frame, 0, id);
}

void SoundGlobals_killSfx_proxy(void* frame)
{
    // There is no result cell, so the handle is at offset 0. It is the playing ID an earlier start
    // returned, wrapped again as an instance.
    HSoundInstance(veskoFrameInt(frame, 0)).stop(false, false);
}

void SoundGlobals_isSfxActive_proxy(void* frame)
{
    // The answer comes from the handle's value alone: 0, which a start returns for an unknown
    // name, gives false and any other value gives true.
    setVeskoFrameBool(frame, 0, veskoFrameInt(frame, kCell) != 0);
}

void SoundGlobals_setMusic_proxy(void* frame)
{
    setVeskoFrameBool(frame, 0, setMusic(veskoFrameText(frame, kCell)));
}

void SoundGlobals_setAmbience_proxy(void* frame)
{
    gSoundBase->setAmbience(veskoFrameText(frame, kCell));
    // The engine's setAmbience returns nothing, so the script gets true whatever the name.
    setVeskoFrameBool(frame, 0, true);
}

void SoundGlobals_setReverb_proxy(void* frame)
{
    setVeskoFrameBool(frame, 0, gSoundBase->setMasterReverb(veskoFrameText(frame, kCell)));
}

void SoundGlobals_loadBank_proxy(void* frame)
{
    loadBank(veskoFrameText(frame, 0));
}

void SoundGlobals_unloadBank_proxy(void* frame)
{
    unloadBank(veskoFrameText(frame, 0));
}

void SoundGlobals_soundEventGlobal_proxy(void* frame)
{
    setVeskoFrameBool(frame, 0, soundEventGlobal(veskoFrameText(frame, kCell)));
}

void SoundGlobals_soundEventActor_proxy(void* frame)
{
    // Read as CActor, unlike the other actor arguments, because soundEventActor does the
    // conversion to CActorBase itself.
    setVeskoFrameBool(frame, 0, soundEventActor(veskoFrameText(frame, kCell), veskoFrameObject<CActor>(frame, 2 * kCell)));
}

void SoundGlobals_soundSetRtpcValueGlobal_proxy(void* frame)
{
    // The null actor makes this the global form; the actor version below makes the same call when
    // a script passes null.
    gSoundBase->setParameter(veskoFrameText(frame, 0), veskoFrameFloat(frame, kCell), nullptr);
}

void SoundGlobals_soundSetRtpcValueActor_proxy(void* frame)
{
    gSoundBase->setParameter(veskoFrameText(frame, 0), veskoFrameFloat(frame, kCell), frameActor(frame, 2 * kCell));
}

void SoundGlobals_soundSetState_proxy(void* frame)
{
    gSoundBase->setState(veskoFrameText(frame, 0), veskoFrameText(frame, kCell));
}

void SoundGlobals_soundSetSwitchActor_proxy(void* frame)
{
    gSoundBase->setSwitch(veskoFrameText(frame, 0), veskoFrameText(frame, kCell), frameActor(frame, 2 * kCell));
}

void SoundGlobals_setMusicSwitch_proxy(void* frame)
{
    gSoundBase->setMusicSwitch(veskoFrameText(frame, 0), veskoFrameText(frame, kCell));
}

void SoundGlobals_setAmbienceSwitch_proxy(void* frame)
{
    gSoundBase->setAmbienceSwitch(veskoFrameText(frame, 0), veskoFrameText(frame, kCell));
}

void SoundGlobals_soundSetEnvironmentValueActor_proxy(void* frame)
{
    setEnvironmentValuesFromFrame(frame, 1);
}

void SoundGlobals_soundSetEnvironmentValueActor2_proxy(void* frame)
{
    setEnvironmentValuesFromFrame(frame, 2);
}

void SoundGlobals_soundSetEnvironmentValueActor3_proxy(void* frame)
{
    setEnvironmentValuesFromFrame(frame, 3);
}

void SoundGlobals_soundSetEnvironmentValueActor4_proxy(void* frame)
{
    setEnvironmentValuesFromFrame(frame, 4);
}

void SoundGlobals_soundClearEnvironmentActor_proxy(void* frame)
{
    setEnvironmentValuesFromFrame(frame, 0);
}

void SoundGlobals_soundDryLevelActor_proxy(void* frame)
{
    // The script order is level, then actor, the reverse of the engine method's parameters.
    gSound->setDryLevelValue(frameActor(frame, kCell), veskoFrameFloat(frame, 0));
}

void SoundGlobals_soundSetEnvironmentVolume_proxy(void* frame)
{
    gSound->setEnvironmentVolume(veskoFrameText(frame, 0), veskoFrameFloat(frame, kCell));
}

void SoundGlobals_soundBypassEnvironment_proxy(void* frame)
{
    gSound->bypassEnvironment(veskoFrameText(frame, 0), veskoFrameBool(frame, kCell));
}

void SoundGlobals::initClass()
{
    // The signatures below use the script type vector.
    VeskoVirtualMachine::forwardDeclareClass("CVector");
    initClass_IMPL();
}

void SoundGlobals::initClass_IMPL()
{
    struct SValue {
        const char* name;
        int value;
    };
    static const SValue kSpeakers[] = {
        {"eControllerSpeaker_None", eControllerSpeaker_None}, {"eControllerSpeaker_1", eControllerSpeaker_1},
        {"eControllerSpeaker_2", eControllerSpeaker_2},       {"eControllerSpeaker_3", eControllerSpeaker_3},
        {"eControllerSpeaker_4", eControllerSpeaker_4},       {"eControllerSpeaker_Only", eControllerSpeaker_Only},
    };
    VeskoVirtualMachine::exportEnum(kSpeakerEnum);
    for (const SValue& v : kSpeakers)
        VeskoVirtualMachine::exportEnumValue(kSpeakerEnum, v.name, v.value);

    // The signature and its proxy must change together, since the proxy's offsets are fixed by
    // hand. Giving a void function a result, for example, moves its first argument from offset 0
    // to 4. The optional actor and speaker cells are read without a check, so the proxies rely on
    // the defaults in the signature to fill them.
    struct SExport {
        const char* signature;
        void (*proxy)(void*);
    };
    // Volumes, pitch, pausing, reverb mixes and speaker volumes come from
    // the banks: those exports do nothing.
    static const SExport kExports[] = {
        {"bool cacheSfx(string name)", SoundGlobals_cacheSfx_proxy},
        {"int startSfx(string name, @CActorBase actor = NULL, int controllerSpeakers = 0)",
         SoundGlobals_startSfx_proxy},
        {"int startSfxSpatialized(string name, vector pos, @CActorBase actor = NULL, int controllerSpeakers = 0)",
         SoundGlobals_startSfxSpatialized_proxy},
        {"void setSfxVolume(int handle, float volume)", ignoreCall},
        {"void setSfxFrequency(int handle, float frequency)", ignoreCall},
        {"void pauseSfx(int handle, bool flag)", ignoreCall},
        {"void killSfx(int handle)", SoundGlobals_killSfx_proxy},
        {"bool isSfxActive(int handle)", SoundGlobals_isSfxActive_proxy},
        {"bool setMusic(string name)", SoundGlobals_setMusic_proxy},
        {"bool setAmbience(string name)", SoundGlobals_setAmbience_proxy},
        {"bool setReverb(string name)", SoundGlobals_setReverb_proxy},
        {"void loadMixSnapshot(string name)", ignoreCall},
        {"void unloadMixSnapshot()", ignoreCall},
        {"void loadBank(string name)", SoundGlobals_loadBank_proxy},
        {"void unloadBank(string name)", SoundGlobals_unloadBank_proxy},
        {"bool soundEventGlobal(string eventName)", SoundGlobals_soundEventGlobal_proxy},
        {"bool soundEventActor(string eventName, @CActor actor)", SoundGlobals_soundEventActor_proxy},
        {"void soundSetRtpcValueGlobal(string szRtpcName, float fValue)", SoundGlobals_soundSetRtpcValueGlobal_proxy},
        {"void soundSetRtpcValueActor(string szRtpcName, float fValue, @CActor actor)",
         SoundGlobals_soundSetRtpcValueActor_proxy},
        {"void soundSetState(string pszStateGroupName, string pszStateValue)", SoundGlobals_soundSetState_proxy},
        {"void soundSetSwitchActor(string pszSwitchGroupName, string pszSwitchValue, @CActor actor)",
         SoundGlobals_soundSetSwitchActor_proxy},
        {"void setMusicSwitch(string pszSwitchGroupName, string pszSwitchValue)", SoundGlobals_setMusicSwitch_proxy},
        {"void setAmbienceSwitch(string pszSwitchGroupName, string pszSwitchValue)",
         SoundGlobals_setAmbienceSwitch_proxy},
        {"void soundSetEnvironmentValueActor(string pszEnvironmentName1, float fEnvironmentRatio1, @CActor actor, "
         "float fOptionalDebugDataToDisplayInSnd1)",
         SoundGlobals_soundSetEnvironmentValueActor_proxy},
        {"void soundSetEnvironmentValueActor2(string pszEnvironmentName1, float fEnvironmentRatio1, string "
         "pszEnvironmentName2, float fEnvironmentRatio2, @CActor actor, float fOptionalDebugDataToDisplayInSnd1, "
         "float fOptionalDebugDataToDisplayInSnd2)",
         SoundGlobals_soundSetEnvironmentValueActor2_proxy},
        {"void soundSetEnvironmentValueActor3(string pszEnvironmentName1, float fEnvironmentRatio1, string "
         "pszEnvironmentName2, float fEnvironmentRatio2, string pszEnvironmentName3, float fEnvironmentRatio3, "
         "@CActor actor, float fOptionalDebugDataToDisplayInSnd1, float fOptionalDebugDataToDisplayInSnd2, float "
         "fOptionalDebugDataToDisplayInSnd3)",
         SoundGlobals_soundSetEnvironmentValueActor3_proxy},
        {"void soundSetEnvironmentValueActor4(string pszEnvironmentName1, float fEnvironmentRatio1, string "
         "pszEnvironmentName2, float fEnvironmentRatio2, string pszEnvironmentName3, float fEnvironmentRatio3, "
         "string pszEnvironmentName4, float fEnvironmentRatio4, @CActor actor, float "
         "fOptionalDebugDataToDisplayInSnd1, float fOptionalDebugDataToDisplayInSnd2, float "
         "fOptionalDebugDataToDisplayInSnd3, float fOptionalDebugDataToDisplayInSnd4)",
         SoundGlobals_soundSetEnvironmentValueActor4_proxy},
        {"void soundClearEnvironmentActor(@CActor actor)", SoundGlobals_soundClearEnvironmentActor_proxy},
        {"void soundDryLevelActor(float fDryLevel, @CActor actor)", SoundGlobals_soundDryLevelActor_proxy},
        {"void soundSetEnvironmentVolume(string pszEnvironmentName, float fEnvironmentVolume)",
         SoundGlobals_soundSetEnvironmentVolume_proxy},
        {"void soundSetEnvironmentSpeakerVolumes(string pszEnvironmentName, float fFrontLeftSpeakerVolume, float "
         "fFrontRightSpeakerVolume, float fCenterSpeakerVolume, float fRearLeftSpeakerVolume, float "
         "fRearRightSpeakerVolume, float fLFEVolume, float fExtraLeftSpeakerVolume, float fExtraRightSpeakerVolume)",
         ignoreCall},
        {"void soundBypassEnvironment(string pszEnvironmentName, bool bBypass)",
         SoundGlobals_soundBypassEnvironment_proxy},
    };
    for (const SExport& e : kExports)
        VeskoVirtualMachine::exportNativeFunction(nullptr, e.signature, e.proxy);
}

bool soundEventGlobal(const char* eventName)
{
    uint32_t playingID;
    return startNamed(eventName, nullptr, 0, playingID);
}

bool soundEventActor(const char* eventName, CActor* actor)
{
    uint32_t playingID;
    // The conversion is made here because startNamed takes void*, which would keep the CActor
    // address as it is. Null is passed on without calling asActorBase, and the sound then starts
    // with no actor.
    return startNamed(eventName, actor ? asActorBase(actor) : nullptr, 0, playingID);
}

bool setMusic(const char* name)
{
    gSoundBase->setMusic(name);
    return true;
}

bool loadBank(const char* name)
{
    return gSound->loadBank(name);
}

bool unloadBank(const char* name)
{
    return gSound->unloadBank(name);
}

void releaseScriptHandles()
{
    // The next cacheSfx starts again at entry 0. The loop below covers the whole table, so release
    // is also called on entries that were never cached.
    SoundGlobals::scriptHandleCount = 0;
    for (HSound& handle : SoundGlobals::scriptHandles)
        handle.release();
}
