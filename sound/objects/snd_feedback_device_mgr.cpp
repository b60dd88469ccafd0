// CSndFeedbackDeviceMgr (see snd_feedback_device_mgr.h).
#include "sound/objects/snd_feedback_device_mgr.h"

#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_feedback_node.h"
#include "sound/objects/snd_feedback_params.h"
#include "sound/objects/snd_lengine.h"
#include "sound/objects/snd_listener.h"
#include "sound/objects/snd_pbi.h"
#include "sound/objects/snd_splitter_bus.h"
#include "sound/objects/snd_urenderer.h"
#include "sound/snd_registry.h"

#include <new>

CSndFeedbackDeviceMgr* CSndFeedbackDeviceMgr::s_pSingleton = nullptr;

namespace {

// No platform settings reach the buses in this program.
const uint32_t kNoPlatformSettings = 0;

}  // namespace

// As this operator is noexcept, a null result makes the new expression skip the constructor and
// yield null. Create then returns null, and a later call tries again.
void* CSndFeedbackDeviceMgr::operator new(size_t size) noexcept
{
    return CSndLEngine::Alloc(uint32_t(size));
}

void CSndFeedbackDeviceMgr::operator delete(void* block) noexcept
{
    CSndLEngine::Free(block);
}

CSndFeedbackDeviceMgr::CSndFeedbackDeviceMgr() {}

CSndFeedbackDeviceMgr::~CSndFeedbackDeviceMgr()
{
    // Devices go before splitters because EndDevice takes each bus out of every splitter. Ending
    // the last entry each time leaves the indexes of the others unchanged.
    for (uint8_t p = 0; p < kMaxPlayers; ++p) {
        while (m_devices[p].Count())
            EndDevice(p, m_devices[p].Count() - 1);
        m_devices[p].Term();
    }
    for (SSplitter& s : m_splitters)
        delete s.splitter;
    m_splitters.Term();
}

CSndFeedbackDeviceMgr* CSndFeedbackDeviceMgr::Create()
{
    if (!s_pSingleton)
        s_pSingleton = new CSndFeedbackDeviceMgr();
    return s_pSingleton;
}

void CSndFeedbackDeviceMgr::Destroy()
{
    CSndFeedbackDeviceMgr* mgr = s_pSingleton;
    // Cleared before the delete, so code that runs during the teardown finds no manager.
    s_pSingleton = nullptr;
    delete mgr;
}

// The player is not checked here, so callers must pass one below kMaxPlayers. The pointer is good
// until the player's device list changes.
CSndFeedbackDeviceMgr::SDevice* CSndFeedbackDeviceMgr::FindDevice(uint8_t player, uint32_t key)
{
    for (SDevice& d : m_devices[player])
        if (d.key == key)
            return &d;
    return nullptr;
}

void CSndFeedbackDeviceMgr::EndDevice(uint8_t player, uint32_t index)
{
    // A copy, because the entry is erased at the end. The splitters were given the bus pointer by
    // AddBus, so they have to let go of it before the bus is freed.
    SDevice device = m_devices[player][index];
    for (SSplitter& s : m_splitters)
        s.splitter->RemoveBus(player, device.key);
    CSndEffectsMgr::FreeFeedbackBus(device.bus);
    m_devices[player].Erase(index);
}

SNDRESULT CSndFeedbackDeviceMgr::AddPlayerFeedbackDevice(uint8_t player, uint32_t companyID, uint32_t pluginID,
                                                         void* deviceData)
{
    if (player >= kMaxPlayers)
        return SND_InvalidParameter;
    const uint32_t key = DeviceKey(companyID, pluginID);
    // A device the player already has counts as success; its bus stays and the new deviceData is
    // ignored.
    if (FindDevice(player, key))
        return SND_Success;
    SND::ISndMotionMixBus* bus = nullptr;
    if (CSndEffectsMgr::AllocFeedbackBus(companyID, pluginID, &kNoPlatformSettings, player, bus, deviceData) !=
            SND_Success ||
        !bus)
        return SND_Fail;
    if (!m_devices[player].Add({key, bus, deviceData})) {
        CSndEffectsMgr::FreeFeedbackBus(bus);
        return SND_Fail;
    }
    // Splitters made earlier do not know the new device yet, while GetSplitter covers those made
    // later. If one refuses, the entry just added, which is the last, is ended again; RemoveBus is
    // then also called on splitters that did not get the bus.
    for (SSplitter& s : m_splitters)
        if (s.splitter->AddBus(player, key, bus->BufferFrames(), bus) != SND_Success) {
            EndDevice(player, m_devices[player].Count() - 1);
            RecomputePlayers();
            return SND_Fail;
        }
    RecomputePlayers();
    CSndURenderer::InvalidateAllMotionPBIs();
    return SND_Success;
}

void CSndFeedbackDeviceMgr::RemovePlayerFeedbackDevice(uint8_t player, uint32_t companyID, uint32_t pluginID)
{
    if (player >= kMaxPlayers)
        return;
    const uint32_t key = DeviceKey(companyID, pluginID);
    for (uint32_t i = 0; i < m_devices[player].Count(); ++i)
        if (m_devices[player][i].key == key) {
            // A player has at most one device per key, since adding refuses a second. The search
            // stops here also because the erase has changed the list it walks.
            EndDevice(player, i);
            break;
        }
    RecomputePlayers();
}

// The count is the highest active player plus one, not the number of players: with devices on
// players 0 and 2, both allowed by the seed mask, the mask is 5 and the count 3. That lets
// GetActivePlayers stop early and test the mask for the gaps.
void CSndFeedbackDeviceMgr::RecomputePlayers()
{
    m_uPlayerMask = 0;
    m_uPlayerCount = 0;
    for (uint8_t p = 0; p < kMaxPlayers; ++p)
        if (m_devices[p].Count() && (m_uPlayerMaskSeed & (1u << p))) {
            m_uPlayerMask |= uint8_t(1u << p);
            m_uPlayerCount = uint8_t(p + 1);
        }
}

bool CSndFeedbackDeviceMgr::IsDeviceActive(uint32_t companyID, uint32_t pluginID) const
{
    const uint32_t key = DeviceKey(companyID, pluginID);
    for (uint8_t p = 0; p < kMaxPlayers; ++p)
        for (const SDevice& d : m_devices[p])
            if (d.key == key)
                return true;
    return false;
}

// Answers a bit mask of players. With players 0 and 1 active on ports 0 and 1 and a feedback mask
// of 1, only player 0 passes and the result is 1.
uint32_t CSndFeedbackDeviceMgr::GetActivePlayers(const CSndPBI* pbi) const
{
    const CSndSource* source = pbi ? pbi->GetSource() : nullptr;
    const CSndFeedbackNode::SrcInfo* info = nullptr;
    // The category test is what makes the cast below valid. For a feedback node, only the device
    // named by its source counts; for other sounds `info` stays null and any device of the player
    // will do.
    if (source && pbi->GetSound() && pbi->GetSound()->NodeCategory() == eSndNodeCategory_FeedbackNode)
        info = static_cast<const CSndFeedbackNode::SrcInfo*>(source);
    // The game object's motion player mask and the listeners' feedback
    // mask both have to name the player's port.
    const CSndRegisteredObj* object = pbi ? pbi->GetGameObjectPtr() : nullptr;
    const uint32_t ports = CSndListener::m_uFeedbackMask & (object ? object->motionPlayerMask : 0xFFu);
    uint32_t players = 0;
    for (uint8_t p = 0; p < m_uPlayerCount; ++p) {
        if (!(m_uPlayerMask & (1u << p)) || !(ports & (1u << m_ports[p])))
            continue;
        for (const SDevice& d : m_devices[p])
            if (!info || d.key == DeviceKey(info->m_companyID, info->m_deviceID))
                players |= 1u << p;
    }
    return players;
}

// Makes the splitter for a bus ID on first use and keeps it until the manager is destroyed. It
// gets every existing device before it is stored, so a failure on the way leaves nothing behind
// and the next call starts over.
CSndSplitterBus* CSndFeedbackDeviceMgr::GetSplitter(uint32_t busID)
{
    for (SSplitter& s : m_splitters)
        if (s.busID == busID)
            return s.splitter;
    CSndSplitterBus* splitter = new CSndSplitterBus();
    if (!splitter)
        return nullptr;
    for (uint8_t p = 0; p < kMaxPlayers; ++p)
        for (const SDevice& d : m_devices[p])
            if (splitter->AddBus(p, d.key, d.bus->BufferFrames(), d.bus) != SND_Success) {
                delete splitter;
                return nullptr;
            }
    if (!m_splitters.Add({busID, splitter})) {
        delete splitter;
        return nullptr;
    }
    return splitter;
}

SNDRESULT CSndFeedbackDeviceMgr::ConsumeVPL(SndRunningVPL& vpl)
{
    SndFeedbackParams* params = vpl.pbi ? vpl.pbi->GetFeedbackParameters() : nullptr;
    if (!params || !params->m_pBus)
        return SND_Fail;
    CSndSplitterBus* splitter = GetSplitter(params->m_pBus->key);
    if (!splitter)
        return SND_Fail;
    // A voice that is not ready still has its splitter made and gets a success answer; only the
    // volumes and the mixing are left out.
    if (vpl.ready) {
        params->ComputePlayerVolumes(vpl.pbi, &vpl.mix);
        splitter->MixFeedbackBuffer(vpl, GetActivePlayers(vpl.pbi));
    }
    return SND_Success;
}

void CSndFeedbackDeviceMgr::SetPlayerListener(uint8_t player, uint8_t listener)
{
    // The listener number becomes the player's port, used as a bit position in GetActivePlayers;
    // values out of range are ignored.
    if (player < kMaxPlayers && listener < CSndListener::kMaxListeners)
        m_ports[player] = listener;
}

void CSndFeedbackDeviceMgr::SetPlayerGain(uint8_t player, float gain)
{
    if (player < kMaxPlayers)
        m_gains[player] = gain;
}

void CSndFeedbackDeviceMgr::consume(SDevice& device, const SndMotionBuffer& buffer, float gain)
{
    // The splitter's buffer is this device's own: the player's gain scales
    // it in place.
    if (gain != 1.0f && buffer.data) {
        uint32_t channels = 0;
        // Each step clears the lowest set bit, so a mask of 5 takes two steps and gives 2
        // channels. With 128 frames that makes 256 values to scale.
        for (uint32_t m = buffer.channelMask; m; m &= m - 1)
            ++channels;
        for (uint32_t i = 0; i < channels * buffer.frames; ++i)
            buffer.data[i] *= gain;
    }
    // A buffer without data only skips the scaling; it still reaches the bus.
    device.bus->ConsumeBuffer(buffer);
}

// Each device first takes what all splitters hold for it, up to two buffers from each and the
// first before the second, and then renders once.
void CSndFeedbackDeviceMgr::RenderData()
{
    for (uint8_t p = 0; p < kMaxPlayers; ++p)
        for (SDevice& d : m_devices[p]) {
            for (SSplitter& s : m_splitters) {
                const SndMotionBuffer* first = nullptr;
                const SndMotionBuffer* second = nullptr;
                s.splitter->GetBuffer(p, d.key, first, second);
                if (first)
                    consume(d, *first, m_gains[p]);
                if (second)
                    consume(d, *second, m_gains[p]);
            }
            d.bus->RenderData();
        }
    // Released only after the last device has rendered, since the buffers the devices were given
    // belong to the splitters.
    for (SSplitter& s : m_splitters)
        s.splitter->ReleaseBuffers();
}

void CSndFeedbackDeviceMgr::CommandTick()
{
    for (uint8_t p = 0; p < kMaxPlayers; ++p)
        for (SDevice& d : m_devices[p])
            d.bus->CommandTick();
}

// The devices stay in their lists after this; only removal or the manager's destructor ends them.
void CSndFeedbackDeviceMgr::Stop()
{
    for (uint8_t p = 0; p < kMaxPlayers; ++p)
        for (SDevice& d : m_devices[p])
            d.bus->Stop();
}
