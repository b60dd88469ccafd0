// Builds character info files (".cib", also the "_cib" chunk's data) in
// memory, for tests, the fuzz seeds and the cibtool program, from fields or
// from cibtool's text source.
//
// Layout, all integers little-endian, strings ended by a zero byte:
//   i32 file version (16), i32 variant version (13), an empty asset build
//   dependency list (16 zero bytes, a zero byte, padding to a multiple of
//   4), 80-byte zero-padded name, i32 variant count, then per variant:
//   i32 record version (13), i32 part, material, decal and rule counts;
//   parts (i32 flags, four i32, name); model name, variant name, i32 cloth
//   flag, voice name, fifth string, voice bone, lip-sync name; materials
//   (replacement, target); decals (name, second string); rules (i32 type,
//   i32 target count, i16 targets, i32 condition count, i16 conditions).
// The builder keeps its own copy of the layout, checked against
// hand-written bytes.
//
// Text source, one item a line ('#' starts a comment):
//   name NAME                      the info's stored name (79 characters at most)
//   variant NAME                   starts a variant; the lines below fill it
//   model NAME.bfm | cloth 0|1 | voice NAME | voicebone BONE | lipsync NAME
//   part shown|hidden NAME         the next part record
//   material REPLACEMENT TARGET    a material swap
//   decal NAME                     a decal material
//   rule TYPE T... [if C...]       a part rule (type 1 to 5) over parts T,
//                                  with condition parts C
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

struct SCibBuildPart {
    int32_t flags = 2;
    HostString name;
};

struct SCibBuildRule {
    int32_t type = 1;
    HostVector<int16_t> targets;
    HostVector<int16_t> conditions;
};

struct SCibBuildVariant {
    int32_t recordVersion = 13;
    HostVector<SCibBuildPart> parts;
    HostString model, name;
    int32_t cloth = 0;
    HostString voice, fifth, voiceBone, lipsync;
    HostVector<std::pair<HostString, HostString>> materials;  // replacement, target
    HostVector<HostString> decals;
    HostVector<SCibBuildRule> rules;
};

class CCibBuilder {
public:
    int32_t fileVersion = 16;
    int32_t variantVersion = 13;
    HostString name;
    HostVector<SCibBuildVariant> variants;

    HostBytes build() const;
};

// Fills the builder from the text source; false with ":LINE: message".
bool parseCibSource(const HostVector<HostString>& lines, CCibBuilder& builder, HostString& error);
