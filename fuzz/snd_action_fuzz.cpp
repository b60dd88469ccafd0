// Bank bodies of actions and events: the first byte chooses the reader
// (even: an action, of the type its body names; odd: an event), the rest is
// the body. Actions 1 to 4 are indexed for the events to list; what a body
// reads is drawn from and released again.
#include "fuzz/support/fuzz_support.h"
#include "sound/snd_action.h"
#include "sound/snd_event.h"
#include "sound/snd_index.h"
#include "sound/snd_memory.h"
#include "sound/sound_engine.h"

#include "engine/core/byteorder.h"

namespace {

bool setUp()
{
    sndInitHeap();
    SndMemSettings mem = {4};
    if (SND::MemoryMgr::Init(&mem) != SND_Success)
        return false;
    SND::SoundEngine::g_DefaultPoolId = SND::MemoryMgr::CreatePool(nullptr, 0x100000, 64, SndMemAttr_MEM1, 0);
    static CSndAudioLibIndex index;
    index.Init();
    SND::SoundEngine::g_pIndex = &index;
    for (uint32_t id = 1; id <= 4; ++id)
        CSndAction::Create(0x4011, id);  // kept for the process
    return SND::SoundEngine::g_DefaultPoolId != kSndInvalidPoolId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static bool ready = setUp();
    if (!ready || size < 1 || size > 4096)
        return 0;
    const uint8_t* body = data + 1;
    uint32_t bodySize = uint32_t(size - 1);
    fuzzGuard([&] {
        if (data[0] & 1) {
            CSndEvent* event = CSndEvent::CreateNoIndex(0xE0);
            if (!event)
                return;
            event->SetInitialValues(body, bodySize);
            event->Release();
            return;
        }
        uint32_t type = bodySize >= 8 ? readBE32(body + 4) : 0x4011;
        CSndAction* action = CSndAction::Create(type, 0);
        if (!action)
            return;
        action->SetInitialValues(body, bodySize);
        action->Delay();
        action->GetTransitionTime();
        for (uint32_t i = 0; i < action->ExceptionCount(); ++i)
            (void)action->Exceptions()[i];
        action->Release();
    });
    return 0;
}
