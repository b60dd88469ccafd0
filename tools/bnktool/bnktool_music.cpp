// bnktool: the music segment (type 10) and music track (type 11) items in
// their source form, both ways.
//
//   segment ID [children ID,...] [meter PERIOD_MS OFFSET_MS TEMPO BEATS VALUE]
//       [stinger TRIGGER SEGMENT SYNC DONTREPEAT_MS LOOKAHEAD]...
//       [duration MS] [cue ID MS]... [NODE...]
//   track ID [media MEDIA [source ...] [params HEX]]...
//       [clip SUBTRACK MEDIA PLAYAT_MS BEGIN_MS END_MS DURATION_MS]...
//       [subtracks N] [loop COUNT MIN MAX] [select N] [lookahead MS] [NODE...]
//
// Millisecond values of segments and clips are doubles, printed so that
// they read back as the same bits.
#include "tools/bnktool/bnktool.h"

#include "tests/support/source_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Accepts a word only if strtod consumes it whole and the result is finite, so "12ms", "inf" and
// "1e999" all fail. The output is left alone on failure.
bool parseDouble(const HostString& word, double& out)
{
    if (word.empty())
        return false;
    char* end = nullptr;
    // strtod does not clear errno on success, so an ERANGE left by an earlier call would reject a
    // good number.
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    if (*end || errno == ERANGE || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

// The shortest %g form that reads back as the same double.
HostString doubleWord(double value)
{
    // The longest result is 24 characters, as in "-1.2345678901234567e-308", so the buffer has
    // room to spare.
    char text[40];
    // Seventeen significant digits are enough for any finite double, so the loop ends with an
    // exact form. 500 stops at six digits as "500", while 1234567.5 needs eight.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// Keeps the IDs in the order written, which is also the order bnktoolMusicWords prints them in.
HostVector<uint32_t> musicIDs(const HostString& word)
{
    HostVector<uint32_t> out;
    for (const HostString& part : bnktoolSplitWord(word, ','))
        out.push_back(bnktoolParseID(part));
    return out;
}

bool sameMusicBody(const HostBytes& built, const uint8_t* body, uint32_t size)
{
    // The sizes are compared first because std::equal takes its length from the built bytes alone
    // and could otherwise read past the end of body.
    return built.size() == size && std::equal(built.begin(), built.end(), body);
}

// The caller must have checked that count words exist from this index on. Parsing stops at the
// first bad word, with the earlier values already stored.
bool parseDoubles(const HostVector<HostString>& w, size_t from, size_t count, double* out)
{
    for (size_t j = 0; j < count; ++j)
        if (!parseDouble(w[from + j], out[j]))
            return false;
    return true;
}

}  // namespace

// The music block of a segment or music container.
bool bnktoolReadMusicBlock(CByteReader& in, SBankMusicNode& m)
{
    // The reads follow the order of the fields in the body, so none of them can be moved. The
    // reader is left just after the last stinger, where bnktoolDumpSegment goes on with the
    // duration.
    m.id = in.be32();
    if (!bnktoolReadNode(in, m.node))
        return false;
    const uint32_t children = in.be32();
    // The count comes from the input, so it is held against the bytes that remain before the loop
    // trusts it. Widening to size_t first keeps a count of 0x40000000 from wrapping to 0 in 32-bit
    // arithmetic.
    if (!in.has(size_t(children) * 4))
        return false;
    for (uint32_t i = 0; i < children; ++i)
        m.children.push_back(in.be32());
    m.gridPeriodMs = in.beDouble();
    m.gridOffsetMs = in.beDouble();
    m.tempo = in.beFloat();
    m.beatsPerBar = in.u8();
    m.beatValue = in.u8();
    m.ownMeter = in.u8();
    const uint32_t stingers = in.be32();
    // A stinger is five 32-bit fields, hence 20 bytes.
    if (!in.has(size_t(stingers) * 20))
        return false;
    for (uint32_t i = 0; i < stingers; ++i) {
        SBankStinger st;
        st.trigger = in.be32();
        st.segment = in.be32();
        st.syncType = in.be32();
        st.dontRepeatMs = int32_t(in.be32());
        st.lookAhead = in.be32();
        m.stingers.push_back(st);
    }
    return in.ok();
}

// Tries the one word at i as a music word. A true result with used at 0 means the word is not one
// of these, or has too few values after it, and the caller should try its own words. Otherwise
// used counts the values after the key but not the key, which the caller's loop steps over itself.
bool bnktoolParseMusicWord(const HostVector<HostString>& w, size_t i, SBankMusicNode& m, size_t& used,
                           HostString& error)
{
    used = 0;
    const HostString& k = w[i];
    const size_t left = w.size() - i - 1;
    bool ok = true;
    if (k == "children" && left >= 1) {
        // A second "children" word replaces the first list, whereas each "stinger" adds one more
        // entry.
        m.children = musicIDs(w[i + 1]);
        used = 1;
    } else if (k == "meter" && left >= 5) {
        double v[2];
        uint8_t beats = 0, value = 0;
        ok = parseDoubles(w, i + 1, 2, v) && parseSourceFloat(w[i + 3], &m.tempo) &&
             bnktoolParseByte(w[i + 4], beats) && bnktoolParseByte(w[i + 5], value);
        m.gridPeriodMs = v[0];
        m.gridOffsetMs = v[1];
        m.beatsPerBar = beats;
        m.beatValue = value;
        // Nothing in the source form states this flag directly: writing a "meter" word is what
        // sets it.
        m.ownMeter = 1;
        used = 5;
    } else if (k == "stinger" && left >= 5) {
        SBankStinger st;
        st.trigger = bnktoolParseID(w[i + 1]);
        st.segment = bnktoolParseID(w[i + 2]);
        ok = bnktoolParseNumber(w[i + 3], st.syncType) && bnktoolParseSigned(w[i + 4], st.dontRepeatMs) &&
             bnktoolParseNumber(w[i + 5], st.lookAhead);
        m.stingers.push_back(st);
        used = 5;
    } else {
        return true;
    }
    if (!ok)
        return error = "bad value after '" + k + "'", false;
    return true;
}

// Tells whether the source form can express the meter. The text either has a "meter" word, which
// reads back as ownMeter 1, or has none, which leaves no place for other values. A flag byte of 2,
// or a tempo of 120 with the flag at 0, therefore gives false.
bool bnktoolPlainMeter(const SBankMusicNode& m)
{
    return m.ownMeter == 1 || (m.ownMeter == 0 && m.gridPeriodMs == 0.0 && m.gridOffsetMs == 0.0 &&
                               m.tempo == 0.0f && !m.beatsPerBar && !m.beatValue);
}

// Each piece starts with a space, so the result can be appended straight to the item's ID, and it
// is empty when there is nothing to say.
HostString bnktoolMusicWords(const SBankMusicNode& m)
{
    HostString line;
    for (size_t i = 0; i < m.children.size(); ++i)
        line += (i ? "," : " children ") + bnktoolID(m.children[i]);
    if (m.ownMeter)
        line += " meter " + doubleWord(m.gridPeriodMs) + " " + doubleWord(m.gridOffsetMs) + " " +
                bnktoolFloat(m.tempo) + " " + hostNumber(m.beatsPerBar) + " " + hostNumber(m.beatValue);
    for (const SBankStinger& st : m.stingers)
        line += " stinger " + bnktoolID(st.trigger) + " " + bnktoolID(st.segment) + " " + hostNumber(st.syncType) +
                " " + hostNumber(st.dontRepeatMs) + " " + hostNumber(st.lookAhead);
    return line;
}

// ---- segments -----------------------------------------------------------------------------------

bool bnktoolParseSegment(const HostVector<HostString>& w, SBankMusicSegment& s, HostString& error)
{
    if (w.size() < 2)
        return error = "segment needs an ID", false;
    SBankMusicNode& m = s.music;
    m.id = bnktoolParseID(w[1]);
    // The item word and the ID are copied in front so that bnktoolParseNode, which starts at index
    // 2, sees the same layout as a full line.
    HostVector<HostString> nodeWords(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        bool ok = true;
        size_t used = 0;
        if (!bnktoolParseMusicWord(w, i, m, used, error))
            return false;
        if (used) {
            // This lands on the last value and the loop's own increment moves past it. With
            // "meter" at 2 and five values, i becomes 7 and the next word tried is 8.
            i += used;
            continue;
        }
        if (k == "duration" && left >= 1) {
            // Moving i does not disturb k, which still refers to the key, so the error below names
            // the right word.
            ok = parseDouble(w[++i], s.durationMs);
        } else if (k == "cue" && left >= 2) {
            SBankCue cue{bnktoolParseID(w[i + 1]), 0.0};
            ok = parseDouble(w[i + 2], cue.positionMs);
            s.cues.push_back(cue);
            i += 2;
        } else {
            // Words unknown here are collected in order, one at a time, and bnktoolParseNode
            // decides about them after the loop.
            nodeWords.push_back(k);
            continue;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
    }
    return bnktoolParseNode(nodeWords, 2, m.node, error);
}

// Reads the body, rebuilds it and prints a line only if both match byte for byte. The motion flag
// plays no part in the reads here; it only goes to the rebuild.
bool bnktoolDumpSegment(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    CByteReader in(body, size);
    SBankMusicSegment s;
    SBankMusicNode& m = s.music;
    if (!bnktoolReadMusicBlock(in, m))
        return false;
    s.durationMs = in.beDouble();
    const uint32_t cues = in.be32();
    // A cue takes 12 bytes: a 32-bit ID and a double.
    if (!in.has(size_t(cues) * 12))
        return false;
    for (uint32_t i = 0; i < cues; ++i) {
        SBankCue cue;
        cue.id = in.be32();
        cue.positionMs = in.beDouble();
        s.cues.push_back(cue);
    }
    // A meter the node does not own is written as zeros only.
    if (!in.ok() || !bnktoolPlainMeter(m) || !sameMusicBody(bankMusicSegmentBody(s, motion), body, size))
        return false;
    line = "segment " + bnktoolID(m.id) + bnktoolMusicWords(m);
    // The duration is printed even when it is zero, unlike the optional words of a track.
    line += " duration " + doubleWord(s.durationMs);
    for (const SBankCue& cue : s.cues)
        line += " cue " + bnktoolID(cue.id) + " " + doubleWord(cue.positionMs);
    // The node words go last, after all the segment's own words.
    line += bnktoolNodeWords(m.node);
    return true;
}

// ---- tracks -------------------------------------------------------------------------------------

bool bnktoolParseTrack(const HostVector<HostString>& w, SBankMusicTrack& t, HostString& error)
{
    if (w.size() < 2)
        return error = "track needs an ID", false;
    t.id = bnktoolParseID(w[1]);
    HostVector<HostString> nodeWords(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        bool ok = true;
        size_t used = 0;
        if (k == "media" && left >= 1) {
            // Each "media" word opens a new source, and the "source" and "params" words that
            // follow apply to the newest one.
            SBankSource s;
            s.sourceID = bnktoolParseID(w[++i]);
            t.sources.push_back(s);
            continue;
        }
        // Before any "media" there is no source to attach these words to, and without this test
        // they would drop through to the node words.
        if ((k == "source" || k == "params") && t.sources.empty())
            return error = "'" + k + "' before the first media", false;
        if (!t.sources.empty() && !bnktoolParseSourceWord(w, i, t.sources.back(), used, error))
            return false;
        // The loop word is tried only when the source parser took nothing, so one word is never
        // consumed twice.
        if (!used && !bnktoolParseLoopWord(w, i, t.loop, used, error))
            return false;
        if (used) {
            i += used;
            continue;
        }
        if (k == "clip" && left >= 6) {
            SBankTrackClip c;
            double v[4];
            // The media ID stands between the subtrack and the four times, which is why the
            // doubles start at i + 3.
            ok = bnktoolParseNumber(w[i + 1], c.subTrack) && parseDoubles(w, i + 3, 4, v);
            c.sourceID = bnktoolParseID(w[i + 2]);
            c.playAtMs = v[0];
            c.beginTrimMs = v[1];
            c.endTrimMs = v[2];
            c.srcDurationMs = v[3];
            t.clips.push_back(c);
            i += 6;
        } else if (k == "subtracks" && left >= 1) {
            ok = bnktoolParseNumber(w[++i], t.subTracks);
        } else if (k == "select" && left >= 1) {
            ok = bnktoolParseNumber(w[++i], t.selection);
        } else if (k == "lookahead" && left >= 1) {
            ok = bnktoolParseSigned(w[++i], t.lookAheadMs);
        } else {
            nodeWords.push_back(k);
            continue;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
    }
    return bnktoolParseNode(nodeWords, 2, t.node, error);
}

// Mirrors bnktoolDumpSegment: read, rebuild, compare, then print. The output line is not touched
// unless the comparison succeeds.
bool bnktoolDumpTrack(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    CByteReader in(body, size);
    SBankMusicTrack t;
    t.id = in.be32();
    const uint32_t sources = in.be32();
    // A source record takes at least 17 bytes.
    if (!in.has(size_t(sources) * 17))
        return false;
    for (uint32_t i = 0; i < sources; ++i) {
        SBankSource s;
        if (!bnktoolReadSource(in, s))
            return false;
        t.sources.push_back(s);
    }
    const uint32_t clips = in.be32();
    // A clip is two 32-bit fields and four doubles, 8 + 32 = 40 bytes.
    if (!in.has(size_t(clips) * 40))
        return false;
    for (uint32_t i = 0; i < clips; ++i) {
        SBankTrackClip c;
        c.subTrack = in.be32();
        c.sourceID = in.be32();
        c.playAtMs = in.beDouble();
        c.beginTrimMs = in.beDouble();
        c.endTrimMs = in.beDouble();
        c.srcDurationMs = in.beDouble();
        t.clips.push_back(c);
    }
    // The subtrack count is in the body only when there are clips. Reading it without them would
    // shift the node and everything after it by four bytes.
    if (clips)
        t.subTracks = in.be32();
    if (!bnktoolReadNode(in, t.node))
        return false;
    // The casts restore the sign, so 0xFFFF reads as -1.
    t.loop.count = int16_t(in.be16());
    t.loop.modMin = int16_t(in.be16());
    t.loop.modMax = int16_t(in.be16());
    t.selection = in.be32();
    t.lookAheadMs = int32_t(in.be32());
    if (!in.ok() || !sameMusicBody(bankMusicTrackBody(t, motion), body, size))
        return false;
    line = "track " + bnktoolID(t.id);
    // The source words must directly follow their own media, because the parser attaches them to
    // the last one opened.
    for (const SBankSource& s : t.sources)
        line += " media " + bnktoolID(s.sourceID) + bnktoolSourceWords(s);
    for (const SBankTrackClip& c : t.clips)
        line += " clip " + hostNumber(c.subTrack) + " " + bnktoolID(c.sourceID) + " " + doubleWord(c.playAtMs) + " " +
                doubleWord(c.beginTrimMs) + " " + doubleWord(c.endTrimMs) + " " + doubleWord(c.srcDurationMs);
    // Left out when it is 1, and also without clips, since the body then holds no such field. One
    // clip with a count of 2 prints "subtracks 2".
    if (!t.clips.empty() && t.subTracks != 1)
        line += " subtracks " + hostNumber(t.subTracks);
    line += bnktoolLoopWords(t.loop);
    if (t.selection)
        line += " select " + hostNumber(t.selection);
    // Zero is left out, but a negative value is printed and read back through bnktoolParseSigned.
    if (t.lookAheadMs)
        line += " lookahead " + hostNumber(t.lookAheadMs);
    line += bnktoolNodeWords(t.node);
    return true;
}
