// CInStreamFileAsync: reads a long file front to back without waiting.
//
// The buffer is split into two halves; while the reader consumes one, the
// other is filled by an asynchronous disc read, at most one read in flight.
// The stream never blocks: a byte that has not arrived reads as the end of
// the data (peek -1, a short read), so users call poll() and check how much
// is buffered before they read. Only files stored plainly can be read this
// way. The buffer size is a multiple of 64 bytes (each half whole 32-byte
// blocks) and a caller's buffer is 32-byte aligned. Used on the main thread.
#pragma once

#include "engine/file/dosio.h"
#include "engine/file/qmstream.h"

#include <cstdint>

class CInStreamFileAsync : public CInStream {
public:
    CInStreamFileAsync() {}
    ~CInStreamFileAsync() override { close(); }

    // Takes the caller's buffer (32-byte aligned) or allocates bufferSize
    // bytes; nothing is read yet. False for a size that is not a positive
    // multiple of 64, a misaligned buffer or a compressed file.
    bool open(const SFileInfo& info, int bufferSize, void* buffer, int minimumAhead);

    // Picks up a finished read and starts the next one when needed.
    void poll();
    void computeLookaheadSize();
    // Bytes buffered contiguously from the position on.
    int getLookaheadSize() const { return mAhead; }
    bool isReading() const { return mReadId != 0; }

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int origin) override;
    int tell() override { return mPosition; }
    bool ok() override { return mFile.physicalPath[0] != 0; }
    int eof() override;
    int getLength() override { return ok() ? mFile.length : -1; }

private:
    struct SHalf {
        uint8_t* data;
        int count; // 0 when empty
        int start; // file position of the first byte
    };
    // The half that holds a file position, or -1.
    int halfHolding(int position) const;

    SFileInfo mFile = {};
    int mPosition = 0;
    int mHalfSize = 0;
    int mMinimumAhead = 0;
    uint8_t* mOwnedBuffer = nullptr;
    SHalf mHalf[2] = {};
    int mReadId = 0;
    int mReadHalf = 0;
    int mReadPosition = 0;
    int mReadLength = 0;
    int mAhead = 0;
};
