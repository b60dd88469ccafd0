// Reading helpers of the rigid model reader.
#include "engine/render/model_stream.h"

#include <cstring>

#include "engine/file/qmstream_binary.h"

const char* const kModelTruncated = "CModel - Unexpected end of file";

bool readModelWords(CInStream& stream, int32_t* out, int count)
{
    // Elements read before a failure stay in out, so a false result can leave the array partly
    // filled.
    for (int i = 0; i < count; ++i)
        if (!readBinary(stream, &out[i]))
            return false;
    return true;
}

bool readModelFloats(CInStream& stream, float* out, int count)
{
    for (int i = 0; i < count; ++i)
        if (!readBinary(stream, &out[i]))
            return false;
    return true;
}

bool modelStreamHolds(CInStream& stream, int64_t bytes)
{
    const int length = stream.getLength();
    const int position = stream.tell();
    // A negative length or position means the stream cannot tell, so the answer is yes and the
    // later reads must catch a short file.
    if (length < 0 || position < 0)
        return true;
    return (int64_t)(length - position) >= bytes;
}

void setModelNameError(String& error, const char* name, int length)
{
    // The text stays within the string's print buffer for any name.
    const int shown = length < 1024 ? length : 1024;
    // The precision in %.*s bounds the copy, so the name needs no terminating zero. The limit
    // printed is 47.
    error.printf("Name %.*s is %d characters long. Max is %d", shown, name, length, kModelNameField - 1);
}

bool readModelName(CInStream& stream, char* out, String& error)
{
    if (stream.read(out, kModelNameField) != kModelNameField) {
        out[0] = 0;
        error.printf("%s", kModelTruncated);
        return false;
    }
    if (!std::memchr(out, 0, kModelNameField)) {
        // The message quotes the field, so it is built before out is emptied. A 47-character name
        // still passes the test above.
        setModelNameError(error, out, kModelNameField);
        out[0] = 0;
        return false;
    }
    return true;
}
