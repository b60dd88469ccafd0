// CSndFeedbackDeviceMgr: the motion device manager, the singleton that
// feeds the players' motion devices from the motion pipeline. Each device
// of a player (key (plug-in ID << 16) | company ID) has a motion bus, a
// plug-in of type 4 made through the effects manager; each motion bus of
// the sound tree that instances mix into has a splitter with one entry per
// player device. The manager exists only once a device has been added (the
// game has no call that adds one; the tests do); until then motion sources
// play nothing. The low-level engine's Term destroys it.
//
// Audio thread.
#pragma once

#include "sound/objects/snd_effects_mgr.h"
#include "sound/objects/snd_motion_mix_bus.h"
#include "sound/snd_array.h"

class CSndSplitterBus;

class CSndFeedbackDeviceMgr {
public:
    static const uint32_t kMaxPlayers = 4;
    static const uint32_t kMotionBusPluginType = CSndEffectsMgr::kMotionBusType;

    // The singleton, made on the first call; null when memory runs out.
    static CSndFeedbackDeviceMgr* Create();
    // Ends every device and splitter and the singleton.
    static void Destroy();
    // The manager, or null when none was made.
    static CSndFeedbackDeviceMgr* Get() { return s_pSingleton; }

    static uint32_t DeviceKey(uint32_t companyID, uint32_t pluginID) { return (pluginID << 16) | (companyID & 0xFFFF); }

    // Gives the player the device of that company and plug-in (nothing new
    // when it has it): its motion bus is made and set up with deviceData and
    // every splitter gets an entry for it; all motion instances refresh
    // their motion values. 1; 2 when the bus plug-in is not registered,
    // fails or memory runs out (nothing added); 31 for a player beyond 3.
    SNDRESULT AddPlayerFeedbackDevice(uint8_t player, uint32_t companyID, uint32_t pluginID, void* deviceData);
    void RemovePlayerFeedbackDevice(uint8_t player, uint32_t companyID, uint32_t pluginID);

    // Mixes a rendered motion instance into the splitter of its motion bus
    // for the players it reaches: 1; 2 when the instance has no motion
    // values or no splitter can be made.
    SNDRESULT ConsumeVPL(SndRunningVPL& vpl);
    // The splitter of a motion bus, made on first use with an entry per
    // player device; null when memory runs out.
    CSndSplitterBus* GetSplitter(uint32_t busID);
    // Hands each device's mix to its bus and lets the bus render, then
    // clears the mixes.
    void RenderData();
    void CommandTick();
    void Stop();

    // Some player has a device.
    bool IsFeedbackEnabled() const { return m_uPlayerMask != 0; }
    // Some player has the device of that company and plug-in.
    bool IsDeviceActive(uint32_t companyID, uint32_t pluginID) const;
    // The players (bit p) with a device that the instance's source targets
    // and whose port the listeners feed.
    uint32_t GetActivePlayers(const CSndPBI* pbi) const;
    uint8_t PlayerCount() const { return m_uPlayerCount; }
    uint8_t PlayerMask() const { return m_uPlayerMask; }
    // The listener whose output reaches the player (0 to 7; others and
    // players beyond 3 are ignored).
    void SetPlayerListener(uint8_t player, uint8_t listener);
    uint8_t PlayerListener(uint8_t player) const { return player < kMaxPlayers ? m_ports[player] : 0; }
    // The linear gain of every device of the player (1 when added).
    void SetPlayerGain(uint8_t player, float gain);
    float PlayerGain(uint8_t player) const { return player < kMaxPlayers ? m_gains[player] : 0.0f; }

private:
    struct SDevice {
        uint32_t key;
        SND::ISndMotionMixBus* bus;
        void* data;
    };
    // Hands the buffer to the device's bus at the player's gain.
    static void consume(SDevice& device, const SndMotionBuffer& buffer, float gain);
    struct SSplitter {
        uint32_t busID;
        CSndSplitterBus* splitter;
    };
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    CSndFeedbackDeviceMgr();
    ~CSndFeedbackDeviceMgr();
    SDevice* FindDevice(uint8_t player, uint32_t key);
    void EndDevice(uint8_t player, uint32_t index);
    void RecomputePlayers();

    static CSndFeedbackDeviceMgr* s_pSingleton;
    CSndPodArray<SSplitter> m_splitters{1};
    CSndPodArray<SDevice> m_devices[kMaxPlayers];
    uint8_t m_ports[kMaxPlayers] = {0, 1, 2, 3};
    float m_gains[kMaxPlayers] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_uPlayerMaskSeed = 15;
    uint8_t m_uPlayerMask = 0;
    uint8_t m_uPlayerCount = 0;
};
