// The voices library in the program: fills the core's tables.
#include "sound/objects/snd_voice_install.h"

#include "sound/objects/snd_bus.h"
#include "sound/objects/snd_continuation.h"
#include "sound/objects/snd_dynamic_seq.h"
#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_feedback_bus.h"
#include "sound/objects/snd_hirc_items.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_path.h"
#include "sound/objects/snd_position_repository.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/objects/snd_wiimote.h"

namespace {

// The table holds plain function pointers, so this free function stands in for a write into the
// static m_info array. It only stores the number and sends nothing itself.
void setRemoteSpeakerGain(uint32_t remote, float gain)
{
    // The index is unsigned, so this one comparison covers the whole bad range, and an index past
    // the last remote is ignored without a report.
    if (remote < uint32_t(CSndWiimoteMgr::kRemotes))
        CSndWiimoteMgr::m_info[remote].gain = gain;
}

// SetMaxInstances is a non-static member and cannot go into the table directly, so this wrapper
// binds it to the renderer's global limiter.
void setMaxNumVoices(uint16_t count)
{
    // Only the maximum changes here. Lowering it from 40 to 30 stops no instance at once: the next
    // UpdateFlags pass does that, and a count of 0 makes that pass return early, which lifts the
    // cap.
    CSndURenderer::m_GlobalLimiter.SetMaxInstances(count);
}

}  // namespace

// Stores addresses only: apart from the two nested installs nothing runs here, so rendererInit and
// wiimoteInit still have to be called through the table. Each entry set here needs its matching
// reset in uninstallSoundVoiceSystems.
void installSoundVoiceSystems()
{
    SSndVoiceSystems& s = gSndVoiceSystems;
    s.getDefaultPlatformInitSettings = CSndLEngine::GetDefaultPlatformInitSettings;
    s.applyGlobalSettings = CSndLEngine::ApplyGlobalSettings;
    s.startVoice = CSndLEngine::StartVoice;
    s.getNumBufferNeededAndSubmit = CSndLEngine::GetNumBufferNeededAndSubmit;
    s.perform = CSndLEngine::Perform;
    s.stop = CSndLEngine::Stop;
    s.nextPlayEvent = CSndLEngine::NextPlayEvent;
    s.rendererInit = CSndURenderer::Init;
    s.rendererTerm = CSndURenderer::Term;
    s.processLimiters = CSndURenderer::ProcessLimiters;
    s.performContextNotif = CSndURenderer::PerformContextNotif;
    s.setMaxNumVoices = setMaxNumVoices;
    s.wiimoteInit = CSndWiimoteMgr::Init;
    s.wiimoteTerm = CSndWiimoteMgr::Term;
    s.setRemoteSpeakerGain = setRemoteSpeakerGain;
    s.activateRemoteSpeakers = CSndWiimoteMgr::ActivateRemoteSpeakers;
    s.deactivateRemoteSpeakers = CSndWiimoteMgr::DeactivateRemoteSpeakers;
    s.remoteConnect = CSndWiimoteMgr::ConnectCallback;
    s.setListenerPosition = CSndListener::SetListenerPosition;
    s.processPaths = sndProcessPaths;
    s.incrementSpeakerActivity = CSndWiimoteMgr::IncrementSpeakerActivityCount;
    s.decrementSpeakerActivity = CSndWiimoteMgr::DecrementSpeakerActivityCount;
    s.bypassEnvFx = CSndLEngine::BypassEnvFx;
    s.registerPlugin = CSndEffectsMgr::RegisterPlugin;
    // The position repository has an installer of its own, placed between the two tables; the
    // uninstall undoes it at the mirrored point.
    installSoundPositionRepository();
    SSndObjectSystems& o = gSndObjectSystems;
    o.createItem = sndCreateHircItem;
    o.getMasterBusAndAddRef = CSndBus::GetMasterBusAndAddRef;
    o.clearMasterBus = CSndBus::ClearMasterBus;
    o.takeMasterMotionBus = sndTakeMasterMotionBus;
    o.restoreMasterMotionBus = sndRestoreMasterMotionBus;
    o.stopAllPBIs = CSndURenderer::StopAllPBIs;
    o.allExecDynamicSequences = CSndDynamicSequence::AllExecAll;
    installSndContinuationSystems();
}

// Undoes the install in exact reverse order. The entries for rendererTerm and wiimoteTerm go too,
// so a shutdown that reaches them through the table has to happen before this call.
void uninstallSoundVoiceSystems()
{
    // Installed last, hence removed first, while the entries of both tables are still set.
    uninstallSndContinuationSystems();
    gSndObjectSystems.allExecDynamicSequences = nullptr;
    gSndObjectSystems.stopAllPBIs = nullptr;
    gSndObjectSystems.restoreMasterMotionBus = nullptr;
    gSndObjectSystems.takeMasterMotionBus = nullptr;
    gSndObjectSystems.clearMasterBus = nullptr;
    gSndObjectSystems.getMasterBusAndAddRef = nullptr;
    gSndObjectSystems.createItem = nullptr;
    // Comes after the object table is cleared and before the voice table is, the reverse of its
    // place in the install.
    uninstallSoundPositionRepository();
    gSndVoiceSystems.registerPlugin = nullptr;
    gSndVoiceSystems.bypassEnvFx = nullptr;
    gSndVoiceSystems.decrementSpeakerActivity = nullptr;
    gSndVoiceSystems.incrementSpeakerActivity = nullptr;
    gSndVoiceSystems.processPaths = nullptr;
    gSndVoiceSystems.setListenerPosition = nullptr;
    gSndVoiceSystems.remoteConnect = nullptr;
    gSndVoiceSystems.deactivateRemoteSpeakers = nullptr;
    gSndVoiceSystems.activateRemoteSpeakers = nullptr;
    gSndVoiceSystems.setRemoteSpeakerGain = nullptr;
    gSndVoiceSystems.wiimoteTerm = nullptr;
    gSndVoiceSystems.wiimoteInit = nullptr;
    gSndVoiceSystems.setMaxNumVoices = nullptr;
    gSndVoiceSystems.performContextNotif = nullptr;
    gSndVoiceSystems.processLimiters = nullptr;
    gSndVoiceSystems.rendererTerm = nullptr;
    gSndVoiceSystems.rendererInit = nullptr;
    gSndVoiceSystems.nextPlayEvent = nullptr;
    gSndVoiceSystems.stop = nullptr;
    gSndVoiceSystems.perform = nullptr;
    gSndVoiceSystems.getNumBufferNeededAndSubmit = nullptr;
    gSndVoiceSystems.startVoice = nullptr;
    gSndVoiceSystems.applyGlobalSettings = nullptr;
    gSndVoiceSystems.getDefaultPlatformInitSettings = nullptr;
}
