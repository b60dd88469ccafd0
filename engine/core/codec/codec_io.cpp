/*
 * Turns stream results into the codec results 1, 2 and 0, taking -1 from a write as a full output
 * and anything lower as an error.
 */
#include "engine/core/codec/codec_io.h"

#include "engine/file/qmstream.h"

int writeWholeOrNothing(COutStream& out, const void* data, int size)
{
    int written = out.write(data, size);
    if (written == size)
        return 1;
    if (written < -1)
        return 0;
    // If 5 of 12 bytes were taken, this seeks by -5; a result of 0 or -1 leaves nothing to
    // withdraw.
    if (written > 0 && out.seek(-written, 1) != 1)
        return 0;
    return 2;
}

int writeAsFarAsPossible(COutStream& out, const uint8_t* data, int size, int& done)
{
    while (done < size) {
        int written = out.write(data + done, size - done);
        if (written < -1)
            return 0;
        if (written <= 0)
            return 2;
        done += written;
    }
    return 1;
}

int writeHeldBytes(COutStream& out, const uint8_t* data, int& start, int& end)
{
    if (start < end) {
        int r = writeAsFarAsPossible(out, data, end, start);
        if (r != 1)
            return r;
    }
    start = end = 0;
    return 1;
}

int writeHeldByte(COutStream& out, int& held)
{
    if (held < 0)
        return 1;
    int r = out.putChar(static_cast<unsigned char>(held));
    if (r == -1)
        return 2;
    if (r != 0)
        return 0;
    held = -1;
    return 1;
}

int giveBackRefusedByte(CInStream& in, int c, int r)
{
    // The byte is offered back before r is looked at, so this happens even when the output failed.
    bool givenBack = in.ungetChar(c) == 1;
    return (r == -1 && givenBack) ? 2 : 0;
}
