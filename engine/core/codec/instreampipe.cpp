#include "engine/core/codec/instreampipe.h"

#include "engine/core/codec/codec.h"
#include "engine/core/codec/codec_heap.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"

#include <cstring>

void CInStreamPipe::open(CCodec* pipeCodec, CInStream* pipeSource, int ownsBoth, int size)
{
    close();
    codec = pipeCodec;
    source = pipeSource;
    owns = ownsBoth;
    buffer = static_cast<uint8_t*>(codecAlloc(size));
    if (!buffer)
        GTFO("CInStreamPipe::open - out of memory for %d byte buffer", size);
    bufferSize = size;
    bufferCount = 0;
    readPos = 0;
    logicalPos = 0;
    ended = false;
    failed = false;
    logicalLength = -1;
    if (codec)
        codec->start();
}

int CInStreamPipe::close()
{
    if (owns) {
        releaseCodec(codec);
        delete source;
    }
    codec = nullptr;
    source = nullptr;
    owns = 0;
    codecFree(buffer);
    buffer = nullptr;
    bufferSize = 0;
    bufferCount = 0;
    readPos = 0;
    logicalPos = 0;
    ended = false;
    failed = false;
    logicalLength = -1;
    return 1;
}

int CInStreamPipe::fillBuffer()
{
    bufferCount = 0;
    readPos = 0;
    if (failed)
        return -2;
    if (ended)
        return -1;
    COutStreamMemory out(buffer, bufferSize);
    int r = codec->convertData(*source, out);
    if (r == 0)
        GTFO("Codec failure in CInStreamPipe");
    if (r == 1) {
        r = codec->end(out);
        if (r == 0)
            GTFO("Codec failure in CInStreamPipe");
        if (r == 1)
            ended = true;
    }
    int produced = out.tell();
    // A codec that calls the empty buffer full needs more room at once than
    // the buffer has: its data is not over, it cannot go on.
    if (produced == 0 && r == 2)
        return -2;
    if (produced == 0)
        return -1;
    if (produced < 0)
        return -2;
    bufferCount = produced;
    return 0;
}

int CInStreamPipe::bytesLeftInFile() const
{
    return logicalLength >= 0 ? logicalLength - logicalPos : INT32_MAX;
}

int CInStreamPipe::readyByte()
{
    if (!isOpen())
        return -2;
    if (bytesLeftInFile() <= 0)
        return -1;
    if (readPos < bufferCount)
        return 0;
    return fillBuffer();
}

int CInStreamPipe::getChar()
{
    int r = readyByte();
    if (r < 0)
        return r;
    ++logicalPos;
    return buffer[readPos++];
}

int CInStreamPipe::peek()
{
    int r = readyByte();
    return r < 0 ? r : buffer[readPos];
}

int CInStreamPipe::ungetChar(int c)
{
    if (!isOpen() || readPos == 0)
        return 0;
    --readPos;
    --logicalPos;
    return 1;
}

int CInStreamPipe::read(void* dst, int count)
{
    if (!isOpen())
        return -2;
    // Decoded bytes beyond the logical length are not the file's.
    if (count > 0 && bytesLeftInFile() <= 0)
        return -1;
    if (count > bytesLeftInFile())
        count = bytesLeftInFile();
    uint8_t* out = static_cast<uint8_t*>(dst);
    int copied = 0;
    while (copied < count) {
        if (readPos >= bufferCount) {
            int r = fillBuffer();
            if (r == -1)
                return copied > 0 ? copied : -1;
            if (r < 0)
                return r;
        }
        int n = bufferCount - readPos;
        if (n > count - copied)
            n = count - copied;
        if (out)
            std::memcpy(out + copied, buffer + readPos, n);
        readPos += n;
        logicalPos += n;
        copied += n;
    }
    return copied;
}

int CInStreamPipe::getCharAt(int position)
{
    if (!isOpen())
        return -2;
    int here = tell();
    // A failed seek may still have decoded on: go back in either case.
    int c = seek(position, 0) ? getChar() : -1;
    seek(here, 0);
    return c;
}

int CInStreamPipe::seek(int offset, int origin)
{
    if (!isOpen())
        return 0;
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(logicalPos) + offset; break;
    case 2:
        if (logicalLength < 0)
            GTFO("Tried to SEEK_END on a CInStreamPipe without giving it the logical file size");
        target = static_cast<int64_t>(logicalLength) + offset;
        break;
    default: return 0;
    }
    if (target < 0 || (logicalLength >= 0 && target > logicalLength) || target > INT32_MAX)
        return 0;
    // Inside the decoded bytes held in the buffer.
    int64_t bufferStart = static_cast<int64_t>(logicalPos) - readPos;
    if (!failed && target >= bufferStart && target <= bufferStart + bufferCount) {
        readPos = static_cast<int>(target - bufferStart);
        logicalPos = static_cast<int>(target);
        return 1;
    }
    // The codec's output already stands at the buffer's end.
    int codecPos = static_cast<int>(bufferStart + bufferCount);
    if (target < codecPos || failed) {
        // Decode again from the start; a source that cannot go back leaves
        // the stream as it was.
        if (source->seek(0, 0) != 1)
            return 0;
        codec->start();
        codecPos = 0;
        failed = false;
    }
    bufferCount = 0;
    readPos = 0;
    ended = false;
    int wanted = static_cast<int>(target) - codecPos;
    int produced = codec->skipData(*source, wanted, false);
    if (produced < 0) {
        // The codec failed on the data: it gives nothing more until a seek
        // starts it again, or it would go on from some later block.
        failed = true;
        produced = 0;
    }
    logicalPos = codecPos + produced;
    return produced == wanted ? 1 : 0;
}

bool CInStreamPipe::ok()
{
    return isOpen() && source->ok();
}

int CInStreamPipe::eof()
{
    if (!isOpen())
        return -1;
    if (bytesLeftInFile() <= 0)
        return 1;
    if (readPos < bufferCount)
        return 0;
    return ended ? 1 : 0;
}
