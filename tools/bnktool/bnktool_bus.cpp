// bnktool: the bus item (type 8) in its source form, both ways.
//
//   bus ID [parent BUS] [volume DB] [lfe DB] [pitch CENTS] [lpf N]
//       [limit MAX] [killnewest] [usevirtual] [override] [channels N]
//       [compressor] [environmental] [recovery MS] [maxduck DB]
//       [duck TARGET DB OUT_MS IN_MS CURVE]... [effect INDEX ID SHARESET]...
//       [bypass BITS] [rtpc GAMEPARAM PARAM CURVEID SCALING X:Y:CURVE,...]...
//       [states GROUP SYNC STATE:OBJECT,...]...
//       [motion BUS VOL MIN MAX LPF MIN MAX]
#include "tools/bnktool/bnktool.h"

#include "engine/core/byteorder.h"
#include "tests/support/source_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HostString id(uint32_t value)
{
    return bnktoolID(value);
}

HostString num(float value)
{
    return bnktoolFloat(value);
}

// The range check comes before the cast: 256 returns false and leaves out as it was, where a bare
// cast would have stored 0.
bool parseByte(const HostString& word, uint8_t& out)
{
    uint32_t v = 0;
    if (!bnktoolParseNumber(word, v) || v > 255)
        return false;
    out = uint8_t(v);
    return true;
}

// The leading space lets the result be appended straight after an ID. Two calls add six words,
// which is the layout the motion branch of bnktoolParseBus counts on.
HostString value(const SBankValue& v)
{
    return " " + num(v.value) + " " + num(v.min) + " " + num(v.max);
}

}  // namespace

// Walks the words with one index: the keyword at i picks a branch, the branch sets how many words
// it used, and the index jumps by that much. Plain settings given twice keep the last value, while
// duck, effect, rtpc and states append. The bus is filled in place, so after a false return it can
// be partly written, and settings not named keep what the caller put there.
bool bnktoolParseBus(const HostVector<HostString>& w, bool motion, SBankBus& b, HostString& error)
{
    // The comma operator stores the message first and then yields false, so setting the error and
    // returning is one statement.
    if (w.size() < 2)
        return error = "bus needs an ID", false;
    b.id = bnktoolParseID(w[1]);
    for (size_t i = 2; i < w.size();) {
        const HostString& k = w[i];
        // Words after the keyword. With 4 words and i at 2, left is 1. A keyword with too few
        // words fails its branch condition and ends in the last else as unexpected, so the
        // branches can index ahead without further checks.
        const size_t left = w.size() - i - 1;
        bool ok = true;
        size_t used = 1;
        uint32_t n = 0;
        if (k == "parent" && left >= 1) {
            b.parent = bnktoolParseID(w[i + 1]);
            used = 2;
        } else if ((k == "volume" || k == "lfe" || k == "pitch" || k == "lpf" || k == "maxduck") && left >= 1) {
            // These five settings share one float parse; only the destination differs, so the
            // pointer is picked first.
            float* field = k == "volume" ? &b.volume
                         : k == "lfe"    ? &b.lfe
                         : k == "pitch"  ? &b.pitch
                         : k == "lpf"    ? &b.lpf
                                         : &b.maxDuckVolume;
            ok = parseSourceFloat(w[i + 1], field);
            used = 2;
        } else if ((k == "limit" || k == "channels") && left >= 1) {
            // The number is parsed into 32 bits so that 65536 is seen as out of range. The
            // narrowed store that follows happens in either case, but a false ok ends the parse
            // below.
            ok = bnktoolParseNumber(w[i + 1], n) && n <= 0xFFFF;
            (k == "limit" ? b.maxInstances : b.channels) = uint16_t(n);
            used = 2;
        } else if (k == "killnewest") {
            b.killNewest = 1;
        } else if (k == "usevirtual") {
            b.useVirtual = 1;
        } else if (k == "override") {
            b.maxOverride = 1;
        } else if (k == "compressor") {
            b.compressor = 1;
        } else if (k == "environmental") {
            b.environmental = 1;
        } else if (k == "recovery" && left >= 1) {
            ok = bnktoolParseNumber(w[i + 1], b.recoveryMs);
            used = 2;
        } else if (k == "duck" && left >= 5) {
            // Keyword plus five words makes 6. The entry is appended before ok is tested, which
            // only matters on the failing path, where the function returns false.
            SBankDuck d;
            d.target = bnktoolParseID(w[i + 1]);
            ok = parseSourceFloat(w[i + 2], &d.volume) && bnktoolParseSigned(w[i + 3], d.fadeOutMs) &&
                 bnktoolParseSigned(w[i + 4], d.fadeInMs) && parseByte(w[i + 5], d.curve);
            b.ducks.push_back(d);
            used = 6;
        } else if (k == "effect" && left >= 3) {
            SBankEffect e;
            e.fxID = bnktoolParseID(w[i + 2]);
            ok = parseByte(w[i + 1], e.slot) && parseByte(w[i + 3], e.shareSet);
            b.effects.push_back(e);
            used = 4;
        } else if (k == "bypass" && left >= 1) {
            ok = parseByte(w[i + 1], b.bypass);
            used = 2;
        } else if (k == "rtpc" && left >= 5) {
            // The points are one comma-joined word, so the count of words stays fixed at 6 however
            // many points there are. An empty curve is refused here just as bnktoolDumpBus refuses
            // to print one.
            SBankNodeCurve c;
            c.rtpcID = bnktoolParseID(w[i + 1]);
            ok = bnktoolParseNumber(w[i + 2], c.paramID) && bnktoolParseNumber(w[i + 3], c.curveID) &&
                 parseByte(w[i + 4], c.scaling) && bnktoolParsePoints(w[i + 5], c.points) && !c.points.empty();
            b.curves.push_back(c);
            used = 6;
        } else if (k == "states" && left >= 3) {
            SBankNodeStateGroup g;
            g.group = bnktoolParseID(w[i + 1]);
            ok = parseByte(w[i + 2], g.syncType) && bnktoolParseStates(w[i + 3], g.states) && !g.states.empty();
            b.stateGroups.push_back(g);
            used = 4;
        } else if (k == "motion" && left >= 7 && motion) {
            // Three words per value: volume is at i + 2 to i + 4 and LPF at i + 5 to i + 7, so 1 +
            // 1 + 3 + 3 = 8 words. Without the motion flag the branch is not taken, because the
            // body then has no place for these fields.
            b.motionBus = bnktoolParseID(w[i + 1]);
            ok = bnktoolParseValue(w, i + 2, b.motionVolume) && bnktoolParseValue(w, i + 5, b.motionLPF);
            used = 8;
        } else {
            return error = "unexpected '" + k + "' in a bus" + (k == "motion" ? " (the bank has no feedback flag)" : ""),
                   false;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
        i += used;
    }
    // The body stores the effect count in one byte and the curve count in two, so larger lists
    // could not be written. Ducks and state groups have 32-bit counts and need no such limit.
    if (b.effects.size() > 255 || b.curves.size() > 0xFFFF)
        return error = "more than 255 effects or 65535 curves", false;
    return true;
}

// The bus body as a source line; false when the body is not one the
// builder writes from such a line.
bool bnktoolDumpBus(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    // The fields are read in body order without a test after each one; in.ok() is tested once,
    // after the last read and before the values are used to rebuild the body.
    CByteReader in(body, size);
    SBankBus b;
    b.id = in.be32();
    b.parent = in.be32();
    b.volume = in.beFloat();
    b.lfe = in.beFloat();
    b.pitch = in.beFloat();
    b.lpf = in.beFloat();
    b.killNewest = in.u8();
    b.useVirtual = in.u8();
    b.maxInstances = in.be16();
    b.maxOverride = in.u8();
    b.channels = in.be16();
    in.u8();  // not in the source form: a body with it set comes back raw
    b.compressor = in.u8();
    b.environmental = in.u8();
    b.recoveryMs = in.be32();
    b.maxDuckVolume = in.beFloat();
    const uint32_t ducks = in.be32();
    // A duck takes 4 + 4 + 4 + 4 + 1 = 17 bytes. The bound on the bytes left keeps a huge count in
    // a damaged body from growing the list; the comparison further down then decides about the
    // body.
    for (uint32_t i = 0; i < ducks && in.ok() && in.remaining() >= 17; ++i) {
        SBankDuck d;
        d.target = in.be32();
        d.volume = in.beFloat();
        d.fadeOutMs = in.be32s();
        d.fadeInMs = in.be32s();
        d.curve = in.u8();
        b.ducks.push_back(d);
    }
    const uint8_t effects = in.u8();
    // The bypass byte is present only when there is an effect or the bus is environmental. Reading
    // it in other cases would shift the fields after it by one byte.
    if (effects || b.environmental)
        b.bypass = in.u8();
    for (uint32_t i = 0; i < effects && in.ok() && in.remaining() >= 7; ++i) {
        SBankEffect e;
        e.slot = in.u8();
        e.fxID = in.be32();
        e.shareSet = in.u8();
        in.u8();  // likewise
        b.effects.push_back(e);
    }
    const uint16_t curves = in.be16();
    // 15 bytes is the smallest curve: three 32-bit words, the scaling byte and a 16-bit point
    // count of zero.
    for (uint32_t i = 0; i < curves && in.ok() && in.remaining() >= 15; ++i) {
        SBankNodeCurve c;
        c.rtpcID = in.be32();
        c.paramID = in.be32();
        c.curveID = in.be32();
        c.scaling = in.u8();
        const uint16_t points = in.be16();
        // Inside braces the reads run from left to right, which keeps x, y and curve in body
        // order. Separate function arguments would give no such order.
        for (uint32_t p = 0; p < points && in.ok() && in.remaining() >= 12; ++p)
            c.points.push_back({in.beFloat(), in.beFloat(), in.be32()});
        b.curves.push_back(c);
    }
    const uint32_t groups = in.be32();
    for (uint32_t i = 0; i < groups && in.ok() && in.remaining() >= 7; ++i) {
        SBankNodeStateGroup g;
        g.group = in.be32();
        g.syncType = in.u8();
        const uint16_t states = in.be16();
        for (uint32_t st = 0; st < states && in.ok() && in.remaining() >= 8; ++st)
            g.states.push_back({in.be32(), in.be32()});
        b.stateGroups.push_back(g);
    }
    if (motion) {
        b.motionBus = in.be32();
        // A zero motion bus ends the block; the six floats follow only a nonzero one.
        if (b.motionBus)
            for (SBankValue* v : {&b.motionVolume, &b.motionLPF}) {
                v->value = in.beFloat();
                v->min = in.beFloat();
                v->max = in.beFloat();
            }
    }
    // The flags have only a bare keyword in the source form. A killNewest of 2 would print as
    // "killnewest" and parse back as 1, so flag bytes above 1 are refused even though the struct
    // still holds them.
    if (!in.ok() || b.killNewest > 1 || b.useVirtual > 1 || b.maxOverride > 1 || b.compressor > 1 ||
        b.environmental > 1)
        return false;
    // Rebuilding the body is the real test of the read. It also covers the two bytes dropped above
    // and extra bytes at the end, neither of which is checked elsewhere.
    const HostBytes built = CHircBuilder::busBody(b, motion);
    if (built.size() != size || memcmp(built.data(), body, size) != 0)
        return false;
    line = "bus " + id(b.id);
    if (b.parent)
        line += " parent " + id(b.parent);
    const std::pair<const char*, float> values[] = {
        {"volume", b.volume}, {"lfe", b.lfe}, {"pitch", b.pitch}, {"lpf", b.lpf}};
    for (const auto& v : values)
        if (v.second != 0.0f)
            line += HostString(" ") + v.first + " " + num(v.second);
    if (b.maxInstances)
        line += " limit " + hostNumber(b.maxInstances);
    if (b.killNewest)
        line += " killnewest";
    if (b.useVirtual)
        line += " usevirtual";
    if (b.maxOverride)
        line += " override";
    // Leaving out 63 relies on SBankBus starting with that channel value; if the default changes,
    // this number has to change with it.
    if (b.channels != 63)
        line += " channels " + hostNumber(b.channels);
    if (b.compressor)
        line += " compressor";
    if (b.environmental)
        line += " environmental";
    if (b.recoveryMs)
        line += " recovery " + hostNumber(b.recoveryMs);
    // Compared with a fresh SBankBus rather than a literal, so this test follows the default by
    // itself.
    if (b.maxDuckVolume != SBankBus().maxDuckVolume)
        line += " maxduck " + num(b.maxDuckVolume);
    for (const SBankDuck& d : b.ducks)
        line += " duck " + id(d.target) + " " + num(d.volume) + " " + hostNumber(d.fadeOutMs) + " " +
                hostNumber(d.fadeInMs) + " " + hostNumber(d.curve);
    for (const SBankEffect& e : b.effects)
        line += " effect " + hostNumber(e.slot) + " " + id(e.fxID) + " " + hostNumber(e.shareSet);
    if (b.bypass)
        line += " bypass " + hostNumber(b.bypass);
    for (const SBankNodeCurve& c : b.curves) {
        if (c.points.empty())
            return false;  // no source form for a curve without points
        line += " rtpc " + id(c.rtpcID) + " " + hostNumber(c.paramID) + " " + id(c.curveID) + " " +
                hostNumber(c.scaling) + " ";
        // Commas go between points only, giving one word such as "0:1:4,100:0:4".
        for (size_t p = 0; p < c.points.size(); ++p)
            line += (p ? "," : "") + num(c.points[p].x) + ":" + num(c.points[p].y) + ":" +
                    hostNumber(c.points[p].curve);
    }
    for (const SBankNodeStateGroup& g : b.stateGroups) {
        // A group without states would leave nothing after the sync type, and the parser wants a
        // non-empty list there. The line is already partly built at this point, so callers must
        // ignore it when the result is false.
        if (g.states.empty())
            return false;
        line += " states " + id(g.group) + " " + hostNumber(g.syncType) + " ";
        for (size_t st = 0; st < g.states.size(); ++st)
            line += (st ? "," : "") + id(g.states[st].stateID) + ":" + id(g.states[st].objectID);
    }
    if (b.motionBus)
        line += " motion " + id(b.motionBus) + value(b.motionVolume) + value(b.motionLPF);
    return true;
}
