// Memory streams: CInStreamMemory reads a block, COutStreamMemory writes one.
//
// CInStreamMemory reads a caller's block (open) or owns a MEM2 block handed
// to it (attach), freeing it on close. COutStreamMemory is either fixed, over
// a caller's buffer it never frees and never writes past, or growable, owning
// a MEM2 buffer that grows by half its capacity (16 KB to 1 MB a step);
// detachToInStreamMemory moves a growable stream's bytes to an input stream
// without copying. Bytes a growable buffer gains are zeroed, so a seek past
// the written length never exposes stale memory.
#pragma once

#include "engine/file/qmstream.h"

#include <cstdint>

class CInStreamMemory : public CInStream {
public:
    CInStreamMemory() {}
    CInStreamMemory(const void* data, int length) { open(data, length); }
    ~CInStreamMemory() override { close(); }

    // Reads a block the caller keeps.
    virtual bool open(const void* data, int length);
    // Takes ownership of a block from the MEM2 heap.
    virtual bool attach(void* data, int length);

    int close() override;
    int getChar() override;
    int getCharAt(int position) override;
    int ungetChar(int c) override;
    int peek() override;
    int read(void* buffer, int count) override;
    int seek(int offset, int origin) override;
    int tell() override;
    bool ok() override;
    int eof() override;
    int getLength() override;

    const uint8_t* getData() const { return mData; }

private:
    const uint8_t* mData = nullptr;
    int mLength = 0;
    int mPosition = 0;
    bool mOwned = false;
};

class COutStreamMemory : public COutStream {
public:
    COutStreamMemory() {}
    COutStreamMemory(void* buffer, int capacity) { open(buffer, capacity); }
    ~COutStreamMemory() override { close(); }

    // A fixed stream over the caller's buffer.
    bool open(void* buffer, int capacity);
    // Frees an owned buffer; the stream is empty and growable again.
    int close();

    int putChar(unsigned char c) override;
    int write(const void* data, int count) override;
    int seek(int offset, int origin) override;
    int tell() override { return mPosition; }
    int room() override;

    // Hands the written bytes to `in`, which then owns them; this stream is
    // left empty. With nothing written `in` is closed. Only a growable
    // stream may be detached: a fixed one returns false and keeps its bytes.
    bool detachToInStreamMemory(CInStreamMemory& in);

    uint8_t* getBuffer() const { return mBuffer; }
    int getLength() const { return mLength; }     // highest position reached
    int getCapacity() const { return mCapacity; }
    bool isGrowable() const { return mGrowable; }

private:
    bool grow(int capacity);

    uint8_t* mBuffer = nullptr;
    int mCapacity = 0;
    int mPosition = 0;
    int mLength = 0;
    bool mGrowable = true;
};
