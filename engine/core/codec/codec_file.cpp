// CCodec::convertFileToFile: one file through a codec into another.
#include "engine/core/codec/codec.h"
#include "engine/file/qmstream_file.h"
#include "engine/file/qmstream_outfile.h"

bool CCodec::convertFileToFile(const char* inName, const char* outName)
{
    CInStreamFile in;
    if (!in.open(inName, eFileMode_Binary))
        return false;
    COutStreamFile out;
    if (!out.open(outName, "wb"))
        return false;
    start();
    bool ok = convertData(in, out) == 1 && end(out) == 1;
    // Bytes still buffered count: a failed final write is a failure.
    return out.close() == 1 && ok;
}
