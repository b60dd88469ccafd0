// mtbtool: builds and dumps material (".mtb") files.
//
//   mtbtool create OUT.mtb SOURCE.txt
//   mtbtool dump FILE.mtb
//
// The source names every field of the record, one a line; dump prints a
// file in the same form, so that dumping what create wrote gives the source
// back (in dump's order, without comments).
#include "tests/support/host_file.h"
#include "tests/support/material_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Translates between the text form of a material and its binary record, with SMaterialBuild as the
// meeting point. For create, makeMaterial fills the struct line by line and buildMaterial turns it
// into bytes; for dump, parseMaterial fills it from bytes and dumpText prints it. Both directions
// use the same key tables, and the number formatters write forms that the number parsers accept,
// which is what keeps a dump usable as a source. A change to a key or a number format therefore
// has to suit both sides.
const char* kUsage =
    "usage: mtbtool create OUT.mtb SOURCE.txt\n"
    "       mtbtool dump FILE.mtb\n"
    "       mtbtool --help\n"
    "\n"
    "Material source, one item a line ('#' starts a comment); every item may\n"
    "be left out (its default), each at most once except dependency and frame:\n"
    "  dependency NAME                 an asset build dependency\n"
    "  diffuse1 NAME  specular1 NAME  bump1 NAME   (and 2, 3)\n"
    "  glow NAME  sphere NAME          texture names, '-' for none\n"
    "  blendMode N  textureClamp N  flags N  flags2 N  maxSpecularPower F\n"
    "  embossTexelOffset F  uvChannels N  alphaRef N  alphaCompareFunc N\n"
    "  blendFunction N  cullMode N  selfIlluminationColor N  cachedFlag N\n"
    "  transformFlags N\n"
    "  animation|rotation|uScale|vScale|uTrans|vTrans TYPE BIAS AMPLITUDE FREQUENCY PHASE\n"
    "      TYPE: Constant Saw Square Sine Triangle OnOnOff OffOffOn or a number\n"
    "  grid COLUMNS ROWS\n"
    "  frame INDEX TIME                at most 16, times ascending\n"
    "Numbers N are decimal or 0x hexadecimal.\n"
    "dump: prints a file's fields in the source form.\n";

// The position of a key is its index in SMaterialBuild::textures, for reading and for printing.
// Reordering the names would attach them to other textures.
const char* const kTextureKeys[kMaterialBuildTextureCount] = {
    "diffuse1", "specular1", "bump1", "diffuse2", "specular2", "bump2",
    "diffuse3", "specular3", "bump3", "glow",     "sphere",
};
// The position is the index in transform.controllers, so the order matters here too.
const char* const kControllerKeys[6] = {"animation", "rotation", "uScale", "vScale", "uTrans", "vTrans"};
// The position is the stored wave type: "Sine" is 3. The 7 is repeated as a bound in parseWaveType
// and dumpText.
const char* const kWaveNames[7] = {"Constant", "Saw", "Square", "Sine", "Triangle", "OnOnOff", "OffOffOn"};
constexpr int kMaxFrames = 16;

// The single-valued integer fields, in dump order.
struct SIntField {
    const char* key;
    // A pointer to member, so that one loop can read or print whichever field the row names.
    int32_t SMaterialBuild::*field;
    // Affects printing only; parseWord takes decimal and hexadecimal for any field.
    bool hex;
};
// A row added here is at once accepted by makeMaterial and printed by dumpText.
const SIntField kIntFields[] = {
    {"blendMode", &SMaterialBuild::blendMode, false},
    {"textureClamp", &SMaterialBuild::textureClamp, false},
    {"flags", &SMaterialBuild::flags, true},
    {"flags2", &SMaterialBuild::flags2, true},
    {"uvChannels", &SMaterialBuild::uvChannels, true},
    {"alphaRef", &SMaterialBuild::alphaRef, false},
    {"alphaCompareFunc", &SMaterialBuild::alphaCompareFunc, false},
    {"blendFunction", &SMaterialBuild::blendFunction, false},
    {"cullMode", &SMaterialBuild::cullMode, false},
    {"selfIlluminationColor", &SMaterialBuild::selfIlluminationColor, true},
    {"cachedFlag", &SMaterialBuild::cachedFlag, false},
};
// The same idea as SIntField without a hex flag, since floatText has a single form.
struct SFloatField {
    const char* key;
    float SMaterialBuild::*field;
};
const SFloatField kFloatFields[] = {
    {"maxSpecularPower", &SMaterialBuild::maxSpecularPower},
    {"embossTexelOffset", &SMaterialBuild::embossTexelOffset},
};

int usageError(const HostString& message)
{
    return toolUsageError("mtbtool", message);
}

int fail(const HostString& message)
{
    return toolFailure("mtbtool", message);
}

// A 32-bit word, decimal (signed) or 0x hexadecimal.
bool parseWord(const HostString& text, int32_t* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail.
    errno = 0;
    // Needs at least one character after the prefix; a bare "0x" goes to the decimal parser
    // instead.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        // Read as unsigned 64-bit so that the full 32-bit range fits: 0xFFFFFFFF passes and is
        // stored as -1, 0x100000000 is refused. strtoull would accept a sign by itself, hence the
        // test of text[2], which refuses "0x-1".
        const unsigned long long v = std::strtoull(text.c_str() + 2, &end, 16);
        if (errno || *end || v > 0xFFFFFFFFull || text.size() == 2 || text[2] == '-' || text[2] == '+')
            return false;
        *out = int32_t(uint32_t(v));
        return true;
    }
    int v = 0;
    if (!parseSourceInt(text, &v))
        return false;
    *out = v;
    return true;
}

// Tries the names first, with exact case, then any number parseWord takes. "Sine" and "3" give the
// same type, and a number without a name, such as 9, is accepted too.
bool parseWaveType(const HostString& text, int32_t* out)
{
    for (int i = 0; i < 7; ++i)
        if (text == kWaveNames[i])
            return *out = i, true;
    return parseWord(text, out);
}

// The shortest decimal form that reads back as the same float.
HostString floatText(float v)
{
    char text[32];
    // Tries one more significant digit each round until the text reads back equal: 0.1f stops at
    // "0.1", 1234.5f at the fifth digit. Nine digits are enough for any finite float, so the last
    // round always succeeds for those.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, double(v));
        if (std::strtof(text, nullptr) == v)
            break;
    }
    return text;
}

HostString wordText(int32_t v, bool hex)
{
    char text[24];
    // -1 stays "-1" even in hexadecimal fields. Other negative values print as their 32-bit
    // pattern, -2 as 0xFFFFFFFE, which parseWord turns back into -2.
    if (hex && v != -1)
        std::snprintf(text, sizeof text, "0x%X", unsigned(v));
    else
        std::snprintf(text, sizeof text, "%d", v);
    return text;
}

// Starts from the defaults of SMaterialBuild and overwrites what the lines name, stopping at the
// first bad line. The returns use the comma operator: they set error, then yield false.
bool makeMaterial(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    SMaterialBuild m;
    // Keys met so far, for refusing a second use; dependency and frame are left out because they
    // build lists.
    HostVector<HostString> seen;
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        // A line without words is skipped, but n still counts it, so the reported line numbers
        // stay right.
        if (w.empty())
            continue;
        const HostString at = ":" + hostNumber((long long)(n + 1)) + ": ";
        const HostString& key = w[0];
        if (key != "dependency" && key != "frame") {
            for (const HostString& s : seen)
                if (s == key)
                    return error = at + "'" + key + "' is given twice", false;
            seen.push_back(key);
        }
        // The key is looked up in one table after another. No key stands in two of them, so at
        // most one block below matches and sets this.
        bool known = false;
        if (key == "dependency") {
            if (w.size() != 2)
                return error = at + "dependency needs one NAME", false;
            m.dependencies.push_back(w[1]);
            // Skips the lookups and the check of known, as this item is already complete.
            continue;
        }
        for (int i = 0; i < kMaterialBuildTextureCount; ++i) {
            if (key != kTextureKeys[i])
                continue;
            if (w.size() != 2)
                return error = at + key + " needs one NAME ('-' for none)", false;
            // The name must be shorter than its field, so at least one byte is left after it. By
            // the message, 255 characters still pass.
            if (w[1].size() >= size_t(kMaterialBuildNameField))
                return error = at + key + " name is longer than 255 characters", false;
            // '-' is stored as an empty name, and dumpText writes an empty name as '-', so the
            // line keeps its two words both ways.
            m.textures[i] = w[1] == "-" ? HostString() : w[1];
            known = true;
        }
        for (const SIntField& f : kIntFields) {
            if (key != f.key)
                continue;
            // The value goes straight into m. A failed parse needs no undo, since m is local and
            // the function returns.
            if (w.size() != 2 || !parseWord(w[1], &(m.*f.field)))
                return error = at + key + " needs one number", false;
            known = true;
        }
        for (const SFloatField& f : kFloatFields) {
            if (key != f.key)
                continue;
            if (w.size() != 2 || !parseSourceFloat(w[1], &(m.*f.field)))
                return error = at + key + " needs one number", false;
            known = true;
        }
        if (key == "transformFlags") {
            if (w.size() != 2 || !parseWord(w[1], &m.transform.flags))
                return error = at + key + " needs one number", false;
            known = true;
        }
        for (int i = 0; i < 6; ++i) {
            if (key != kControllerKeys[i])
                continue;
            SWaveBuild& c = m.transform.controllers[i];
            // Six words are the key and its five values. The count is tested first, which keeps
            // the indexes up to w[5] in range.
            if (w.size() != 6 || !parseWaveType(w[1], &c.type) || !parseSourceFloat(w[2], &c.bias) ||
                !parseSourceFloat(w[3], &c.amplitude) || !parseSourceFloat(w[4], &c.frequency) ||
                !parseSourceFloat(w[5], &c.phaseShift))
                return error = at + key + " needs TYPE BIAS AMPLITUDE FREQUENCY PHASE", false;
            known = true;
        }
        if (key == "grid") {
            // Parsed into locals, so m changes only once both numbers have passed.
            int columns = 0, rows = 0;
            if (w.size() != 3 || !parseSourceInt(w[1], &columns) || !parseSourceInt(w[2], &rows) || columns < 1 ||
                rows < 1)
                return error = at + "grid needs COLUMNS ROWS, each at least 1", false;
            m.transform.columns = columns;
            m.transform.rows = rows;
            known = true;
        }
        if (key == "frame") {
            int index = 0;
            float time = 0;
            if (w.size() != 3 || !parseSourceInt(w[1], &index) || !parseSourceFloat(w[2], &time))
                return error = at + "frame needs INDEX TIME", false;
            // Tested before the frame is added: the sixteenth still finds 15 in the list and
            // passes, the seventeenth finds 16 and is refused.
            if (m.transform.frames.size() >= size_t(kMaxFrames))
                return error = at + "more than " + hostNumber(kMaxFrames) + " frames", false;
            // Compares with the last frame only, which is enough because the earlier ones passed
            // the same test. Equal times are allowed: 0, 1, 1 passes, 0, 1, 0.5 does not.
            if (!m.transform.frames.empty() && time < m.transform.frames.back().second)
                return error = at + "frame times must ascend", false;
            m.transform.frames.push_back({index, time});
            continue;
        }
        if (!known)
            return error = at + "unknown item '" + key + "'", false;
    }
    // The outputs are set only after the last line has passed, so on an error bytes and summary
    // keep what they held.
    bytes = buildMaterial(m);
    summary = "material, " + hostNumber((long long)bytes.size()) + " bytes";
    return true;
}

// Prints single-valued items even at their defaults, so a dump shows the complete record; only
// dependency and frame lines can be absent. The order is fixed by the tables, not by the source
// the file was made from.
HostString dumpText(const SMaterialBuild& m)
{
    HostString out;
    for (const HostString& d : m.dependencies)
        out += "dependency " + d + "\n";
    for (int i = 0; i < kMaterialBuildTextureCount; ++i)
        out += HostString(kTextureKeys[i]) + " " + (m.textures[i].empty() ? HostString("-") : m.textures[i]) + "\n";
    for (const SIntField& f : kIntFields)
        out += HostString(f.key) + " " + wordText(m.*f.field, f.hex) + "\n";
    for (const SFloatField& f : kFloatFields)
        out += HostString(f.key) + " " + floatText(m.*f.field) + "\n";
    out += "transformFlags " + wordText(m.transform.flags, true) + "\n";
    for (int i = 0; i < 6; ++i) {
        const SWaveBuild& c = m.transform.controllers[i];
        // The range test guards the array index. A type outside 0 to 6 is printed as a decimal
        // number, which parseWaveType reads back.
        const HostString type = c.type >= 0 && c.type < 7 ? HostString(kWaveNames[c.type]) : wordText(c.type, false);
        out += HostString(kControllerKeys[i]) + " " + type + " " + floatText(c.bias) + " " + floatText(c.amplitude) +
               " " + floatText(c.frequency) + " " + floatText(c.phaseShift) + "\n";
    }
    out += "grid " + wordText(m.transform.columns, false) + " " + wordText(m.transform.rows, false) + "\n";
    // The pair holds the index first and the time second, as makeMaterial stores it. List order is
    // kept.
    for (const auto& f : m.transform.frames)
        out += "frame " + wordText(f.first, false) + " " + floatText(f.second) + "\n";
    return out;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return usageError("create takes OUT.mtb and SOURCE.txt");
    return createFromSource("mtbtool", argv[0], argv[1], makeMaterial);
}

int dump(int argc, char** argv)
{
    if (argc != 1)
        return usageError("dump takes one FILE.mtb");
    HostBytes bytes;
    HostString error;
    if (!readHostFile(argv[0], bytes, error))
        return fail(error);
    SMaterialBuild m;
    // parseMaterial is given only data and a size, so the file's path is put in front of its
    // message here.
    if (!parseMaterial(bytes.data(), bytes.size(), m, error))
        return fail(toolQuoted(argv[0]) + ": " + error);
    const HostString text = dumpText(m);
    // Written by length and not as a printf format, so a '%' in a texture name comes out
    // unchanged.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count passed below has to match these entries.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, "mtbtool", kUsage, kCommands, 2);
}
