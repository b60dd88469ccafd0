// bnktool: the bus item (type 8) in its source form, both ways.
//
//   bus ID [parent BUS] [volume DB] [lfe DB] [pitch CENTS] [lpf N]
//       [limit MAX] [killnewest] [usevirtual] [override] [channels N]
//       [compressor] [environmental] [recovery MS] [maxduck DB]
//       [duck TARGET DB OUT_MS IN_MS CURVE]... [effect INDEX ID SHARESET]...
//       [bypass BITS] [motion BUS]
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

bool parseByte(const HostString& word, uint8_t& out)
{
    uint32_t v = 0;
    if (!bnktoolParseNumber(word, v) || v > 255)
        return false;
    out = uint8_t(v);
    return true;
}

}  // namespace

bool bnktoolParseBus(const HostVector<HostString>& w, bool motion, SBankBus& b, HostString& error)
{
    if (w.size() < 2)
        return error = "bus needs an ID", false;
    b.id = bnktoolParseID(w[1]);
    b.motion = motion;
    for (size_t i = 2; i < w.size();) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        bool ok = true;
        size_t used = 1;
        uint32_t n = 0;
        if (k == "parent" && left >= 1) {
            b.parent = bnktoolParseID(w[i + 1]);
            used = 2;
        } else if ((k == "volume" || k == "lfe" || k == "pitch" || k == "lpf" || k == "maxduck") && left >= 1) {
            float* field = k == "volume" ? &b.volume
                         : k == "lfe"    ? &b.lfe
                         : k == "pitch"  ? &b.pitch
                         : k == "lpf"    ? &b.lpf
                                         : &b.maxDuckVolume;
            ok = parseSourceFloat(w[i + 1], field);
            used = 2;
        } else if ((k == "limit" || k == "channels") && left >= 1) {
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
            SBankDuck d;
            d.target = bnktoolParseID(w[i + 1]);
            ok = parseSourceFloat(w[i + 2], &d.volume) && bnktoolParseSigned(w[i + 3], d.fadeOutMs) &&
                 bnktoolParseSigned(w[i + 4], d.fadeInMs) && parseByte(w[i + 5], d.curve);
            b.ducks.push_back(d);
            used = 6;
        } else if (k == "effect" && left >= 3) {
            SBankEffect e;
            e.id = bnktoolParseID(w[i + 2]);
            ok = parseByte(w[i + 1], e.index) && parseByte(w[i + 3], e.shareSet);
            b.effects.push_back(e);
            used = 4;
        } else if (k == "bypass" && left >= 1) {
            ok = parseByte(w[i + 1], b.bypass);
            used = 2;
        } else if (k == "motion" && left >= 1 && motion) {
            b.motionBus = bnktoolParseID(w[i + 1]);
            used = 2;
        } else {
            return error = "unexpected '" + k + "' in a bus" + (k == "motion" ? " (the bank has no feedback flag)" : ""),
                   false;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
        i += used;
    }
    if (b.effects.size() > 255)
        return error = "more than 255 effects", false;
    return true;
}

// The bus body as a source line; false when the body is not one the
// builder writes from such a line.
bool bnktoolDumpBus(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    CByteReader in(body, size);
    SBankBus b;
    b.motion = motion;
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
    if (effects || b.environmental)
        b.bypass = in.u8();
    for (uint32_t i = 0; i < effects && in.ok() && in.remaining() >= 7; ++i) {
        SBankEffect e;
        e.index = in.u8();
        e.id = in.be32();
        e.shareSet = in.u8();
        in.u8();  // likewise
        b.effects.push_back(e);
    }
    in.skip(6);  // no curves, no state groups: anything else fails the comparison
    if (motion)
        b.motionBus = in.be32();
    if (!in.ok() || b.killNewest > 1 || b.useVirtual > 1 || b.maxOverride > 1 || b.compressor > 1 ||
        b.environmental > 1)
        return false;
    const HostBytes built = CHircBuilder::busBody(b);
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
    if (b.channels != 63)
        line += " channels " + hostNumber(b.channels);
    if (b.compressor)
        line += " compressor";
    if (b.environmental)
        line += " environmental";
    if (b.recoveryMs)
        line += " recovery " + hostNumber(b.recoveryMs);
    if (b.maxDuckVolume != SBankBus().maxDuckVolume)
        line += " maxduck " + num(b.maxDuckVolume);
    for (const SBankDuck& d : b.ducks)
        line += " duck " + id(d.target) + " " + num(d.volume) + " " + hostNumber(d.fadeOutMs) + " " +
                hostNumber(d.fadeInMs) + " " + hostNumber(d.curve);
    for (const SBankEffect& e : b.effects)
        line += " effect " + hostNumber(e.index) + " " + id(e.id) + " " + hostNumber(e.shareSet);
    if (b.bypass)
        line += " bypass " + hostNumber(b.bypass);
    if (b.motionBus)
        line += " motion " + id(b.motionBus);
    return true;
}
