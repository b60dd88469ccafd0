// Reading a music test's tones frame by frame: `toneAt(frame)` gives the
// letter of the tone heard in one audio frame ('-' silence, '?' a mix).
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

// The first frame from `from` on whose tone is `tone`; -1 when none before
// `to`.
template <class ToneAt>
int64_t firstFrameOfTone(ToneAt toneAt, char tone, uint64_t from, uint64_t to)
{
    for (uint64_t f = from; f < to; ++f)
        if (toneAt(f) == tone)
            return int64_t(f);
    return -1;
}

// The tones heard from `from` to `to`, one letter per 8 frames, runs of the
// same letter folded: "A-T-B" style summaries for the messages. A window
// across the moment one tone gives way to the next holds both: a lone '?'
// is left out.
template <class ToneAt>
HostString toneStoryOf(ToneAt toneAt, uint64_t from, uint64_t to)
{
    HostString story;
    for (uint64_t f = from; f + 4 <= to; f += 8) {
        const char c = toneAt(f);
        if (c == '?' && toneAt(f + 8) != '?')
            continue;
        if (story.empty() || story.back() != c)
            story += c;
    }
    return story;
}
