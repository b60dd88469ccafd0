// Codec throughput on 1 MB of text and of random bytes: every compression
// type's encoder and decoder, each paired in the same run with zlib's
// deflate or inflate at level 6 on the same data, the byte-level codec
// kinds, and CRC-32 paired with zlib's crc32. Seeded and headless;
// bytes_per_second is the input (encode) or output (decode) rate, "ratio"
// the encoded size over the input size. Decoders of text that were once far
// behind inflate report "earlier_speed_x", their figure before they took
// their input a block at a time (the block codec: before its LZW blocks
// copied strings whole; the LZW and Fibonacci block-sort chains: before
// their inverse block sort read each block two ways at once and their
// move-to-front decoder kept the table's front in registers).
#include "bench/bench_pair.h"
#include "engine/core/codec/codec.h"
#include "engine/core/codec/crc.h"
#include "engine/file/qmstream_memory.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDataSize = 1 << 20;

using Bytes = std::vector<uint8_t>;

const Bytes& benchData(int kind)
{
    static Bytes text, noise;
    if (text.empty()) {
        static const char* const words[] = {"the", "dance", "floor", "beat", "move", "step", "left", "right",
                                            "music", "shake", "spin", "clap", "jump", "and", "to", "of",
                                            "player", "score", "star", "streak", "song", "level", "crowd", "light"};
        std::mt19937 rng(2024);
        std::string s;
        while (s.size() < static_cast<size_t>(kDataSize)) {
            s += words[rng() % 24];
            unsigned k = rng() % 16;
            s += k == 0 ? ".\n" : k == 1 ? ", " : " ";
        }
        s.resize(kDataSize);
        text.assign(s.begin(), s.end());
        noise.resize(kDataSize);
        for (auto& b : noise)
            b = static_cast<uint8_t>(rng());
    }
    return kind == 0 ? text : noise;
}

const char* kindName(int kind) { return kind == 0 ? "text" : "random"; }

// Runs a started codec from `input` into a growable memory stream.
Bytes runEncode(CCodec& codec, const Bytes& input)
{
    codec.start();
    CInStreamMemory in(input.data(), static_cast<int>(input.size()));
    COutStreamMemory out;
    if (codec.convertData(in, out) != 1 || codec.end(out) != 1)
        return Bytes();
    return Bytes(out.getBuffer(), out.getBuffer() + out.tell());
}

bool runDecode(CCodec& codec, const Bytes& encoded, Bytes& output)
{
    codec.start();
    CInStreamMemory in(encoded.data(), static_cast<int>(encoded.size()));
    COutStreamMemory out(output.data(), static_cast<int>(output.size()));
    return codec.convertData(in, out) == 1 && codec.end(out) == 1 && out.tell() == kDataSize;
}

// zlib at level 6 on the same bytes: the baseline every codec figure is
// paired with (bench_pair.h: "speed_x" is zlib's time over the codec's).
struct SZlibBaseline {
    Bytes packed;
    Bytes out;
    explicit SZlibBaseline(const Bytes& input) : packed(compressBound(kDataSize)), out(kDataSize)
    {
        uLongf size = packed.size();
        compress2(packed.data(), &size, input.data(), kDataSize, 6);
        packed.resize(size);
    }
    void deflate(const Bytes& input)
    {
        Bytes again(compressBound(kDataSize));
        uLongf size = again.size();
        compress2(again.data(), &size, input.data(), kDataSize, 6);
        benchmark::DoNotOptimize(again.data());
    }
    void inflate()
    {
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), packed.size());
        benchmark::DoNotOptimize(out.data());
    }
};

const char* kTypeNames[] = {"None", "LZW", "RLE", "DBC", "Huffman", "Fibonacci", "RLE16", "RLE32",
                            "BwtHuffman", "BwtLZW", "BwtFibonacci"};

void BM_CompressionEncode(benchmark::State& state)
{
    int type = static_cast<int>(state.range(0));
    const Bytes& input = benchData(static_cast<int>(state.range(1)));
    CCodec* codec = getCompressor(static_cast<ECompressionType>(type), true);
    SZlibBaseline zlib(input);
    size_t encodedSize = 0;
    SPairClock clock;
    for (auto _ : state)
        clock.round(
            state,
            [&] {
                Bytes encoded = runEncode(*codec, input);
                encodedSize = encoded.size();
                benchmark::DoNotOptimize(encoded.data());
            },
            [&] { zlib.deflate(input); });
    releaseCodec(codec);
    clock.report(state, static_cast<double>(state.iterations()) * kDataSize);
    state.SetLabel(std::string(kTypeNames[type]) + "/" + kindName(static_cast<int>(state.range(1))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
    state.counters["ratio"] = static_cast<double>(encodedSize) / kDataSize;
    state.counters["zlib_ratio"] = static_cast<double>(zlib.packed.size()) / kDataSize;
}

// The earlier speed_x of the decoders once far behind inflate on text.
double earlierTextDecodeSpeed(int type)
{
    switch (type) {
    case eCompressionType_Huffman: return 0.19;
    case eCompressionType_LZW: return 0.24;
    case eCompressionType_DBC: return 0.35;
    case eCompressionType_BwtHuffman: return 0.04;
    case eCompressionType_BwtLZW: return 0.18;
    case eCompressionType_BwtFibonacci: return 0.17;
    default: return 0;
    }
}

void BM_CompressionDecode(benchmark::State& state)
{
    int type = static_cast<int>(state.range(0));
    const Bytes& input = benchData(static_cast<int>(state.range(1)));
    CCodec* encoder = getCompressor(static_cast<ECompressionType>(type), true);
    Bytes encoded = runEncode(*encoder, input);
    releaseCodec(encoder);
    CCodec* codec = getCompressor(static_cast<ECompressionType>(type), false);
    SZlibBaseline zlib(input);
    Bytes output(kDataSize + 64);
    bool ok = true;
    SPairClock clock;
    for (auto _ : state)
        clock.round(
            state,
            [&] {
                ok = runDecode(*codec, encoded, output) && ok;
                benchmark::DoNotOptimize(output.data());
            },
            [&] { zlib.inflate(); });
    releaseCodec(codec);
    if (!ok || !std::equal(input.begin(), input.end(), output.begin()))
        state.SkipWithError("decoded bytes differ");
    clock.report(state, static_cast<double>(state.iterations()) * kDataSize);
    state.SetLabel(std::string(kTypeNames[type]) + "/" + kindName(static_cast<int>(state.range(1))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
    if (state.range(1) == 0 && earlierTextDecodeSpeed(type) > 0)
        state.counters["earlier_speed_x"] = earlierTextDecodeSpeed(type);
}

const char* kKindNames[] = {"None", "LZW", "RLE", "BurrowsWheeler", "MoveToFront", "AsciiArmor", "Pipe",
                            "CheesyCipher", "Fibonacci", "DBC", "Huffman"};

// The codec kinds that no compression type reaches alone.
void BM_CodecKind(benchmark::State& state)
{
    int kind = static_cast<int>(state.range(0));
    bool encode = state.range(2) != 0;
    const Bytes& input = benchData(static_cast<int>(state.range(1)));
    CCodec* encoder = getCodec(static_cast<ECodec>(kind), true);
    Bytes encoded = runEncode(*encoder, input);
    CCodec* decoder = getCodec(static_cast<ECodec>(kind), false);
    Bytes output(kDataSize + 64);
    bool ok = runDecode(*decoder, encoded, output) && std::equal(input.begin(), input.end(), output.begin());
    for (auto _ : state) {
        if (encode) {
            Bytes e = runEncode(*encoder, input);
            benchmark::DoNotOptimize(e.data());
        } else {
            // The byte cipher keeps its key across streams: start afresh.
            if (kind == eCodec_CheesyCipher) {
                releaseCodec(decoder);
                decoder = getCodec(static_cast<ECodec>(kind), false);
            }
            runDecode(*decoder, encoded, output);
            benchmark::DoNotOptimize(output.data());
        }
    }
    releaseCodec(encoder);
    releaseCodec(decoder);
    if (!ok && kind != eCodec_CheesyCipher)
        state.SkipWithError("round trip failed");
    state.SetLabel(std::string(kKindNames[kind]) + (encode ? " encode/" : " decode/") +
                   kindName(static_cast<int>(state.range(1))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}

// The engine's CRC-32 (most significant bit first) against zlib's crc32
// (reflected): a different bit order, the same work per byte.
void BM_Crc32(benchmark::State& state)
{
    const Bytes& input = benchData(static_cast<int>(state.range(0)));
    SPairClock clock;
    for (auto _ : state)
        clock.round(
            state, [&] { benchmark::DoNotOptimize(crcUpdate(0, input.data(), kDataSize)); },
            [&] { benchmark::DoNotOptimize(crc32(0L, input.data(), kDataSize)); });
    clock.report(state, static_cast<double>(state.iterations()) * kDataSize);
    state.SetLabel(kindName(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataSize);
}

void typeArgs(benchmark::internal::Benchmark* b)
{
    for (int type = 0; type < eCompressionType_Count; ++type)
        for (int kind = 0; kind < 2; ++kind)
            b->Args({type, kind});
}

void kindArgs(benchmark::internal::Benchmark* b)
{
    for (int codec : {eCodec_MoveToFront, eCodec_BurrowsWheeler, eCodec_AsciiArmor, eCodec_CheesyCipher})
        for (int kind = 0; kind < 2; ++kind)
            for (int encode = 1; encode >= 0; --encode)
                b->Args({codec, kind, encode});
}

} // namespace

BENCHMARK(BM_CompressionEncode)->Apply(typeArgs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressionDecode)->Apply(typeArgs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodecKind)->Apply(kindArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
