#include "engine/core/codec/rle.h"

#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VADIV_RLE_WIDE 1
#endif

namespace {
constexpr int kRunBit = 0x80;

// Runs and literals alike as 16-byte pieces, from the input or of the
// run's byte, chosen without a branch: packets are short and the two
// kinds alternate unpredictably. A run's pieces all read its first 16
// bytes, so that a long run reads no further past its packet than the
// slack.
bool expandBytesPlain(const uint8_t*& from, const uint8_t* srcEnd, uint8_t*& to, uint8_t* dstEnd)
{
    const uint8_t* src = from;
    uint8_t* dst = to;
    bool roomShort = false;
    while (src < srcEnd) {
        const int c = src[0];
        const bool run = (c & kRunBit) != 0;
        const int bytes = (c & 0x7F) + 1;
        const int packetBytes = run ? 2 : 1 + bytes;
        if (packetBytes > srcEnd - src)
            break;
        if (bytes > dstEnd - dst) {
            roomShort = true;
            break;
        }
        const uint64_t fill = src[1] * 0x0101010101010101ull;
        const uint8_t* piece = src + 1;
        const int pieceStep = run ? 0 : 16;
        for (int k = 0; k < bytes; k += 16, piece += pieceStep) {
            uint64_t low, high;
            std::memcpy(&low, piece, 8);
            std::memcpy(&high, piece + 8, 8);
            low = run ? fill : low;
            high = run ? fill : high;
            std::memcpy(dst + k, &low, 8);
            std::memcpy(dst + k + 8, &high, 8);
        }
        dst += bytes;
        src += packetBytes;
    }
    from = src;
    to = dst;
    return roomShort;
}

#ifdef VADIV_RLE_WIDE
#define VADIV_RLE_WIDE_TARGET __attribute__((target("avx2")))

// One packet as 32-byte pieces, a blend of the input and the run's byte by
// the control byte's top bit; one piece covers all but about one packet in
// a hundred. A run's further pieces read its first 32 bytes again, not the
// input past its packet. Returns the next packet's address.
VADIV_RLE_WIDE_TARGET inline const uint8_t* expandOneWide(const uint8_t* src, uint8_t*& dst)
{
    const unsigned int c = src[0];
    const unsigned int bytes = (c & 0x7F) + 1;
    const __m256i runMask = _mm256_set1_epi8(static_cast<char>(c));
    const __m256i fill = _mm256_set1_epi8(static_cast<char>(src[1]));
    __m256i piece = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_blendv_epi8(piece, fill, runMask));
    if (__builtin_expect(bytes > 32, 0)) {
        const unsigned int pieceStep = c >= static_cast<unsigned int>(kRunBit) ? 0 : 32;
        const uint8_t* from = src + 1;
        for (unsigned int k = 32; k < bytes; k += 32) {
            from += pieceStep;
            piece = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), _mm256_blendv_epi8(piece, fill, runMask));
        }
    }
    dst += bytes;
    // Straight from c, the next address waits on fewer steps than through
    // the packet's byte count.
    const unsigned int packetBytes = c >= static_cast<unsigned int>(kRunBit) ? 2 : c + 2;
    return src + packetBytes;
}

VADIV_RLE_WIDE_TARGET bool expandBytesWide(const uint8_t*& from, const uint8_t* srcEnd, uint8_t*& to, uint8_t* dstEnd)
{
    const uint8_t* src = from;
    uint8_t* dst = to;
    bool roomShort = false;
    // Far enough from both ends no packet can overrun either, and the loop
    // tests only that.
    constexpr int kLongestPacket = 1 + kRleMaxPacketUnits;
    if (srcEnd - src > kLongestPacket && dstEnd - dst >= kRleMaxPacketUnits) {
        const uint8_t* const srcSafe = srcEnd - kLongestPacket;
        const uint8_t* const dstSafe = dstEnd - kRleMaxPacketUnits;
        // Each input byte's packet length, were a packet to start there,
        // worked out ahead for a stretch of input: the walk from packet to
        // packet then waits on one load and one add.
        constexpr int kStretch = 512;
        alignas(32) uint8_t steps[kStretch + 32];
        const __m256i two = _mm256_set1_epi8(2);
        while (src < srcSafe && dst <= dstSafe) {
            const int stretch = srcSafe - src < kStretch ? static_cast<int>(srcSafe - src) : kStretch;
            for (int k = 0; k < stretch; k += 32) {
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + k));
                const __m256i step = _mm256_blendv_epi8(_mm256_add_epi8(c, two), two, c);
                _mm256_store_si256(reinterpret_cast<__m256i*>(steps + k), step);
            }
            // The walk goes on through the steps, the input following.
            const uint8_t* at = steps;
            const uint8_t* const stretchEnd = steps + stretch;
            while (at < stretchEnd && dst <= dstSafe) {
                const unsigned int step = *at;
                expandOneWide(src, dst);
                src += step;
                at += step;
            }
        }
    }
    while (src < srcEnd) {
        const int c = src[0];
        const int bytes = (c & 0x7F) + 1;
        const int packetBytes = (c & kRunBit) != 0 ? 2 : 1 + bytes;
        if (packetBytes > srcEnd - src)
            break;
        if (bytes > dstEnd - dst) {
            roomShort = true;
            break;
        }
        src = expandOneWide(src, dst);
    }
    from = src;
    to = dst;
    return roomShort;
}

bool hasWide()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif
} // namespace

bool rleExpandAvailable(ERleExpand way)
{
#ifdef VADIV_RLE_WIDE
    if (way == kRleExpand_Wide)
        return hasWide();
#endif
    return way == kRleExpand_Plain;
}

bool rleExpandBytePackets(ERleExpand way, const uint8_t*& src, const uint8_t* srcEnd, uint8_t*& dst, uint8_t* dstEnd)
{
#ifdef VADIV_RLE_WIDE
    if (way == kRleExpand_Wide && hasWide())
        return expandBytesWide(src, srcEnd, dst, dstEnd);
#endif
    return expandBytesPlain(src, srcEnd, dst, dstEnd);
}

// ---------------------------------------------------------------------------
// Encoder

CRLECompress::CRLECompress(int unitSize, uint8_t* buffer) : unitSize(unitSize), buffer(buffer)
{
    start();
}

CRLECompress::~CRLECompress()
{
    codecFree(buffer);
}

void CRLECompress::start()
{
    heldBytes = 0;
    runFlag = false;
    stepPending = false;
}

bool CRLECompress::unitsEqual(int a, int b) const
{
    return std::memcmp(buffer + a * unitSize, buffer + b * unitSize, unitSize) == 0;
}

int CRLECompress::writePacket(COutStream& out, int first, int units, bool run)
{
    uint8_t packet[1 + kRleMaxPacketUnits * kRleMaxUnit];
    packet[0] = static_cast<uint8_t>((run ? kRunBit : 0) | (units - 1));
    int dataBytes = (run ? 1 : units) * unitSize;
    std::memcpy(packet + 1, buffer + first * unitSize, dataBytes);
    return writeWholeOrNothing(out, packet, 1 + dataBytes);
}

int CRLECompress::step(COutStream& out)
{
    int units = heldBytes / unitSize;
    int newest = units - 1;
    bool same = unitsEqual(newest, newest - 1);
    if (units == 2)
        runFlag = same;
    if (runFlag && !same) {
        // The run ends before the newest unit, which starts a literal.
        int r = writePacket(out, 0, units - 1, true);
        if (r != 1)
            return r;
        std::memmove(buffer, buffer + newest * unitSize, unitSize);
        heldBytes = unitSize;
        runFlag = false;
    } else if (runFlag == same) {
        // A run goes on, or a literal goes on: flush a full packet.
        if (units == kRleMaxPacketUnits) {
            int r = writePacket(out, 0, units, runFlag);
            if (r != 1)
                return r;
            heldBytes = 0;
        }
    } else {
        // A literal whose last two units are equal: they start a run.
        int r = writePacket(out, 0, units - 2, false);
        if (r != 1)
            return r;
        std::memmove(buffer, buffer + (units - 2) * unitSize, 2 * unitSize);
        heldBytes = 2 * unitSize;
        runFlag = true;
    }
    return 1;
}

int CRLECompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        if (stepPending) {
            int r = step(out);
            if (r != 1)
                return r;
            stepPending = false;
        }
        int got = in.read(buffer + heldBytes, unitSize);
        if (got == -1 || got == 0)
            return 1;
        if (got < 0)
            return 0;
        if (got < unitSize) {
            // A partial unit: the input is not a whole number of units.
            in.seek(-got, 1);
            return 0;
        }
        heldBytes += unitSize;
        stepPending = heldBytes >= 2 * unitSize;
    }
}

int CRLECompress::end(COutStream& out)
{
    if (stepPending) {
        int r = step(out);
        if (r != 1)
            return r;
        stepPending = false;
    }
    int units = heldBytes / unitSize;
    if (units == 0)
        return 1;
    int r = writePacket(out, 0, units, units > 1 && runFlag);
    if (r != 1)
        return r;
    heldBytes = 0;
    runFlag = false;
    return 1;
}

// ---------------------------------------------------------------------------
// Decoder

CRLEDecompress::CRLEDecompress(int unitSize, uint8_t* unitBuffer) : unitSize(unitSize), unit(unitBuffer)
{
    start();
}

CRLEDecompress::~CRLEDecompress()
{
    codecFree(unit);
}

void CRLEDecompress::start()
{
    remainingBytes = 0;
    runFlag = false;
    unitLoaded = false;
    unitFill = 0;
    inputStart = inputCount = 0;
    stagedStart = stagedEnd = 0;
}

void CRLEDecompress::fillRun(uint8_t* dst, int n) const
{
    if (unitSize == 1) {
        std::memset(dst, unit[0], n);
        return;
    }
    // The run's bytes made so far are a whole number of units short of
    // remainingBytes, so its position inside the unit follows from it.
    int at = (unitSize - remainingBytes % unitSize) % unitSize;
    for (int i = 0; i < n; ++i)
        dst[i] = unit[(at + i) % unitSize];
}

bool CRLEDecompress::expandWholePackets()
{
    const uint8_t* src = input + inputStart;
    const uint8_t* const srcEnd = input + inputCount;
    uint8_t* dst = staged + stagedEnd;
    uint8_t* const dstEnd = staged + kBlock;
    const int size = unitSize;
    bool roomShort = false;
    if (size == 1) {
#ifdef VADIV_RLE_WIDE
        static const ERleExpand way = hasWide() ? kRleExpand_Wide : kRleExpand_Plain;
#else
        constexpr ERleExpand way = kRleExpand_Plain;
#endif
        roomShort = rleExpandBytePackets(way, src, srcEnd, dst, dstEnd);
    } else {
        while (src < srcEnd) {
            const int c = src[0];
            const bool run = (c & kRunBit) != 0;
            const int bytes = ((c & 0x7F) + 1) * size;
            const int packetBytes = 1 + (run ? size : bytes);
            if (packetBytes > srcEnd - src)
                break;
            if (bytes > dstEnd - dst) {
                roomShort = true;
                break;
            }
            if (run) {
                uint8_t pattern[16];
                for (int j = 0; j < 16; j += size)
                    std::memcpy(pattern + j, src + 1, static_cast<size_t>(size));
                for (int k = 0; k < bytes; k += 16)
                    std::memcpy(dst + k, pattern, 16);
            } else {
                for (int k = 0; k < bytes; k += 16)
                    std::memcpy(dst + k, src + 1 + k, 16);
            }
            dst += bytes;
            src += packetBytes;
        }
    }
    inputStart = static_cast<int>(src - input);
    stagedEnd = static_cast<int>(dst - staged);
    return roomShort;
}

int CRLEDecompress::convertBytes(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = writeHeldBytes(out, staged, stagedStart, stagedEnd);
        if (r != 1)
            return r;
        int inputEnd = 0;
        while (stagedEnd < kBlock) {
            // Whole packets go the quick way; the step by step way below
            // takes a packet the input holds only part of.
            if (remainingBytes == 0 && inputStart < inputCount && expandWholePackets())
                break;
            if (remainingBytes > 0 && runFlag && unitLoaded) {
                int n = remainingBytes < kBlock - stagedEnd ? remainingBytes : kBlock - stagedEnd;
                fillRun(staged + stagedEnd, n);
                stagedEnd += n;
                remainingBytes -= n;
                continue;
            }
            if (inputStart == inputCount) {
                // The input is read to its end in any case; more may come
                // at a later call.
                int got = in.read(input, kBlock);
                if (got <= 0) {
                    inputEnd = got < 0 ? got : -1;
                    break;
                }
                inputStart = 0;
                inputCount = got;
            }
            if (remainingBytes == 0) {
                int c = input[inputStart++];
                runFlag = (c & kRunBit) != 0;
                remainingBytes = ((c & 0x7F) + 1) * unitSize;
                unitLoaded = false;
                unitFill = 0;
            } else if (runFlag) {
                unit[unitFill++] = input[inputStart++];
                unitLoaded = unitFill == unitSize;
            } else {
                int n = remainingBytes;
                n = n < kBlock - stagedEnd ? n : kBlock - stagedEnd;
                n = n < inputCount - inputStart ? n : inputCount - inputStart;
                std::memcpy(staged + stagedEnd, input + inputStart, n);
                stagedEnd += n;
                inputStart += n;
                remainingBytes -= n;
            }
        }
        if (inputEnd != 0) {
            r = writeHeldBytes(out, staged, stagedStart, stagedEnd);
            if (r != 1)
                return r;
            return inputEnd == -1 ? 1 : 0;
        }
    }
}

int CRLEDecompress::convertData(CInStream& in, COutStream& out)
{
    return convertBytes(in, out);
}

int CRLEDecompress::end(COutStream& out)
{
    // What is staged goes out, and the rest of a run whose unit is read; a
    // literal still short of bytes, or a run whose unit never came whole,
    // was cut off.
    for (;;) {
        int r = writeHeldBytes(out, staged, stagedStart, stagedEnd);
        if (r != 1)
            return r;
        if (!(remainingBytes > 0 && runFlag && unitLoaded))
            break;
        int n = remainingBytes < kBlock ? remainingBytes : kBlock;
        fillRun(staged, n);
        stagedEnd = n;
        remainingBytes -= n;
    }
    return remainingBytes == 0 ? 1 : 0;
}

int CRLEDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd)
{
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    int left = inSize;
    int space = outSize;
    int result = 1;
    while (left > 0) {
        int c = src[0];
        bool run = (c & kRunBit) != 0;
        int units = (c & 0x7F) + 1;
        int bytes = units * unitSize;
        int packetBytes = 1 + (run ? unitSize : bytes);
        if (packetBytes > left) {
            // The packet's data is not all here; it stays unread.
            result = doEnd ? 0 : 1;
            break;
        }
        if (bytes > space) {
            result = 2;
            break;
        }
        if (!run) {
            std::memcpy(dst, src + 1, bytes);
        } else if (unitSize == 1) {
            std::memset(dst, src[1], bytes);
        } else {
            // Wider units: one copy, then doubling copies.
            std::memcpy(dst, src + 1, unitSize);
            int done = unitSize;
            while (done < bytes) {
                int chunk = done < bytes - done ? done : bytes - done;
                std::memcpy(dst + done, dst, chunk);
                done += chunk;
            }
        }
        dst += bytes;
        space -= bytes;
        src += packetBytes;
        left -= packetBytes;
    }
    if (space < 0)
        GTFO("CRLEDecompress::convertBufferToBuffer decompressed %d too many bytes", -space);
    inSize = left;
    outSize = space;
    return result;
}

// ---------------------------------------------------------------------------

CRLECompress* createRLECompress(int unitSize)
{
    uint8_t* buffer = static_cast<uint8_t*>(codecAlloc(kRleMaxPacketUnits * unitSize));
    if (!buffer)
        GTFO("Out of memory!");
    CRLECompress* codec = codecNew<CRLECompress>(unitSize, buffer);
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}

CRLEDecompress* createRLEDecompress(int unitSize)
{
    uint8_t* unit = static_cast<uint8_t*>(codecAlloc(unitSize));
    if (!unit)
        GTFO("Out of memory");
    CRLEDecompress* codec = codecNew<CRLEDecompress>(unitSize, unit);
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}
