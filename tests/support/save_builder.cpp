/*
 * Lays out save headers, save files and TGA files with tagged blocks at fixed offsets, and
 * converts the game's save image to and from text. Both directions of the listing rest on
 * visitSlotFields, which hands each slot field to a visitor: parsing runs it once per line with a
 * setter that changes the one matching field, printing runs it once over the decoded slot. Parsed
 * values collect in a reset slot that is encoded after the last line. The CRC is settled before
 * encoding and damage is applied after it, so neither step undoes the other.
 */
#include "tests/support/save_builder.h"

#include "engine/core/byteorder.h"
#include "game/vadiv/save_image.h"
#include "game/vadiv/save_slot.h"
#include "tests/support/source_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// There is no bounds check: the caller must already have sized the vector to at least at + 4
// bytes.
void putBE32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

void putText(std::vector<uint8_t>& out, size_t at, size_t size, const std::string& text)
{
    // The last byte of the field is never written, so in a zeroed buffer the text stays
    // terminated: 40 characters in a 32-byte field are cut to 31.
    for (size_t i = 0; i < text.size() && i + 1 < size; ++i)
        out[at + i] = uint8_t(text[i]);
}

}  // namespace

uint32_t saveCrc(const uint8_t* data, size_t length)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        // The bit shifted out at the top decides whether the polynomial is applied. A single byte
        // 0x01 reaches the top bit after seven shifts, and the eighth gives 0x04C11DB7.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::vector<uint8_t> buildSaveHeader(const SSaveHeaderFields& f)
{
    // Everything not set below stays zero, including the tail from 2252, after the CRC, to the
    // end.
    std::vector<uint8_t> h(2560, 0);
    putText(h, 0, 32, f.title);
    putText(h, 32, 32, f.subtitle);
    // A longer icon is cut at 2,048 bytes, since byte 2112 already belongs to the length.
    for (size_t i = 0; i < f.icon.size() && i < 2048; ++i)
        h[64 + i] = f.icon[i];
    putBE32(h, 2112, f.length);
    putBE32(h, 2116, f.time);
    putText(h, 2120, 128, f.description);
    // This must come last: the CRC covers bytes 0 to 2247, which is every field before it.
    putBE32(h, 2248, saveCrc(h.data(), 2248));
    return h;
}

std::vector<uint8_t> buildSaveFile(const SSaveHeaderFields& fields, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out = buildSaveHeader(fields);
    out.insert(out.end(), data.begin(), data.end());
    // Sizes round up to the next multiple of 32: 5 data bytes make 2565, which becomes 2592. A
    // size already on a multiple is kept.
    out.resize((out.size() + 31) / 32 * 32, 0);
    return out;
}

std::vector<uint8_t> buildTgaTexture(const std::vector<STgaBlock>& blocks, size_t gap)
{
    std::vector<uint8_t> out(38, 0);
    out[0] = 20;  // identifier length
    out[2] = 2;   // uncompressed true-colour
    // The position counts from the start of the file, so a gap of 10 gives 48.
    putBE32(out, 34, uint32_t(38 + gap));
    out.resize(38 + gap, 0xEE);
    for (const STgaBlock& b : blocks) {
        // The block is addressed by offset because resize may move the vector's storage.
        size_t at = out.size();
        out.resize(at + 12 + b.data.size(), 0);
        // A tag shorter than 8 characters is padded with zeros and a longer one is cut.
        std::memcpy(out.data() + at, b.tag.data(), b.tag.size() < 8 ? b.tag.size() : 8);
        putBE32(out, at + 8, uint32_t(12 + b.data.size()));
        if (!b.data.empty())
            std::memcpy(out.data() + at + 12, b.data.data(), b.data.size());
    }
    return out;
}

// ---- The game's save image as a listing ----

namespace {

// Finds one field by name and index and sets it from text.
class CFieldSetter : public CSaveFieldVisitor {
public:
    CFieldSetter(const HostString& name, int index, const HostString& value) : name(name), index(index), value(value)
    {
    }
    void s32(const char* n, int i, int, int32_t& v) override
    {
        long long parsed;
        // The match is tested first, so a value is only checked against the range of its own
        // field. Otherwise -5 for a signed field would be flagged as bad at the first unsigned
        // one.
        if (match(n, i) && parseWhole(&parsed, -0x80000000LL, 0x7FFFFFFFLL))
            v = int32_t(parsed);
    }
    void u32(const char* n, int i, int, uint32_t& v) override
    {
        long long parsed;
        if (match(n, i) && parseWhole(&parsed, 0, 0xFFFFFFFFLL))
            v = uint32_t(parsed);
    }
    void u8(const char* n, int i, int, uint8_t& v) override
    {
        long long parsed;
        if (match(n, i) && parseWhole(&parsed, 0, 255))
            v = uint8_t(parsed);
    }
    void f32(const char* n, int i, int, float& v) override
    {
        float parsed;
        if (match(n, i)) {
            if (parseSourceFloat(value, &parsed))
                v = parsed;
            else
                badValue = true;
        }
    }

    // The two flags let the caller tell an unknown name (found false) from a known field whose
    // value was refused; a refused value leaves the field as it was.
    bool found = false;
    bool badValue = false;

private:
    bool match(const char* n, int i)
    {
        if (name != n || index != i)
            return false;
        found = true;
        return true;
    }
    bool parseWhole(long long* out, long long low, long long high)
    {
        char* end = nullptr;
        const long long v = std::strtoll(value.c_str(), &end, 0);
        // On overflow strtoll returns the limit of long long, which lies outside every range
        // passed in, so errno need not be checked. The empty test is needed because an empty
        // string also ends at its terminator.
        if (value.empty() || !end || *end || v < low || v > high) {
            badValue = true;
            return false;
        }
        *out = v;
        return true;
    }

    HostString name;
    int index;
    HostString value;
};

// Collects one "NAME VALUE" line per visited field, in the forms CFieldSetter can read back.
class CFieldPrinter : public CSaveFieldVisitor {
public:
    void s32(const char* n, int i, int, int32_t& v) override { line(n, i, hostNumber(v)); }
    void u32(const char* n, int i, int, uint32_t& v) override
    {
        char text[16];
        // The 0x prefix makes this readable again, as parseWhole lets strtoll pick the base from
        // it.
        std::snprintf(text, sizeof text, "0x%08X", unsigned(v));
        line(n, i, text);
    }
    void u8(const char* n, int i, int, uint8_t& v) override { line(n, i, hostNumber(v)); }
    void f32(const char* n, int i, int, float& v) override
    {
        char text[32];
        // Nine significant digits are enough to recover any finite 32-bit float exactly; 0.1
        // prints as 0.100000001.
        std::snprintf(text, sizeof text, "%.9g", double(v));
        line(n, i, text);
    }
    HostString out;

private:
    void line(const char* n, int i, const HostString& value)
    {
        out += n;
        if (i >= 0)
            out += "[" + hostNumber(i) + "]";
        out += " " + value + "\n";
    }
};

// "NAME[INDEX]" split; false when malformed.
bool splitFieldName(const HostString& word, HostString& name, int& index)
{
    // An index of -1 stands for a name without brackets, matching the negative index that
    // CFieldPrinter prints without any.
    index = -1;
    const size_t open = word.find('[');
    if (open == HostString::npos) {
        name = word;
        return !name.empty();
    }
    if (word.back() != ']' || open == 0)
        return false;
    name = word.substr(0, open);
    // For "a[3]" the bracket is at 1 and the length is 4, so one character is taken. A negative
    // index is refused because -1 would pass for a name without brackets.
    return parseSourceInt(word.substr(open + 1, word.size() - open - 2), &index) && index >= 0;
}

}  // namespace

bool damageSaveImage(HostBytes& image, const HostString& kind)
{
    if (image.size() < size_t(kSaveImageBytes))
        return false;
    // The crc and options kinds flip bits, so applying either twice restores the image; version
    // and progress write fixed values.
    if (kind == "crc")
        writeBE32(image.data() + kSaveImageCrcOffset, ~readBE32(image.data() + kSaveImageCrcOffset));
    else if (kind == "version")
        writeBE32(image.data(), 8);
    else if (kind == "options")
        image[kSaveImageOptionsOffset + 3] ^= 0x01;
    else if (kind == "progress")
        writeBE32(image.data() + kSaveImageProgressOffset + 124, 4);
    else
        return false;
    return true;
}

bool parseSaveListing(const HostVector<HostString>& lines, HostBytes& image, HostString& error)
{
    SSlot slot;
    slot.reset();
    bool crcGiven = false;
    HostVector<HostString> damage;
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> words = sourceWords(lines[n]);
        if (words.empty())
            continue;
        const HostString where = ":" + hostNumber((long long)(n + 1)) + ": ";
        if (words.size() != 2)
            return error = where + "a line is NAME VALUE or damage KIND", false;
        if (words[0] == "damage") {
            // The kind is tried on a scratch image, so an unknown one is reported with its line
            // number; the real image does not exist yet.
            HostBytes probe(kSaveImageBytes);
            if (!damageSaveImage(probe, words[1]))
                return error = where + "unknown damage '" + words[1] + "' (crc, version, options, progress)", false;
            damage.push_back(words[1]);
            continue;
        }
        HostString name;
        int index;
        if (!splitFieldName(words[0], name, index))
            return error = where + "bad field name '" + words[0] + "'", false;
        CFieldSetter setter(name, index, words[1]);
        // Each line visits the whole slot, so when a field is given twice the later line wins.
        visitSlotFields(slot, setter);
        if (!setter.found)
            return error = where + "no field '" + words[0] + "'", false;
        if (setter.badValue)
            return error = where + "bad value '" + words[1] + "' for " + words[0], false;
        if (name == "m_nCrc")
            crcGiven = true;
    }
    // This waits until every line is read, since an option may be set on any of them.
    if (!crcGiven)
        slot.m_nCrc = computeOptionsCrc(slot.m_oOptions);
    // The image is cleared first so that any byte encodeSlot leaves alone is zero and not old
    // content.
    image.assign(size_t(kSaveImageBytes), 0);
    encodeSlot(slot, image.data());
    for (const HostString& kind : damage)
        damageSaveImage(image, kind);
    return true;
}

bool saveListing(const uint8_t* image, size_t size, HostString& listing, HostString& error)
{
    if (size != size_t(kSaveImageBytes))
        return error = hostNumber((long long)size) + " bytes, a save image has " + hostNumber(kSaveImageBytes), false;
    const int32_t version = int32_t(readBE32(image));
    const uint32_t stored = readBE32(image + kSaveImageCrcOffset);
    const uint32_t crc = computeImageCrc(image);
    char text[160];
    // The checks are only reported: an image with a wrong version or CRC is still listed in full.
    listing = "# save image, " + hostNumber(kSaveImageBytes) + " bytes\n";
    std::snprintf(text, sizeof text, "# version %d: %s\n", int(version), version == 9 ? "ok" : "wrong (must be 9)");
    listing += text;
    std::snprintf(text, sizeof text, "# crc 0x%08X: %s (options block computes 0x%08X)\n", unsigned(stored),
                  stored == crc ? "ok" : "wrong", unsigned(crc));
    listing += text;
    listing += "# load check: " + HostString(saveImageCheckName(checkSaveImage(image, size))) + "\n";
    SSlot slot;
    decodeSlot(image, slot);
    CFieldPrinter printer;
    visitSlotFields(slot, printer);
    listing += printer.out;
    return true;
}
