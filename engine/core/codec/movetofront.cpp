#include "engine/core/codec/movetofront.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"

#include <cstring>

namespace {

void resetTable(uint8_t* table)
{
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
}

void moveToFront(uint8_t* table, int position)
{
    uint8_t value = table[position];
    std::memmove(table + 1, table, position);
    table[0] = value;
}

} // namespace

void CMoveToFront::start()
{
    resetTable(table);
}

int CMoveToFront::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int c = in.peek();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        int position = static_cast<int>(static_cast<const uint8_t*>(std::memchr(table, c, 256)) - table);
        int r = out.putChar(static_cast<unsigned char>(position));
        if (r == -1)
            return 2;
        if (r != 0)
            return 0;
        in.getChar();
        moveToFront(table, position);
    }
}

void CUnMoveToFront::start()
{
    resetTable(table);
    heldStart = heldEnd = 0;
}

int CUnMoveToFront::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = end(out);
        if (r != 1)
            return r;
        int got = in.read(held, kHeldSize);
        if (got == -1 || got == 0)
            return 1;
        if (got < 0)
            return 0;
        for (int i = 0; i < got; ++i) {
            // Positions are mostly small after the block sort: shift by hand.
            int position = held[i];
            uint8_t value = table[position];
            for (int j = position; j > 0; --j)
                table[j] = table[j - 1];
            table[0] = value;
            held[i] = value;
        }
        heldEnd = got;
    }
}

int CUnMoveToFront::end(COutStream& out)
{
    return writeHeldBytes(out, held, heldStart, heldEnd);
}
