// bnktool: the attenuation item (type 14) in its source form, both ways.
//
//   attenuation ID [cone INSIDE OUTSIDE VOLUME LPF] [slots S0 S1 S2 S3 S4]
//       [curve SCALING X:Y:SHAPE,...]... [rtpc GAMEPARAM PARAM CURVE SCALING X:Y:SHAPE,...]...
#include "tools/bnktool/bnktool.h"

#include "engine/core/byteorder.h"
#include "tests/support/source_text.h"

#include <cstring>

namespace {

// Takes decimal or 0x hex from 0 to 255, so "0xFF" passes and "256" fails. On failure out keeps
// its old value.
bool byteWord(const HostString& word, uint8_t& out)
{
    uint32_t v = 0;
    if (!bnktoolParseNumber(word, v) || v > 255)
        return false;
    out = uint8_t(v);
    return true;
}

// Scaling, point count and points, as the builder writes them.
bool readCurve(CByteReader& in, SBankAttenuationCurve& c)
{
    c.scaling = in.u8();
    const uint16_t count = in.be16();
    // The check for 12 remaining bytes stops a large count from reading past a short body. The
    // braces matter too: they evaluate x, y and shape from left to right, which is the byte order.
    for (uint32_t p = 0; p < count && in.ok() && in.remaining() >= 12; ++p)
        c.points.push_back({in.beFloat(), in.beFloat(), in.be32()});
    // A loop that ended early leaves fewer points than count. A count of zero also fails, since
    // the source form has no empty curve.
    return in.ok() && c.points.size() == count && count;
}

}  // namespace

HostString bnktoolPointsWord(const HostVector<SBankCurvePoint>& points)
{
    HostString out;
    for (size_t p = 0; p < points.size(); ++p)
        out += (p ? "," : "") + bnktoolFloat(points[p].x) + ":" + bnktoolFloat(points[p].y) + ":" +
               hostNumber(points[p].curve);
    return out;
}

// Optional words may come in any order, and curves and rtpcs keep the order given. On failure the
// set may already be partly filled, so callers must not use it.
bool bnktoolParseAttenuation(const HostVector<HostString>& w, SBankAttenuation& a, HostString& error)
{
    if (w.size() < 2)
        return error = "attenuation needs an ID", false;
    a.id = bnktoolParseID(w[1]);
    for (size_t i = 2; i < w.size();) {
        const HostString& k = w[i];
        // Counts the words after the keyword. A known keyword with too few values matches no
        // branch and is reported as unexpected.
        const size_t left = w.size() - i - 1;
        bool ok = true;
        // Counts the keyword plus its values: "curve" at word 2 uses 3 and moves on to word 5.
        size_t used = 1;
        if (k == "cone" && left >= 4) {
            a.coneEnabled = 1;
            ok = parseSourceFloat(w[i + 1], &a.coneInside) && parseSourceFloat(w[i + 2], &a.coneOutside) &&
                 parseSourceFloat(w[i + 3], &a.coneVolume) && parseSourceFloat(w[i + 4], &a.coneLPF);
            used = 5;
        } else if (k == "slots" && left >= 5) {
            for (size_t s = 0; s < 5; ++s)
                ok = ok && byteWord(w[i + 1 + s], a.slots[s]);
            used = 6;
        } else if (k == "curve" && left >= 2) {
            SBankAttenuationCurve c;
            ok = byteWord(w[i + 1], c.scaling) && bnktoolParsePoints(w[i + 2], c.points) && !c.points.empty();
            a.curves.push_back(c);
            used = 3;
        } else if (k == "rtpc" && left >= 5) {
            SBankAttenuationRTPC r;
            ok = bnktoolParseRTPC(w, i + 1, r);
            a.rtpcs.push_back(r);
            used = 6;
        } else {
            return error = "unexpected '" + k + "' in an attenuation", false;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
        i += used;
    }
    // The engine keeps five curves and refuses a set with none of either kind.
    if (a.curves.size() > 5 || a.rtpcs.size() > 0xFFFF)
        return error = "more than 5 curves or 65535 rtpcs in an attenuation", false;
    if (a.curves.empty() && a.rtpcs.empty())
        return error = "an attenuation needs a curve or an rtpc", false;
    return true;
}

bool bnktoolDumpAttenuation(const uint8_t* body, uint32_t size, HostString& line)
{
    CByteReader in(body, size);
    SBankAttenuation a;
    a.id = in.be32();
    a.coneEnabled = in.u8();
    // The four cone floats exist only when the flag is set, so the slots begin at byte 5 without
    // them and at byte 21 with them.
    if (a.coneEnabled) {
        a.coneInside = in.beFloat();
        a.coneOutside = in.beFloat();
        a.coneVolume = in.beFloat();
        a.coneLPF = in.beFloat();
    }
    in.bytes(a.slots, 5);
    const uint8_t curves = in.u8();
    for (uint32_t i = 0; i < curves && in.ok(); ++i) {
        SBankAttenuationCurve c;
        if (!readCurve(in, c))
            return false;
        a.curves.push_back(c);
    }
    const uint16_t rtpcs = in.be16();
    for (uint32_t i = 0; i < rtpcs && in.ok(); ++i) {
        SBankAttenuationRTPC r;
        if (!bnktoolReadRTPC(in, r))
            return false;
        a.rtpcs.push_back(r);
    }
    // The source form can only say that a cone is there, and parsing stores that as 1, so any
    // higher flag could not be reproduced.
    if (!in.ok() || a.coneEnabled > 1)
        return false;
    // Rebuilding from the fields proves the round trip. Bytes left over after the last rtpc are
    // not checked by the reads above, but show up here as a size difference.
    const HostBytes built = CHircBuilder::attenuationBody(a);
    if (built.size() != size || memcmp(built.data(), body, size) != 0)
        return false;
    // The line is assigned only once every check has passed, so a false return leaves it
    // untouched.
    line = "attenuation " + bnktoolID(a.id);
    if (a.coneEnabled)
        line += " cone " + bnktoolFloat(a.coneInside) + " " + bnktoolFloat(a.coneOutside) + " " +
                bnktoolFloat(a.coneVolume) + " " + bnktoolFloat(a.coneLPF);
    line += " slots";
    for (uint8_t s : a.slots)
        line += " " + hostNumber(s);
    for (const SBankAttenuationCurve& c : a.curves)
        line += " curve " + hostNumber(c.scaling) + " " + bnktoolPointsWord(c.points);
    for (const SBankAttenuationRTPC& r : a.rtpcs)
        line += bnktoolRTPCWords(r);
    return true;
}

bool bnktoolParseRTPC(const HostVector<HostString>& w, size_t i, SBankAttenuationRTPC& r)
{
    // Needs words i to i + 4, where i is the word after "rtpc": with i = 3 there must be at least
    // 8 words.
    if (w.size() < i + 5)
        return false;
    r.rtpcID = bnktoolParseID(w[i]);
    return bnktoolParseNumber(w[i + 1], r.paramID) && bnktoolParseNumber(w[i + 2], r.curveID) &&
           byteWord(w[i + 3], r.curve.scaling) && bnktoolParsePoints(w[i + 4], r.curve.points) &&
           !r.curve.points.empty();
}

// Three 32-bit IDs come before the curve. They need no check of their own because readCurve ends
// by testing the reader's state.
bool bnktoolReadRTPC(CByteReader& in, SBankAttenuationRTPC& r)
{
    r.rtpcID = in.be32();
    r.paramID = in.be32();
    r.curveID = in.be32();
    return readCurve(in, r.curve);
}

HostString bnktoolRTPCWords(const SBankAttenuationRTPC& r)
{
    // The leading space lets callers append this directly to a line. The order of the words must
    // match what bnktoolParseRTPC reads.
    return " rtpc " + bnktoolID(r.rtpcID) + " " + hostNumber(r.paramID) + " " + bnktoolID(r.curveID) + " " +
           hostNumber(r.curve.scaling) + " " + bnktoolPointsWord(r.curve.points);
}
