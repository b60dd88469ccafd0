// bnktool: builds and dumps sound banks (".bnk").
//
//   bnktool build OUT.bnk SOURCE.txt
//   bnktool build-chunk OUT SOURCE.txt    (the "_bnk" content of a package)
//   bnktool dump FILE.bnk
//
// The source lists the bank's items one a line; the chunks come out in the
// order BKHD, DIDX and DATA, HIRC, STID, STMG, ENVS, then raw chunks. Dump
// lists the chunks (as comments) and prints the items in the source's own
// form, so that a source written with numeric IDs comes back as it was.
#include "tools/bnktool/bnktool.h"
#include "tests/support/bank_builder.h"
#include "tests/support/host_file.h"
#include "tests/support/rifx_source.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Help text only: the parsers compare words against their own string literals, so a keyword, value
// order or default changed in them has to be changed here by hand as well.
const char* kUsage =
    "usage: bnktool build OUT.bnk SOURCE.txt\n"
    "       bnktool build-chunk OUT SOURCE.txt\n"
    "       bnktool dump FILE.bnk\n"
    "       bnktool --help\n"
    "\n"
    "build-chunk writes the content of a package's \"_bnk\" chunk: the bank's\n"
    "size (4 bytes, little-endian), then the bank.\n"
    "Source, one item a line ('#' starts a comment). An ID is a number (decimal\n"
    "or 0x hex) or a name, which stands for the hash of its lower-cased form:\n"
    "  bank ID [version N] [feedback]         first; the header\n"
    "  media ID FILE.wav [markers FILE.txt] [adpcm]\n"
    "                                         WAV (any format libsndfile reads,\n"
    "                                         as 16-bit) stored as RIFX WAVE,\n"
    "                                         16-bit PCM or DSP-ADPCM, with the\n"
    "                                         cues, labels and loop of a marker\n"
    "                                         text (rifxtool's); FILEs are\n"
    "                                         relative to the source\n"
    "  state ID VOLUME LFE PITCH LPF\n"
    "  sound ID MEDIA [source PLUGIN STREAM FILE OFFSET SIZE FLAGS]\n"
    "      [params HEX] [loop COUNT MIN MAX] [NODE...]\n"
    "                                         MEDIA: the source ID; by default\n"
    "                                         in-memory media of codec 1 (STREAM\n"
    "                                         0 in memory, 1 streamed, 2 with a\n"
    "                                         prefetched head; FLAGS bit 0\n"
    "                                         language, bit 1 LFE); params: a\n"
    "                                         source plug-in's (PLUGIN type 2, 5);\n"
    "                                         loop: COUNT 1 once, 0 forever\n"
    "  node TYPE ID [NODE...] [children ID,ID...]  TYPE 5 random/sequence,\n"
    "                                         6 switch, 7 actor-mixer, 9 layer;\n"
    "                                         children: an actor-mixer's\n"
    "  ranseq ID [random|sequence] [loop COUNT] [transition MODE MS MIN MAX]\n"
    "      [avoid N] [shuffle] [pingpong] [continuous] [perobject] [noreset]\n"
    "      [children ID,...] [playlist ID[:WEIGHT],...] [NODE...]\n"
    "                                         a random/sequence container\n"
    "                                         (sequence by default; loop 0\n"
    "                                         forever; MODE 0 none, 1 and 2\n"
    "                                         cross-fades, 3 delay, 4 sample-\n"
    "                                         accurate, 5 interval; WEIGHT 50)\n"
    "  switch ID [state] [group GROUP] [default SWITCH] [validation]\n"
    "      [children ID,...] [list SWITCH ID,...]...\n"
    "      [nodeparams ID FIRSTONLY CONTINUE MODE OUT_MS IN_MS]... [NODE...]\n"
    "                                         a switch container (a switch\n"
    "                                         group unless state; MODE 0 play\n"
    "                                         to end, 1 stop)\n"
    "  layers ID [children ID,...] [layer LAYER [curve GAMEPARAM PARAM CURVE\n"
    "      SCALING X:Y:SHAPE,...]... [crossfade GAMEPARAM DEFAULT]\n"
    "      [assoc CHILD [X:Y:SHAPE,...]]...]... [NODE...]\n"
    "                                         a layer container; each assoc a\n"
    "                                         child of the layer with its\n"
    "                                         crossfade points\n"
    "  segment ID [children ID,...] [meter PERIOD OFFSET TEMPO BEATS VALUE]\n"
    "      [stinger TRIGGER SEGMENT SYNC DONTREPEAT LOOKAHEAD]... [duration MS]\n"
    "      [cue ID MS]... [NODE...]           a music segment: children its\n"
    "                                         tracks; meter its own (grid\n"
    "                                         period and offset in ms, tempo in\n"
    "                                         bpm, time signature); stinger\n"
    "                                         DONTREPEAT in ms; cues in order,\n"
    "                                         the first the entry, the last\n"
    "                                         the exit cue\n"
    "  track ID [media MEDIA [source ...] [params HEX]]...\n"
    "      [clip SUBTRACK MEDIA PLAYAT BEGIN END DURATION]... [subtracks N]\n"
    "      [loop COUNT MIN MAX] [select N] [lookahead MS] [NODE...]\n"
    "                                         a music track: each media opens\n"
    "                                         a source (source and params as\n"
    "                                         for sounds); clips in ms (trims\n"
    "                                         from the clip's ends); select 0\n"
    "                                         first, 1 random, 2 sequence\n"
    "  playlist ID [children ID,...] [meter ...] [stinger ...]\n"
    "      [rule SRC DEST SYNC POSTEXIT SRCFADE SRCCURVE SRCOFFSET DESTFADE\n"
    "      DESTCURVE DESTOFFSET CUEFILTER JUMPTO ENTRY PREENTRY [via SEGMENT\n"
    "      INFADE INCURVE INOFFSET OUTFADE OUTCURVE OUTOFFSET PREENTRY\n"
    "      POSTEXIT]]... [item SEGMENT ITEMID CHILDREN TYPE LOOP WEIGHT AVOID\n"
    "      USESWEIGHTS SHUFFLE]... [NODE...]  a music playlist: rules (SRC,\n"
    "                                         DEST an ID or any; via a\n"
    "                                         transition segment), then the\n"
    "                                         tree depth first (SEGMENT 0: a\n"
    "                                         group of TYPE 0 to 3 over the\n"
    "                                         CHILDREN next items)\n"
    "  musicswitch ID [children ID,...] [meter ...] [stinger ...] [rule ...]...\n"
    "      [group TYPE GROUP] [default SWITCH] [continue FLAG]\n"
    "      [entry SWITCH NODE]... [NODE...]   a music switch: follows a switch\n"
    "                                         (TYPE 0) or state group (1);\n"
    "                                         each entry's NODE (0: silence)\n"
    "                                         plays for its value, the\n"
    "                                         default's for the others; rules\n"
    "                                         as for playlists\n"
    "  dialogue ID [ids ID,...] [settings FIRST SECOND] [tree HEX]\n"
    "                                         a dialogue event\n"
    "  NODE, the node parameters (defaults when left out):\n"
    "    bus BUS  parent NODE  fx OVERRIDE BYPASS  effect SLOT ID SHARESET RENDERED\n"
    "    priority P OVERRIDE DISTANCE OFFSET  volume|lfe|pitch|lpf VALUE MIN MAX\n"
    "    position2d CENTER PANLR PANFR PANNER\n"
    "    position3d CENTER PANLR PANFR TYPE ATTENUATION SPATIAL DYNAMIC\n"
    "    path MODE LOOP MS FOLLOW  vertex X Y Z MS  pathitem FIRST COUNT RX RY\n"
    "    advanced QUEUE KILLNEWEST OVERLIMIT MAX GLOBAL BELOW MAXOVERRIDE VOVERRIDE\n"
    "    states GROUP SYNC STATE:OBJECT,...  rtpc GAMEPARAM PARAM CURVE SCALING X:Y:SHAPE,...\n"
    "    motion BUS VOLUME MIN MAX LPF MIN MAX   (banks with the feedback flag)\n"
    "  bus ID [parent BUS] [volume DB] [lfe DB] [pitch CENTS] [lpf N]\n"
    "      [limit MAX] [killnewest] [usevirtual] [override] [channels N]\n"
    "      [compressor] [environmental] [recovery MS] [maxduck DB]\n"
    "      [duck TARGET DB OUT_MS IN_MS CURVE]... [effect SLOT ID SHARESET]...\n"
    "      [bypass BITS] [rtpc ...]... [states ...]... [motion ...]\n"
    "                                         the first bus is the master bus;\n"
    "                                         rtpc, states, motion as for nodes\n"
    "  motionbus ID [WORDS]                   a motion bus: the words of a bus\n"
    "  motionsource ID [device COMPANY DEVICE OFFSET MEDIA [source ...] [params HEX]]...\n"
    "      [loop COUNT MIN MAX] [NODE...]     a motion source: each device opens\n"
    "                                         a source (MEDIA its source ID,\n"
    "                                         OFFSET its volume offset in dB);\n"
    "                                         source and params as for sounds\n"
    "  action ID TYPE TARGET [delay MS MIN MAX] [transition MS MIN MAX CURVE]\n"
    "         [flag N] [value MEANING BASE MIN MAX] [except ID,ID...] [bank ID]\n"
    "         [seek RELATIVE SNAP] [bypass ON MASK] [group GROUP STATE]\n"
    "         [noparams]                      TYPE as a number (0x4011 play);\n"
    "                                         the parameter block of TYPE's class\n"
    "  event ID ACTION...\n"
    "  attenuation ID [cone INSIDE OUTSIDE VOLUME LPF] [slots S0 S1 S2 S3 S4]\n"
    "      [curve SCALING X:Y:SHAPE,...]... [rtpc GAMEPARAM PARAM CURVE SCALING X:Y:SHAPE,...]...\n"
    "                                         cone angles in degrees; slots: the\n"
    "                                         curve of dry, wet, -, lpf, spread\n"
    "                                         (255 none); at most 5 curves\n"
    "  fxshareset|fxcustom ID [plugin KEY] [params HEX] [media INDEX:SOURCE,...]\n"
    "      [rtpc GAMEPARAM PARAM CURVE SCALING X:Y:SHAPE,...]...\n"
    "                                         an effect set (18, 19); KEY the\n"
    "                                         plug-in's (none when left out)\n"
    "  item TYPE HEX                          any item, its body as hex bytes\n"
    "  name ID STEM                           STID: a bank's file name\n"
    "  settings THRESHOLD VOICES              STMG\n"
    "  stategroup ID DEFAULT [FROM TO MS]...\n"
    "  switchgroup ID GAMEPARAM [VALUE SWITCH CURVE]...\n"
    "  gameparam ID DEFAULT\n"
    "  curve INDEX ENABLED SCALING [X Y CURVE]...   ENVS curve 0-3\n"
    "  chunk TAG HEX                          any other chunk\n"
    "dump: lists the chunks and prints the items as source lines.\n";

// The directory of the source being built, either empty or ending in '/', so parseLine can put it
// straight in front of a relative file name. setSourceDir fills it before createFromSource runs;
// makeBank has no parameter for it, hence the global.
HostString gSourceDir;

// Puts the tool's name into the shared helper for wrong arguments; the commands return its result
// as their exit code. fail does the same for errors met while working.
int usageError(const HostString& message)
{
    return toolUsageError("bnktool", message);
}

int fail(const HostString& message)
{
    return toolFailure("bnktool", message);
}

}  // namespace

// Reads an unsigned 32-bit number that takes up the entire word. Leaves out alone on failure,
// which callers rely on to keep a default such as the bank version.
bool bnktoolParseNumber(const HostString& word, uint32_t& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // Base 0 lets strtoull take 0x-prefixed hex as well as decimal. A number too large for 64 bits
    // comes back as the type's maximum, so the 32-bit range test below refuses that too.
    unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    // A non-zero *end means characters were left over, as in "12ab". The minus sign needs its own
    // test because strtoull accepts it and wraps the value: -18446744073709551615 would otherwise
    // read as 1.
    if (*end || v > 0xFFFFFFFFull || word[0] == '-')
        return false;
    out = uint32_t(v);
    return true;
}

// Gives an ID for a word and cannot fail, so callers don't test it. Only a word that starts with a
// digit and reads as a whole 32-bit number is taken as one; "3d_hit" or 4294967296 fails that and
// is hashed as a name instead.
uint32_t bnktoolParseID(const HostString& word)
{
    uint32_t id = 0;
    if (word.size() && (word[0] >= '0' && word[0] <= '9') && bnktoolParseNumber(word, id))
        return id;
    return bankNameID(word.c_str());
}

namespace {

// Short local name for the exported parser, so the code here and the callers of bnktoolParseNumber
// follow one rule. The other small forwarders in these unnamed namespaces serve the same purpose.
bool parseNumber(const HostString& word, uint32_t& out)
{
    return bnktoolParseNumber(word, out);
}

uint32_t parseID(const HostString& word)
{
    return bnktoolParseID(word);
}

}  // namespace

// Appends the decoded bytes to out without clearing it, so a caller that may read twice has to
// empty it first. An empty word succeeds and adds nothing. After a failure, out may hold the bytes
// decoded before the bad pair.
bool bnktoolParseHex(const HostString& word, HostBytes& out)
{
    // Two digits make one byte, so an odd length cannot be right; the test also keeps word[i + 1]
    // below within the word.
    if (word.size() % 2)
        return false;
    for (size_t i = 0; i < word.size(); i += 2) {
        char pair[3] = {word[i], word[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        // strtol skips leading blanks and takes a sign, so " 1" or "-1" would pass as a pair on
        // the end test alone; requiring a hex digit in front stops both. A bad second character
        // leaves *end non-zero, as "0x" does, where reading stops at the x. For "7f" the value is
        // 127.
        if (*end || !std::isxdigit((unsigned char)pair[0]))
            return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

// Reads into a plain int first, so out keeps its old value when the word is not a number.
bool bnktoolParseSigned(const HostString& word, int32_t& out)
{
    int v = 0;
    if (!parseSourceInt(word, &v))
        return false;
    out = v;
    return true;
}

namespace {

bool parseSigned(const HostString& word, int32_t& out)
{
    return bnktoolParseSigned(word, out);
}

bool parseHex(const HostString& word, HostBytes& out)
{
    return bnktoolParseHex(word, out);
}

// In-memory media from a WAV file, with the cues, labels and loop of a
// marker text when one is named, as 16-bit PCM or DSP-ADPCM.
bool readMedia(const HostString& path, const HostString& markers, bool adpcm, HostBytes& out, HostString& error)
{
    SRifxMedia media;
    if (!rifxReadWav(path, media, error))
        return false;
    // Markers are read after the WAV because they are added to the same media object, and both
    // must be in place before writeRifx turns it into bytes.
    if (!markers.empty()) {
        HostVector<HostString> lines;
        if (!readSourceLines(markers, lines, error))
            return false;
        // The comma expression stores the message and then yields false, a form used for errors
        // throughout this code. The marker file's name goes in front here, since the fault lies in
        // that file and not in the source line that names it.
        if (!rifxParseMarkers(lines, media, error))
            return error = toolQuoted(markers.c_str()) + ":" + error, false;
    }
    media.codec = adpcm ? SRifxMedia::eCodec_ADPCM : SRifxMedia::eCodec_PCM;
    out = writeRifx(media);
    return true;
}

// Everything a source names, gathered before the bank is written.
struct SParsedBank {
    // The header values come from the "bank" line; version keeps its 56 and feedback its 0 unless
    // that line says otherwise.
    uint32_t bankID = 0;
    uint32_t version = 56;
    uint32_t feedback = 0;
    // Set by the "bank" line. Until then parseLine refuses any other item, and makeBank reports a
    // source that ends without it.
    bool haveBank = false;
    HostVector<SBankMedia> media;
    // Collects the HIRC items in source order. Its motion flag has to be set before the first item
    // is added, which the rule that "bank" comes first guarantees.
    CHircBuilder items;
    HostVector<std::pair<uint32_t, HostString>> names;
    // Set by any of settings, stategroup, switchgroup and gameparam, since the four share one STMG
    // chunk. A source with only a gameparam line therefore writes the chunk with the other members
    // of settings at their initial values.
    bool haveSettings = false;
    SBankSettings settings;
    // One "curve" line is enough to set this, and the array of four is then handed over whole;
    // indices the source leaves out go in as they were initialised.
    bool haveCurves = false;
    SBankCurve curves[4];
    // Tag and body pairs, added after the built chunks in the order the source gives them.
    HostVector<std::pair<HostString, HostBytes>> rawChunks;
    // The actions the events list so far: the engine links an action into
    // one event's list, and refuses the bank where one is listed twice.
    HostVector<uint32_t> eventActions;
};

// Two numbers of 0 to 255.
bool parseBytes(const HostString& first, const HostString& second, uint8_t& a, uint8_t& b)
{
    // Both words are checked before either output is written, so a bad second word does not leave
    // a half-updated pair.
    uint32_t x = 0, y = 0;
    if (!parseNumber(first, x) || !parseNumber(second, y) || x > 255 || y > 255)
        return false;
    a = uint8_t(x);
    b = uint8_t(y);
    return true;
}

// The parts of a word separated by sep (an empty word gives none).
HostVector<HostString> splitWord(const HostString& word, char sep)
{
    HostVector<HostString> parts;
    size_t at = 0;
    // The test is <= and not < so that a separator at the end yields a final empty part: for "a,"
    // the first turn takes "a" and sets at to 2, the word's size, and the second adds "". Callers
    // depend on seeing it, as parseStates does when it refuses "12:". Inner empty parts are kept
    // too.
    while (!word.empty() && at <= word.size()) {
        size_t end = word.find(sep, at);
        parts.push_back(word.substr(at, end == HostString::npos ? HostString::npos : end - at));
        if (end == HostString::npos)
            break;
        at = end + 1;
    }
    return parts;
}

// Reads through 32 bits so that 256 is refused instead of wrapping to 0; out changes only on
// success.
bool parseByte(const HostString& word, uint8_t& out)
{
    uint32_t v = 0;
    if (!parseNumber(word, v) || v > 255)
        return false;
    out = uint8_t(v);
    return true;
}

// The signed counterpart, for values from -128 to 127, with the range tested before the narrowing
// cast.
bool parseSignedByte(const HostString& word, int8_t& out)
{
    int32_t v = 0;
    if (!parseSigned(word, v) || v < -128 || v > 127)
        return false;
    out = int8_t(v);
    return true;
}

}  // namespace

// Reads the value, minimum and maximum from w[i], w[i + 1] and w[i + 2]. The caller must have
// checked that the three words exist. A failure can leave v partly filled.
bool bnktoolParseValue(const HostVector<HostString>& w, size_t i, SBankValue& v)
{
    return parseSourceFloat(w[i], &v.value) && parseSourceFloat(w[i + 1], &v.min) &&
           parseSourceFloat(w[i + 2], &v.max);
}

// Reads "STATE:OBJECT,..." pairs, each half a number or a name, and appends them to out.
// "12:34,5:6" adds {12, 34} and {5, 6}.
bool bnktoolParseStates(const HostString& word, HostVector<SBankNodeState>& out)
{
    for (const HostString& pair : splitWord(word, ',')) {
        const HostVector<HostString> two = splitWord(pair, ':');
        // The emptiness tests are needed because parseID accepts any text and would hash an empty
        // half into an ID.
        if (two.size() != 2 || two[0].empty() || two[1].empty())
            return false;
        out.push_back({bnktoolParseID(two[0]), bnktoolParseID(two[1])});
    }
    // The limit applies to the whole of out, including whatever it held before the call. An empty
    // word gives no pairs and still succeeds.
    return out.size() <= 0xFFFF;
}

// Reads "X:Y:SHAPE,..." triples and appends them to out. "0:0:4,100:-6:4" adds the points (0, 0)
// and (100, -6), both with shape 4. X and Y are floats, while the shape must be an unsigned
// number. The order of the points is kept and not checked.
bool bnktoolParsePoints(const HostString& word, HostVector<SBankCurvePoint>& out)
{
    for (const HostString& triple : splitWord(word, ',')) {
        const HostVector<HostString> three = splitWord(triple, ':');
        SBankCurvePoint p{0, 0, 0};
        if (three.size() != 3 || !parseSourceFloat(three[0], &p.x) || !parseSourceFloat(three[1], &p.y) ||
            !bnktoolParseNumber(three[2], p.curve))
            return false;
        out.push_back(p);
    }
    return out.size() <= 0xFFFF;
}

namespace {

bool parseValue(const HostVector<HostString>& w, size_t i, SBankValue& v)
{
    return bnktoolParseValue(w, i, v);
}

bool parseStates(const HostString& word, HostVector<SBankNodeState>& out)
{
    return bnktoolParseStates(word, out);
}

bool parsePoints(const HostString& word, HostVector<SBankCurvePoint>& out)
{
    return bnktoolParsePoints(word, out);
}

// A source's words at w[i] ("source" or "params"): true with the words
// used (0 when w[i] is neither), false with error on a bad value.
bool parseSourceWord(const HostVector<HostString>& w, size_t i, SBankSource& source, size_t& used,
                     HostString& error)
{
    const HostString& k = w[i];
    // Counts the words after the keyword, so the tests below ensure that the value words exist
    // before they are indexed.
    const size_t left = w.size() - i - 1;
    used = 0;
    // With fewer than six words after it, "source" is not an error here: used stays 0, the caller
    // passes the word on to the node parameters, and parseNode refuses it as unexpected. "params"
    // without a value ends up the same way.
    if (k == "source" && left >= 6) {
        uint32_t v[6];
        // Values are gathered in an array first, so source is untouched if any of them is bad.
        // Only the last one, FLAGS, is limited to a byte.
        for (size_t j = 0; j < 6; ++j)
            if (!parseNumber(w[i + 1 + j], v[j]) || (j == 5 && v[j] > 255))
                return error = "source needs PLUGIN STREAM FILE OFFSET SIZE FLAGS", false;
        source.pluginID = v[0];
        source.streamType = v[1];
        source.fileID = v[2];
        source.fileOffset = v[3];
        source.mediaSize = v[4];
        source.flags = uint8_t(v[5]);
        // Counts the value words and not the keyword itself, which the caller's own loop step
        // covers.
        used = 6;
    } else if (k == "params" && left >= 1) {
        // parseHex appends, so without the clear a second "params" would extend the first one's
        // bytes instead of replacing them.
        source.params.clear();
        if (!parseHex(w[i + 1], source.params))
            return error = "params needs HEX", false;
        used = 1;
    }
    return true;
}

// "loop COUNT MIN MAX" at w[i]: true with the words used (0 when w[i] is
// not "loop").
bool parseLoopWord(const HostVector<HostString>& w, size_t i, SBankLoop& loop, size_t& used, HostString& error)
{
    used = 0;
    // A "loop" with too few words after it also returns true with used at 0, which leaves it for
    // parseNode to refuse.
    if (w[i] != "loop" || w.size() - i - 1 < 3)
        return true;
    int32_t v[3];
    // The loop's fields are 16-bit signed, so the range is tested here, before the casts that
    // would cut a larger number short.
    for (size_t j = 0; j < 3; ++j)
        if (!parseSigned(w[i + 1 + j], v[j]) || v[j] < -32768 || v[j] > 32767)
            return error = "loop needs COUNT MIN MAX", false;
    loop = {int16_t(v[0]), int16_t(v[1]), int16_t(v[2])};
    used = 3;
    return true;
}

// A sound's own words (source, params, loop) taken out of w; the rest, from
// w[0] on, go to nodeWords for the node parameters.
bool parseSoundWords(const HostVector<HostString>& w, SBankSource& source, SBankLoop& loop,
                     HostVector<HostString>& nodeWords, HostString& error)
{
    // The first three words are copied so that node parameters start at index 3 in nodeWords, just
    // as in w. The iterator arithmetic needs w to hold at least three words; parseLine tests that
    // before calling.
    nodeWords.assign(w.begin(), w.begin() + 3);
    for (size_t i = 3; i < w.size(); ++i) {
        size_t used = 0;
        if (!parseSourceWord(w, i, source, used, error))
            return false;
        // Tried only when the word was not a source word, because parseLoopWord resets used to 0
        // and would lose the count just found.
        if (!used && !parseLoopWord(w, i, loop, used, error))
            return false;
        // Steps over the values, and the loop's ++i steps over the keyword. In "sound 10 20 loop 0
        // 0 0 volume -3 0 0", i is 3 at "loop", becomes 6 here and then 7, which is "volume"; that
        // word and its values go to nodeWords.
        if (used)
            i += used;
        else
            nodeWords.push_back(w[i]);
    }
    return true;
}

// A motion source's words: "device COMPANY DEVICE OFFSET MEDIA" opens a
// source, which "source" and "params" then describe; "loop"; the rest go
// to nodeWords (from w[0], w[1] on) for the node parameters.
bool parseMotionSourceWords(const HostVector<HostString>& w, SBankMotionNode& m, HostVector<HostString>& nodeWords,
                            HostString& error)
{
    // Keeps the item word and the ID, so node parameters start at index 2. At least two words are
    // required, which parseLine checks first.
    nodeWords.assign(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        size_t used = 0;
        // "device 1 2 -3 900" gives company 1, device 2, a volume offset of -3 dB and source ID
        // 900. With fewer than four words after it, "device" falls through to nodeWords and is
        // refused there.
        if (w[i] == "device" && w.size() - i - 1 >= 4) {
            SBankMotionSource s;
            uint32_t company = 0, device = 0;
            if (!parseNumber(w[i + 1], company) || !parseNumber(w[i + 2], device) || company > 0xFFFF ||
                device > 0xFFFF || !parseSourceFloat(w[i + 3], &s.volumeOffset))
                return error = "device needs COMPANY DEVICE OFFSET MEDIA", false;
            s.company = uint16_t(company);
            s.device = uint16_t(device);
            s.source.sourceID = parseID(w[i + 4]);
            m.sources.push_back(s);
            i += 4;
            continue;
        }
        // source and params describe the device opened last, so before the first one there is
        // nothing for them to fill; the test gives a clearer message than parseNode would.
        if ((w[i] == "source" || w[i] == "params") && m.sources.empty())
            return error = "'" + w[i] + "' before the first device", false;
        // Writes into the last element in place. When no device is open the call is skipped and
        // used stays 0, so the word can still be "loop" or a node parameter.
        if (!m.sources.empty() && !parseSourceWord(w, i, m.sources.back().source, used, error))
            return false;
        if (!used && !parseLoopWord(w, i, m.loop, used, error))
            return false;
        if (used)
            i += used;
        else
            nodeWords.push_back(w[i]);
    }
    return true;
}

// The node parameter words from word i on; children (an actor-mixer's) when
// given.
bool parseNode(const HostVector<HostString>& w, size_t i, SBankNode& n, HostVector<uint32_t>* children,
               HostString& error)
{
    // Each turn handles one keyword: the branch sets used to the number of its values, and the end
    // of the loop steps over those plus the keyword. A keyword with too few words behind it
    // matches no branch and is reported as unexpected.
    while (i < w.size()) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        size_t used = 0;
        bool ok = true;
        SBankPositioning& p = n.positioning;
        // parseID cannot fail, so ok stays true; the conditional picks which of the two members
        // receives the ID.
        if ((k == "bus" || k == "parent") && left >= 1) {
            (k == "bus" ? n.bus : n.parent) = parseID(w[i + 1]);
            used = 1;
        } else if (k == "fx" && left >= 2) {
            ok = parseBytes(w[i + 1], w[i + 2], n.fxOverride, n.fxBypass);
            used = 2;
        } else if (k == "effect" && left >= 4) {
            SBankEffect e;
            e.fxID = parseID(w[i + 2]);
            ok = parseByte(w[i + 1], e.slot) && parseBytes(w[i + 3], w[i + 4], e.shareSet, e.rendered);
            n.effects.push_back(e);
            ok = ok && n.effects.size() <= 255;
            used = 4;
        } else if (k == "priority" && left >= 4) {
            ok = parseSignedByte(w[i + 1], n.priority) &&
                 parseBytes(w[i + 2], w[i + 3], n.priorityOverride, n.priorityApplyDist) &&
                 parseSignedByte(w[i + 4], n.priorityDistOffset);
            used = 4;
        } else if ((k == "volume" || k == "lfe" || k == "pitch" || k == "lpf") && left >= 3) {
            // Binds to the member named by the keyword, so the four words share one parsing path.
            SBankValue& v = k == "volume" ? n.volume : k == "lfe" ? n.lfe : k == "pitch" ? n.pitch : n.lpf;
            ok = parseValue(w, i + 1, v);
            used = 3;
        } else if (k == "position2d" && left >= 4) {
            // Giving a position implies overriding the parent's, so the flag is set here and has
            // no word of its own. The two position words share these fields: when both are given,
            // the later one decides is3D.
            p.overrideParent = 1;
            p.is3D = 0;
            ok = parseNumber(w[i + 1], p.centerPct) && parseSourceFloat(w[i + 2], &p.panLR) &&
                 parseSourceFloat(w[i + 3], &p.panFR) && parseByte(w[i + 4], p.panner);
            used = 4;
        } else if (k == "position3d" && left >= 7) {
            p.overrideParent = 1;
            p.is3D = 1;
            // Taken apart from the && chain because an ID always parses. It is the fifth value,
            // between the type and the two byte flags.
            p.attenuationID = parseID(w[i + 5]);
            ok = parseNumber(w[i + 1], p.centerPct) && parseSourceFloat(w[i + 2], &p.panLR) &&
                 parseSourceFloat(w[i + 3], &p.panFR) && parseNumber(w[i + 4], p.type) &&
                 parseBytes(w[i + 6], w[i + 7], p.spatialized, p.dynamic);
            used = 7;
        } else if (k == "path" && left >= 4) {
            ok = parseNumber(w[i + 1], p.pathMode) && parseByte(w[i + 2], p.looping) &&
                 parseNumber(w[i + 3], p.transitionTime) && parseByte(w[i + 4], p.followOrientation);
            used = 4;
        } else if (k == "vertex" && left >= 4) {
            SBankPathVertex v{0, 0, 0, 0};
            ok = parseSourceFloat(w[i + 1], &v.x) && parseSourceFloat(w[i + 2], &v.y) &&
                 parseSourceFloat(w[i + 3], &v.z) && parseSigned(w[i + 4], v.duration);
            // Vertices and path items are appended, so their order in the source is the order in
            // which they are stored; path items refer to vertices by first index and count.
            p.vertices.push_back(v);
            used = 4;
        } else if (k == "pathitem" && left >= 4) {
            SBankPathItem item{0, 0, 0, 0};
            ok = parseNumber(w[i + 1], item.firstVertex) && parseNumber(w[i + 2], item.vertexCount) &&
                 parseSourceFloat(w[i + 3], &item.rangeX) && parseSourceFloat(w[i + 4], &item.rangeY);
            p.items.push_back(item);
            used = 4;
        } else if (k == "advanced" && left >= 8) {
            // The limit is a 16-bit field, so it is read into 32 bits and tested against 0xFFFF
            // before being narrowed below.
            uint32_t max = 0;
            ok = parseBytes(w[i + 1], w[i + 2], n.virtualQueue, n.killNewest) && parseByte(w[i + 3], n.overLimitVirtual) &&
                 parseNumber(w[i + 4], max) && max <= 0xFFFF && parseBytes(w[i + 5], w[i + 6], n.globalLimit, n.belowThreshold) &&
                 parseBytes(w[i + 7], w[i + 8], n.maxInstOverride, n.virtualOverride);
            n.maxInstances = uint16_t(max);
            used = 8;
        } else if (k == "states" && left >= 3) {
            // Each "states" adds a further group, so a node can follow several; the same holds for
            // "rtpc" and its curves.
            SBankNodeStateGroup g{parseID(w[i + 1]), 0, {}};
            ok = parseByte(w[i + 2], g.syncType) && parseStates(w[i + 3], g.states);
            n.stateGroups.push_back(g);
            used = 3;
        } else if (k == "rtpc" && left >= 5) {
            SBankNodeCurve c{parseID(w[i + 1]), 0, 0, 0, {}};
            ok = parseNumber(w[i + 2], c.paramID) && parseNumber(w[i + 3], c.curveID) && parseByte(w[i + 4], c.scaling) &&
                 parsePoints(w[i + 5], c.points);
            n.curves.push_back(c);
            ok = ok && n.curves.size() <= 0xFFFF;
            used = 5;
        } else if (k == "motion" && left >= 7) {
            // One bus followed by two value triples: the volume takes words i + 2 to i + 4 and the
            // low-pass i + 5 to i + 7, which together with the bus makes seven.
            n.motionBus = parseID(w[i + 1]);
            ok = parseValue(w, i + 2, n.motionVolume) && parseValue(w, i + 5, n.motionLPF);
            used = 7;
        } else if (k == "children" && children && left >= 1) {
            for (const HostString& child : splitWord(w[i + 1], ','))
                children->push_back(parseID(child));
            used = 1;
        } else {
            return error = "unexpected '" + k + "' in a node's parameters", false;
        }
        // Branches record failure in ok instead of returning, so one message can name the keyword
        // whose values were bad.
        if (!ok)
            return error = "bad value after '" + k + "'", false;
        i += used + 1;
    }
    return true;
}

// A random/sequence container's own words; the others are its node
// parameters.
bool parseRanSeq(const HostVector<HostString>& w, SBankRanSeq& c, HostString& error)
{
    if (w.size() < 2)
        return error = "ranseq needs an ID", false;
    c.id = parseID(w[1]);
    // The item word and ID are kept so that parseNode can start at index 2. Words the loop below
    // does not know are added behind them.
    HostVector<HostString> nodeWords(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        // Bound to the keyword before any ++i moves on, so the message at the end of the loop
        // still names the keyword and not its value.
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        uint32_t n = 0;
        bool ok = true;
        if (k == "random" || k == "sequence") {
            // The comparison itself is the stored value: 1 for sequence, 0 for random. With
            // neither word the struct's default holds.
            c.mode = k == "sequence";
        } else if (k == "shuffle") {
            c.randomMode = 1;
        } else if (k == "pingpong") {
            c.pingPong = 1;
        } else if (k == "continuous") {
            c.continuous = 1;
        } else if (k == "perobject") {
            // Two of the words switch a setting off: "perobject" clears global and "noreset"
            // clears resetAtEachPlay. The others in this group switch theirs on.
            c.global = 0;
        } else if (k == "noreset") {
            c.resetAtEachPlay = 0;
        } else if ((k == "loop" || k == "avoid") && left >= 1) {
            ok = parseNumber(w[++i], n) && n <= 0xFFFF;
            (k == "loop" ? c.loopCount : c.avoidRepeat) = uint16_t(n);
        } else if (k == "transition" && left >= 4) {
            ok = parseByte(w[i + 1], c.transitionMode) && parseSourceFloat(w[i + 2], &c.transitionMs) &&
                 parseSourceFloat(w[i + 3], &c.transitionMinMs) && parseSourceFloat(w[i + 4], &c.transitionMaxMs);
            i += 4;
        } else if (k == "children" && left >= 1) {
            for (const HostString& child : splitWord(w[++i], ','))
                c.children.push_back(parseID(child));
        } else if (k == "playlist" && left >= 1) {
            for (const HostString& entry : splitWord(w[++i], ',')) {
                // Each entry is ID or ID:WEIGHT. Without a colon, find gives npos, so substr takes
                // the whole entry and the weight stays 50: "12:80,13" gives 12 a weight of 80 and
                // 13 a weight of 50. Weights are limited to a byte.
                const size_t colon = entry.find(':');
                SBankRanSeqEntry e{parseID(entry.substr(0, colon)), 50};
                // Starting from the earlier ok keeps a failure in one entry from being overwritten
                // by a good one after it.
                ok = ok && (colon == HostString::npos || parseByte(entry.substr(colon + 1), e.weight));
                c.playlist.push_back(e);
            }
            ok = ok && c.playlist.size() <= 0xFFFF;
        } else {
            // Words that match nothing above, including a container keyword with too few values,
            // are left for parseNode, which either knows them or reports them.
            nodeWords.push_back(k);
            continue;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
    }
    // No children list is passed because "children" was taken out above; a stray one without a
    // value is then refused as unexpected.
    return parseNode(nodeWords, 2, c.node, nullptr, error);
}

// Fills an action from "action ID TYPE TARGET" and its optional words. It reads the words without
// checking them against the type, so which of them matter is left to the step that builds the
// item.
bool parseAction(const HostVector<HostString>& w, SBankAction& a, HostString& error)
{
    if (w.size() < 4 || !parseNumber(w[2], a.type))
        return error = "action needs ID TYPE TARGET", false;
    a.id = parseID(w[1]);
    a.target = parseID(w[3]);
    // There is no step in the loop header: each branch moves i past its keyword and values, so a
    // new branch that forgot to do so would loop forever.
    for (size_t i = 4; i < w.size();) {
        const HostString& k = w[i];
        size_t left = w.size() - i - 1;
        bool ok = true;
        if (k == "delay" && left >= 3) {
            for (int j = 0; j < 3; ++j)
                ok = ok && parseSigned(w[i + 1 + size_t(j)], a.delay[j]);
            i += 4;
        } else if (k == "transition" && left >= 4) {
            // The three times are signed whole numbers, while the curve after them must fit a
            // byte. Once ok is false the remaining words are not parsed.
            for (int j = 0; j < 3; ++j)
                ok = ok && parseSigned(w[i + 1 + size_t(j)], a.transition[j]);
            uint32_t curve = 0;
            ok = ok && parseNumber(w[i + 4], curve) && curve < 256;
            a.curve = uint8_t(curve);
            i += 5;
        } else if (k == "flag" && left >= 1) {
            ok = parseNumber(w[i + 1], a.flag);
            i += 2;
        } else if (k == "value" && left >= 4) {
            // The meaning is word i + 1, so the base, minimum and maximum start at i + 2.
            ok = parseNumber(w[i + 1], a.valueMeaning);
            for (int j = 0; j < 3; ++j)
                ok = ok && parseSourceFloat(w[i + 2 + size_t(j)], &a.value[j]);
            i += 5;
        } else if (k == "except" && left >= 1) {
            HostString list = w[i + 1];
            size_t at = 0;
            // Reads the list piece by piece so that an empty ID can be refused instead of hashed.
            // With "5,,6" the second piece is empty; with "5," the position reaches the list's
            // size, which <= still admits, and the final empty piece is caught as well.
            while (at <= list.size()) {
                size_t comma = list.find(',', at);
                HostString one = list.substr(at, comma == HostString::npos ? HostString::npos : comma - at);
                if (one.empty())
                    return error = "empty ID in the exception list", false;
                a.exceptions.push_back(parseID(one));
                if (comma == HostString::npos)
                    break;
                at = comma + 1;
            }
            i += 2;
        } else if (k == "bank" && left >= 1) {
            a.bankID = parseID(w[i + 1]);
            i += 2;
        } else if (k == "seek" && left >= 2) {
            ok = parseBytes(w[i + 1], w[i + 2], a.seekRelative, a.seekSnap);
            i += 3;
        } else if (k == "bypass" && left >= 2) {
            ok = parseBytes(w[i + 1], w[i + 2], a.bypass, a.bypassMask);
            i += 3;
        } else if (k == "group" && left >= 2) {
            a.group = parseID(w[i + 1]);
            a.state = parseID(w[i + 2]);
            i += 3;
        } else if (k == "noparams") {
            // Leaves out the parameter block; the values read by other words stay in the struct.
            a.hasParams = false;
            i += 1;
        } else {
            return error = "unexpected '" + k + "' in an action", false;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
    }
    return true;
}

// Handles one source line by its first word and adds the result to s. The line must hold at least
// one word, which makeBank ensures. On false, error holds the reason and s may be half changed, so
// the build has to stop there.
bool parseLine(const HostVector<HostString>& w, SParsedBank& s, HostString& error)
{
    const HostString& k = w[0];
    if (!s.haveBank && k != "bank")
        return error = "the source must start with 'bank ID'", false;
    if (k == "bank") {
        // The check above lets "bank" through at any point, so a second one is caught here; it
        // would change the header after items had been built for the first.
        if (s.haveBank || w.size() < 2)
            return error = "one 'bank ID' line comes first", false;
        s.haveBank = true;
        s.bankID = parseID(w[1]);
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "feedback")
                s.feedback = 1;
            else if (w[i] == "version" && i + 1 < w.size() && parseNumber(w[i + 1], s.version))
                ++i;
            else
                return error = "unexpected '" + w[i] + "' after the bank ID", false;
        }
        s.items.motion = s.feedback != 0;  // the node blocks carry the motion link
    } else if (k == "media") {
        if (w.size() < 3)
            return error = "media needs ID FILE", false;
        // A path starting with '/' is used as given; others are taken from the source's directory,
        // so a build gives the same result from any working directory. The marker file follows the
        // same rule.
        HostString path = w[2][0] == '/' ? w[2] : gSourceDir + w[2];
        HostString markers;
        bool adpcm = false;
        for (size_t i = 3; i < w.size(); ++i) {
            if (w[i] == "adpcm")
                adpcm = true;
            else if (w[i] == "markers" && i + 1 < w.size())
                markers = w[i + 1][0] == '/' ? w[i + 1] : gSourceDir + w[i + 1], ++i;
            else
                return error = "unexpected '" + w[i] + "' after the media's file", false;
        }
        // The WAV is read and encoded at once, into the entry's own bytes, so a missing or bad
        // file is reported against this line.
        SBankMedia m{parseID(w[1]), {}};
        if (!readMedia(path, markers, adpcm, m.bytes, error))
            return false;
        s.media.push_back(m);
    } else if (k == "state") {
        float v[4];
        if (w.size() != 6)
            return error = "state needs ID VOLUME LFE PITCH LPF", false;
        for (int i = 0; i < 4; ++i)
            if (!parseSourceFloat(w[2 + size_t(i)], &v[i]))
                return error = "state value '" + w[2 + size_t(i)] + "' is not a number", false;
        s.items.state(parseID(w[1]), v[0], v[1], v[2], v[3]);
    } else if (k == "sound") {
        SBankNode node;
        SBankSource source;
        SBankLoop loop;
        HostVector<HostString> nodeWords;
        // The order matters: the size test protects parseSoundWords, which copies three words, and
        // parseNode needs the nodeWords it leaves. The message gives the expected form, followed
        // by the detailed reason when a parser set one.
        if (w.size() < 3 || !parseSoundWords(w, source, loop, nodeWords, error) ||
            !parseNode(nodeWords, 3, node, nullptr, error))
            return error = "sound needs ID MEDIA [source ...] [params HEX] [loop ...] [node parameters]" +
                           (error.empty() ? "" : ": " + error),
                   false;
        // Set separately because the "source" word describes where the media lies but does not
        // carry its ID, which is the item's second value.
        source.sourceID = parseID(w[2]);
        s.items.sound(parseID(w[1]), source, node, loop);
    } else if (k == "motionsource") {
        SBankMotionNode m;
        HostVector<HostString> nodeWords;
        if (w.size() < 2 || !parseMotionSourceWords(w, m, nodeWords, error) ||
            !parseNode(nodeWords, 2, m.node, nullptr, error))
            return error = "motionsource needs ID [device ...]... [loop ...] [node parameters]" +
                           (error.empty() ? "" : ": " + error),
                   false;
        // The parser leaves the ID to this line, and it must be set before the body is built,
        // since the body is made from m alone.
        m.id = parseID(w[1]);
        s.items.item(17, bankMotionNodeBody(m, s.feedback != 0));
    } else if (k == "motionbus") {
        SBankBus bus;
        // The same parser serves "bus" below; only the item type, 16 here against 8 there, tells
        // the two apart in the bank.
        if (!bnktoolParseBus(w, s.feedback != 0, bus, error))
            return false;
        s.items.item(16, CHircBuilder::busBody(bus, s.feedback != 0));
    } else if (k == "node") {
        uint32_t type = 0;
        // Only these four types are accepted, so the cast to a byte further down cannot lose
        // anything; other types can be written with "item".
        if (w.size() < 3 || !parseNumber(w[1], type) || (type != 5 && type != 6 && type != 7 && type != 9))
            return error = "node needs TYPE (5, 6, 7 or 9) and ID", false;
        SBankNode node;
        HostVector<uint32_t> children;
        // Only type 7 passes a list, so "children" after any other type is refused as unexpected.
        if (!parseNode(w, 3, node, type == 7 ? &children : nullptr, error))
            return false;
        if (type == 7)
            s.items.actorMixer(parseID(w[2]), node, children);
        else
            s.items.node(uint8_t(type), parseID(w[2]), node);
    } else if (k == "ranseq") {
        SBankRanSeq container;
        if (!parseRanSeq(w, container, error))
            return false;
        // Containers are added as ready bodies under their type number. The feedback flag has to
        // go to the body builder, because the body is finished before s.items sees it.
        s.items.item(5, CHircBuilder::ranSeqBody(container, s.feedback != 0));
    } else if (k == "switch") {
        SBankSwitchCntr container;
        if (!bnktoolParseSwitch(w, container, error))
            return false;
        s.items.item(6, CHircBuilder::switchCntrBody(container, s.feedback != 0));
    } else if (k == "layers") {
        SBankLayerCntr container;
        if (!bnktoolParseLayers(w, container, error))
            return false;
        s.items.item(9, CHircBuilder::layerCntrBody(container, s.feedback != 0));
    } else if (k == "segment") {
        SBankMusicSegment segment;
        if (!bnktoolParseSegment(w, segment, error))
            return false;
        s.items.item(10, bankMusicSegmentBody(segment, s.feedback != 0));
    } else if (k == "playlist") {
        SBankMusicPlaylist playlist;
        if (!bnktoolParsePlaylist(w, playlist, error))
            return false;
        s.items.item(13, bankMusicPlaylistBody(playlist, s.feedback != 0));
    } else if (k == "musicswitch") {
        SBankMusicSwitch container;
        if (!bnktoolParseMusicSwitch(w, container, error))
            return false;
        s.items.item(12, bankMusicSwitchBody(container, s.feedback != 0));
    } else if (k == "track") {
        SBankMusicTrack track;
        if (!bnktoolParseTrack(w, track, error))
            return false;
        s.items.item(11, bankMusicTrackBody(track, s.feedback != 0));
    } else if (k == "dialogue") {
        SBankDialogueEvent event;
        if (!bnktoolParseDialogue(w, event, error))
            return false;
        s.items.dialogueEvent(event);
    } else if (k == "bus") {
        SBankBus bus;
        if (!bnktoolParseBus(w, s.feedback != 0, bus, error))
            return false;
        s.items.item(8, CHircBuilder::busBody(bus, s.feedback != 0));
    } else if (k == "action") {
        SBankAction a;
        if (!parseAction(w, a, error))
            return false;
        s.items.action(a);
    } else if (k == "event") {
        if (w.size() < 2)
            return error = "event needs an ID", false;
        HostVector<uint32_t> actions;
        for (size_t i = 2; i < w.size(); ++i) {
            // Compares IDs and not words, so an action listed once by name and once by the number
            // of its hash is still found.
            const uint32_t id = parseID(w[i]);
            for (uint32_t listed : s.eventActions)
                if (listed == id)
                    return error = "action '" + w[i] + "' is listed by an event already" +
                                   " (an action belongs to one event)",
                           false;
            // Recorded straight away and not after the line, so a repeat within the same event is
            // caught too: "event 1 5 5" fails at the second 5.
            s.eventActions.push_back(id);
            actions.push_back(id);
        }
        s.items.event(parseID(w[1]), actions);
    } else if (k == "attenuation") {
        SBankAttenuation a;
        if (!bnktoolParseAttenuation(w, a, error))
            return false;
        s.items.attenuation(a);
    } else if (k == "fxshareset" || k == "fxcustom") {
        SBankFx fx;
        if (!bnktoolParseFx(w, fx, error))
            return false;
        // The two words share one body format and differ only in the item type.
        s.items.item(k == "fxshareset" ? 18 : 19, bankFxBody(fx));
    } else if (k == "item") {
        uint32_t type = 0;
        HostBytes body;
        // The body may be left out, which gives an item with an empty body. The bytes are stored
        // as given, so nothing here checks that they suit the type.
        if (w.size() < 2 || !parseNumber(w[1], type) || type > 255 || (w.size() == 3 && !parseHex(w[2], body)) ||
            w.size() > 3)
            return error = "item needs TYPE (0-255) and the body as hex bytes", false;
        s.items.item(uint8_t(type), body);
    } else if (k == "name") {
        if (w.size() != 3 || w[2].size() > 255)
            return error = "name needs ID and a stem of at most 255 characters", false;
        s.names.push_back({parseID(w[1]), w[2]});
    } else if (k == "settings") {
        uint32_t voices = 0;
        // Reads straight into the shared settings, which is harmless on failure since the build
        // then ends. A later "settings" line replaces both values but keeps the groups and game
        // parameters gathered so far.
        if (w.size() != 3 || !parseSourceFloat(w[1], &s.settings.volumeThreshold) || !parseNumber(w[2], voices) ||
            voices > 0xFFFF)
            return error = "settings needs THRESHOLD VOICES", false;
        s.settings.maxVoices = uint16_t(voices);
        s.haveSettings = true;
    } else if (k == "stategroup") {
        SBankStateGroup g{0, 0, {}};
        // The size test must come first: the sizes are unsigned, so w.size() - 3 would wrap for a
        // shorter line. The remainder test then ensures that w[i + 2] exists for each triple.
        if (w.size() < 3 || (w.size() - 3) % 3 || !parseNumber(w[2], g.defaultTransitionMs))
            return error = "stategroup needs ID DEFAULT and FROM TO MS triples", false;
        g.id = parseID(w[1]);
        for (size_t i = 3; i < w.size(); i += 3) {
            uint32_t ms = 0;
            if (!parseNumber(w[i + 2], ms))
                return error = "transition time '" + w[i + 2] + "' is not a number", false;
            // Transitions are kept as a flat list of three numbers each: "stategroup 7 0 1 2 500"
            // stores 1, 2, 500, the change from state 1 to state 2 taking 500 ms.
            g.transitions.insert(g.transitions.end(), {parseID(w[i]), parseID(w[i + 1]), ms});
        }
        s.settings.stateGroups.push_back(g);
        s.haveSettings = true;
    } else if (k == "switchgroup") {
        SBankSwitchGroup g{0, 0, {}};
        if (w.size() < 3 || (w.size() - 3) % 3)
            return error = "switchgroup needs ID GAMEPARAM and VALUE SWITCH CURVE triples", false;
        g.id = parseID(w[1]);
        g.gameParameter = parseID(w[2]);
        for (size_t i = 3; i < w.size(); i += 3) {
            // The source gives VALUE SWITCH CURVE. The switch is set at once as it cannot fail;
            // the other two are filled by the test below.
            SBankSwitchPoint p{0, parseID(w[i + 1]), 0};
            if (!parseSourceFloat(w[i], &p.value) || !parseNumber(w[i + 2], p.curve))
                return error = "bad switch point at '" + w[i] + "'", false;
            g.points.push_back(p);
        }
        s.settings.switchGroups.push_back(g);
        s.haveSettings = true;
    } else if (k == "gameparam") {
        float value = 0;
        if (w.size() != 3 || !parseSourceFloat(w[2], &value))
            return error = "gameparam needs ID DEFAULT", false;
        s.settings.gameParameters.push_back({parseID(w[1]), value});
        s.haveSettings = true;
    } else if (k == "curve") {
        uint32_t index = 0, enabled = 0, scaling = 0;
        // The index selects an element of a four-element array, so the limit of 3 has to be
        // checked before it is used.
        if (w.size() < 4 || (w.size() - 4) % 3 || !parseNumber(w[1], index) || index > 3 ||
            !parseNumber(w[2], enabled) || !parseNumber(w[3], scaling) || enabled > 255 || scaling > 255)
            return error = "curve needs INDEX (0-3) ENABLED SCALING and X Y CURVE triples", false;
        SBankCurve& c = s.curves[index];
        c.enabled = uint8_t(enabled);
        c.scaling = uint8_t(scaling);
        // A second line for the same index replaces the first one's points instead of adding to
        // them.
        c.points.clear();
        for (size_t i = 4; i < w.size(); i += 3) {
            SBankCurvePoint p{0, 0, 0};
            if (!parseSourceFloat(w[i], &p.x) || !parseSourceFloat(w[i + 1], &p.y) || !parseNumber(w[i + 2], p.curve))
                return error = "bad curve point at '" + w[i] + "'", false;
            c.points.push_back(p);
        }
        if (c.points.size() > 0xFFFF)
            return error = "more than 65535 points", false;
        s.haveCurves = true;
    } else if (k == "chunk") {
        HostBytes body;
        // The tag must be four characters, as chunk tags in the bank are. The body can be left out
        // for an empty chunk.
        if (w.size() < 2 || w[1].size() != 4 || w.size() > 3 || (w.size() == 3 && !parseHex(w[2], body)))
            return error = "chunk needs a 4-character TAG and the body as hex bytes", false;
        s.rawChunks.push_back({w[1], body});
    } else {
        return error = "unknown item '" + k + "'", false;
    }
    return true;
}

// Turns the source lines into a finished bank in two steps: parse everything into s, then write
// the chunks. Nothing reaches bytes unless the whole source was good. Its signature is the one
// createFromSource takes, shared with makeChunk.
bool makeBank(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    SParsedBank s;
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        if (w.empty())
            continue;
        if (!parseLine(w, s, error)) {
            // Lines are counted from 1, and lines without words count too, so the number matches
            // the position in the list. The colon in front leaves room for a file name, as in ":3:
            // unknown item 'x'".
            error = ":" + hostNumber(n + 1) + ": " + error;
            return false;
        }
    }
    if (!s.haveBank)
        return error = ": the source names no bank", false;
    // Built only after the last line, when the header values are known to be final.
    CBankBuilder b(s.bankID, s.version, s.feedback);
    // The order of these calls is the order of the chunks in the bank, and a part the source never
    // mentions gets no chunk at all. Raw chunks come last, so one cannot be placed between the
    // built ones.
    if (!s.media.empty())
        b.media(s.media);
    if (s.items.count())
        b.hirc(s.items);
    if (!s.names.empty())
        b.stid(s.names);
    if (s.haveSettings)
        b.stmg(s.settings);
    if (s.haveCurves)
        b.envs(s.curves);
    for (const auto& c : s.rawChunks)
        b.chunk(c.first.c_str(), c.second);
    bytes = b.bytes();
    summary = hostNumber(s.media.size()) + " media, " + hostNumber(s.items.count()) + " items";
    return true;
}

// Builds the bank as makeBank does and then wraps it for a package. The size in front can only be
// written once the bank is complete, hence the separate buffer.
bool makeChunk(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    HostBytes bank;
    if (!makeBank(lines, bank, summary, error))
        return false;
    bytes = CBankBuilder::packageContent(bank);
    return true;
}

// Keeps the path up to and including its last slash: "a/b/src.txt" gives "a/b/". With no slash the
// result is empty, and relative names are then taken from the working directory.
void setSourceDir(const char* source)
{
    gSourceDir = source;
    size_t slash = gSourceDir.find_last_of('/');
    gSourceDir = slash == HostString::npos ? HostString() : gSourceDir.substr(0, slash + 1);
}

// argv holds only the command's own arguments: the output first, then the source. The source
// directory has to be set before createFromSource, because makeBank opens the WAV and marker files
// while it parses.
int build(int argc, char** argv)
{
    if (argc != 2)
        return usageError("build takes OUT.bnk and SOURCE.txt");
    setSourceDir(argv[1]);
    return createFromSource("bnktool", argv[0], argv[1], makeBank);
}

// Differs from build only in the function it passes on, so media paths and error reports work in
// the same way.
int buildChunk(int argc, char** argv)
{
    if (argc != 2)
        return usageError("build-chunk takes OUT and SOURCE.txt");
    setSourceDir(argv[1]);
    return createFromSource("bnktool", argv[0], argv[1], makeChunk);
}

}  // namespace

// Prints the bank's chunks and items (bnktool_dump.cpp); 0, or 1 with the
// fault in error.
HostVector<HostString> bnktoolSplitWord(const HostString& word, char sep)
{
    return splitWord(word, sep);
}

bool bnktoolParseByte(const HostString& word, uint8_t& out)
{
    return parseByte(word, out);
}

// Reads a number of 0 to 65535 and leaves out alone when the word is bad or too large.
bool bnktoolParseShort(const HostString& word, uint16_t& out)
{
    uint32_t v = 0;
    if (!parseNumber(word, v) || v > 0xFFFF)
        return false;
    out = uint16_t(v);
    return true;
}

// Exported form without a children list: a caller whose item has children must take that word out
// before passing the rest here, or it is refused as unexpected.
bool bnktoolParseNode(const HostVector<HostString>& words, size_t i, SBankNode& node, HostString& error)
{
    return parseNode(words, i, node, nullptr, error);
}

// Lets parsers outside this unnamed namespace read "source" and "params" as sounds do. The caller
// must add used to its index and treat 0 as a word that is not its own.
bool bnktoolParseSourceWord(const HostVector<HostString>& words, size_t i, SBankSource& source, size_t& used,
                            HostString& error)
{
    return parseSourceWord(words, i, source, used, error);
}

bool bnktoolParseLoopWord(const HostVector<HostString>& words, size_t i, SBankLoop& loop, size_t& used,
                          HostString& error)
{
    return parseLoopWord(words, i, loop, used, error);
}

// Declared here because dump below calls it; any result other than 0 means that error holds the
// reason.
int bnktoolDump(const HostBytes& bytes, HostString& error);

namespace {

// Reads the whole file into memory before anything is printed. A fault found in the bank is
// reported with the file's name in front, while a read error is passed on as readHostFile worded
// it.
int dump(int argc, char** argv)
{
    if (argc != 1)
        return usageError("dump takes one file");
    HostBytes bytes;
    HostString error;
    if (!readHostFile(argv[0], bytes, error))
        return fail(error);
    if (bnktoolDump(bytes, error) != 0)
        return fail(toolQuoted(argv[0]) + ": " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The last argument below is the number of entries in this table, so it has to change along
    // with them.
    static const SToolCommand kCommands[] = {{"build", build}, {"build-chunk", buildChunk}, {"dump", dump}};
    return runToolCommands(argc, argv, "bnktool", kUsage, kCommands, 3);
}
