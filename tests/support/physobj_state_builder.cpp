/*
 * Serialises the fields of a saved physics object into a byte vector, in a fixed order with no
 * tags or lengths, so a field is known by its position alone and the calls in build() must stay in
 * file order. The helpers append big-endian words, floats by their bit pattern and names padded to
 * 32 bytes; the component and part lists follow at whatever length the caller filled in.
 */
#include "tests/support/physobj_state_builder.h"

#include <cstring>

namespace {

void be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void be16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void floats(std::vector<uint8_t>& out, const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        // memcpy takes the float's bits unchanged: 1.0f is appended as 3F 80 00 00.
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        be32(out, bits);
    }
}

// 32 bytes: the characters (at most 31) and zeros.
void name(std::vector<uint8_t>& out, const std::string& text)
{
    for (int i = 0; i < 32; ++i)
        out.push_back(i < 31 && i < int(text.size()) ? uint8_t(text[size_t(i)]) : 0);
}

} // namespace

std::vector<uint8_t> SPhysObjState::build() const
{
    std::vector<uint8_t> out;
    be32(out, createStatus);
    floats(out, pos, 3);
    floats(out, angles, 3);
    be32(out, actorFlags);
    floats(out, linearVel, 4);
    floats(out, angularVel, 4);
    name(out, attachParent);
    name(out, attachTag);
    name(out, restingOn);
    be32(out, uint32_t(restPart));
    floats(out, &hitPoints, 1);
    out.push_back(died);
    floats(out, bodyPos, 4);
    floats(out, bodyPrevPos, 4);
    floats(out, bodyRotation, 12);
    floats(out, bodyQuaternion, 4);
    for (const SPhysObjStateComponent& c : components) {
        be16(out, uint16_t(c.enabled));
        be16(out, uint16_t(c.damageState));
        floats(out, &c.hitPoints, 1);
    }
    for (uint32_t s : partStatus)
        be32(out, s);
    return out;
}
