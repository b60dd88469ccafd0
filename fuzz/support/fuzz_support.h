// Shared pieces of the fuzz harnesses.
//
// Each harness is one file fuzz/<name>_fuzz.cpp that defines
// LLVMFuzzerTestOneInput. Under clang it links with libFuzzer (./fuzz.sh);
// in the normal build it links with replay_main.cpp, which feeds it the
// seeds and every kept regression input (CTest "fuzz_replay_<name>").
//
// Outside data may legitimately end in a fatal report (the engine's answer
// to some damaged files). A harness runs its body under fuzzGuard, which
// turns a fatal report into a plain return, so that only crashes, hangs and
// sanitizer reports count as faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include "sdk/os/hostmem.h"

// Puts the engine in the deterministic mode once per process.
void fuzzInit();

// Runs body(context); false when it ended in a fatal report. Memory the
// body held when the report came is not given back, but the disc files it
// had open are closed (after the outermost guard).
bool fuzzGuardCall(void (*body)(void*), void* context);

template <typename F> bool fuzzGuard(F&& body)
{
    return fuzzGuardCall([](void* f) { (*static_cast<F*>(f))(); }, &body);
}

// A scratch folder for the process (made once, below $TMPDIR or /tmp);
// the harnesses that read through the file layer write their disc there.
const HostString& fuzzScratchFolder();
// Empties dir (a folder below the scratch folder) and makes it again.
void fuzzResetFolder(const HostString& dir);
// Writes bytes to a host file, making the folders on its way.
void fuzzWriteFile(const HostString& path, const void* data, size_t size);
// Lists dir as the disc (after its files are written) and empties the file
// lookup chain; with localLookup the chain then holds the plain disc hook.
bool fuzzMountDisc(const HostString& dir, bool localLookup);

// Decodes data with a fresh decoder of a compression type (1-10; chains
// included) or, when `codecKind` is set, of a codec kind (1-10): once
// through the buffer-to-buffer path, at most 64 rounds of 64 KB of output,
// and once through the stream path into a bounded output.
void fuzzDecode(bool codecKind, int type, const uint8_t* data, size_t size);
