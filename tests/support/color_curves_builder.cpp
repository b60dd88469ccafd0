/*
 * Holds the sixteen curve tables in one flat array, edits them from text and writes them out as
 * chunk contents. The constructor starts from the identity, so parseColorCurvesTable only needs to
 * overwrite the entries a line names. Both at overloads use the same index order, and build relies
 * on it when it writes the array straight through.
 */
#include "tests/support/color_curves_builder.h"

#include "tests/support/source_text.h"

namespace {

// The position is the channel number that colorCurveChannel returns and at expects.
const char* const kChannelNames[4] = {"red", "green", "blue", "alpha"};

}  // namespace

// entries() reads mHdr, so mHdr must stay declared before mValues.
CColorCurvesBuilder::CColorCurvesBuilder(bool hdr) : mHdr(hdr), mValues(size_t(16 * entries()), 0)
{
    setIdentity();
}

void CColorCurvesBuilder::setIdentity()
{
    for (int in = 0; in < 4; ++in)
        for (int out = 0; out < 4; ++out)
            for (int x = 0; x < entries(); ++x)
                at(in, out, x) = in == out ? uint16_t(x) : 0;
}

uint16_t& CColorCurvesBuilder::at(int in, int out, int entry)
{
    // No range check is made. In a 256-entry set, input 1, output 2, entry 5 is at (1 * 4 + 2) *
    // 256 + 5 = 1541.
    return mValues[size_t((in * 4 + out) * entries() + entry)];
}

uint16_t CColorCurvesBuilder::at(int in, int out, int entry) const
{
    return mValues[size_t((in * 4 + out) * entries() + entry)];
}

HostBytes CColorCurvesBuilder::build(uint32_t version) const
{
    HostBytes bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(version >> (8 * i)));
    for (uint16_t value : mValues) {
        // The high byte goes first, unlike in the version word: 1023 becomes 3, 255. Without hdr
        // only the low byte is written.
        if (mHdr)
            bytes.push_back(uint8_t(value >> 8));
        bytes.push_back(uint8_t(value));
    }
    return bytes;
}

int colorCurveChannel(const HostString& word)
{
    for (int c = 0; c < 4; ++c)
        if (word == kChannelNames[c])
            return c;
    return -1;
}

bool parseColorCurvesTable(const HostVector<HostString>& lines, CColorCurvesBuilder& builder, HostString& error)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        if (w.empty())
            continue;
        const HostString at = ":" + hostNumber((long long)(n + 1)) + ": ";
        const int in = colorCurveChannel(w[0]);
        const int out = w.size() > 1 ? colorCurveChannel(w[1]) : -1;
        if (in < 0 || out < 0)
            return error = at + "a line starts with two channels (red, green, blue, alpha)", false;
        int first = 0;
        if (w.size() < 4 || !parseSourceInt(w[2], &first))
            return error = at + "a table line is IN OUT FIRST VALUE...", false;
        // The 64-bit count keeps first + count from overflowing when FIRST is huge. Three values
        // from entry 254 would end at 256, so a 256-entry table refuses them.
        const long long count = (long long)w.size() - 3;
        if (first < 0 || first + count > builder.entries())
            return error = at + "entries " + hostNumber(first) + " to " + hostNumber(first + count - 1) +
                           " are outside 0 to " + hostNumber(builder.maxValue()),
                   false;
        // Values are stored as they are checked, so a bad one leaves those before it on the line
        // applied.
        for (size_t i = 3; i < w.size(); ++i) {
            int value = 0;
            if (!parseSourceInt(w[i], &value) || value < 0 || value > builder.maxValue())
                return error = at + "value '" + w[i] + "' is not a number from 0 to " +
                               hostNumber(builder.maxValue()),
                       false;
            builder.at(in, out, first + int(i - 3)) = uint16_t(value);
        }
    }
    return true;
}
