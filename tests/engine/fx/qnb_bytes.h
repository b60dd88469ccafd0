// Effect files for the effects tests: a header, no variables, no frames, no
// modules unless a test adds words of its own, and the effect's base record.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/file/qmstream_memory.h"
#include "engine/fx/quintara.h"
#include "engine/fx/quintara_effect.h"
#include "sdk/os/hostmem.h"
#include "tests/support/qnb_builder.h"
#include "tests/support/qnb_source.h"

#include <gtest/gtest.h>

struct SQnbHeader {
    uint32_t version = kCurrentQuintaraBinaryVersion;
    float duration = 0, sortBias = 0, startDelay = 0, prerunTime = 0;
    // Variable count, frame count, module count and every word after them:
    // by default none of each and the effect's base record (no frame, no
    // shape, no linked module, enabled, render order 1, no children).
    std::vector<int32_t> body = {0, 0, 0, -3, -1, -1, 1, 1, 0};
};

inline HostBytes qnbBytes(const SQnbHeader& h = SQnbHeader())
{
    CQnbBuilder b;
    b.fileHeader(h.version, h.duration, h.sortBias, h.startDelay, h.prerunTime);
    for (int32_t w : h.body)
        b.i32(w);
    return b.data();
}

inline void addPackageEffect(const char* name, const HostBytes& bytes)
{
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    CQuintara::packageHandler__qnt(0, name, stream);
}

// Caches the effect that the source lines make, under the name (added to
// the package first).
template <size_t N>
::testing::AssertionResult cacheEffectSource(const char* name, const char* const (&lines)[N])
{
    HostVector<HostString> source(lines, lines + N);
    SQnbEffect parsed;
    HostString error;
    if (!parseQnbSource(source, parsed, error))
        return ::testing::AssertionFailure() << error;
    addPackageEffect(name, writeQnbEffect(parsed));
    FastString message;
    CStrList warnings;
    if (!gQuintara->cacheEffect(name, message, warnings))
        return ::testing::AssertionFailure() << static_cast<const char*>(message);
    return ::testing::AssertionSuccess();
}
