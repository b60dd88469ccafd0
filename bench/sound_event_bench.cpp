// Events through the sound engine's core (one pending instance per action,
// each executed and freed, the play reaching its node) against a plain loop
// that calls the same nodes' Play over the same actions, in the same run.
#include "bench/bench_pair.h"
#include "sdk/ax/control.h"
#include "sdk/os/os.h"
#include "sound/objects/snd_voice_install.h"
#include "sound/snd_action.h"
#include "sound/snd_audio_mgr.h"
#include "sound/snd_engine_api.h"
#include "sound/snd_event.h"
#include "sound/snd_memory.h"
#include "sound/snd_node_base.h"
#include "sound/snd_stream_mgr.h"
#include "sound/sound_engine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Measures what the engine adds around a play: ExecuteEvent on the audio manager is timed against
// a direct walk of the same event's action list. Set-up starts the engine, indexes eight counting
// nodes, makes one play action per node and ties the actions together with an event body built by
// hand. Both sides then end in the same CCountingNode::Play, which does next to nothing, so the
// difference lies in the dispatch. Teardown drops the event, actions and nodes before the managers
// they depend on.
const uint32_t kActionsPerEvent = 8;
const uint32_t kEventsPerRound = 256;
const uint32_t kFirstNode = 0x9000;

// A node whose play only counts.
class CCountingNode : public CSndAudioNode {
public:
    explicit CCountingNode(uint32_t id) : CSndAudioNode(id) {}
    SNDRESULT Play(SndPBIParams& p) override
    {
        // Adds one per play when the offset is zero, as it is in the baseline's zeroed parameters.
        // Reading the offset also makes the play depend on its argument.
        plays += p.frameOffset + 1;
        return SND_Success;
    }
    SNDRESULT ExecuteAction(ActionParams&) override { return SND_Success; }
    SNDRESULT ExecuteActionExcept(ActionParamsExcept&) override { return SND_Success; }
    uint32_t NodeCategory() const override { return 7; }
    SNDRESULT SetInitialValues(const uint8_t*, uint32_t, CSndUsageSlot*, bool) override { return SND_Success; }
    bool IsOrIsChildOf(uint32_t id, bool) const override { return id == key; }
    uint32_t ParentID() const override { return 0; }
    uint64_t plays = 0;
};

void BM_EventsAgainstAPlainLoop(benchmark::State& state)
{
    AXControlSetClock(AX_CLOCK_MANUAL);
    installSoundVoiceSystems();
    sndInitHeap();
    SndMemSettings mem = {10};
    SND::MemoryMgr::Init(&mem);
    SND::StreamMgr::SndStreamMgrSettings streams;
    SND::StreamMgr::GetDefaultSettings(streams);
    SND::StreamMgr::Create(streams);
    SndInitSettings settings;
    SND::SoundEngine::GetDefaultInitSettings(settings);
    settings.uDefaultPoolSize = 0x100000;
    SND::SoundEngine::Init(&settings, nullptr);

    // One event of eight undelayed plays, each on its own node.
    std::vector<CCountingNode*> nodes;
    std::vector<CSndAction*> actions;
    CSndEvent* event = CSndEvent::CreateNoIndex(0xE0);
    std::vector<uint8_t> body;
    // Appends a 32-bit value high byte first, so 0xE0 becomes 00 00 00 E0.
    auto u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            body.push_back(uint8_t(v >> s));
    };
    u32(0xE0);
    // The body is the event's id, the action count, then one id per action: 4 + 4 + 8 * 4 = 40
    // bytes. The count must match the ids that the loop below appends.
    u32(kActionsPerEvent);
    for (uint32_t i = 0; i < kActionsPerEvent; ++i) {
        CCountingNode* node = new CCountingNode(kFirstNode + i);
        // Play actions name their target by id, so each node has to be in the index before
        // sndGetAudioNodeAndAddRef can find it.
        SND::SoundEngine::g_pIndex->tables[eSndIndex_AudioNodes].Add(node);
        nodes.push_back(node);
        CSndAction* play = CSndAction::Create(SndActionType_Play & ~kSndActionGameObjectBit, 0x100 + i);
        play->SetElementID(kFirstNode + i);
        actions.push_back(play);
        u32(0x100 + i);
    }
    // Comes after the loop, so the actions 0x100 to 0x107 named in the body already exist.
    event->SetInitialValues(body.data(), uint32_t(body.size()));

    CSndAudioMgr& mgr = *SND::SoundEngine::g_pAudioMgr;
    SndCustomParamType custom = {};
    SPairClock clock;
    OSLockMutex(&g_csMain);  // as the audio thread holds it
    for (auto _ : state) {
        clock.round(
            state,
            [&] {
                for (uint32_t e = 0; e < kEventsPerRound; ++e)
                    mgr.ExecuteEvent(event, nullptr, 0, custom);
            },
            [&] {
                for (uint32_t e = 0; e < kEventsPerRound; ++e) {
                    for (CSndAction* a = event->FirstAction(); a; a = a->pNextInEvent) {
                        // The baseline also pays for the lookup by id and the reference. Without
                        // the matching Release the count would grow on each pass and the node
                        // would outlive the teardown.
                        CSndAudioNode* node = sndGetAudioNodeAndAddRef(a->ElementID());
                        SndPBIParams p = {};
                        node->Play(p);
                        node->Release();
                    }
                }
            });
    }
    OSUnlockMutex(&g_csMain);
    // The count is in events, not plays; each event stands for eight plays.
    clock.report(state, double(state.iterations()) * kEventsPerRound);
    state.SetItemsProcessed(state.iterations() * kEventsPerRound);
    // Read here because the releases below may free the node.
    benchmark::DoNotOptimize(nodes[0]->plays);

    event->Release();
    for (CSndAction* a : actions)
        a->Release();
    for (CCountingNode* n : nodes)
        n->Release();
    SND::SoundEngine::Term();
    SND::ISndStreamMgr::m_pStreamMgr->Destroy();
    SND::MemoryMgr::Term();
    sndKillHeap();
    // The clock mode is global, so it is put back for whatever runs next in the process.
    AXControlSetClock(AX_CLOCK_DEFAULT);
}
BENCHMARK(BM_EventsAgainstAPlainLoop)->UseManualTime();

}  // namespace
