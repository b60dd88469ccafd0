// The 6 kHz WAV of what a remote's speaker plays, through libsndfile.
#include "sdk/wenc/control.h"

#include <sndfile.h>

extern "C" {

BOOL WENCControlWriteWav(const char* path, const s16* samples, u32 count)
{
    if (!path || (!samples && count))
        return FALSE;
    SF_INFO info = {};
    info.samplerate = WENC_SAMPLE_RATE;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file)
        return FALSE;
    const sf_count_t written = count ? sf_writef_short(file, samples, count) : 0;
    const bool closed = sf_close(file) == 0;
    return written == sf_count_t(count) && closed ? TRUE : FALSE;
}

}  // extern "C"
