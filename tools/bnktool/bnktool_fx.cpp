// bnktool: the effect set items (share set 18, custom effect 19) in their
// source form, both ways.
//
//   fxshareset|fxcustom ID [plugin KEY] [params HEX] [media INDEX:SOURCE,...]
//       [rtpc GAMEPARAM PARAM CURVE SCALING X:Y:SHAPE,...]...
#include "tools/bnktool/bnktool.h"

#include <cstring>

namespace {

// "INDEX:SOURCE,..." pairs (read as the state pairs are).
bool parseMedia(const HostString& word, HostVector<SBankFxMedia>& out)
{
    // A SBankNodeState is borrowed as a plain number pair here: stateID carries the media index
    // and objectID the source ID.
    HostVector<SBankNodeState> pairs;
    // The body stores the media count in one byte, so a longer list is refused, and so is an empty
    // one.
    if (!bnktoolParseStates(word, pairs) || pairs.empty() || pairs.size() > 255)
        return false;
    for (const SBankNodeState& p : pairs) {
        // The index is a single byte in the body. Without this test the cast below would turn 256
        // into 0.
        if (p.stateID > 255)
            return false;
        out.push_back({uint8_t(p.stateID), p.objectID});
    }
    return true;
}

}  // namespace

bool bnktoolParseFx(const HostVector<HostString>& w, SBankFx& fx, HostString& error)
{
    if (w.size() < 2)
        return error = w[0] + " needs an ID", false;
    fx.id = bnktoolParseID(w[1]);
    for (size_t i = 2; i < w.size();) {
        const HostString& k = w[i];
        // Counts the words after the key. A known key with too few of them, such as "rtpc" with
        // four, falls through to the "unexpected" error.
        const size_t left = w.size() - i - 1;
        bool ok = true;
        size_t used = 2;
        if (k == "plugin" && left >= 1) {
            ok = bnktoolParseNumber(w[i + 1], fx.pluginID);
        } else if (k == "params" && left >= 1) {
            ok = bnktoolParseHex(w[i + 1], fx.params);
        } else if (k == "media" && left >= 1) {
            ok = parseMedia(w[i + 1], fx.media);
        } else if (k == "rtpc" && left >= 5) {
            SBankFxCurve c;
            ok = bnktoolParseRTPC(w, i + 1, c);
            fx.curves.push_back(c);
            // Here used includes the key itself: one key word plus five curve words.
            used = 6;
        } else {
            return error = "unexpected '" + k + "' in an effect set", false;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
        i += used;
    }
    // A repeated "media" word appends to the same list, so the total is tested again even though
    // parseMedia limits each word.
    if (fx.media.size() > 255 || fx.curves.size() > 0xFFFF)
        return error = "more than 255 media or 65535 curves in an effect set", false;
    return true;
}

bool bnktoolDumpFx(uint8_t type, const uint8_t* body, uint32_t size, HostString& line)
{
    CByteReader in(body, size);
    SBankFx fx;
    fx.id = in.be32();
    fx.pluginID = in.be32();
    const uint32_t blockSize = in.be32();
    const uint8_t* block = in.view(blockSize);
    // Must come before the assign, which reads blockSize bytes through the pointer.
    if (!in.ok())
        return false;
    fx.params.assign(block, block + blockSize);
    const uint8_t media = in.u8();
    for (uint32_t i = 0; i < media && in.ok(); ++i) {
        const uint8_t index = in.u8();
        fx.media.push_back({index, in.be32()});
    }
    const uint16_t curves = in.be16();
    for (uint32_t i = 0; i < curves && in.ok(); ++i) {
        SBankFxCurve c;
        if (!bnktoolReadRTPC(in, c))
            return false;
        fx.curves.push_back(c);
    }
    if (!in.ok())
        return false;
    // The parsed effect is built back into bytes, and a line is produced only when they equal the
    // input.
    const HostBytes built = bankFxBody(fx);
    if (built.size() != size || memcmp(built.data(), body, size) != 0)
        return false;
    line = HostString(type == 18 ? "fxshareset " : "fxcustom ") + bnktoolID(fx.id);
    if (fx.pluginID != 0xFFFFFFFFu)
        line += " plugin " + bnktoolID(fx.pluginID);
    if (!fx.params.empty())
        line += " params " + bnktoolHex(fx.params.data(), fx.params.size());
    // The first pair opens the word and the others join it with commas, giving one word like
    // "0:A,1:B" for parseMedia.
    for (size_t i = 0; i < fx.media.size(); ++i)
        line += (i ? "," : " media ") + hostNumber(fx.media[i].index) + ":" + bnktoolID(fx.media[i].sourceID);
    for (const SBankFxCurve& c : fx.curves)
        line += bnktoolRTPCWords(c);
    return true;
}
