/*
 * Packs data into self-describing blocks, each coded by whichever trial codec made it smallest,
 * and unpacks them again. The encoder runs the trials into separate buffers, puts a header before
 * the winner and drains that buffer before it reads more. The decoder loops through three states:
 * write waiting decoded bytes, collect a payload, read the next header. One buffer holds first the
 * payload and then its decoded bytes, so the waiting bytes must be out before the next payload
 * comes in.
 */
#include "engine/core/codec/dbc.h"

#include "engine/core/byteorder.h"
#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/codec_io.h"
#include "engine/core/codec/huffman.h"
#include "engine/file/qmstream_memory.h"
#include "engine/platform/gtfo.h"

#include <cstring>

// These numbers go into the block headers as they stand, and their order settles ties: the earlier
// entry wins.
const int CDBCCompress::kTrialTypes[kTrialCount] = {0, 1, 2, 4, 5, 6, 7};

namespace {

// A header is valid when its type is one of the block types, its sizes are
// consistent and a stored block holds exactly its decoded bytes.
bool validHeader(uint32_t type, uint32_t payloadSize, uint32_t decodedSize)
{
    if (type > eCompressionType_RLE32 || type == eCompressionType_DBC)
        return false;
    // A payload is at most its decoded size because the encoder can fall back on stored bytes.
    // Type 2 with 300 payload bytes for 8192 decoded passes, while type 0 with those sizes fails
    // the last test. The limit also keeps both values well inside int for the casts that follow.
    if (decodedSize > static_cast<uint32_t>(kDBCMaxDecodedSize) || payloadSize > decodedSize)
        return false;
    return type != eCompressionType_None || payloadSize == decodedSize;
}

} // namespace

// ---------------------------------------------------------------------------
// Encoder

CDBCCompress::CDBCCompress(int size)
    : blockSize(size), block(nullptr), pending(nullptr), pendingSize(0), pendingPos(0)
{
    for (int t = 0; t < kTrialCount; ++t) {
        trialCodec[t] = nullptr;
        trialBuffer[t] = nullptr;
    }
}

CDBCCompress::~CDBCCompress()
{
    for (int t = 0; t < kTrialCount; ++t) {
        releaseCodec(trialCodec[t]);
        codecFree(trialBuffer[t]);
    }
    codecFree(block);
}

bool CDBCCompress::init()
{
    block = static_cast<uint8_t*>(codecAlloc(blockSize));
    if (!block)
        return false;
    for (int t = 0; t < kTrialCount; ++t) {
        trialBuffer[t] = static_cast<uint8_t*>(codecAlloc(blockSize + kDBCHeaderSize));
        trialCodec[t] = getCompressor(static_cast<ECompressionType>(kTrialTypes[t]), true);
        if (!trialBuffer[t] || !trialCodec[t])
            return false;
    }
    return true;
}

void CDBCCompress::start()
{
    pending = nullptr;
    pendingSize = 0;
    pendingPos = 0;
}

int CDBCCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        // The pending block lies inside one of the trial buffers, so it must be written out in
        // full before new trials overwrite it.
        if (pendingPos < pendingSize) {
            int r = end(out);
            if (r != 1)
                return r;
        }
        // A short read makes a short block; the header records n, so blocks need not be full.
        int n = in.read(block, blockSize);
        if (n == -1 || n == 0)
            return 1;
        if (n < 0)
            return 0;
        int best = -1;
        int bestSize = 0;
        for (int t = 0; t < kTrialCount; ++t) {
            CInStreamMemory src(block, n);
            COutStreamMemory dst(trialBuffer[t], blockSize + kDBCHeaderSize);
            // Leaves 12 bytes free for the header, filled in once a winner is known. Sizes from
            // tell() include them: 100 bytes coded to 60 give a size of 72, and the header then
            // stores 60 and 100.
            dst.seek(kDBCHeaderSize, 0);
            CCodec* codec = trialCodec[t];
            codec->start();
            // A trial that fails or does not fit is dropped.
            if (codec->convertData(src, dst) != 1 || codec->end(dst) != 1)
                continue;
            int size = dst.tell();
            if (best < 0 || size < bestSize) {
                best = t;
                bestSize = size;
            }
        }
        if (best < 0)
            GTFO("Hell froze");
        uint8_t* header = trialBuffer[best];
        writeLE32(header, static_cast<uint32_t>(kTrialTypes[best]));
        writeLE32(header + 4, static_cast<uint32_t>(bestSize - kDBCHeaderSize));
        writeLE32(header + 8, static_cast<uint32_t>(n));
        pending = header;
        pendingSize = bestSize;
        pendingPos = 0;
    }
}

int CDBCCompress::end(COutStream& out)
{
    // With nothing pending both numbers are 0 and the result is 1 at once; on 2, pendingPos keeps
    // the place for the next call.
    int r = writeAsFarAsPossible(out, pending, pendingSize, pendingPos);
    if (r != 1)
        return r;
    pending = nullptr;
    pendingSize = 0;
    pendingPos = 0;
    return 1;
}

CDBCCompress* createDBCCompress(int blockSize)
{
    CDBCCompress* codec = codecNew<CDBCCompress>(blockSize);
    if (!codec || !codec->init())
        GTFO("CDBCCompress - out of memory");
    return codec;
}

// ---------------------------------------------------------------------------
// Decoder

CDBCDecompress::CDBCDecompress()
    : payload(nullptr), payloadCapacity(0), skipBudget(0), blockCodec(nullptr), blockCodecType(-1)
{
    start();
}

CDBCDecompress::~CDBCDecompress()
{
    releaseCodec(blockCodec);
    codecFree(payload);
}

void CDBCDecompress::start()
{
    blockType = 0;
    decodedSize = 0;
    waitingEnd = 0;
    waitingOffset = 0;
    payloadToRead = 0;
    payloadRead = 0;
    inPayload = false;
    partialHeader = false;
}

int CDBCDecompress::readBlockHeader(CInStream& in, int& type, int& payloadSize, int& decoded)
{
    uint8_t header[kDBCHeaderSize];
    partialHeader = false;
    int got = in.read(header, kDBCHeaderSize);
    if (got == -1 || got == 0)
        return 1;
    if (got < 0)
        return 0;
    // If only 5 of the 12 bytes are there, they are given back so that a later call can read the
    // header whole; if none follows, partialHeader makes end() fail.
    if (got < kDBCHeaderSize) {
        partialHeader = true;
        in.seek(-got, 1);
        return 1;
    }
    uint32_t t = readLE32(header);
    uint32_t p = readLE32(header + 4);
    uint32_t d = readLE32(header + 8);
    if (!validHeader(t, p, d)) {
        in.seek(-kDBCHeaderSize, 1);
        return 0;
    }
    type = static_cast<int>(t);
    payloadSize = static_cast<int>(p);
    decoded = static_cast<int>(d);
    return 2;
}

bool CDBCDecompress::decodeBlock(int type, const uint8_t* src, int payloadSize, uint8_t* dst, int decoded)
{
    if (type == eCompressionType_None) {
        std::memcpy(dst, src, decoded);
        return true;
    }
    // A run of blocks of one type reuses one decoder, restarted for each block. validHeader
    // refuses the DBC type, so blocks do not nest.
    if (!blockCodec || blockCodecType != type) {
        releaseCodec(blockCodec);
        blockCodec = getCompressor(static_cast<ECompressionType>(type), false);
        blockCodecType = type;
        if (!blockCodec)
            GTFO("Out of memory");
    }
    blockCodec->start();
    if (type == eCompressionType_Huffman)
        static_cast<CHuffmanDecompress*>(blockCodec)->setOutputLimit(decoded);
    int inSize = payloadSize;
    int outSize = decoded;
    // A block is good only when its codec uses up the payload and fills the
    // block exactly; a code left over once the block is full (result 2)
    // is corrupt data.
    int r = blockCodec->convertBufferToBuffer(src, inSize, dst, outSize, true);
    return r == 1 && outSize == 0;
}

bool CDBCDecompress::decodePayload()
{
    inPayload = false;
    waitingOffset = 0;
    // Stored bytes are already the output, so the payload buffer is written as it is.
    if (blockType == eCompressionType_None) {
        waitingEnd = decodedSize;
        return true;
    }
    uint8_t* decoded = static_cast<uint8_t*>(codecAlloc(decodedSize > 0 ? decodedSize : 1));
    if (!decoded)
        GTFO("Out of memory!");
    if (!decodeBlock(blockType, payload, payloadRead, decoded, decodedSize)) {
        codecFree(decoded);
        return false;
    }
    // The decoded buffer replaces the payload buffer only now, as decoding read from the old one.
    // Until here both exist, up to 65,536 bytes each.
    codecFree(payload);
    payload = decoded;
    payloadCapacity = decodedSize > 0 ? decodedSize : 1;
    waitingEnd = decodedSize;
    return true;
}

int CDBCDecompress::end(COutStream& out)
{
    int r = writeWaiting(out);
    if (r != 1)
        return r;
    // A block cut short by the end of the data cannot be finished.
    return (inPayload || partialHeader) ? 0 : 1;
}

int CDBCDecompress::writeWaiting(COutStream& out)
{
    return writeAsFarAsPossible(out, payload, waitingEnd, waitingOffset);
}

int CDBCDecompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = writeWaiting(out);
        if (r != 1)
            return r;
        if (inPayload) {
            if (payloadToRead > 0) {
                int got = in.read(payload + payloadRead, payloadToRead);
                // The input ran dry inside a payload: the counters keep the place for the next
                // call, and end() fails if the rest never comes.
                if (got == -1 || got == 0)
                    return 1;
                if (got < 0)
                    return 0;
                payloadRead += got;
                payloadToRead -= got;
                if (payloadToRead > 0)
                    continue;
            }
            if (!decodePayload())
                return 0;
            continue;
        }
        int payloadSize = 0;
        r = readBlockHeader(in, blockType, payloadSize, decodedSize);
        if (r != 2)
            return r;
        if (skipBudget > 0) {
            // A block that ends before the skip target is passed over.
            int position = out.tell();
            // Skipping to 20000 over 8192-byte blocks from position 0 passes two, up to 16384; the
            // third would end at 24576, so it is decoded.
            if (position >= 0 && position + decodedSize <= skipBudget && out.seek(decodedSize, 1) == 1) {
                if (in.seek(payloadSize, 1) == 1)
                    continue;
                // The payload could not be skipped, so the output moves back and the block is
                // decoded as usual.
                out.seek(-decodedSize, 1);
            }
        }
        if (payloadCapacity < payloadSize) {
            codecFree(payload);
            payload = static_cast<uint8_t*>(codecAlloc(payloadSize));
            payloadCapacity = payload ? payloadSize : 0;
            if (!payload)
                GTFO("Out of memory");
        }
        payloadRead = 0;
        payloadToRead = payloadSize;
        inPayload = true;
    }
}

int CDBCDecompress::skipData(CInStream& in, int count, bool doEnd)
{
    // convertData passes over blocks only while this is above 0; it is cleared afterwards so that
    // ordinary calls decode each block.
    skipBudget = count;
    int produced = CCodec::skipData(in, count, doEnd);
    skipBudget = 0;
    return produced;
}

// Works straight between the buffers and shares only the cached block codec with the streaming
// path. On return both sizes tell what is left: 40 input bytes with a 20-byte payload leave 8, too
// few for a header, which gives 1, or 0 when doEnd is set.
int CDBCDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd)
{
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    int left = inSize;
    int space = outSize;
    int result = 1;
    while (left > 0) {
        if (left < kDBCHeaderSize) {
            // A header cut short: more may come, unless this is the end.
            result = doEnd ? 0 : 1;
            break;
        }
        uint32_t type = readLE32(src);
        uint32_t payloadSize = readLE32(src + 4);
        uint32_t decoded = readLE32(src + 8);
        src += kDBCHeaderSize;
        left -= kDBCHeaderSize;
        if (!validHeader(type, payloadSize, decoded) || payloadSize > static_cast<uint32_t>(left) ||
            decoded > static_cast<uint32_t>(space)) {
            result = 0;
            break;
        }
        if (!decodeBlock(static_cast<int>(type), src, static_cast<int>(payloadSize), dst, static_cast<int>(decoded))) {
            result = 0;
            break;
        }
        src += payloadSize;
        left -= static_cast<int>(payloadSize);
        dst += decoded;
        space -= static_cast<int>(decoded);
    }
    if (space < 0)
        GTFO("CDBCDecompress::convertBufferToBuffer decompressed %d too many bytes", -space);
    inSize = left;
    outSize = space;
    return result;
}
