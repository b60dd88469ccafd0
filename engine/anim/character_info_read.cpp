// Field readers of the character info file and its chunk.
#include "engine/anim/character_info_read.h"

#include <cstdint>

#include "engine/core/qmstring.h"
#include "engine/file/qmstream_binary.h"
#include "engine/platform/gtfo.h"

// Pulls integers and zero-ended strings off a binary stream one field at a time, and tests a
// record count against the bytes left before a loader sizes an array from it.
void readCibInt(CInStream& stream, int32_t* value)
{
    readBinary(stream, value);
}

void readCibShort(CInStream& stream, int16_t* value)
{
    readBinary(stream, value);
}

void readCibString(CInStream& stream, String& out)
{
    char text[kCibStringMax + 1];
    int length = 0;
    for (;;) {
        const int c = stream.getChar();
        if (c <= 0)
            break;
        if (length < kCibStringMax)
            text[length++] = char(c);
    }
    text[length] = 0;
    out = text;
}

int cibBytesLeft(CInStream& stream)
{
    const int length = stream.getLength();
    const int position = stream.tell();
    if (length < 0 || position < 0)
        return INT32_MAX;
    return length > position ? length - position : 0;
}

void checkCibCount(CInStream& stream, int count, int minBytes, const char* what)
{
    // Dividing the bytes left avoids the overflow that count times minBytes could reach. With 100
    // bytes left and 21 per record, 4 passes and 5 is fatal. minBytes must be above 0.
    if (count < 0 || count > cibBytesLeft(stream) / minBytes)
        GTFO("Character info %s count %d does not fit the %d bytes left", what, count, cibBytesLeft(stream));
}
