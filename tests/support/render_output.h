// Reading back what sndrender wrote: the mix's left channel and the pitch
// of a steady tone in it, and the sample indices of one kind of callback in
// its log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The left channel of a 16-bit WAV file (empty when it cannot be read).
std::vector<int16_t> wavLeftChannel(const std::string& path);
// The tone's frequency over a tenth of a second (3200 samples at 32 kHz)
// from the sample: half its zero crossings per second; -1 when the window
// is not all in the signal.
int wavToneAt(const std::vector<int16_t>& left, long at);
// The sample index of every log line of that kind ("entry", "bar", ...),
// in order; empty when the log cannot be read.
std::vector<long> renderLogSamples(const std::string& path, const std::string& kind);
