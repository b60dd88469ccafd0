// getCodec, getCompressor and releaseCodec: every codec is made here, in the
// codec heap.
#include "engine/core/codec/armor.h"
#include "engine/core/codec/burrowswheeler.h"
#include "engine/core/codec/cheesycipher.h"
#include "engine/core/codec/codec.h"
#include "engine/core/codec/codec_heap.h"
#include "engine/core/codec/dbc.h"
#include "engine/core/codec/fibonacci.h"
#include "engine/core/codec/huffman.h"
#include "engine/core/codec/lzw.h"
#include "engine/core/codec/movetofront.h"
#include "engine/core/codec/pipecodec.h"
#include "engine/core/codec/rle.h"
#include "engine/platform/gtfo.h"

namespace {

// Input mask of the LZW encoder: whole bytes.
constexpr unsigned int kLZWInputMask = 255;

// Builds a T in the codec heap and returns it as a CCodec*, so both arms of a conditional in
// getCodec have one type. A full heap goes to GTFO here, so getCodec adds no null checks of its
// own.
template <class T, class... Args>
CCodec* makeCodec(Args&&... args)
{
    T* codec = codecNew<T>(std::forward<Args>(args)...);
    if (!codec)
        GTFO("Out of memory allocating codec");
    return codec;
}

// No stages are set here: getCompressor adds them with setCodecs, while a caller of
// getCodec(eCodec_Pipe) has to do so itself.
CCodec* makePipe()
{
    CPipeCodec* pipe = codecNew<CPipeCodec>();
    if (!pipe)
        GTFO("Out of codec memory");
    return pipe;
}

} // namespace

// Makes one codec for one direction; eCodec_None and eCodec_Pipe ignore the flag. The caller owns
// the result and gives it back with releaseCodec.
CCodec* getCodec(ECodec codec, bool compress)
{
    switch (codec) {
    case eCodec_None:
        return makeCodec<CCodec>();
    case eCodec_LZW:
        // An LZW decoder rebuilds the dictionary in step with the encoder, so both must get the
        // same entry limit and initial width.
        return compress ? makeCodec<CLZWCompress>(kLZWMaxEntries, kLZWInitialWidth, kLZWInputMask)
                        : makeCodec<CLZWDecompress>(kLZWMaxEntries, kLZWInitialWidth);
    case eCodec_RLE:
        return compress ? static_cast<CCodec*>(createRLECompress(1)) : createRLEDecompress(1);
    case eCodec_BurrowsWheeler:
        return compress ? static_cast<CCodec*>(createBurrowsWheeler(kBwtBlockSize))
                        : createUnBurrowsWheeler(kBwtBlockSize);
    case eCodec_MoveToFront:
        return compress ? makeCodec<CMoveToFront>() : makeCodec<CUnMoveToFront>();
    case eCodec_AsciiArmor:
        return compress ? makeCodec<CAsciiArmor>() : makeCodec<CAsciiUnarmor>();
    case eCodec_Pipe:
        return makePipe();
    // One class serves both directions, so the flag becomes a constructor mode instead of a choice
    // of type.
    case eCodec_CheesyCipher: {
        CCheesyCipher* cipher = codecNew<CCheesyCipher>(compress ? CCheesyCipher::eMode_Scramble
                                                                 : CCheesyCipher::eMode_Unscramble);
        if (!cipher)
            GTFO("Out of memory allocating cheesy cipher");
        return cipher;
    }
    case eCodec_Fibonacci:
        return compress ? makeCodec<CFiboCompress>() : makeCodec<CFiboDecompress>();
    case eCodec_DBC:
        // createDBCCompress calls back into getCompressor for its trial codecs; the recursion ends
        // because DBC itself is not among them.
        return compress ? static_cast<CCodec*>(createDBCCompress(kDBCBlockSize)) : makeCodec<CDBCDecompress>();
    case eCodec_Huffman:
        return compress ? makeCodec<CHuffmanCompress>() : makeCodec<CHuffmanDecompress>();
    default:
        GTFO("Invalid codec type specified for getCodec");
    }
}

// Maps a compression type, the number kept in DBC block headers, to a ready codec.
CCodec* getCompressor(ECompressionType type, bool compress)
{
    const int c = compress ? 1 : 0;
    switch (type) {
    case eCompressionType_None:
        return getCodec(eCodec_None, compress);
    case eCompressionType_LZW:
        return getCodec(eCodec_LZW, compress);
    case eCompressionType_RLE:
        return getCodec(eCodec_RLE, compress);
    case eCompressionType_DBC:
        return getCodec(eCodec_DBC, compress);
    case eCompressionType_Huffman:
        return getCodec(eCodec_Huffman, compress);
    case eCompressionType_Fibonacci:
        return getCodec(eCodec_Fibonacci, compress);
    // getCodec(eCodec_RLE) passes 1, so the 2 and 4 of the wider variants are given directly.
    case eCompressionType_RLE16:
        return compress ? static_cast<CCodec*>(createRLECompress(2)) : createRLEDecompress(2);
    case eCompressionType_RLE32:
        return compress ? static_cast<CCodec*>(createRLECompress(4)) : createRLEDecompress(4);
    case eCompressionType_BwtHuffman: {
        CPipeCodec* pipe = static_cast<CPipeCodec*>(makePipe());
        // Decoding must undo the last stage first, so the second list is the first one reversed. A
        // stage added to one needs its mirrored place in the other, and the leading count must
        // match the number of pairs.
        if (compress)
            pipe->setCodecs(5, eCodec_RLE, c, eCodec_BurrowsWheeler, c, eCodec_MoveToFront, c, eCodec_RLE, c,
                            eCodec_Huffman, c);
        else
            pipe->setCodecs(5, eCodec_Huffman, c, eCodec_RLE, c, eCodec_MoveToFront, c, eCodec_BurrowsWheeler, c,
                            eCodec_RLE, c);
        return pipe;
    }
    case eCompressionType_BwtLZW: {
        CPipeCodec* pipe = static_cast<CPipeCodec*>(makePipe());
        if (compress)
            pipe->setCodecs(3, eCodec_BurrowsWheeler, c, eCodec_MoveToFront, c, eCodec_LZW, c);
        else
            pipe->setCodecs(3, eCodec_LZW, c, eCodec_MoveToFront, c, eCodec_BurrowsWheeler, c);
        return pipe;
    }
    case eCompressionType_BwtFibonacci: {
        CPipeCodec* pipe = static_cast<CPipeCodec*>(makePipe());
        // Repeated symbols leave move-to-front as runs of zeros, which the second RLE shortens
        // before the final coder.
        if (compress)
            pipe->setCodecs(5, eCodec_RLE, c, eCodec_BurrowsWheeler, c, eCodec_MoveToFront, c, eCodec_RLE, c,
                            eCodec_Fibonacci, c);
        else
            pipe->setCodecs(5, eCodec_Fibonacci, c, eCodec_RLE, c, eCodec_MoveToFront, c, eCodec_BurrowsWheeler, c,
                            eCodec_RLE, c);
        return pipe;
    }
    default:
        GTFO("Invalid compression type specified for getCompressor");
    }
}

// codecDelete runs the virtual destructor and then frees the CCodec pointer itself, so CCodec must
// sit at the start of each codec object; with another base in front, a wrong address would be
// freed. Null does nothing.
void releaseCodec(CCodec* codec)
{
    codecDelete(codec);
}
