// A property text reader over a document held in memory, for the reader
// tests.
#pragma once

#include <string>

#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"

// The document is copied, so a test may build it from a temporary.
class CReaderOver {
public:
    explicit CReaderOver(std::string text) : mText(std::move(text)), mStream(mText.data(), (int)mText.size()), mReader(mStream) {}

    CReader& reader() { return mReader; }
    CInStreamMemory& stream() { return mStream; }
    int position() { return mStream.tell(); }

private:
    std::string mText;
    CInStreamMemory mStream;
    CReader mReader;
};

// The whole remaining text of a stream.
inline std::string readAll(CInStream& in)
{
    std::string out;
    for (int c = in.getChar(); c >= 0; c = in.getChar())
        out.push_back(static_cast<char>(c));
    return out;
}

// The decoded value of the next property, or "<fail: message>".
inline std::string valueOf(const std::string& document)
{
    CReaderOver r(document);
    DynamicString error;
    CInStream* value = r.reader().beginProperty(error);
    if (!value)
        return std::string("<fail: ") + (const char*)error + ">";
    std::string text = readAll(*value);
    r.reader().endProperty(error);
    return text;
}
