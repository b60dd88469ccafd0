// Shared helpers of the codec tests: streams that grow or trickle, codec
// ownership, drivers that run a codec to completion, and seeded data.
#pragma once

#include "engine/core/codec/codec.h"
#include "engine/file/qmstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct SCodecReleaser {
    void operator()(CCodec* c) const { releaseCodec(c); }
};
using CodecPtr = std::unique_ptr<CCodec, SCodecReleaser>;

inline CodecPtr makeCompressor(int type, bool compress)
{
    return CodecPtr(getCompressor(static_cast<ECompressionType>(type), compress));
}
inline CodecPtr makeCodec(int kind, bool compress)
{
    return CodecPtr(getCodec(static_cast<ECodec>(kind), compress));
}

// An input stream over bytes that can be appended while it is read, and
// that can report a read error from a chosen position on.
class CGrowingInStream : public CInStream {
public:
    explicit CGrowingInStream(Bytes data = Bytes()) : mData(std::move(data)) {}
    void append(const Bytes& more) { mData.insert(mData.end(), more.begin(), more.end()); }
    void failAt(int position) { mFailAt = position; }
    int bytesRead() const { return mBytesRead; }

    int close() override { return 1; }
    int getChar() override
    {
        int c = getCharAt(mPos);
        if (c >= 0) {
            ++mPos;
            ++mBytesRead;
        }
        return c;
    }
    int getCharAt(int p) override
    {
        if (p >= mFailAt)
            return -2;
        if (p < 0 || p >= static_cast<int>(mData.size()))
            return -1;
        return mData[p];
    }
    int ungetChar(int c) override
    {
        if (mPos == 0)
            return 0;
        --mPos;
        return 1;
    }
    int peek() override { return getCharAt(mPos); }
    int read(void* buffer, int count) override
    {
        if (mPos >= mFailAt)
            return -2;
        int left = std::min(static_cast<int>(mData.size()), mFailAt) - mPos;
        if (left <= 0)
            return -1;
        int n = std::min(count, left);
        std::memcpy(buffer, mData.data() + mPos, n);
        mPos += n;
        mBytesRead += n;
        return n;
    }
    int seek(int offset, int origin) override
    {
        long target = origin == 0 ? offset : origin == 1 ? mPos + offset : static_cast<long>(mData.size()) + offset;
        if (origin < 0 || origin > 2 || target < 0 || target > static_cast<long>(mData.size()))
            return 0;
        mPos = static_cast<int>(target);
        return 1;
    }
    int tell() override { return mPos; }
    bool ok() override { return true; }
    int eof() override { return mPos >= static_cast<int>(mData.size()) ? 1 : 0; }
    int getLength() override { return static_cast<int>(mData.size()); }

private:
    Bytes mData;
    int mPos = 0;
    int mFailAt = INT_MAX;
    int mBytesRead = 0;
};

// An output stream that accepts bytes up to a limit (raised by the test),
// supports seeking back over what it holds, and can fail with -2.
class CTrickleOutStream : public COutStream {
public:
    explicit CTrickleOutStream(int limit = INT_MAX) : mLimit(limit) {}
    int putChar(unsigned char c) override
    {
        if (mFail)
            return -2;
        if (mPos >= mLimit)
            return -1;
        store(&c, 1);
        return 0;
    }
    int write(const void* data, int count) override
    {
        if (mFail)
            return -2;
        if (count <= 0)
            return 0;
        int room = mLimit - mPos;
        if (room <= 0)
            return -1;
        int n = std::min(count, room);
        store(static_cast<const uint8_t*>(data), n);
        return n;
    }
    int seek(int offset, int origin) override
    {
        long target = origin == 0 ? offset : origin == 1 ? mPos + offset : static_cast<long>(mData.size()) + offset;
        if (origin < 0 || origin > 2 || target < 0 || target > static_cast<long>(mData.size()))
            return 0;
        mPos = static_cast<int>(target);
        return 1;
    }
    int tell() override { return mPos; }

    void setLimit(int limit) { mLimit = limit; }
    int limit() const { return mLimit; }
    void failWrites() { mFail = true; }
    // The bytes written, up to the position (withdrawn bytes are gone).
    Bytes bytes() const { return Bytes(mData.begin(), mData.begin() + mPos); }

private:
    void store(const uint8_t* p, int n)
    {
        if (static_cast<int>(mData.size()) < mPos + n)
            mData.resize(mPos + n);
        std::memcpy(mData.data() + mPos, p, n);
        mPos += n;
    }
    Bytes mData;
    int mPos = 0;
    int mLimit;
    bool mFail = false;
};

// Runs a started codec over the input into an unlimited output: convertData
// and then end until they finish. Returns 1 on success, 0 on failure and
// -1 when the codec stalls.
inline int runCodec(CCodec& codec, CInStream& in, CTrickleOutStream& out)
{
    int r = codec.convertData(in, out);
    if (r != 1)
        return r == 0 ? 0 : -1;
    r = codec.end(out);
    return r == 1 ? 1 : (r == 0 ? 0 : -1);
}

inline int convertAll(CCodec& codec, const Bytes& input, Bytes& output)
{
    codec.start();
    CGrowingInStream in(input);
    CTrickleOutStream out;
    int r = runCodec(codec, in, out);
    output = out.bytes();
    return r;
}

inline Bytes convertAllOk(CCodec& codec, const Bytes& input, int* result = nullptr)
{
    Bytes out;
    int r = convertAll(codec, input, out);
    if (result)
        *result = r;
    return out;
}

// Runs a codec with one more byte of output room at a time: before each
// call the output accepts one byte beyond what it holds, and a call that
// makes no progress earns one more byte. Returns 1 with the output on
// success, 0 on failure, -1 when the codec stalls.
inline int convertTrickle(CCodec& codec, const Bytes& input, Bytes& output)
{
    codec.start();
    CGrowingInStream in(input);
    CTrickleOutStream out(1);
    bool ending = false;
    for (int calls = 0; calls < 100000000; ++calls) {
        int before = out.tell();
        int inBefore = in.tell();
        int r = ending ? codec.end(out) : codec.convertData(in, out);
        if (r == 0) {
            output = out.bytes();
            return 0;
        }
        if (r == 1) {
            if (ending) {
                output = out.bytes();
                return 1;
            }
            ending = true;
        }
        if (out.tell() == before && in.tell() == inBefore && r == 2)
            out.setLimit(out.limit() + 1);
        else
            out.setLimit(out.tell() + 1);
        if (out.limit() > out.tell() + 4096)
            return -1;
    }
    return -1;
}

// Runs a started codec's buffer-to-buffer path over all of `input` into
// `capacity` bytes of output (doEnd set). `output` receives the bytes
// written and `inLeft` the input not consumed; returns the codec's result.
inline int fastConvert(CCodec& codec, const Bytes& input, int capacity, Bytes& output, int* inLeft = nullptr)
{
    output.assign(capacity + 1, 0);  // +1: a zero capacity still has a buffer
    int inSize = static_cast<int>(input.size());
    int outSize = capacity;
    int r = codec.convertBufferToBuffer(input.data(), inSize, output.data(), outSize, true);
    output.resize(capacity - outSize);
    if (inLeft)
        *inLeft = inSize;
    return r;
}

// Encodes `input` in one go and with one byte of output room at a time and
// expects the same bytes; then decodes them back with room trickled too.
inline void expectTrickleMatchesOneShot(const std::function<CodecPtr()>& makeEncoder,
                                        const std::function<CodecPtr()>& makeDecoder, const Bytes& input)
{
    // One codec at a time: the codec heap holds only so many dictionaries.
    Bytes expected;
    ASSERT_EQ(convertAll(*makeEncoder(), input, expected), 1);
    Bytes got;
    EXPECT_EQ(convertTrickle(*makeEncoder(), input, got), 1);
    EXPECT_EQ(got, expected);
    CodecPtr dec = makeDecoder();
    Bytes decoded;
    EXPECT_EQ(convertTrickle(*dec, expected, decoded), 1);
    EXPECT_EQ(decoded, input);
}

inline std::function<CodecPtr()> compressorOf(int type, bool compress)
{
    return [=] { return makeCompressor(type, compress); };
}
inline std::function<CodecPtr()> codecOf(int kind, bool compress)
{
    return [=] { return makeCodec(kind, compress); };
}

inline Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    b.reserve(n);
    for (size_t i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(rng() & 0xFF));
    return b;
}

// Seeded English-like text: words, spaces, punctuation and line breaks.
inline Bytes textBytes(size_t n, uint32_t seed)
{
    static const char* const words[] = {"the", "dance", "floor", "beat", "move", "step", "left", "right",
                                        "music", "shake", "spin", "clap", "jump", "and", "to", "of",
                                        "player", "score", "star", "streak", "song", "level", "crowd", "light"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % (sizeof(words) / sizeof(words[0]))];
        unsigned k = rng() % 16;
        s += k == 0 ? ".\n" : k == 1 ? ", " : " ";
    }
    s.resize(n);
    return toBytes(s);
}

// Decodes with the input appended `piece` bytes before each convertData.
inline int decodeInPieces(CCodec& codec, const Bytes& encoded, size_t piece, Bytes& decoded)
{
    codec.start();
    CGrowingInStream in;
    CTrickleOutStream out;
    for (size_t at = 0; at < encoded.size(); at += piece) {
        in.append(Bytes(encoded.begin() + at, encoded.begin() + std::min(encoded.size(), at + piece)));
        int r = codec.convertData(in, out);
        if (r != 1) {
            decoded = out.bytes();
            return r;
        }
    }
    int r = codec.end(out);
    decoded = out.bytes();
    return r;
}

// Decodes `encoded` through the buffer-to-buffer path with `chunk` bytes of
// output room a call, handing back the input not consumed each time; the
// result of the last call goes to `result`.
inline Bytes fastConvertInChunks(CCodec& codec, const Bytes& encoded, int chunk, int& result)
{
    Bytes decoded;
    const uint8_t* src = encoded.data();
    int left = static_cast<int>(encoded.size());
    std::vector<uint8_t> out(chunk > 0 ? chunk : 1);
    result = 2;
    for (int calls = 0; result == 2 && calls < 100000; ++calls) {
        int inSize = left;
        int outSize = chunk;
        result = codec.convertBufferToBuffer(src, inSize, out.data(), outSize, true);
        decoded.insert(decoded.end(), out.data(), out.data() + (chunk - outSize));
        src += left - inSize;
        left = inSize;
    }
    return decoded;
}
