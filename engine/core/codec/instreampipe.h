// CInStreamPipe: an input stream that decodes a source stream through a
// codec as it is read.
//
// Decoded bytes pass through a buffer from the codec heap; tell() is the
// count of decoded bytes delivered. Seeking inside the buffer is free;
// seeking forward decodes and discards up to the target; seeking backwards
// past the buffer decodes again from the source's start. With a logical
// length given, the data ends there. A codec failure while reading is fatal
// ("Codec failure in CInStreamPipe"); one while seeking fails the seek, and
// reads then fail until a seek decodes again from the start. When the pipe
// owns its codec and source, close() releases both.
#pragma once

#include "engine/file/qmstream.h"

#include <cstdint>

class CCodec;

class CInStreamPipe : public CInStream {
public:
    CInStreamPipe() {}
    ~CInStreamPipe() override { close(); }

    // Closes first, then reads `source` through `codec` (started here) with
    // a buffer of bufferSize bytes. With `owns` set, close() releases the
    // codec and deletes the source.
    void open(CCodec* codec, CInStream* source, int owns, int bufferSize);
    // The decoded length (-1 unknown): reads end there even when the codec
    // decodes more, and seeks from the end count from it.
    void setLength(int length) { logicalLength = length; }

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    // Steps back one byte inside the buffer, whatever the argument.
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int origin) override;
    int tell() override { return logicalPos; }
    bool ok() override;
    int eof() override;
    int getLength() override { return logicalLength; }

private:
    bool isOpen() const { return buffer && codec && source; }
    // Refills the buffer: 0 bytes ready, -1 the end of the data, -2 error
    // (also while the codec stands failed, and when it cannot move at all).
    int fillBuffer();
    // Bytes before the logical length (INT32_MAX when it is not given).
    int bytesLeftInFile() const;
    // 0 when a byte is ready in the buffer (refilling it if need be), else
    // the stream result code.
    int readyByte();

    CCodec* codec = nullptr;
    CInStream* source = nullptr;
    int owns = 0;
    uint8_t* buffer = nullptr;
    int bufferSize = 0;
    int bufferCount = 0;   // bytes in the buffer
    int readPos = 0;       // next byte in the buffer
    int logicalPos = 0;    // decoded bytes delivered
    bool ended = false;    // the codec's end has completed
    bool failed = false;   // the codec failed under a seek: reads fail until a seek restarts it
    int logicalLength = -1;
};
