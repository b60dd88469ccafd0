// Reading the level set's binary records: each value little-endian, and a
// record that ends early stops the program with the reader's message.
#pragma once

#include "engine/file/qmstream_binary.h"
#include "engine/math/vector.h"
#include "engine/platform/gtfo.h"

template <class T> T readWorldValue(CInStream& stream, const char* endMessage)
{
    T value;
    if (!readBinary(stream, &value))
        GTFO("%s", endMessage);
    return value;
}

inline CVector readWorldVector(CInStream& stream, const char* endMessage)
{
    const float x = readWorldValue<float>(stream, endMessage);
    const float y = readWorldValue<float>(stream, endMessage);
    const float z = readWorldValue<float>(stream, endMessage);
    return CVector(x, y, z);
}

// Reads a text field of `size` bytes into out (size bytes); false when it
// holds no terminating zero.
bool readWorldName(CInStream& stream, char* out, int size, const char* endMessage);
