// Builds streamed cinematic (".cinemat") files in memory, for the tests and
// for the cintool program.
//
// Layout written, little-endian: the version word (version in the low 16
// bits, table count K in the high 16), frame count, frame rate; when K is
// at least 1 a record count N and N records of 520 bytes; for version 8 two
// vectors (six floats); a 64-byte room mask; the element count; per element
// its name with a zero byte padded with zeros to a multiple of 4, its part
// count and per part a bone name hash and a bone index hint. Then the
// frames: for versions 9 and 10 two vectors; per element, for the element
// named "camera" (any case) a 16-bit lens, a 16-bit unused word and a
// 64-byte room mask; the root transform and one transform per part.
// Transforms are x y z floats, pitch heading bank int16 and 2 zero bytes.
// The builder keeps its own copy of the layout and is checked against
// hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>

struct SCinematBuildTransform {
    float x = 0, y = 0, z = 0;
    int16_t pitch = 0, heading = 0, bank = 0;
};

struct SCinematBuildPart {
    int32_t boneHash = 0;
    int32_t boneIndexHint = 0;
};

struct SCinematBuildElement {
    HostString name;
    HostVector<SCinematBuildPart> parts;
};

// One element's share of a frame; parts missing from `parts` are written
// as zero transforms.
struct SCinematBuildElementFrame {
    uint16_t lens = 0;      // camera only
    uint8_t rooms[64] = {}; // camera only
    SCinematBuildTransform root;
    HostVector<SCinematBuildTransform> parts;
};

struct SCinematBuildFrame {
    float vectors[6] = {};  // versions 9 and 10
    HostVector<SCinematBuildElementFrame> elements;  // missing ones are zero
};

class CCinematBuilder {
public:
    int version = 10;
    int tableRecords = 0;  // written (as K = 1) when non-zero
    float frameRate = 30.0f;
    float vectors[6] = {};  // version 8's header vectors
    uint8_t rooms[64] = {};
    HostVector<SCinematBuildElement> elements;
    // Frames written: frames.size(), or frameCount zero frames when that is
    // larger. The header's frame count is frameCount when set, else
    // frames.size().
    HostVector<SCinematBuildFrame> frames;
    int frameCount = -1;

    // The frame size the layout gives these elements.
    int frameSize() const;
    // The header alone (what a "_cin" chunk carries).
    HostBytes buildHeader() const;
    // The header and the frames.
    HostBytes build() const;
};

bool cinematElementIsCamera(const HostString& name);
