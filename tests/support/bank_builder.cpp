// CBankBuilder (see bank_builder.h).
#include "tests/support/bank_builder.h"

namespace {

void putBE32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

}  // namespace

CBankBuilder::CBankBuilder(uint32_t bankID, uint32_t version)
{
    std::vector<uint8_t> header;
    putBE32(header, version);
    putBE32(header, bankID);
    putBE32(header, 0);
    putBE32(header, 0);  // no motion sections
    chunk("BKHD", header);
}

CBankBuilder& CBankBuilder::chunk(const char tag[4], const std::vector<uint8_t>& body)
{
    mBytes.insert(mBytes.end(), tag, tag + 4);
    mLastSizeField = mBytes.size();
    putBE32(mBytes, uint32_t(body.size()));
    mBytes.insert(mBytes.end(), body.begin(), body.end());
    return *this;
}

std::vector<uint8_t> CBankBuilder::build(uint32_t lastChunkSizeExtra) const
{
    std::vector<uint8_t> out = mBytes;
    uint32_t size = (uint32_t(out[mLastSizeField]) << 24 | uint32_t(out[mLastSizeField + 1]) << 16 |
                     uint32_t(out[mLastSizeField + 2]) << 8 | out[mLastSizeField + 3]) +
                    lastChunkSizeExtra;
    out[mLastSizeField] = uint8_t(size >> 24);
    out[mLastSizeField + 1] = uint8_t(size >> 16);
    out[mLastSizeField + 2] = uint8_t(size >> 8);
    out[mLastSizeField + 3] = uint8_t(size);
    return out;
}
