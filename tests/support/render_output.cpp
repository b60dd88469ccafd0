// Reading back sndrender's output (see render_output.h).
#include "tests/support/render_output.h"

#include <sndfile.h>

#include <cstdio>

std::vector<int16_t> wavLeftChannel(const std::string& path)
{
    std::vector<int16_t> left;
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return left;
    // libsndfile counts in frames, one sample per channel, so the buffer holds frames times
    // channels; stereo comes back as L R L R, and the loop below takes indices 0, 2, 4.
    std::vector<int16_t> frames(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    for (size_t i = 0; i < frames.size(); i += size_t(info.channels))
        left.push_back(frames[i]);
    return left;
}

int wavToneAt(const std::vector<int16_t>& left, long at)
{
    const long length = 3200;
    // The loop looks back at the sample before the window, so a start of 0 is refused too.
    if (at < 1 || at + length > long(left.size()))
        return -1;
    int crossings = 0;
    for (long i = at; i < at + length; ++i)
        if ((left[size_t(i - 1)] < 0) != (left[size_t(i)] < 0))
            ++crossings;
    // A cycle crosses zero twice and the window is a tenth of a second, hence 10 / 2: 88 crossings
    // give 440, in steps of 5 Hz.
    return crossings * 5;
}

std::vector<long> renderLogSamples(const std::string& path, const std::string& kind)
{
    std::vector<long> samples;
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return samples;
    char line[128];
    while (fgets(line, sizeof line, file)) {
        long sample = 0;
        char word[16] = {};
        if (sscanf(line, "%ld %15s", &sample, word) == 2 && kind == word)
            samples.push_back(sample);
    }
    fclose(file);
    return samples;
}
