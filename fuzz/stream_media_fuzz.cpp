// Streamed media: the input is a file that streamed sounds play from the
// test stream device (small buffers, so headers and frames straddle them):
// a PCM and a DSP-ADPCM sound, once and looping, for a third of a second of audio
// frames each, the device starving on some requests, then stopped.
#include "fuzz/support/fuzz_support.h"
#include "sound/snd_engine_api.h"
#include "tests/sound/snd_engine_start.h"
#include "tests/sound/snd_mem_stream.h"
#include "tests/support/bank_builder.h"

#include <cstdlib>
#include <cstring>

namespace {

const size_t kMaxMedia = 1 << 18;
const uint32_t kMaster = 0x7F1;
const uint32_t kFile = 5;
// Sounds: PCM once, PCM looping forever, DSP-ADPCM once, DSP-ADPCM twice.
const uint32_t kSounds[] = {0x601, 0x602, 0x603, 0x604};

bool startEngine()
{
    if (!sndStartEngineManagers() || !sndStartEngineCore(0x300000))
        return false;
    AXControlTick(1);
    SBankNode node;
    node.bus = kMaster;
    CHircBuilder items;
    items.bus(kMaster);
    const int16_t loops[] = {1, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        SBankSource source;
        source.pluginID = i < 2 ? 0x10001 : 0x50001;
        source.streamType = 1;
        source.sourceID = 0x700 + uint32_t(i);
        source.fileID = kFile;
        SBankLoop loop;
        loop.count = loops[i];
        items.sound(kSounds[i], source, node, loop);
    }
    const HostBytes bytes = CBankBuilder(0xF00).hirc(items).bytes();
    static uint8_t* block = static_cast<uint8_t*>(aligned_alloc(32, (bytes.size() + 31) & ~size_t(31)));
    memcpy(block, bytes.data(), bytes.size());
    uint32_t id = 0;
    return SND::SoundEngine::LoadBank(block, uint32_t(bytes.size()), id) == SND_Success;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    static bool started = startEngine();
    if (!started || size > kMaxMedia)
        return 0;
    CSndMemStreamDevice device;
    device.bufferSize = 6272;
    device.addFile(kFile, HostBytes(data, data + size));
    for (uint32_t sound : kSounds) {
        sndPlayNode(sound);
        for (int frame = 0; frame < 120; ++frame) {
            // Now and then the device has nothing ready.
            if (frame % 37 == 5)
                device.starve = 2;
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
        SND::SoundEngine::StopAll();
        device.starve = 0;
        for (int frame = 0; frame < 20 && device.live; ++frame) {
            SND::SoundEngine::RenderAudio();
            AXControlTick(1);
        }
    }
    // Whatever still holds a stream goes before the device does.
    if (device.live)
        abort();
    return 0;
}
