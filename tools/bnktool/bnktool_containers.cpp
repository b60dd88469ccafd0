// bnktool: the switch container (type 6), layer container (type 9) and
// dialogue event (type 15) items in their source form, both ways.
//
//   switch ID [state] [group GROUP] [default SWITCH] [validation]
//       [children ID,...] [list SWITCH ID,...]...
//       [nodeparams ID FIRSTONLY CONTINUE MODE OUT_MS IN_MS]... [NODE...]
//   layers ID [children ID,...] [layer LAYER [curve GAMEPARAM PARAM CURVEID
//       SCALING X:Y:SHAPE,...]... [crossfade GAMEPARAM DEFAULT]
//       [assoc CHILD [X:Y:SHAPE,...]]...]... [NODE...]
//   dialogue ID [ids ID,...] [settings FIRST SECOND] [tree HEX]
#include "tools/bnktool/bnktool.h"

#include "engine/core/byteorder.h"
#include "tests/support/source_text.h"

#include <algorithm>

namespace {

HostString id(uint32_t value)
{
    return bnktoolID(value);
}

// Keeps the order of the list and any repeated IDs, since both are part of the body that gets
// built.
HostVector<uint32_t> parseIDs(const HostString& word)
{
    HostVector<uint32_t> out;
    for (const HostString& part : bnktoolSplitWord(word, ','))
        out.push_back(bnktoolParseID(part));
    return out;
}

// The reverse of parseIDs: 1, 2 and 255 become "0x1,0x2,0xFF". An empty list gives an empty
// string, which would not count as a word on the line, so callers need a non-empty list or idList.
HostString joinIDs(const HostVector<uint32_t>& ids)
{
    HostString out;
    for (size_t i = 0; i < ids.size(); ++i)
        out += (i ? "," : "") + id(ids[i]);
    return out;
}

// " word A,B,..." for a non-empty list.
HostString idList(const char* word, const HostVector<uint32_t>& ids)
{
    return ids.empty() ? HostString() : HostString(" ") + word + " " + joinIDs(ids);
}

// The sizes must be compared first, because std::equal walks built.size() bytes of body and would
// read past a shorter one.
bool sameBody(const HostBytes& built, const uint8_t* body, uint32_t size)
{
    return built.size() == size && std::equal(built.begin(), built.end(), body);
}

// Checks the whole list before storing anything, so a false count cannot make the vector grow. The
// count is widened before multiplying: 0x40000000 * 4 would wrap to 0 in 32 bits. IDs are
// appended, so out should start empty.
bool readIDs(CByteReader& in, uint32_t count, HostVector<uint32_t>& out)
{
    if (!in.has(size_t(count) * 4))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(in.be32());
    return true;
}

// n points of 12 bytes; false when fewer remain.
bool readPoints(CByteReader& in, uint32_t count, HostVector<SBankCurvePoint>& out)
{
    // Widened for the same reason as in readIDs: in 32 bits 0x15555556 * 12 would wrap to 8 and
    // pass the check.
    if (!in.has(size_t(count) * 12))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SBankCurvePoint p;
        p.x = in.beFloat();
        p.y = in.beFloat();
        p.curve = in.be32();
        out.push_back(p);
    }
    return true;
}

}  // namespace

// ---- switch containers ----------------------------------------------------------------------

bool bnktoolParseSwitch(const HostVector<HostString>& w, SBankSwitchCntr& c, HostString& error)
{
    // Sorts the words into two groups. Switch keywords are handled here with their values; other
    // words are gathered in their original order and handed to bnktoolParseNode at the end. Switch
    // and node words may therefore be mixed on the line.
    if (w.size() < 2)
        return error = "switch needs an ID", false;
    c.id = bnktoolParseID(w[1]);
    // The item word and the ID are copied along so that the node words start at index 2, the start
    // index passed to bnktoolParseNode.
    HostVector<HostString> nodeWords(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        bool ok = true;
        if (k == "state") {
            c.groupType = 1;
        } else if (k == "validation") {
            c.continuousValidation = 1;
        } else if ((k == "group" || k == "default") && left >= 1) {
            (k == "group" ? c.group : c.defaultSwitch) = bnktoolParseID(w[++i]);
        } else if (k == "children" && left >= 1) {
            // A second children word replaces the first list, whereas list and nodeparams add an
            // entry each time.
            c.children = parseIDs(w[++i]);
        } else if (k == "list" && left >= 2) {
            c.switches.push_back({bnktoolParseID(w[i + 1]), parseIDs(w[i + 2])});
            // Only the two value words are skipped here; the loop's own increment steps over the
            // keyword.
            i += 2;
        } else if (k == "nodeparams" && left >= 6) {
            SBankSwitchNodeParams p;
            p.nodeID = bnktoolParseID(w[i + 1]);
            ok = bnktoolParseByte(w[i + 2], p.firstOnly) && bnktoolParseByte(w[i + 3], p.continueToPlay) &&
                 bnktoolParseNumber(w[i + 4], p.onSwitchMode) && bnktoolParseNumber(w[i + 5], p.fadeOutMs) &&
                 bnktoolParseNumber(w[i + 6], p.fadeInMs);
            c.nodeParams.push_back(p);
            i += 6;
        } else {
            // Values of node parameters also pass through here one word at a time, so a new switch
            // keyword must not match a word the node parser expects. The continue skips the ok
            // test, since nothing was parsed.
            nodeWords.push_back(k);
            continue;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
    }
    return bnktoolParseNode(nodeWords, 2, c.node, error);
}

bool bnktoolDumpSwitch(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    CByteReader in(body, size);
    SBankSwitchCntr c;
    c.id = in.be32();
    // The node reader takes the motion flag from bnktool_dump.cpp, while the rebuild below uses
    // the motion argument. Both must describe the same bank; dumpItem passes its own flag to keep
    // them equal.
    if (!bnktoolReadNode(in, c.node))
        return false;
    c.groupType = in.be32();
    c.group = in.be32();
    c.defaultSwitch = in.be32();
    c.continuousValidation = in.u8();
    // Both fields have only a bare keyword in the source form, so a group type of 2 would print as
    // "state" and come back as 1. The child count is read as an argument, before readIDs starts on
    // the IDs.
    if (c.groupType > 1 || c.continuousValidation > 1 || !readIDs(in, in.be32(), c.children))
        return false;
    const uint32_t lists = in.be32();
    for (uint32_t s = 0; s < lists && in.ok(); ++s) {
        SBankSwitchList list;
        list.switchID = in.be32();
        // A list without nodes has no source form, because "list" needs a word of IDs after the
        // switch.
        if (!readIDs(in, in.be32(), list.nodes) || list.nodes.empty())
            return false;
        c.switches.push_back(list);
    }
    const uint32_t params = in.be32();
    // A record is 4 + 1 + 1 + 4 + 4 + 4 = 18 bytes. Checking them together lets the loop below run
    // without tests.
    if (!in.has(size_t(params) * 18))
        return false;
    for (uint32_t p = 0; p < params; ++p) {
        SBankSwitchNodeParams np;
        np.nodeID = in.be32();
        np.firstOnly = in.u8();
        np.continueToPlay = in.u8();
        np.onSwitchMode = in.be32();
        np.fadeOutMs = in.be32();
        np.fadeInMs = in.be32();
        c.nodeParams.push_back(np);
    }
    // Extra bytes after the last record are not looked for separately; they make the rebuilt size
    // differ and so end here.
    if (!in.ok() || !sameBody(CHircBuilder::switchCntrBody(c, motion), body, size))
        return false;
    line = "switch " + id(c.id) + (c.groupType ? " state" : "");
    // Zero is printed as an absent word here and for the default switch, which relies on
    // SBankSwitchCntr starting with zero in both.
    if (c.group)
        line += " group " + id(c.group);
    if (c.defaultSwitch)
        line += " default " + id(c.defaultSwitch);
    if (c.continuousValidation)
        line += " validation";
    line += idList("children", c.children);
    for (const SBankSwitchList& s : c.switches)
        line += " list " + id(s.switchID) + " " + joinIDs(s.nodes);
    for (const SBankSwitchNodeParams& p : c.nodeParams)
        line += " nodeparams " + id(p.nodeID) + " " + hostNumber(p.firstOnly) + " " + hostNumber(p.continueToPlay) +
                " " + hostNumber(p.onSwitchMode) + " " + hostNumber(p.fadeOutMs) + " " + hostNumber(p.fadeInMs);
    line += bnktoolNodeWords(c.node);
    return true;
}

// ---- layer containers -----------------------------------------------------------------------

bool bnktoolParseLayers(const HostVector<HostString>& w, SBankLayerCntr& c, HostString& error)
{
    // Works like the switch parser, with one addition: curve, crossfade and assoc belong to the
    // latest layer word, so their place on the line matters.
    if (w.size() < 2)
        return error = "layers needs an ID", false;
    c.id = bnktoolParseID(w[1]);
    HostVector<HostString> nodeWords(w.begin(), w.begin() + 2);
    for (size_t i = 2; i < w.size(); ++i) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        bool ok = true;
        // Looked up again for each word because adding a layer can move the vector's storage.
        // While there is no layer it is null, and curve, crossfade or assoc then fall through to
        // the node words.
        SBankLayer* layer = c.layers.empty() ? nullptr : &c.layers.back();
        if (k == "children" && left >= 1) {
            c.children = parseIDs(w[++i]);
        } else if (k == "layer" && left >= 1) {
            c.layers.push_back(SBankLayer());
            c.layers.back().id = bnktoolParseID(w[++i]);
        } else if (k == "curve" && layer && left >= 5) {
            SBankNodeCurve curve;
            curve.rtpcID = bnktoolParseID(w[i + 1]);
            // The limit comes from the body, where a layer curve has a 16-bit point count. The
            // points of an assoc have a 32-bit count and need no limit.
            ok = bnktoolParseNumber(w[i + 2], curve.paramID) && bnktoolParseNumber(w[i + 3], curve.curveID) &&
                 bnktoolParseByte(w[i + 4], curve.scaling) && bnktoolParsePoints(w[i + 5], curve.points) &&
                 curve.points.size() <= 0xFFFF;
            layer->curves.push_back(curve);
            i += 5;
        } else if (k == "crossfade" && layer && left >= 2) {
            layer->crossfadeRTPC = bnktoolParseID(w[i + 1]);
            ok = parseSourceFloat(w[i + 2], &layer->crossfadeDefault);
            i += 2;
        } else if (k == "assoc" && layer && left >= 1) {
            SBankLayerChild child;
            // The index now stands on the child, so the next word can be looked at without
            // consuming it. In "assoc 0x5 0:1:4 assoc 0x6" the first child takes one point and the
            // second has none.
            child.childID = bnktoolParseID(w[++i]);
            // The points are optional: a word that is a keyword starts the next field.
            if (i + 1 < w.size() && w[i + 1].find(':') != HostString::npos)
                ok = bnktoolParsePoints(w[++i], child.points);
            layer->children.push_back(child);
        } else {
            nodeWords.push_back(k);
            continue;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
    }
    if (c.layers.size() > 0xFFFF)
        return error = "more than 65535 layers", false;
    return bnktoolParseNode(nodeWords, 2, c.node, error);
}

bool bnktoolDumpLayers(const uint8_t* body, uint32_t size, bool motion, HostString& line)
{
    CByteReader in(body, size);
    SBankLayerCntr c;
    c.id = in.be32();
    // The order of the conditions is the order in the body: node block, child count, child IDs.
    if (!bnktoolReadNode(in, c.node) || !readIDs(in, in.be32(), c.children))
        return false;
    const uint32_t layers = in.be32();
    for (uint32_t l = 0; l < layers && in.ok(); ++l) {
        SBankLayer layer;
        layer.id = in.be32();
        const uint16_t curves = in.be16();
        for (uint32_t k = 0; k < curves && in.ok(); ++k) {
            SBankNodeCurve curve;
            curve.rtpcID = in.be32();
            curve.paramID = in.be32();
            curve.curveID = in.be32();
            curve.scaling = in.u8();
            // The 16-bit count is read before readPoints checks that this many points fit.
            if (!readPoints(in, in.be16(), curve.points))
                return false;
            layer.curves.push_back(curve);
        }
        layer.crossfadeRTPC = in.be32();
        layer.crossfadeDefault = in.beFloat();
        const uint32_t children = in.be32();
        // 8 bytes is the smallest child, an ID and a point count of zero. This bounds the loop;
        // the points themselves are checked child by child.
        if (!in.has(size_t(children) * 8))
            return false;
        for (uint32_t a = 0; a < children && in.ok(); ++a) {
            SBankLayerChild child;
            child.childID = in.be32();
            if (!readPoints(in, in.be32(), child.points))
                return false;
            layer.children.push_back(child);
        }
        c.layers.push_back(layer);
    }
    if (!in.ok() || !sameBody(CHircBuilder::layerCntrBody(c, motion), body, size))
        return false;
    line = "layers " + id(c.id) + idList("children", c.children);
    for (const SBankLayer& layer : c.layers) {
        // The layer word has to come before its curves, crossfade and children, since the parser
        // attaches those to the last layer it has seen.
        line += " layer " + id(layer.id);
        for (const SBankNodeCurve& curve : layer.curves)
            line += " curve " + id(curve.rtpcID) + " " + hostNumber(curve.paramID) + " " +
                    hostNumber(curve.curveID) + " " + hostNumber(curve.scaling) + " " +
                    bnktoolPointsWord(curve.points);
        // Either field being set prints both, because the keyword takes two values.
        if (layer.crossfadeRTPC || layer.crossfadeDefault != 0.0f)
            line += " crossfade " + id(layer.crossfadeRTPC) + " " + bnktoolFloat(layer.crossfadeDefault);
        for (const SBankLayerChild& child : layer.children)
            line += " assoc " + id(child.childID) +
                    (child.points.empty() ? HostString() : " " + bnktoolPointsWord(child.points));
    }
    line += bnktoolNodeWords(c.node);
    return true;
}

// ---- dialogue events ------------------------------------------------------------------------

bool bnktoolParseDialogue(const HostVector<HostString>& w, SBankDialogueEvent& e, HostString& error)
{
    // A dialogue event has no node block, so a word that is not known here is an error instead of
    // being passed on.
    if (w.size() < 2)
        return error = "dialogue needs an ID", false;
    e.id = bnktoolParseID(w[1]);
    for (size_t i = 2; i < w.size(); ++i) {
        const HostString& k = w[i];
        const size_t left = w.size() - i - 1;
        bool ok = true;
        if (k == "ids" && left >= 1) {
            e.ids = parseIDs(w[++i]);
        } else if (k == "settings" && left >= 2) {
            ok = bnktoolParseByte(w[i + 1], e.first) && bnktoolParseByte(w[i + 2], e.second);
            i += 2;
        } else if (k == "tree" && left >= 1) {
            // The tree is carried as plain bytes in hex and not taken apart, in either direction.
            ok = bnktoolParseHex(w[++i], e.tree);
        } else {
            return error = "unexpected '" + k + "' in a dialogue event", false;
        }
        if (!ok)
            return error = "bad value after '" + k + "'", false;
    }
    return true;
}

bool bnktoolDumpDialogue(const uint8_t* body, uint32_t size, HostString& line)
{
    CByteReader in(body, size);
    SBankDialogueEvent e;
    e.id = in.be32();
    if (!readIDs(in, in.be32(), e.ids))
        return false;
    // The tree size comes before the two setting bytes, and the tree itself after them.
    const uint32_t treeSize = in.be32();
    e.first = in.u8();
    e.second = in.u8();
    // The pointer is not tested, so the ok() check that follows is what has to stop a tree size
    // larger than the bytes left before assign uses it.
    const uint8_t* tree = in.ok() ? in.view(treeSize) : nullptr;
    if (!in.ok())
        return false;
    e.tree.assign(tree, tree + treeSize);
    if (!sameBody(CHircBuilder::dialogueEventBody(e), body, size))
        return false;
    line = "dialogue " + id(e.id) + idList("ids", e.ids);
    // The two settings share one keyword, so 0 and 1 print as "settings 0 1" and only a pair of
    // zeros is left out.
    if (e.first || e.second)
        line += " settings " + hostNumber(e.first) + " " + hostNumber(e.second);
    if (!e.tree.empty())
        line += " tree " + bnktoolHex(e.tree.data(), e.tree.size());
    return true;
}
