// Builds subtitle sets (".subb", the data of package chunks "_sub") in
// memory, for the tests, the fuzz seeds and the subtool program, from
// records or from subtool's text listing; and reads them back for subtool's
// dump.
//
// Layout, little-endian: u32 version (3), the asset build dependency list
// (per entry 16 zero bytes and a zero-terminated name, then 16 zero bytes,
// an empty name and zero padding to a multiple of 4), u32 count, then count
// records: 13 texts in the language order en fr it es de ja pt nl ko cs hu
// pl ru, each its characters, a zero and zero padding to a multiple of 4,
// then the start and end time (f32, seconds). The builder keeps its own
// copy of the layout so that it cannot share a misreading with the
// engine's reader; it is checked against hand-written bytes.
//
// Text listing, one item a line ('#' starts a comment):
//   dependency NAME         an entry of the dependency list
//   subtitle START END      a new subtitle, times in seconds
//   LANG TEXT...            the current subtitle's text in language LANG
//                           (a two-letter code above); the rest of the line,
//                           without its outer spaces
// Languages not given stay empty. Texts hold characters 1 to 127 only (the
// game stops reading a text at a byte above 127).
#pragma once

#include "sdk/os/hostmem.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSubtitleBuildVersion = 3;
constexpr int kSubtitleBuildLanguages = 13;

// The two-letter code of each language slot, in file order.
extern const char* const kSubtitleBuildLanguageCodes[kSubtitleBuildLanguages];

struct SSubtitleBuild {
    HostString text[kSubtitleBuildLanguages];
    float start = 0.0f;
    float end = 0.0f;
};

struct SSubtitleSetBuild {
    uint32_t version = kSubtitleBuildVersion;
    HostVector<HostString> dependencies;
    HostVector<SSubtitleBuild> subtitles;
};

HostBytes buildSubtitleSet(const SSubtitleSetBuild& set);

// Reads a set that fills the data exactly; false with the reason when it
// is short, has bytes left over, another version or a text byte above 127.
bool parseSubtitleSet(const uint8_t* data, size_t size, SSubtitleSetBuild& out, HostString& error);

// Applies a text listing; false with ":LINE: message" for the first bad
// line.
bool parseSubtitleListing(const HostVector<HostString>& lines, SSubtitleSetBuild& out, HostString& error);
// The listing that parseSubtitleListing turns back into the set.
HostString subtitleListing(const SSubtitleSetBuild& set);
