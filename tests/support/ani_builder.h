// Builds animation (".ani") files in memory, for the tests and for the
// anitool program.
//
// Layout written, little-endian: version (3 to 7), one ignored word from
// version 5, frame count, track count, tag count, two ignored words from
// version 4, the key data size and the key data, then per track a 24-byte
// bone name, the list type and the key count, the root translation and
// root rotation key counts, and per tag a 24-byte name, a 24-byte bone name
// and the translation, rotation and scale key counts. The key data holds
// every list's keys in that same order, each list padded to 4 bytes. Key
// records: types 0 and 1 frame (int32) and three floats; 2 to 4 frame and
// one angle; 5 to 7 frame and two angles; 8 frame and three angles (int16
// each, 65536 units a turn); 9 frame and w x y z times 10000; 10 the frame
// in the low 14 bits with the left-out component's index on top, then the
// other three components times 32767 sqrt 2. The builder keeps its own copy
// of the layout and is checked against hand-written bytes.
#pragma once

#include "sdk/os/hostmem.h"

#include <cstdint>
#include <string>
#include <vector>

// One key: its frame and up to four values. Vectors are x y z; angle
// encodings take radians in the order of their type (heading, pitch, bank
// for type 8); quaternion encodings take w x y z.
struct SAniBuildKey {
    int frame = 0;
    float v[4] = {0, 0, 0, 0};
};

struct SAniBuildList {
    int type = 0;
    HostVector<SAniBuildKey> keys;
};

struct SAniBuildTrack {
    HostString bone;
    SAniBuildList list;
};

struct SAniBuildTag {
    HostString name;
    HostString bone;  // empty: body space
    SAniBuildList translation{0, {}};
    SAniBuildList rotation{8, {}};
    SAniBuildList scale{1, {}};
};

class CAniBuilder {
public:
    int32_t version = 7;
    int32_t frameCount = 0;
    HostVector<SAniBuildTrack> tracks;
    SAniBuildList rootTranslation{0, {}};
    SAniBuildList rootRotation{8, {}};
    HostVector<SAniBuildTag> tags;
    // Key data size written instead of the real one when >= 0 (the data
    // itself is cut or zero-extended to it).
    int32_t keyDataSizeOverride = -1;

    // False with a reason for a version outside 3..7, a type outside 0..10,
    // a frame that the encoding cannot hold or more than 32767 keys.
    bool build(HostBytes& out, HostString& error) const;

    // The key bytes of one list (padded to 4), and the size of one key.
    static bool encodeKeys(const SAniBuildList& list, HostBytes& out, HostString& error);
    static int keySize(int type);
    // A 16-bit angle of a value in radians (rounded, one turn wraps).
    static int16_t angleToShort(float radians);
};
