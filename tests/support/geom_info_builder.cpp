/*
 * Writes a geom description field by field as 18 little-endian words, so neither the host's byte
 * order nor struct padding shows in the result.
 */
#include "tests/support/geom_info_builder.h"

#include "engine/core/byteorder.h"

namespace {

void putWord(std::vector<uint8_t>& bytes, uint32_t v)
{
    uint8_t b[4];
    writeLE32(b, v);
    bytes.insert(bytes.end(), b, b + 4);
}

// Stores the float's bit pattern: 1.0 becomes 00 00 80 3F.
void putFloat(std::vector<uint8_t>& bytes, float f)
{
    putWord(bytes, floatToBits(f));
}

}  // namespace

// Leaves earlier bytes alone, so repeated calls lay blocks end to end.
void appendGeomInfo(std::vector<uint8_t>& bytes, const SGeomInfoFields& fields)
{
    putWord(bytes, (uint32_t)fields.type);
    for (float f : fields.offset) putFloat(bytes, f);
    for (float f : fields.size) putFloat(bytes, f);
    for (float f : fields.rotation) putFloat(bytes, f);
    putWord(bytes, (uint32_t)fields.groundType);
    putWord(bytes, (uint32_t)fields.material);
}

std::vector<uint8_t> buildGeomInfo(const SGeomInfoFields& fields)
{
    std::vector<uint8_t> bytes;
    appendGeomInfo(bytes, fields);
    return bytes;
}
