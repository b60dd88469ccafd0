// CSndState (see snd_state.h).
#include "sound/snd_state.h"

#include "engine/core/byteorder.h"
#include "sound/snd_engine_api.h"

namespace {

const uint32_t kStateBodyBytes = 20;

}  // namespace

CSndState* CSndState::Create(uint32_t id)
{
    CSndAudioLibIndex* index = SND::SoundEngine::g_pIndex;
    CSndState* state = new CSndState(id);
    if (state && index)
        index->tables[eSndIndex_States].Add(state);
    return state;
}

SNDRESULT CSndState::SetInitialValues(const uint8_t* body, uint32_t size, CSndUsageSlot*, bool)
{
    if (size < kStateBodyBytes)
        return 7;
    volume = readBEFloat(body + 4);
    lfeVolume = readBEFloat(body + 8);
    pitch = readBEFloat(body + 12);
    lpf = readBEFloat(body + 16);
    return SND_Success;
}
