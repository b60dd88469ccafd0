#include "engine/core/codec/movetofront.h"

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
}

int CUnMoveToFront::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int position = in.peek();
        if (position == -1)
            return 1;
        if (position < 0)
            return 0;
        int r = out.putChar(table[position]);
        if (r == -1)
            return 2;
        if (r != 0)
            return 0;
        in.getChar();
        moveToFront(table, position);
    }
}
