// Subtitle set builder and reader; see subtitle_builder.h.
#include "tests/support/subtitle_builder.h"

#include "tests/support/skb_builder.h"
#include "tests/support/source_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Converts subtitle sets between three forms: records in memory, the binary file and the text
// listing. buildSubtitleSet and parseSubtitleSet are the binary pair, parseSubtitleListing and
// subtitleListing the text pair, and all four meet in SSubtitleSetBuild. The index in this table
// is both the slot in a record's text array and the position of that text in the file, so
// reordering it would relabel existing texts.
const char* const kSubtitleBuildLanguageCodes[kSubtitleBuildLanguages] = {
    "en", "fr", "it", "es", "de", "ja", "pt", "nl", "ko", "cs", "hu", "pl", "ru"};

namespace {

// Padding is counted from the text's own length, so out must already be at a multiple of 4. "abc"
// takes 4 bytes, "abcd" takes 8 and an empty text takes 4.
void appendText(HostBytes& out, const HostString& text)
{
    out.insert(out.end(), text.begin(), text.end());
    // The zero and the padding bring the field to a multiple of 4 bytes.
    for (size_t n = text.size() + 1; n % 4; ++n)
        out.push_back(0);
    out.push_back(0);
}

// A zero inside a text would end it early when read back, so it is refused along with bytes above
// 127.
bool validText(const HostString& text)
{
    for (char c : text)
        if ((unsigned char)c == 0 || (unsigned char)c > 127)
            return false;
    return true;
}

// Cursor over the input bytes, which it does not own. Each read checks its bounds before moving,
// so at never exceeds size and size - at cannot wrap; a failed read leaves the cursor where it
// was.
struct SReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool u32(uint32_t& v)
    {
        if (size - at < 4)
            return false;
        // Assembled byte by byte, so neither the host's byte order nor the alignment of data
        // matters.
        v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
            uint32_t(data[at + 3]) << 24;
        at += 4;
        return true;
    }
    bool f32(float& v)
    {
        uint32_t bits;
        if (!u32(bits))
            return false;
        std::memcpy(&v, &bits, 4);
        return true;
    }
    // A zero-terminated text; false when it runs past the end.
    bool text(HostString& out)
    {
        const void* zero = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
        if (!zero)
            return false;
        const size_t end = size_t((const uint8_t*)zero - data);
        out.assign((const char*)data + at, end - at);
        at = end + 1;
        return true;
    }
    bool pad()
    {
        // Rounds the offset from the start of the data, not the address: 5 becomes 8, and 8 stays
        // 8.
        const size_t padded = (at + 3) & ~size_t(3);
        if (padded > size)
            return false;
        at = padded;
        return true;
    }
};

HostString trimmed(const HostString& text)
{
    size_t first = 0, last = text.size();
    // The cast matters because isspace is undefined for negative char values, and the listing
    // parser trims before it validates.
    while (first < last && std::isspace((unsigned char)text[first]))
        ++first;
    while (last > first && std::isspace((unsigned char)text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The match is exact and case-sensitive; -1 means no such language.
int languageSlot(const HostString& code)
{
    for (int i = 0; i < kSubtitleBuildLanguages; ++i)
        if (code == kSubtitleBuildLanguageCodes[i])
            return i;
    return -1;
}

HostString floatText(float value)
{
    char text[32];
    // Nine significant digits are enough to restore any finite float exactly: 0.1f is written as
    // 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

}  // namespace

HostBytes buildSubtitleSet(const SSubtitleSetBuild& set)
{
    HostBytes out;
    appendLE32(out, set.version);
    appendDependencyList(out, set.dependencies);
    appendLE32(out, uint32_t(set.subtitles.size()));
    for (const SSubtitleBuild& s : set.subtitles) {
        // Empty texts are written too, 4 bytes each, because the reader finds a language by
        // position alone.
        for (const HostString& text : s.text)
            appendText(out, text);
        appendLEFloat(out, s.start);
        appendLEFloat(out, s.end);
    }
    return out;
}

bool parseSubtitleSet(const uint8_t* data, size_t size, SSubtitleSetBuild& out, HostString& error)
{
    out = SSubtitleSetBuild();
    SReader r{data, size};
    if (!r.u32(out.version))
        return error = "the version runs past the end", false;
    if (out.version != kSubtitleBuildVersion)
        return error = "version " + hostNumber(out.version) + ", must be " + hostNumber(kSubtitleBuildVersion),
               false;
    for (;;) {
        HostString name;
        // The comma operator skips an entry's 16 leading bytes only after the size test has
        // passed, then reads the name. The closing entry has the same shape, so its 16 bytes are
        // consumed before the empty name ends the loop.
        if (size - r.at < 16 || (r.at += 16, !r.text(name)))
            return error = "the dependency list runs past the end", false;
        if (name.empty())
            break;
        out.dependencies.push_back(name);
    }
    if (!r.pad())
        return error = "the dependency list runs past the end", false;
    // The count is checked by division before any record is read, which avoids an overflowing
    // product. The smallest record is 4 * 13 + 8 = 60 bytes, so 120 remaining bytes admit a count
    // of at most 2.
    uint32_t count = 0;
    if (!r.u32(count))
        return error = "the count runs past the end", false;
    // Each record takes at least 13 four-byte texts and two times.
    if (count > (size - r.at) / (4 * kSubtitleBuildLanguages + 8))
        return error = "count " + hostNumber(count) + " does not fit in the file", false;
    for (uint32_t i = 0; i < count; ++i) {
        SSubtitleBuild s;
        for (int l = 0; l < kSubtitleBuildLanguages; ++l) {
            // Each text is padded separately, so pad must follow every text to bring the cursor to
            // the next field.
            if (!r.text(s.text[l]) || !r.pad())
                return error = "subtitle " + hostNumber(i + 1) + " runs past the end", false;
            if (!validText(s.text[l]))
                return error = "subtitle " + hostNumber(i + 1) + " has a text byte above 127", false;
        }
        if (!r.f32(s.start) || !r.f32(s.end))
            return error = "subtitle " + hostNumber(i + 1) + " runs past the end", false;
        out.subtitles.push_back(s);
    }
    if (r.at != size)
        return error = hostNumber(size - r.at) + " bytes follow the last subtitle", false;
    return true;
}

// Adds to out without clearing it, unlike parseSubtitleSet. Language lines apply to the latest
// subtitle line, so the order of lines matters.
bool parseSubtitleListing(const HostVector<HostString>& lines, SSubtitleSetBuild& out, HostString& error)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> words = sourceWords(lines[n]);
        if (words.empty())
            continue;
        // Starts with a colon because createFromSource puts the source's name directly before it.
        const HostString where = ":" + hostNumber((long long)(n + 1)) + ": ";
        if (words[0] == "dependency") {
            if (words.size() != 2)
                return error = where + "dependency takes one NAME", false;
            out.dependencies.push_back(words[1]);
            continue;
        }
        if (words[0] == "subtitle") {
            SSubtitleBuild s;
            if (words.size() != 3 || !parseSourceFloat(words[1], &s.start) || !parseSourceFloat(words[2], &s.end))
                return error = where + "subtitle takes START and END in seconds", false;
            out.subtitles.push_back(s);
            continue;
        }
        const int slot = languageSlot(words[0]);
        if (slot < 0)
            return error = where + "unknown item '" + words[0] + "'", false;
        // Besides reporting the mistake, this keeps back() below from being called on an empty
        // list.
        if (out.subtitles.empty())
            return error = where + "a text before the first subtitle line", false;
        // The text is cut from the raw line rather than joined from words, which keeps inner runs
        // of blanks. For "  en  Hi   you", code is 2, the cut starts at 4 and trimming leaves "Hi
        // you".
        const size_t code = lines[n].find(words[0]);
        const HostString text = trimmed(lines[n].substr(code + words[0].size()));
        if (!validText(text))
            return error = where + "a text character above 127", false;
        // A repeated language within one subtitle replaces the earlier text.
        out.subtitles.back().text[slot] = text;
    }
    return true;
}

HostString subtitleListing(const SSubtitleSetBuild& set)
{
    HostString out;
    for (const HostString& name : set.dependencies)
        out += "dependency " + name + "\n";
    // The subtitle line comes before its texts because the parser attaches texts to the last
    // subtitle seen. Empty texts are left out, since a new record's slots start empty.
    for (const SSubtitleBuild& s : set.subtitles) {
        out += "subtitle " + floatText(s.start) + " " + floatText(s.end) + "\n";
        for (int l = 0; l < kSubtitleBuildLanguages; ++l)
            if (!s.text[l].empty())
                out += HostString(kSubtitleBuildLanguageCodes[l]) + " " + s.text[l] + "\n";
    }
    return out;
}
