// Codec base and factories.
//
// A codec is a small state machine that turns an input stream into an output
// stream in pieces. convertData consumes input until the input ends (1), the
// output is full (2) or something fails (0); a codec that stops with 2 has
// kept every byte and resumes where it stopped once the output has room.
// end writes what the codec still holds after the input has ended, with the
// same results. start resets a codec for a new stream. A plain CCodec copies
// its input unchanged.
//
// Codecs are made by getCodec/getCompressor in the codec heap and given back
// with releaseCodec; after a result of 0 a codec's state is undefined and the
// caller releases it. Codecs are used on one thread at a time.
#pragma once

class CInStream;
class COutStream;

// Codec kinds, as stored in files.
enum ECodec {
    eCodec_None = 0,
    eCodec_LZW = 1,
    eCodec_RLE = 2,
    eCodec_BurrowsWheeler = 3,
    eCodec_MoveToFront = 4,
    eCodec_AsciiArmor = 5,
    eCodec_Pipe = 6,
    eCodec_CheesyCipher = 7,
    eCodec_Fibonacci = 8,
    eCodec_DBC = 9,
    eCodec_Huffman = 10,
    eCodec_Count
};

// Compression types, as stored in archives, compressed files and blocks.
enum ECompressionType {
    eCompressionType_None = 0,
    eCompressionType_LZW = 1,
    eCompressionType_RLE = 2,
    eCompressionType_DBC = 3,
    eCompressionType_Huffman = 4,
    eCompressionType_Fibonacci = 5,
    eCompressionType_RLE16 = 6,
    eCompressionType_RLE32 = 7,
    eCompressionType_BwtHuffman = 8,
    eCompressionType_BwtLZW = 9,
    eCompressionType_BwtFibonacci = 10,
    eCompressionType_Count
};

class CCodec {
public:
    CCodec() {}
    virtual ~CCodec() {}

    // Resets the state for a new stream; callers call it before the first
    // convertData.
    virtual void start() {}
    // Decodes and discards up to `count` output bytes (and ends the codec
    // when `doEnd` is set and the input ran out). Returns the bytes
    // produced, or -1 when the codec failed.
    virtual int skipData(CInStream& in, int count, bool doEnd);
    // 1 input exhausted, 2 output full, 0 failure.
    virtual int convertData(CInStream& in, COutStream& out);
    // 1 everything written, 2 output full, 0 failure.
    virtual int end(COutStream& out) { return 1; }
    // Decodes into buf; `size` becomes the space left. True only when the
    // input was consumed (and, with doEnd, end completed).
    virtual bool convertToBuffer(CInStream& in, void* buf, int& size, bool doEnd);
    // Encodes from buf; `size` becomes the bytes not consumed.
    virtual bool convertFromBuffer(const void* buf, int& size, COutStream& out);
    // Buffer to buffer; inSize becomes the input not consumed and outSize
    // the output space left. The base returns convertToBuffer's answer as
    // 1 or 0; decoders with fast paths return 1, 2 or 0.
    virtual int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd);
    // Converts one host file into another; true when both steps completed.
    virtual bool convertFileToFile(const char* inName, const char* outName);
    // end into buf; `size` becomes the space left.
    virtual bool endToBuffer(void* buf, int& size);

private:
    CCodec(const CCodec&) = delete;
    CCodec& operator=(const CCodec&) = delete;
};

// Creates the codec of a kind for compressing (true) or decompressing
// (false) in the codec heap. A kind above 10 is fatal.
CCodec* getCodec(ECodec codec, bool compress);
// Creates the codec or codec chain of a compression type. A type above 10
// is fatal.
CCodec* getCompressor(ECompressionType type, bool compress);
// Destroys a codec made by the factories; null is ignored.
void releaseCodec(CCodec* codec);
