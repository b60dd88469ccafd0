// Reading a music test's tones frame by frame: `toneAt(frame)` gives the
// letter of the tone heard in one audio frame ('-' silence, '?' a mix).
#pragma once

#include "sdk/ax/control.h"
#include "sdk/os/hostmem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// The tone of the AX output's left channel in the four frames of
// `frameLength` samples from `frame` on: names[k] when the distances between
// zero crossings are (nearly all) halves[k] samples, '-' for silence (few
// crossings or a peak under 20), '?' for anything else (two tones at once),
// ' ' past the end of the output.
inline char toneOfFrames(uint64_t frame, uint32_t frameLength, const uint32_t (&halves)[3], const char (&names)[3])
{
    uint32_t count = 0;
    const s16* out = AXControlGetBuffer(&count);
    const uint32_t first = uint32_t(frame) * frameLength, length = 4 * frameLength;
    if (first + length > count)
        return ' ';
    uint32_t intervals[3] = {}, all = 0, last = 0, peak = 0;
    bool seen = false;
    for (uint32_t i = first; i < first + length; ++i)
        peak = std::max(peak, uint32_t(std::abs(int32_t(out[2 * i]))));
    for (uint32_t i = first + 1; i < first + length; ++i) {
        if ((out[2 * i] >= 0) == (out[2 * i - 2] >= 0))
            continue;
        if (seen) {
            const uint32_t d = i - last;
            ++all;
            for (uint32_t k = 0; k < 3; ++k)
                if (d + 1 >= halves[k] && d <= halves[k] + 1)
                    ++intervals[k];
        }
        seen = true;
        last = i;
    }
    if (all < 4 || peak < 20)
        return '-';
    for (uint32_t k = 0; k < 3; ++k)
        if (intervals[k] * 10 >= all * 9)
            return names[k];
    return '?';
}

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
