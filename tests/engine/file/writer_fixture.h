// A property text writer into a growable memory stream, for the writer
// tests, and a reader over what it wrote.
#pragma once

#include <string>

#include "engine/core/qmstring.h"
#include "engine/file/qmstream_memory.h"
#include "engine/file/writer.h"

class CWriterInto {
public:
    CWriterInto() : mWriter(mOut) {}

    CWriter& writer() { return mWriter; }
    // Everything written so far.
    std::string text() const
    {
        if (!mOut.getBuffer())
            return std::string();
        return std::string(reinterpret_cast<const char*>(mOut.getBuffer()), mOut.getLength());
    }

private:
    COutStreamMemory mOut;
    CWriter mWriter;
};

// The document of one property `name` whose raw value is `raw`, written at
// the outer level.
inline std::string writeRawProperty(const char* name, const std::string& raw)
{
    CWriterInto w;
    DynamicString error;
    COutStream* out = w.writer().beginProperty(name, error);
    if (!out)
        return std::string("<fail: ") + (const char*)error + ">";
    if (!raw.empty())
        out->write(raw.data(), (int)raw.size());
    if (!w.writer().endProperty(error))
        return std::string("<fail: ") + (const char*)error + ">";
    return w.text();
}
