// ".qmz" builder and header reader.
#include "tests/support/qmz_builder.h"

#include "tests/support/pod_builder.h"

HostBytes buildQmzHeader(const SQmzHeader& header)
{
    HostBytes bytes(kQmzHeaderSize, 0);
    bytes[0] = 'q';
    bytes[1] = 'm';
    bytes[2] = 'z';
    bytes[3] = 0;
    bytes[4] = (uint8_t)header.reserved;
    bytes[5] = (uint8_t)(header.reserved >> 8);
    bytes[6] = (uint8_t)header.compressionType;
    bytes[7] = (uint8_t)(header.compressionType >> 8);
    putLE32(bytes, 8, header.length);
    return bytes;
}

bool buildQmz(int compressionType, SBytesIn plain, HostBytes& out)
{
    SQmzHeader header;
    header.compressionType = (uint16_t)compressionType;
    header.length = (uint32_t)plain.size;
    out = buildQmzHeader(header);
    if (compressionType == 0) {
        hostAppend(out, plain.data, plain.size);
        return true;
    }
    HostBytes packed;
    if (!compressWithEngineCodec(compressionType, plain, packed))
        return false;
    hostAppend(out, packed.data(), packed.size());
    return true;
}

bool readQmzHeader(SBytesIn in, SQmzHeader& header, HostString& error)
{
    const uint8_t* bytes = in.data;
    if (in.size < (size_t)kQmzHeaderSize) {
        error = "file is shorter than the 12-byte header";
        return false;
    }
    if (bytes[0] != 'q' || bytes[1] != 'm' || bytes[2] != 'z' || bytes[3] != 0) {
        error = "not a .qmz file (magic is not \"qmz\" and a zero byte)";
        return false;
    }
    header.reserved = (uint16_t)(bytes[4] | (bytes[5] << 8));
    header.compressionType = (uint16_t)(bytes[6] | (bytes[7] << 8));
    header.length = (uint32_t)bytes[8] | ((uint32_t)bytes[9] << 8) | ((uint32_t)bytes[10] << 16) |
                    ((uint32_t)bytes[11] << 24);
    if (header.reserved != 0) {
        error = "bad header: the field at byte 4 must be 0";
        return false;
    }
    error.clear();
    return true;
}
