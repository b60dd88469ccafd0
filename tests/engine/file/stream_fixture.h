// Minimal streams for the stream base tests: an input stream over a byte
// string that can fail at a chosen position or refuse put-backs, and an
// output stream over a fixed buffer that reports -1 once full.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/file/qmstream.h"

// Serves a string as an input stream and collects output in another string, so the helpers of the
// stream bases can be tested without files. The input side keeps one position, mPos, which
// getChar, read and ungetChar move. Character reads go through getCharAt, where the closed state
// and the chosen failure position are applied. The output side has a fixed capacity and answers -1
// when data does not fit.
class CTestInStream : public CInStream {
public:
    explicit CTestInStream(std::string data) : mData(std::move(data)) {}
    ~CTestInStream() override { close(); }

    // Reading at or past `position` gives -2 (a read error).
    void failAt(int position) { mFailAt = position; }
    void refuseUnget() { mRefuseUnget = true; }
    int position() const { return mPos; }
    std::string rest() const { return mData.substr(mPos); }

    int close() override {
        mOpen = false;
        return 1;
    }
    int getChar() override {
        int c = getCharAt(mPos);
        // Only a real byte advances the position, so an end or error is reported again by the next
        // call.
        if (c >= 0) ++mPos;
        return c;
    }
    int getCharAt(int position) override {
        // Tested before the end of the data, so failing at a position equal to the length gives
        // -2, not -1.
        if (!mOpen || position >= mFailAt) return -2;
        if (position < 0 || position >= static_cast<int>(mData.size())) return -1;
        // The cast keeps byte 0xFF at 255; as a signed char it would look like the end result -1.
        return static_cast<unsigned char>(mData[position]);
    }
    int ungetChar(int c) override {
        // The character is only checked for range, not compared with the byte stepped back over.
        if (mRefuseUnget || !mOpen || c < 0 || c > 255 || mPos == 0) return 0;
        --mPos;
        return 1;
    }
    int peek() override { return getCharAt(mPos); }
    int read(void* buffer, int count) override {
        if (!mOpen) return -2;
        int left = static_cast<int>(mData.size()) - mPos;
        if (left <= 0) return -1;
        int n = std::min(count, left);
        std::memcpy(buffer, mData.data() + mPos, n);
        mPos += n;
        return n;
    }
    int tell() override { return mPos; }
    bool ok() override { return mOpen; }
    int eof() override { return mOpen ? (mPos >= static_cast<int>(mData.size()) ? 1 : 0) : -1; }
    int getLength() override { return static_cast<int>(mData.size()); }

private:
    std::string mData;
    int mPos = 0;
    int mFailAt = 1 << 30;
    bool mOpen = true;
    bool mRefuseUnget = false;
};

class CTestOutStream : public COutStream {
public:
    explicit CTestOutStream(int capacity = 1 << 20) : mCapacity(capacity) {}

    int putChar(unsigned char c) override {
        if (static_cast<int>(mText.size()) >= mCapacity) return -1;
        mText.push_back(static_cast<char>(c));
        return 0;
    }
    int write(const void* data, int count) override {
        // All or nothing: with capacity 4 and two characters held, a write of three adds none,
        // whereas putChar fills up to the last place.
        if (static_cast<int>(mText.size()) + count > mCapacity) return -1;
        mText.append(static_cast<const char*>(data), count);
        return count;
    }

    const std::string& text() const { return mText; }

private:
    std::string mText;
    int mCapacity;
};
