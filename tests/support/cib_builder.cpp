/*
 * Converts cibtool's text source to a CCibBuilder and a CCibBuilder to file bytes. parseCibSource
 * applies the lines in order: a variant line appends a variant, and the item lines after it fill
 * the last one. build then writes the fields as they stand, without the parser's checks, so code
 * that sets the fields directly can also produce files the text source would refuse.
 */
#include "tests/support/cib_builder.h"

#include "tests/support/skb_builder.h"
#include "tests/support/source_text.h"

namespace {

constexpr size_t kCibNameBytes = 80;

void appendText(HostBytes& out, const HostString& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

void appendShorts(HostBytes& out, const HostVector<int16_t>& values)
{
    appendLE32(out, uint32_t(values.size()));
    for (int16_t v : values)
        appendLE16(out, uint16_t(v));
}

// Four of the list counts stand together at the front, while the lists themselves follow later
// with the names in between. A new list therefore needs both its count here and its records in the
// matching place.
void appendVariant(HostBytes& out, const SCibBuildVariant& v)
{
    appendLE32(out, uint32_t(v.recordVersion));
    appendLE32(out, uint32_t(v.parts.size()));
    appendLE32(out, uint32_t(v.materials.size()));
    appendLE32(out, uint32_t(v.decals.size()));
    appendLE32(out, uint32_t(v.rules.size()));
    for (const SCibBuildPart& part : v.parts) {
        appendLE32(out, uint32_t(part.flags));
        // The builder has no fields for these four words of a part record, so each part gets the
        // same values.
        for (int32_t field : {-1, -1, 0, 0})
            appendLE32(out, uint32_t(field));
        appendText(out, part.name);
    }
    appendText(out, v.model);
    appendText(out, v.name);
    appendLE32(out, uint32_t(v.cloth));
    for (const HostString* text : {&v.voice, &v.fifth, &v.voiceBone, &v.lipsync})
        appendText(out, *text);
    for (const auto& swap : v.materials) {
        appendText(out, swap.first);
        appendText(out, swap.second);
    }
    for (const HostString& decal : v.decals) {
        appendText(out, decal);
        // The second string of a decal is written empty, as a lone zero byte.
        appendText(out, "");
    }
    for (const SCibBuildRule& rule : v.rules) {
        appendLE32(out, uint32_t(rule.type));
        appendShorts(out, rule.targets);
        appendShorts(out, rule.conditions);
    }
}

// A part index word: 0 to 32767.
bool partIndex(const HostString& word, int16_t* out)
{
    int value = 0;
    // The range is checked before narrowing, since 32768 does not fit an int16_t. On failure the
    // output is left untouched.
    if (!parseSourceInt(word, &value) || value < 0 || value > 32767)
        return false;
    *out = int16_t(value);
    return true;
}

}  // namespace

HostBytes CCibBuilder::build() const
{
    HostBytes out;
    appendLE32(out, uint32_t(fileVersion));
    appendLE32(out, uint32_t(variantVersion));
    // Empty dependency list: 16 value bytes, the empty name, padding.
    out.insert(out.end(), 17, 0);
    // The two versions and the list make 8 + 17 = 25 bytes, so three zeros follow and the name
    // starts at offset 28.
    while (out.size() % 4)
        out.push_back(0);
    // Cutting at 79 characters leaves room for at least one zero byte in the fixed 80-byte field,
    // whatever length a caller has set.
    HostString stored = name.substr(0, kCibNameBytes - 1);
    stored.resize(kCibNameBytes, '\0');
    out.insert(out.end(), stored.begin(), stored.end());
    appendLE32(out, uint32_t(variants.size()));
    for (const SCibBuildVariant& v : variants)
        appendVariant(out, v);
    return out;
}

bool parseCibSource(const HostVector<HostString>& lines, CCibBuilder& builder, HostString& error)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        if (w.empty())
            continue;
        // Lines are counted from 1, and skipped ones count too, so the number matches the source
        // text.
        const HostString at = ":" + hostNumber((long long)(n + 1)) + ": ";
        const HostString& key = w[0];
        if (key == "name") {
            // The comma expression stores the message and then returns false; the other errors
            // below use the same form. A name line may stand anywhere, even among a variant's
            // items, and a later one replaces the earlier.
            if (w.size() != 2 || w[1].size() >= kCibNameBytes)
                return error = at + "name takes one word of at most 79 characters", false;
            builder.name = w[1];
            continue;
        }
        if (key == "variant") {
            if (w.size() != 2)
                return error = at + "variant takes one name", false;
            builder.variants.emplace_back();
            builder.variants.back().name = w[1];
            continue;
        }
        // Only name and variant lines get past this point without a variant; an unknown key before
        // the first variant is reported this way too.
        if (builder.variants.empty())
            return error = at + "'" + key + "' comes before the first variant line", false;
        // The reference is taken anew for each line, because a variant line may move the elements
        // when the vector grows.
        SCibBuildVariant& v = builder.variants.back();
        // Keys that set a single string share one path; a repeated line overwrites the earlier
        // value. No key reaches the fifth string, so a variant made from text keeps it empty.
        HostString* text = key == "model" ? &v.model
                           : key == "voice" ? &v.voice
                           : key == "voicebone" ? &v.voiceBone
                           : key == "lipsync" ? &v.lipsync
                                              : nullptr;
        if (text) {
            if (w.size() != 2)
                return error = at + key + " takes one word", false;
            *text = w[1];
        } else if (key == "decal") {
            if (w.size() != 2)
                return error = at + "decal takes one material name", false;
            v.decals.push_back(w[1]);
        } else if (key == "cloth") {
            if (w.size() != 2 || (w[1] != "0" && w[1] != "1"))
                return error = at + "cloth takes 0 or 1", false;
            v.cloth = w[1] == "1";
        } else if (key == "part") {
            if (w.size() != 3 || (w[1] != "shown" && w[1] != "hidden"))
                return error = at + "a part line is: part shown|hidden NAME", false;
            v.parts.push_back({w[1] == "shown" ? 2 : 0, w[2]});
        } else if (key == "material") {
            if (w.size() != 3)
                return error = at + "a material line is: material REPLACEMENT TARGET", false;
            v.materials.emplace_back(w[1], w[2]);
        } else if (key == "rule") {
            SCibBuildRule rule;
            int type = 0;
            if (w.size() < 3 || !parseSourceInt(w[1], &type) || type < 1 || type > 5)
                return error = at + "a rule line is: rule TYPE(1-5) PART... [if PART...]", false;
            rule.type = type;
            bool conditions = false;
            for (size_t i = 2; i < w.size(); ++i) {
                // The first "if" switches from targets to conditions; a second one is treated as a
                // part index and refused. "rule 2 0 1 if 3" gives type 2, targets 0 and 1 and
                // condition 3. Indices are not compared with the number of parts in the variant.
                if (w[i] == "if" && !conditions) {
                    conditions = true;
                    continue;
                }
                int16_t index = 0;
                if (!partIndex(w[i], &index))
                    return error = at + "part index '" + w[i] + "' is not a number from 0 to 32767", false;
                (conditions ? rule.conditions : rule.targets).push_back(index);
            }
            // "rule 1 if 3" has enough words to pass the first check but names no target. An "if"
            // with nothing after it is accepted and leaves the conditions empty.
            if (rule.targets.empty())
                return error = at + "a rule names at least one target part", false;
            v.rules.push_back(rule);
        } else {
            return error = at + "unknown item '" + key + "'", false;
        }
    }
    // These last checks concern the whole source, so their messages carry no line number. A source
    // without variants passes.
    if (builder.name.empty())
        return error = ": no name line", false;
    for (const SCibBuildVariant& v : builder.variants)
        if (v.model.empty())
            return error = ": variant '" + v.name + "' names no model", false;
    return true;
}
