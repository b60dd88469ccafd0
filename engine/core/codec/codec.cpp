#include "engine/core/codec/codec.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/qmstream_sinks.h"

#include <cstdint>

namespace {
// A plain copy moves blocks of this size where the streams allow.
constexpr int kCopyBlock = 4096;
// A memory stream needs a non-null block even when it is empty.
const unsigned char kEmptyBlock[1] = {0};

const void* blockOrEmpty(const void* data) { return data ? data : kEmptyBlock; }
} // namespace

int CCodec::convertData(CInStream& in, COutStream& out)
{
    uint8_t block[kCopyBlock];
    const bool blocks = in.readMatchesGetChar();
    for (;;) {
        // Whole blocks while the output tells what it takes; a byte at a
        // time otherwise, and once it is full, so that a full output is told
        // apart from an ended input and the refused byte goes back.
        const int room = blocks ? out.room() : -1;
        if (room > 0) {
            const int n = in.read(block, room < kCopyBlock ? room : kCopyBlock);
            if (n == -1)
                return 1;
            if (n < 0)
                return 0;
            if (n > 0) {
                if (out.write(block, n) != n)
                    return 0;
                continue;
            }
        }
        int c = in.getChar();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        int r = out.putChar(static_cast<unsigned char>(c));
        if (r != 0)
            return giveBackRefusedByte(in, c, r);
    }
}

int CCodec::skipData(CInStream& in, int count, bool doEnd)
{
    COutStreamCount counter(count);
    int r = convertData(in, counter);
    if (r == 0)
        return -1;
    if (doEnd && r == 1 && end(counter) == 0)
        return -1;
    return counter.tell();
}

bool CCodec::convertToBuffer(CInStream& in, void* buf, int& size, bool doEnd)
{
    COutStreamMemory out(buf, size);
    bool ok = convertData(in, out) == 1;
    if (ok && doEnd)
        ok = end(out) == 1;
    size -= out.tell();
    return ok;
}

bool CCodec::convertFromBuffer(const void* buf, int& size, COutStream& out)
{
    CInStreamMemory in(blockOrEmpty(buf), size);
    bool ok = convertData(in, out) == 1;
    size -= in.tell();
    return ok;
}

int CCodec::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd)
{
    CInStreamMemory input(blockOrEmpty(in), inSize);
    bool ok = convertToBuffer(input, out, outSize, doEnd);
    inSize -= input.tell();
    return ok ? 1 : 0;
}

bool CCodec::endToBuffer(void* buf, int& size)
{
    COutStreamMemory out(buf, size);
    bool ok = end(out) == 1;
    size -= out.tell();
    return ok;
}
