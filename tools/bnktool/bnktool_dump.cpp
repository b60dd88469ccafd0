// bnktool dump: lists a bank's chunks as comments and prints its items as
// source lines. An item or chunk is printed in its source form only when
// the builder writes exactly its bytes from that form; otherwise it is
// printed raw ("item TYPE HEX", "chunk TAG HEX"), so the dump always builds
// back to the same bank.
#include "engine/core/byteorder.h"
#include "tools/bnktool/bnktool.h"
#include "tests/support/bank_builder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int bnktoolDump(const HostBytes& bytes, HostString& error);

// Writes two lowercase digits per byte, high half first, so 0x0F gives "0f" and the byte
// boundaries stay clear without separators. No bytes give an empty string, which is why callers
// leave out the word when the size is zero.
HostString bnktoolHex(const uint8_t* data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    HostString out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

namespace {

HostString hex(const uint8_t* data, size_t size)
{
    return bnktoolHex(data, size);
}

HostString id(uint32_t value)
{
    return bnktoolID(value);
}

HostString num(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// True when the single item the builder holds has exactly this body.
bool sameItem(const CHircBuilder& built, const uint8_t* body, uint32_t size)
{
    // The builder's body starts with a 4-byte item count, a type byte and a 4-byte item size, 9
    // bytes in all, and the item follows. The total size is compared first so that memcmp stays
    // inside both buffers. The type byte is not compared, so each case in dumpItem must call the
    // builder method for its own type.
    const HostBytes b = built.body();
    return b.size() == 9 + size_t(size) && memcmp(b.data() + 9, body, size) == 0;
}

// The builder must hold just this one chunk after the bank header. The header is skipped, so the
// bank ID given to CBankBuilder has no effect and callers pass 0. As in sameItem, the size test
// guards the memcmp.
bool sameChunk(const CBankBuilder& built, const uint8_t* body, uint32_t size)
{
    const HostBytes b = built.bytes();
    const size_t at = 24 + 8;  // after the header chunk and this chunk's header
    return b.size() == at + size && memcmp(b.data() + at, body, size) == 0;
}

// A float that reads back as the same bits.
HostString exact(float value)
{
    // Tries the short form first and adds digits only when needed: 0.1f stays "0.1", but a third
    // prints as "0.333333", reads back differently and becomes "0.333333343". Nine significant
    // digits are enough to identify any finite 32-bit float.
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    if (std::strtof(text, nullptr) != value)
        std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// The bank header's motion flag: node blocks carry the motion link.
bool gMotion = false;

// The node parameter block as the builder writes it (bankNodeBlock); false
// when the body ends first. Counts are checked against the bytes left
// before anything is gathered.
bool readNode(CByteReader& in, SBankNode& n)
{
    // The fields are read in body order, and several of them decide whether later ones exist, so a
    // read that is added, dropped or moved shifts what follows. Lists are appended to, so the node
    // must be a fresh one.
    n.fxOverride = in.u8();
    const uint8_t effects = in.u8();
    // The bypass byte is present only when there are effects; with a count of zero the bus ID
    // comes next.
    if (effects) {
        n.fxBypass = in.u8();
        for (uint32_t i = 0; i < effects && in.ok(); ++i) {
            SBankEffect e;
            e.slot = in.u8();
            e.fxID = in.be32();
            e.shareSet = in.u8();
            e.rendered = in.u8();
            n.effects.push_back(e);
        }
    }
    n.bus = in.be32();
    n.parent = in.be32();
    // The cast brings back the sign of the stored byte: 0xFE becomes -2. The distance offset below
    // is treated the same way.
    n.priority = int8_t(in.u8());
    n.priorityOverride = in.u8();
    n.priorityApplyDist = in.u8();
    n.priorityDistOffset = int8_t(in.u8());
    for (SBankValue* v : {&n.volume, &n.lfe, &n.pitch, &n.lpf}) {
        v->value = in.beFloat();
        v->min = in.beFloat();
        v->max = in.beFloat();
    }
    SBankPositioning& p = n.positioning;
    // Without the override this byte is the whole positioning block, and the struct keeps its
    // defaults.
    p.overrideParent = in.u8();
    if (p.overrideParent) {
        p.centerPct = in.be32();
        p.panLR = in.beFloat();
        p.panFR = in.beFloat();
        p.is3D = in.u8();
        // A 2D position ends with one panner byte. A 3D one has a type that selects the tail: type
        // 3 adds one byte, type 2 adds a path, and other types add nothing.
        if (!p.is3D) {
            p.panner = in.u8();
        } else {
            p.type = in.be32();
            p.attenuationID = in.be32();
            p.spatialized = in.u8();
            if (p.type == 3)
                p.dynamic = in.u8();
            if (p.type == 2) {
                p.pathMode = in.be32();
                p.looping = in.u8();
                p.transitionTime = in.be32();
                p.followOrientation = in.u8();
                const uint32_t vertices = in.be32();
                // A vertex is three floats and a 32-bit duration, 16 bytes. Widening the count
                // before multiplying keeps the check right for large counts where size_t has 64
                // bits.
                if (!in.has(size_t(vertices) * 16))
                    return false;
                for (uint32_t i = 0; i < vertices; ++i)
                    p.vertices.push_back({in.beFloat(), in.beFloat(), in.beFloat(), int32_t(in.be32())});
                const uint32_t items = in.be32();
                // An item also takes 16 bytes, but they are not stored together: first come the
                // vertex pairs of the whole list, then the range pairs. Two items give 16 bytes of
                // indices followed by 16 bytes of ranges, hence the two loops.
                if (!in.has(size_t(items) * 16))
                    return false;
                for (uint32_t i = 0; i < items; ++i)
                    p.items.push_back({in.be32(), in.be32(), 0, 0});
                for (SBankPathItem& item : p.items) {
                    item.rangeX = in.beFloat();
                    item.rangeY = in.beFloat();
                }
            }
        }
    }
    n.virtualQueue = in.u8();
    n.killNewest = in.u8();
    n.overLimitVirtual = in.u8();
    n.maxInstances = in.be16();
    n.globalLimit = in.u8();
    n.belowThreshold = in.u8();
    n.maxInstOverride = in.u8();
    n.virtualOverride = in.u8();
    const uint32_t groups = in.be32();
    for (uint32_t g = 0; g < groups && in.ok(); ++g) {
        // The braces make the reads run left to right, so the ID is taken before the sync byte.
        // The curve below relies on this too.
        SBankNodeStateGroup group{in.be32(), in.u8(), {}};
        const uint16_t states = in.be16();
        if (!in.has(size_t(states) * 8))
            return false;
        for (uint32_t i = 0; i < states; ++i)
            group.states.push_back({in.be32(), in.be32()});
        n.stateGroups.push_back(group);
    }
    // The curve count has 16 bits, unlike the 32-bit state group count before it.
    const uint16_t curves = in.be16();
    for (uint32_t c = 0; c < curves && in.ok(); ++c) {
        SBankNodeCurve curve{in.be32(), in.be32(), in.be32(), in.u8(), {}};
        const uint16_t points = in.be16();
        if (!in.has(size_t(points) * 12))
            return false;
        for (uint32_t i = 0; i < points; ++i)
            curve.points.push_back({in.beFloat(), in.beFloat(), in.be32()});
        n.curves.push_back(curve);
    }
    // The motion link is in the body only when the bank header has its flag set, so bnktoolDump
    // must have stored the flag before a node is read. A zero bus has no values after it.
    if (gMotion) {
        n.motionBus = in.be32();
        if (n.motionBus)
            for (SBankValue* v : {&n.motionVolume, &n.motionLPF}) {
                v->value = in.beFloat();
                v->min = in.beFloat();
                v->max = in.beFloat();
            }
    }
    return in.ok();
}

// Prints nothing when the value and its range are zero. Negative zero compares equal to 0, so the
// sign bit is tested as well to keep a value of -0.0 on the line.
HostString valueWords(const char* name, const SBankValue& v)
{
    if (v.value == 0 && v.min == 0 && v.max == 0 && !std::signbit(v.value))
        return HostString();
    return HostString(" ") + name + " " + exact(v.value) + " " + exact(v.min) + " " + exact(v.max);
}

// The words of a node's parameters that differ from the defaults.
HostString nodeWords(const SBankNode& n)
{
    // A default node to compare with. Only priority and globalLimit are checked against it; the
    // other tests assume a default of zero.
    const SBankNode d;
    HostString out;
    if (n.bus)
        out += " bus " + id(n.bus);
    if (n.parent)
        out += " parent " + id(n.parent);
    // One keyword carries both numbers, so either being set prints the pair. The same holds for
    // the other grouped words below: values are given by position and none can be left out.
    if (n.fxOverride || n.fxBypass)
        out += " fx " + hostNumber(n.fxOverride) + " " + hostNumber(n.fxBypass);
    for (const SBankEffect& e : n.effects)
        out += " effect " + hostNumber(e.slot) + " " + id(e.fxID) + " " + hostNumber(e.shareSet) + " " +
               hostNumber(e.rendered);
    if (n.priority != d.priority || n.priorityOverride || n.priorityApplyDist || n.priorityDistOffset)
        out += " priority " + hostNumber(n.priority) + " " + hostNumber(n.priorityOverride) + " " +
               hostNumber(n.priorityApplyDist) + " " + hostNumber(n.priorityDistOffset);
    out += valueWords("volume", n.volume) + valueWords("lfe", n.lfe) + valueWords("pitch", n.pitch) +
           valueWords("lpf", n.lpf);
    const SBankPositioning& p = n.positioning;
    // At most one of the two position words is printed, and none when the parent's positioning is
    // kept, since nothing more was read then.
    if (p.overrideParent && !p.is3D)
        out += " position2d " + hostNumber(p.centerPct) + " " + exact(p.panLR) + " " + exact(p.panFR) + " " +
               hostNumber(p.panner);
    if (p.overrideParent && p.is3D) {
        out += " position3d " + hostNumber(p.centerPct) + " " + exact(p.panLR) + " " + exact(p.panFR) + " " +
               hostNumber(p.type) + " " + id(p.attenuationID) + " " + hostNumber(p.spatialized) + " " +
               hostNumber(p.dynamic);
        // Vertices and items follow the path word in list order. Items refer to vertices by first
        // index and count, so that order carries meaning.
        if (p.type == 2) {
            out += " path " + hostNumber(p.pathMode) + " " + hostNumber(p.looping) + " " +
                   hostNumber(p.transitionTime) + " " + hostNumber(p.followOrientation);
            for (const SBankPathVertex& v : p.vertices)
                out += " vertex " + exact(v.x) + " " + exact(v.y) + " " + exact(v.z) + " " + hostNumber(v.duration);
            for (const SBankPathItem& item : p.items)
                out += " pathitem " + hostNumber(item.firstVertex) + " " + hostNumber(item.vertexCount) + " " +
                       exact(item.rangeX) + " " + exact(item.rangeY);
        }
    }
    if (n.virtualQueue || n.killNewest || n.overLimitVirtual || n.maxInstances || n.globalLimit != d.globalLimit ||
        n.belowThreshold || n.maxInstOverride || n.virtualOverride)
        out += " advanced " + hostNumber(n.virtualQueue) + " " + hostNumber(n.killNewest) + " " +
               hostNumber(n.overLimitVirtual) + " " + hostNumber(n.maxInstances) + " " + hostNumber(n.globalLimit) +
               " " + hostNumber(n.belowThreshold) + " " + hostNumber(n.maxInstOverride) + " " +
               hostNumber(n.virtualOverride);
    for (const SBankNodeStateGroup& g : n.stateGroups) {
        // The trailing space opens a single word that the loop fills with comma-joined pairs, such
        // as "0x1:0x2,0x3:0x4".
        out += " states " + id(g.group) + " " + hostNumber(g.syncType) + " ";
        for (size_t i = 0; i < g.states.size(); ++i)
            out += (i ? "," : "") + id(g.states[i].stateID) + ":" + id(g.states[i].objectID);
    }
    for (const SBankNodeCurve& c : n.curves) {
        out += " rtpc " + id(c.rtpcID) + " " + hostNumber(c.paramID) + " " + hostNumber(c.curveID) + " " +
               hostNumber(c.scaling) + " ";
        for (size_t i = 0; i < c.points.size(); ++i)
            out += (i ? "," : "") + exact(c.points[i].x) + ":" + exact(c.points[i].y) + ":" +
                   hostNumber(c.points[i].curve);
    }
    if (n.motionBus) {
        out += " motion " + id(n.motionBus);
        for (const SBankValue* v : {&n.motionVolume, &n.motionLPF})
            out += " " + exact(v->value) + " " + exact(v->min) + " " + exact(v->max);
    }
    return out;
}

// The reader is a copy that must stand at the start of the body, because the action's ID is read
// again here.
bool dumpAction(CByteReader in, const uint8_t* body, uint32_t size, HostString& line)
{
    SBankAction a;
    a.id = in.be32();
    a.type = in.be32();
    a.target = in.be32();
    for (int32_t& d : a.delay)
        d = in.be32s();
    // Only whether the size is zero is used. How long the parameters really are follows from the
    // action kind, and a size that does not fit shows up in the comparison with the rebuilt item.
    uint32_t paramSize = in.be32();
    a.hasParams = paramSize != 0;
    // Keeps bits 12 to 19 of the type and drops the low ones: 0x4011 gives 0x4000. The kind alone
    // decides the layout of the parameters, while the full type is what gets printed.
    const uint32_t kind = a.type & 0xFF000;
    const bool transition = kind <= 0xF000 || kind == 0x13000 || kind == 0x14000;
    // The kinds here are a subset of the transition kinds. 0xA000 is in both, so it has a
    // transition and values; 0x4000 has a transition and a flag.
    const bool setValue = (kind >= 0x8000 && kind <= 0xF000) || kind == 0x13000 || kind == 0x14000;
    const bool seek = kind == 0xB0000, bypass = kind == 0x70000 || kind == 0x80000;
    const bool group = kind == 0x12000 || kind == 0x60000;
    // 0x5000 falls in the transition range but has no fields read for it, neither here nor in the
    // exception list below.
    if (a.hasParams && transition && kind != 0x5000) {
        for (int32_t& t : a.transition)
            t = in.be32s();
        a.curve = in.u8();
        // The same word is the meaning of the value for some kinds and a flag for others.
        uint32_t first = in.be32();
        if (setValue) {
            a.valueMeaning = first;
            for (float& v : a.value)
                v = in.beFloat();
        } else {
            a.flag = first;
            // These 12 bytes take the place of the three floats. Their content is not kept, so
            // only the comparison with the rebuilt item can tell that something was stored there.
            in.skip(12);
        }
    } else if (a.hasParams && seek) {
        a.seekRelative = in.u8();
        for (float& v : a.value)
            v = in.beFloat();
        a.seekSnap = in.u8();
    } else if (a.hasParams && bypass) {
        a.bypass = in.u8();
        a.bypassMask = in.u8();
    } else if (a.hasParams && group) {
        a.group = in.be32();
        a.state = in.be32();
    }
    // The exception list closes the parameters for these kinds but not for the group kinds. The
    // count is not checked in advance; the loop ends as soon as a read fails.
    if (a.hasParams && (transition || seek || bypass) && kind != 0x5000) {
        uint32_t count = in.be32();
        for (uint32_t i = 0; i < count && in.ok(); ++i)
            a.exceptions.push_back(in.be32());
        // Only this kind has a bank ID after the exceptions.
        if (kind == 0x4000)
            a.bankID = in.be32();
    }
    if (!in.ok())
        return false;
    // Kinds with no known layout also get here, with nothing read beyond the size. They pass only
    // if the builder gives the same bytes for them.
    CHircBuilder check;
    check.action(a);
    if (!sameItem(check, body, size))
        return false;
    line = "action " + id(a.id) + " " + id(a.type) + " " + id(a.target);
    if (a.delay[0] || a.delay[1] || a.delay[2])
        line += " delay " + hostNumber(a.delay[0]) + " " + hostNumber(a.delay[1]) + " " + hostNumber(a.delay[2]);
    // An action without parameters is marked explicitly, so that it differs from one whose
    // parameters all have default values and print nothing.
    if (!a.hasParams)
        return line += " noparams", true;
    // Curve 4 counts as the default and is left out when the three times are zero as well.
    if (transition && (a.transition[0] || a.transition[1] || a.transition[2] || a.curve != 4))
        line += " transition " + hostNumber(a.transition[0]) + " " + hostNumber(a.transition[1]) + " " +
                hostNumber(a.transition[2]) + " " + hostNumber(a.curve);
    if (a.flag)
        line += " flag " + hostNumber(a.flag);
    // The value word has a fixed layout that starts with the meaning. A seek has no such field in
    // its body, so the struct's initial value is printed to hold the place.
    if ((setValue && (a.valueMeaning != 2 || a.value[0] || a.value[1] || a.value[2])) ||
        (seek && (a.value[0] || a.value[1] || a.value[2])))
        line += " value " + hostNumber(a.valueMeaning) + " " + num(a.value[0]) + " " + num(a.value[1]) + " " +
                num(a.value[2]);
    // The keyword is printed with the first ID and a comma before later ones, so an empty list
    // leaves no trace.
    for (size_t i = 0; i < a.exceptions.size(); ++i)
        line += (i ? "," : " except ") + id(a.exceptions[i]);
    if (a.bankID)
        line += " bank " + id(a.bankID);
    if (seek && (a.seekRelative || a.seekSnap))
        line += " seek " + hostNumber(a.seekRelative) + " " + hostNumber(a.seekSnap);
    if (bypass && (a.bypass || a.bypassMask != 0xFF))
        line += " bypass " + hostNumber(a.bypass) + " " + hostNumber(a.bypassMask);
    if (group && (a.group || a.state))
        line += " group " + id(a.group) + " " + id(a.state);
    return true;
}

// The item in its source form, or false when it has none.
// A source record (CHircBuilder::sourceRecord); false when it runs past the
// body.
bool readSource(CByteReader& in, SBankSource& s)
{
    // Stream type 1 has no offset and size fields, which makes its record 8 bytes shorter. The
    // record's length thus depends on its own content, and what follows can only be found by
    // reading it.
    s.pluginID = in.be32();
    s.streamType = in.be32();
    s.sourceID = in.be32();
    s.fileID = in.be32();
    if (s.streamType != 1) {
        s.fileOffset = in.be32();
        s.mediaSize = in.be32();
    }
    s.flags = in.u8();
    // The low four bits of the plugin ID tell whether a parameter block follows: 0x640002 gives 2
    // and has one, 0x40001 gives 1 and has none.
    const bool hasParams = (s.pluginID & 0xF) == 2 || (s.pluginID & 0xF) == 5;
    if (hasParams) {
        const uint32_t paramSize = in.be32();
        const uint8_t* params = in.view(paramSize);
        // Tested before assign, as a size larger than the bytes left gives no pointer to copy
        // from.
        if (!params)
            return false;
        s.params.assign(params, params + paramSize);
    }
    return in.ok();
}

// The source's words after its media ID: what differs from the default.
HostString sourceWords(const SBankSource& s)
{
    // The source ID is not printed here, because the callers put it on the line themselves ahead
    // of these words. One differing field prints all six.
    HostString line;
    const SBankSource plain;
    if (s.pluginID != plain.pluginID || s.streamType || s.fileID || s.fileOffset || s.mediaSize || s.flags)
        line += " source " + id(s.pluginID) + " " + hostNumber(s.streamType) + " " + id(s.fileID) + " " +
                hostNumber(s.fileOffset) + " " + hostNumber(s.mediaSize) + " " + hostNumber(s.flags);
    if (!s.params.empty())
        line += " params " + hex(s.params.data(), s.params.size());
    return line;
}

// A count of 1 with no variation is the plain case and prints nothing.
HostString loopWords(const SBankLoop& loop)
{
    if (loop.count == 1 && !loop.modMin && !loop.modMax)
        return HostString();
    return " loop " + hostNumber(loop.count) + " " + hostNumber(loop.modMin) + " " + hostNumber(loop.modMax);
}

// Cases work in one of two ways. Those that break rebuild the item in check and share the
// comparison at the end; those that return do their own. The line is often filled before the
// comparison, so it counts only when the result is true. On false the caller replaces it with the
// raw form.
bool dumpItem(uint8_t type, const uint8_t* body, uint32_t size, HostString& line)
{
    CByteReader in(body, size);
    CHircBuilder check;
    // This moves the reader past the ID. Functions called below with the body start again from its
    // first byte.
    const uint32_t itemID = in.be32();
    switch (type) {
    case 1: {
        float v[4];
        for (float& f : v)
            f = in.beFloat();
        check.state(itemID, v[0], v[1], v[2], v[3]);
        line = "state " + id(itemID) + " " + num(v[0]) + " " + num(v[1]) + " " + num(v[2]) + " " + num(v[3]);
        break;
    }
    case 2: {
        SBankSource s;
        if (!readSource(in, s))
            return false;
        SBankNode n;
        if (!readNode(in, n))
            return false;
        SBankLoop loop;
        // The casts restore the sign, so 0xFFFF is read as -1.
        loop.count = int16_t(in.be16());
        loop.modMin = int16_t(in.be16());
        loop.modMax = int16_t(in.be16());
        // The builder has to write the node block with the same motion flag that readNode used, or
        // the sizes would differ in a bank that has the flag.
        check.motion = gMotion;
        check.sound(itemID, s, n, loop);
        line = "sound " + id(itemID) + " " + id(s.sourceID) + sourceWords(s) + loopWords(loop) + nodeWords(n);
        break;
    }
    case 16:
        // A motion bus has the body of a bus.
        if (!bnktoolDumpBus(body, size, gMotion, line))
            return false;
        // The bus line starts with "bus", so the prefix turns "bus 0x1" into "motionbus 0x1".
        line = "motion" + line;
        return true;
    case 17: {
        SBankMotionNode m;
        m.id = itemID;
        const uint32_t count = in.be32();
        // Each source takes at least 8 + 17 bytes.
        if (!in.has(size_t(count) * 25))
            return false;
        line = "motionsource " + id(itemID);
        for (uint32_t i = 0; i < count; ++i) {
            SBankMotionSource ms;
            ms.company = in.be16();
            ms.device = in.be16();
            ms.volumeOffset = in.beFloat();
            if (!readSource(in, ms.source))
                return false;
            line += " device " + hostNumber(ms.company) + " " + hostNumber(ms.device) + " " +
                    exact(ms.volumeOffset) + " " + id(ms.source.sourceID) + sourceWords(ms.source);
            m.sources.push_back(ms);
        }
        if (!readNode(in, m.node))
            return false;
        m.loop.count = int16_t(in.be16());
        m.loop.modMin = int16_t(in.be16());
        m.loop.modMax = int16_t(in.be16());
        // The loop is read after the node but printed before it. The order on the line need not
        // follow the body, as the words are named.
        line += loopWords(m.loop) + nodeWords(m.node);
        // This function returns the bare item body, without the 9 bytes in front that sameItem
        // skips, so the comparison starts at the first byte.
        const HostBytes built = bankMotionNodeBody(m, gMotion);
        return in.ok() && built.size() == size && memcmp(built.data(), body, size) == 0;
    }
    case 5: {
        SBankRanSeq c;
        c.id = itemID;
        if (!readNode(in, c.node))
            return false;
        c.loopCount = in.be16();
        c.transitionMs = in.beFloat();
        c.transitionMinMs = in.beFloat();
        c.transitionMaxMs = in.beFloat();
        c.avoidRepeat = in.be16();
        // Eight single bytes in body order; the order of this list is the layout.
        for (uint8_t* v : {&c.transitionMode, &c.randomMode, &c.mode, &c.unused, &c.resetAtEachPlay, &c.pingPong,
                           &c.continuous, &c.global})
            *v = in.u8();
        const uint32_t count = in.be32();
        if (!in.has(size_t(count) * 4))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            c.children.push_back(in.be32());
        const uint16_t length = in.be16();
        // A playlist entry is a 4-byte ID and a weight byte.
        if (!in.has(size_t(length) * 5))
            return false;
        for (uint16_t i = 0; i < length; ++i) {
            const uint32_t entry = in.be32();
            c.playlist.push_back({entry, in.u8()});
        }
        check.motion = gMotion;
        check.ranSeq(c);
        line = "ranseq " + id(itemID) + (c.mode == 0 ? " random" : "");
        const SBankRanSeq d;
        if (c.loopCount != d.loopCount)
            line += " loop " + hostNumber(c.loopCount);
        if (c.transitionMode || c.transitionMs != 0.0f || c.transitionMinMs != 0.0f || c.transitionMaxMs != 0.0f)
            line += " transition " + hostNumber(c.transitionMode) + " " + num(c.transitionMs) + " " +
                    num(c.transitionMinMs) + " " + num(c.transitionMaxMs);
        if (c.avoidRepeat)
            line += " avoid " + hostNumber(c.avoidRepeat);
        // The last two settings are worded the other way round: "perobject" and "noreset" appear
        // when the flag is zero, so no word means the flag is on.
        line += HostString(c.randomMode ? " shuffle" : "") + (c.pingPong ? " pingpong" : "") +
                (c.continuous ? " continuous" : "") + (c.global ? "" : " perobject") +
                (c.resetAtEachPlay ? "" : " noreset");
        for (size_t i = 0; i < c.children.size(); ++i)
            line += (i ? "," : " children ") + id(c.children[i]);
        // Weight 50 is left out as the usual one, so entries with weights 50 and 25 print as
        // "0x10,0x11:25".
        for (size_t i = 0; i < c.playlist.size(); ++i)
            line += (i ? "," : " playlist ") + id(c.playlist[i].id) +
                    (c.playlist[i].weight != 50 ? ":" + hostNumber(c.playlist[i].weight) : HostString());
        line += nodeWords(c.node);
        break;
    }
    case 6:
        return bnktoolDumpSwitch(body, size, gMotion, line);
    case 9:
        return bnktoolDumpLayers(body, size, gMotion, line);
    case 15:
        return bnktoolDumpDialogue(body, size, line);
    case 10:
        return bnktoolDumpSegment(body, size, gMotion, line);
    case 11:
        return bnktoolDumpTrack(body, size, gMotion, line);
    case 13:
        return bnktoolDumpPlaylist(body, size, gMotion, line);
    case 12:
        return bnktoolDumpMusicSwitch(body, size, gMotion, line);
    case 7: {
        SBankNode n;
        if (!readNode(in, n))
            return false;
        HostVector<uint32_t> children;
        const uint32_t count = in.be32();
        if (!in.has(size_t(count) * 4))
            return false;
        for (uint32_t i = 0; i < count; ++i)
            children.push_back(in.be32());
        check.motion = gMotion;
        check.actorMixer(itemID, n, children);
        line = "node " + hostNumber(type) + " " + id(itemID) + nodeWords(n);
        for (size_t i = 0; i < children.size(); ++i)
            line += (i ? "," : " children ") + id(children[i]);
        break;
    }
    case 8:
        return bnktoolDumpBus(body, size, gMotion, line);
    case 14:
        return bnktoolDumpAttenuation(body, size, line);
    // Both types share one function, which gets the type so it can tell them apart.
    case 18:
    case 19:
        return bnktoolDumpFx(type, body, size, line);
    case 3:
        // Given a new reader, because the one above has already consumed the ID.
        return dumpAction(CByteReader(body, size), body, size, line);
    case 4: {
        uint32_t count = in.be32();
        HostVector<uint32_t> actions;
        // A count that is too large ends the loop at the first failed read, and the ok() test at
        // the end of the function then rejects the item.
        for (uint32_t i = 0; i < count && in.ok(); ++i)
            actions.push_back(in.be32());
        check.event(itemID, actions);
        line = "event " + id(itemID);
        for (uint32_t a : actions)
            line += " " + id(a);
        break;
    }
    default:
        return false;
    }
    // The read must have stayed inside the body, and the rebuilt item must match it. Bytes left
    // over need no test of their own, since they make the sizes differ.
    return in.ok() && sameItem(check, body, size);
}

bool dumpNames(const uint8_t* body, uint32_t size, HostString& text)
{
    CByteReader in(body, size);
    HostVector<std::pair<uint32_t, HostString>> names;
    // Only tables that start with 1 are read; others are left to the raw form.
    if (in.be32() != 1)
        return false;
    uint32_t count = in.be32();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        uint32_t bankID = in.be32();
        uint8_t length = in.u8();
        // The name has a length byte and no terminator, so the string is made from pointer and
        // length.
        const uint8_t* name = in.view(length);
        if (name)
            names.push_back({bankID, HostString(reinterpret_cast<const char*>(name), length)});
    }
    for (const auto& n : names) {
        // The name is printed as one word on its line. An empty name, a blank or a line break
        // would change how the line splits, and # marks comments, so such a table is kept raw.
        if (n.second.empty() || n.second.find_first_of(" \t\r\n#") != HostString::npos)
            return false;
        text += "name " + id(n.first) + " " + n.second + "\n";
    }
    return in.ok() && sameChunk(CBankBuilder(0).stid(names), body, size);
}

// Fills the text and the settings struct side by side from the same reads. The struct is only
// there to be rebuilt and compared; when that fails, the caller discards the text.
bool dumpSettings(const uint8_t* body, uint32_t size, HostString& text)
{
    CByteReader in(body, size);
    SBankSettings s;
    s.volumeThreshold = in.beFloat();
    s.maxVoices = in.be16();
    text = "settings " + num(s.volumeThreshold) + " " + hostNumber(s.maxVoices) + "\n";
    uint32_t groups = in.be32();
    // A group takes at least 12 bytes: ID, default time and transition count. If the loop stops
    // early because of this bound, the struct holds fewer groups than the chunk claims, and the
    // comparison at the end settles the matter.
    for (uint32_t i = 0; i < groups && in.ok() && in.remaining() >= 12; ++i) {
        SBankStateGroup g{in.be32(), in.be32(), {}};
        text += "stategroup " + id(g.id) + " " + hostNumber(g.defaultTransitionMs);
        uint32_t count = in.be32();
        for (uint32_t t = 0; t < count && in.ok() && in.remaining() >= 12; ++t) {
            uint32_t from = in.be32(), to = in.be32(), ms = in.be32();
            // Transitions are stored as one flat list, three numbers for each, so two transitions
            // make six elements.
            g.transitions.insert(g.transitions.end(), {from, to, ms});
            text += " " + id(from) + " " + id(to) + " " + hostNumber(ms);
        }
        text += "\n";
        s.stateGroups.push_back(g);
    }
    uint32_t switches = in.be32();
    for (uint32_t i = 0; i < switches && in.ok() && in.remaining() >= 12; ++i) {
        SBankSwitchGroup g{in.be32(), in.be32(), {}};
        text += "switchgroup " + id(g.id) + " " + id(g.gameParameter);
        uint32_t count = in.be32();
        for (uint32_t p = 0; p < count && in.ok() && in.remaining() >= 12; ++p) {
            // The braces keep the reads in body order: value, switch, curve.
            SBankSwitchPoint point{in.beFloat(), in.be32(), in.be32()};
            g.points.push_back(point);
            text += " " + num(point.value) + " " + id(point.switchID) + " " + hostNumber(point.curve);
        }
        text += "\n";
        s.switchGroups.push_back(g);
    }
    uint32_t params = in.be32();
    for (uint32_t i = 0; i < params && in.ok() && in.remaining() >= 8; ++i) {
        uint32_t param = in.be32();
        float value = in.beFloat();
        s.gameParameters.push_back({param, value});
        text += "gameparam " + id(param) + " " + num(value) + "\n";
    }
    return in.ok() && sameChunk(CBankBuilder(0).stmg(s), body, size);
}

bool dumpCurves(const uint8_t* body, uint32_t size, HostString& text)
{
    CByteReader in(body, size);
    SBankCurve curves[4];
    // The chunk holds four curves in fixed places, so the index printed on the line is what tells
    // them apart.
    for (int c = 0; c < 4 && in.ok(); ++c) {
        curves[c].enabled = in.u8();
        curves[c].scaling = in.u8();
        uint16_t count = in.be16();
        for (uint32_t p = 0; p < count && in.ok() && in.remaining() >= 12; ++p)
            curves[c].points.push_back({in.beFloat(), in.beFloat(), in.be32()});
        // Empty curves are left out, except the last one when nothing has been printed before it.
        // Four empty curves thus print as "curve 3 0 0", and the chunk still has a line that
        // stands for it.
        if (!curves[c].enabled && !curves[c].scaling && curves[c].points.empty() && !(c == 3 && text.empty()))
            continue;
        text += "curve " + hostNumber(c) + " " + hostNumber(curves[c].enabled) + " " + hostNumber(curves[c].scaling);
        for (const SBankCurvePoint& p : curves[c].points)
            text += " " + num(p.x) + " " + num(p.y) + " " + hostNumber(p.curve);
        text += "\n";
    }
    return in.ok() && sameChunk(CBankBuilder(0).envs(curves), body, size);
}

}  // namespace

// Gives the other item dumpers the reader from the unnamed namespace. Its result depends on the
// motion flag, so it is meant to be called while bnktoolDump runs, after the bank header has been
// read.
bool bnktoolReadNode(CByteReader& in, SBankNode& node)
{
    return readNode(in, node);
}

bool bnktoolReadSource(CByteReader& in, SBankSource& source)
{
    return readSource(in, source);
}

HostString bnktoolSourceWords(const SBankSource& source)
{
    return sourceWords(source);
}

HostString bnktoolLoopWords(const SBankLoop& loop)
{
    return loopWords(loop);
}

HostString bnktoolNodeWords(const SBankNode& node)
{
    return nodeWords(node);
}

// Printed without padding, so 255 is "0xFF" and zero is "0x0". The longest result has 10
// characters and fits the buffer.
HostString bnktoolID(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Uses nine digits in every case, enough to bring back any finite float, at the price of longer
// text: 0.1f prints as "0.100000001". exact() is the variant that prefers the short form.
HostString bnktoolFloat(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// Checks the chunk framing: BKHD first, every chunk whole. Nothing is
// printed for a file that fails.
static bool checkFraming(const HostBytes& bytes, HostString& error)
{
    CByteReader in(bytes.data(), bytes.size());
    if (bytes.empty())
        return error = "empty file", false;
    // Offset 0 can only be the first chunk, as each pass moves on by at least the 8 header bytes.
    while (!in.atEnd()) {
        const size_t at = in.pos();
        const uint8_t* header = in.view(8);
        if (!header)
            return error = "chunk header cut at offset " + hostNumber((long long)at), false;
        const uint32_t size = readBE32(header + 4);
        if (!in.view(size))
            return error = "chunk " + HostString(reinterpret_cast<const char*>(header), 4) + " at offset " +
                           hostNumber((long long)at) + " runs past the end",
                   false;
        // bnktoolDump reads 32-bit words at offsets 0, 4 and 12 of this chunk without checking
        // again, and the last of them ends at byte 16.
        if (at == 0 && (memcmp(header, "BKHD", 4) != 0 || size < 16))
            return error = "the bank does not start with a BKHD chunk of 16 bytes or more", false;
    }
    return true;
}

int bnktoolDump(const HostBytes& bytes, HostString& error)
{
    // The second pass below uses its header and body pointers untested, which is valid only
    // because this check has walked the same chunks first.
    if (!checkFraming(bytes, error))
        return 1;
    CByteReader in(bytes.data(), bytes.size());
    bool first = true;
    while (!in.atEnd()) {
        const size_t at = in.pos();
        const uint8_t* header = in.view(8);
        const HostString tag(reinterpret_cast<const char*>(header), 4);
        const uint32_t size = readBE32(header + 4);
        const uint8_t* body = in.view(size);
        bool printable = true;
        // A tag with a blank, a # or a byte outside printable ASCII would break the line it is
        // printed on, so it is shown as 0x and eight hex digits instead.
        for (char c : tag)
            printable = printable && c > ' ' && c < 127 && c != '#';
        const HostString shown = printable ? tag : "0x" + hex(header, 4);
        std::printf("# %s at %zu: %u bytes\n", shown.c_str(), at, size);
        if (first) {
            first = false;
            // The header gives the version, the bank ID and the feedback word. The motion flag has
            // to be stored now, before the chunks whose node blocks depend on it.
            const uint32_t version = readBE32(body), feedback = readBE32(body + 12);
            gMotion = feedback != 0;
            std::printf("bank %s%s%s\n", id(readBE32(body + 4)).c_str(),
                        version != 56 ? (" version " + hostNumber(version)).c_str() : "",
                        feedback ? " feedback" : "");
            continue;
        }
        HostString text;
        bool sourceForm = false;
        // Records of 12 bytes: ID, offset and size. They are printed as comments only. A size that
        // is not a multiple of 12 skips this branch and ends in the raw form.
        if (tag == "DIDX" && size % 12 == 0) {
            for (uint32_t i = 0; i < size; i += 12)
                std::printf("# media %s: %u bytes at %u\n", id(readBE32(body + i)).c_str(), readBE32(body + i + 8),
                            readBE32(body + i + 4));
            continue;
        }
        if (tag == "DATA")
            continue;
        if (tag == "HIRC" && size >= 4) {
            CByteReader items(body, size);
            const uint32_t count = items.be32();
            std::printf("# %u items\n", count);
            HostString lines;
            for (uint32_t i = 0; i < count && items.ok(); ++i) {
                const uint8_t type = items.u8();
                const uint32_t itemSize = items.be32();
                const uint8_t* item = items.view(itemSize);
                if (!item)
                    break;
                HostString line;
                // The fallback works per item, so one item without a source form does not affect
                // its neighbours. With no bytes the hex word is left out.
                if (!dumpItem(type, item, itemSize, line))
                    line = "item " + hostNumber(type) + (itemSize ? " " + hex(item, itemSize) : HostString());
                lines += line + "\n";
            }
            // The items must use up the chunk exactly, or the lines would not account for its
            // bytes. A count of zero is excluded because it would print no line, leaving nothing
            // to stand for the chunk.
            sourceForm = items.ok() && items.atEnd() && count > 0;
            text = lines;
        } else if (tag == "STID") {
            sourceForm = dumpNames(body, size, text);
        } else if (tag == "STMG") {
            sourceForm = size > 0 && dumpSettings(body, size, text);
        } else if (tag == "ENVS") {
            sourceForm = size > 0 && dumpCurves(body, size, text);
        }
        // Overwrites whatever a failed reader has left in the text, so partial lines are not
        // printed.
        if (!sourceForm)
            text = "chunk " + shown + (size ? " " + hex(body, size) : HostString()) + "\n";
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}
