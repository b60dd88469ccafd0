// CBankBuilder and CHircBuilder (see bank_builder.h).
#include "tests/support/bank_builder.h"

#include "tests/support/rifx_writer.h"

#include <cstring>

namespace {

// Appends the low byte of v and drops the rest, so flags, counts and small enums can be passed
// without a cast. The multi-byte writers below build on the same append and put the most
// significant byte first, which makes the bank big-endian.
void put8(HostBytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
}

// Takes a 32-bit value so that callers can pass sizes directly, and keeps the low 16 bits: 0x12345
// is written as 23 45.
void put16(HostBytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// High byte first, so 0x7E01 becomes 00 00 7E 01. The IDs, the 32-bit counts and the chunk sizes
// go through here.
void put32(HostBytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A u32 count, then the IDs.
void putIDList(HostBytes& out, const HostVector<uint32_t>& ids)
{
    // The count is written even for an empty list, which therefore takes four zero bytes.
    put32(out, uint32_t(ids.size()));
    for (uint32_t id : ids)
        put32(out, id);
}

void putFloat(HostBytes& out, float f)
{
    uint32_t bits;
    // The bits are copied rather than the value converted, so 1.0f is written as 3F 80 00 00.
    // Using memcpy avoids reading a float through an integer pointer.
    memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}

void putBytes(HostBytes& out, SBytesIn bytes)
{
    // Copies the bytes with no length and no padding. Where a reader needs the size, the caller
    // must write it first.
    out.insert(out.end(), bytes.data, bytes.data + bytes.size);
}

// A u16 count, then the points: f32 x, f32 y, u32 interpolation.
void putCurvePoints(HostBytes& out, const HostVector<SBankCurvePoint>& points)
{
    // The count is 16 bits wide and a point takes 12 bytes, so two points take 2 + 24 = 26 bytes.
    put16(out, uint32_t(points.size()));
    for (const SBankCurvePoint& p : points) {
        putFloat(out, p.x);
        putFloat(out, p.y);
        put32(out, p.curve);
    }
}

// The effect part: count, then (with effects, or always when forced) the
// bypass bits, then the entries.
void putEffects(HostBytes& b, const HostVector<SBankEffect>& effects, uint8_t bypass, bool bypassAlways)
{
    put8(b, uint8_t(effects.size()));
    // With no effects the part normally ends after the one count byte. When bypassAlways is set,
    // the bypass byte still follows, giving two bytes.
    if (effects.empty() && !bypassAlways)
        return;
    put8(b, bypass);
    // An entry takes 7 bytes, so two effects give 1 + 1 + 14 = 16 bytes for the whole part.
    for (const SBankEffect& e : effects) {
        put8(b, e.slot);
        put32(b, e.fxID);
        put8(b, e.shareSet);
        put8(b, e.rendered);
    }
}

void putStateGroups(HostBytes& b, const HostVector<SBankNodeStateGroup>& groups)
{
    // The group count is 32 bits but the state count inside a group is 16. A group with two states
    // takes 4 + 1 + 2 + 16 = 23 bytes.
    put32(b, uint32_t(groups.size()));
    for (const SBankNodeStateGroup& g : groups) {
        put32(b, g.group);
        put8(b, g.syncType);
        put16(b, uint16_t(g.states.size()));
        for (const SBankNodeState& st : g.states) {
            put32(b, st.stateID);
            put32(b, st.objectID);
        }
    }
}

void putNodeCurves(HostBytes& b, const HostVector<SBankNodeCurve>& curves)
{
    // A u16 curve count, then per curve 13 fixed bytes and its points. Layers reuse this block for
    // their own curves, so a change here also changes the layer layout.
    put16(b, uint16_t(curves.size()));
    for (const SBankNodeCurve& c : curves) {
        put32(b, c.rtpcID);
        put32(b, c.paramID);
        put32(b, c.curveID);
        put8(b, c.scaling);
        putCurvePoints(b, c.points);
    }
}

void putMotion(HostBytes& b, uint32_t motionBus, const SBankValue& volume, const SBankValue& lpf)
{
    put32(b, motionBus);
    // A zero bus ends the block after four bytes and the volume and low-pass values are dropped.
    // Otherwise both value triples follow, for 28 bytes in total.
    if (!motionBus)
        return;
    for (const SBankValue* v : {&volume, &lpf}) {
        putFloat(b, v->value);
        putFloat(b, v->min);
        putFloat(b, v->max);
    }
}

void putExceptions(HostBytes& out, const SBankAction& a)
{
    putIDList(out, a.exceptions);
}

void putTransition(HostBytes& out, const SBankAction& a)
{
    // The cast keeps the two's complement bits, so a negative time such as -1 is written as FF FF
    // FF FF.
    for (int32_t t : a.transition)
        put32(out, uint32_t(t));
    put8(out, a.curve);
}

// The parameter block of an action, by its class.
HostBytes actionParams(const SBankAction& a)
{
    HostBytes p;
    // Keeps bits 12 to 19, the class of the action, and drops the low 12 bits: 0x4011 gives
    // 0x4000, the play case.
    const uint32_t kind = a.type & 0xFF000;
    switch (kind) {
    case 0x1000:  // stop
    case 0x2000:  // pause
    case 0x3000:  // resume
    case 0x4000:  // play
    case 0x6000:  // mute, unmute
    case 0x7000:
        putTransition(p, a);
        // Pause and resume carry the flag here. The other classes write a zero in its place, so
        // the exceptions start at the same offset for the whole group.
        put32(p, kind == 0x2000 || kind == 0x3000 ? a.flag : 0);
        put32(p, 0);
        put32(p, 0);
        put32(p, 0);
        putExceptions(p, a);
        // A play action has its bank ID after the exceptions, so its offset depends on how many
        // exceptions there are.
        if (kind == 0x4000)
            put32(p, a.bankID);
        break;
    case 0x8000: case 0x9000: case 0xA000: case 0xB000: case 0xC000: case 0xD000:
    case 0xE000: case 0xF000: case 0x13000: case 0x14000:  // set values
        putTransition(p, a);
        put32(p, a.valueMeaning);
        for (float v : a.value)
            putFloat(p, v);
        putExceptions(p, a);
        break;
    // Not the same class as 0xB000 above, which belongs to the set-value group. Seek has no
    // transition and puts its two flag bytes around the values.
    case 0xB0000:  // seek
        put8(p, a.seekRelative);
        for (float v : a.value)
            putFloat(p, v);
        put8(p, a.seekSnap);
        putExceptions(p, a);
        break;
    case 0x70000:  // bypass effects, reset bypass
    case 0x80000:
        put8(p, a.bypass);
        put8(p, a.bypassMask);
        putExceptions(p, a);
        break;
    case 0x12000:  // set state
    case 0x60000:  // set switch
        put32(p, a.group);
        put32(p, a.state);
        break;
    // The block stays empty here, and action() then writes a size of zero.
    default:  // break, trigger, use state: nothing is read
        break;
    }
    return p;
}

}  // namespace

uint32_t bankNameID(const char* name)
{
    // The 32-bit FNV-1 hash of the lowercased name. An empty name gives the start value unchanged.
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c; ++c) {
        unsigned char ch = (unsigned char)*c;
        // Folds ASCII capitals only, so "Play" and "play" get the same ID while bytes outside A to
        // Z are hashed as they are.
        if (ch >= 'A' && ch <= 'Z')
            ch = (unsigned char)(ch + 32);
        // The multiplication comes before the xor, and swapping them would change the IDs. It
        // wraps modulo 2^32: "a" and "A" both give 0x050C5D7E.
        hash = (hash * 16777619u) ^ ch;
    }
    return hash;
}

// ---- CHircBuilder -------------------------------------------------------------

CHircBuilder& CHircBuilder::item(uint8_t type, SBytesIn body)
{
    // An item is its type byte, a 32-bit body size and the body. The size leaves out those five
    // header bytes, so a 20-byte body makes a 25-byte item.
    put8(mItems, type);
    put32(mItems, uint32_t(body.size));
    putBytes(mItems, body);
    // Counted here because the adding methods end in this call. body() writes the count in front
    // of the items.
    ++mCount;
    return *this;
}

// Appends an item of type 1 with a fixed 20-byte body: the ID and four floats.
CHircBuilder& CHircBuilder::state(uint32_t id, float volume, float lfe, float pitch, float lpf)
{
    HostBytes b;
    put32(b, id);
    putFloat(b, volume);
    putFloat(b, lfe);
    putFloat(b, pitch);
    putFloat(b, lpf);
    return item(1, b);
}

namespace {

// One scaling byte and the points. Distance curves use it directly, and putRTPCCurve puts three
// IDs in front of it.
void putAttenuationCurve(HostBytes& b, const SBankAttenuationCurve& c)
{
    put8(b, c.scaling);
    putCurvePoints(b, c.points);
}

// A game-parameter curve of attenuations and effect sets.
void putRTPCCurve(HostBytes& b, const SBankAttenuationRTPC& r)
{
    put32(b, r.rtpcID);
    put32(b, r.paramID);
    put32(b, r.curveID);
    putAttenuationCurve(b, r.curve);
}

}  // namespace

HostBytes CHircBuilder::attenuationBody(const SBankAttenuation& a)
{
    HostBytes b;
    put32(b, a.id);
    put8(b, a.coneEnabled);
    // The four cone floats are present only when the cone is enabled, so the slots that follow
    // start 16 bytes earlier without it.
    if (a.coneEnabled) {
        putFloat(b, a.coneInside);
        putFloat(b, a.coneOutside);
        putFloat(b, a.coneVolume);
        putFloat(b, a.coneLPF);
    }
    // The slots have no count in front, so a reader has to know their number.
    for (uint8_t slot : a.slots)
        put8(b, slot);
    // The curve count is one byte, while the game-parameter curve count further down is two.
    put8(b, uint8_t(a.curves.size()));
    for (const SBankAttenuationCurve& c : a.curves)
        putAttenuationCurve(b, c);
    put16(b, uint16_t(a.rtpcs.size()));
    for (const SBankAttenuationRTPC& r : a.rtpcs)
        putRTPCCurve(b, r);
    return b;
}

CHircBuilder& CHircBuilder::attenuation(const SBankAttenuation& set)
{
    return item(14, attenuationBody(set));
}

// Appends the settings shared by sounds, containers, mixers, motion nodes and music items. It
// writes no object ID, so the caller must have done that already. The motion argument affects just
// the tail, and it has to match the layout that the reader expects.
void bankNodeBlock(HostBytes& b, const SBankNode& n, bool motion)
{
    put8(b, n.fxOverride);
    // Passing false means that a node without effects has no bypass byte. Buses can force one.
    putEffects(b, n.effects, n.fxBypass, false);
    put32(b, n.bus);
    put32(b, n.parent);
    put8(b, uint8_t(n.priority));
    put8(b, n.priorityOverride);
    put8(b, n.priorityApplyDist);
    put8(b, uint8_t(n.priorityDistOffset));
    // The order of this list is the layout: volume, lfe, pitch, low-pass, each as value, minimum
    // and maximum, 48 bytes together.
    for (const SBankValue* v : {&n.volume, &n.lfe, &n.pitch, &n.lpf}) {
        putFloat(b, v->value);
        putFloat(b, v->min);
        putFloat(b, v->max);
    }
    const SBankPositioning& p = n.positioning;
    put8(b, p.overrideParent);
    // Without the override, positioning is the single zero byte above and the other fields of p
    // are ignored.
    if (p.overrideParent) {
        put32(b, p.centerPct);
        putFloat(b, p.panLR);
        putFloat(b, p.panFR);
        put8(b, p.is3D);
        // The 2D form ends after the panner byte. The 3D form goes on with its type, attenuation
        // and spatialization.
        if (!p.is3D) {
            put8(b, p.panner);
        } else {
            put32(b, p.type);
            put32(b, p.attenuationID);
            put8(b, p.spatialized);
            // Type 3 adds one byte and type 2 a whole path. Other types add nothing after the
            // spatialized byte.
            if (p.type == 3) {
                put8(b, p.dynamic);
            } else if (p.type == 2) {
                put32(b, p.pathMode);
                put8(b, p.looping);
                put32(b, p.transitionTime);
                put8(b, p.followOrientation);
                put32(b, uint32_t(p.vertices.size()));
                for (const SBankPathVertex& v : p.vertices) {
                    putFloat(b, v.x);
                    putFloat(b, v.y);
                    putFloat(b, v.z);
                    put32(b, uint32_t(v.duration));
                }
                // The items name ranges of the vertices just written. The numbers are written as
                // given and not compared with the vertex count, so a test can describe a range
                // that does not fit.
                put32(b, uint32_t(p.items.size()));
                for (const SBankPathItem& item : p.items) {
                    put32(b, item.firstVertex);
                    put32(b, item.vertexCount);
                }
                // The ranges need a second pass because they come after the last index pair and
                // have no count of their own. Two items give 16 bytes of pairs, then 16 bytes of
                // ranges.
                for (const SBankPathItem& item : p.items) {
                    putFloat(b, item.rangeX);
                    putFloat(b, item.rangeY);
                }
            }
        }
    }
    put8(b, n.virtualQueue);
    put8(b, n.killNewest);
    put8(b, n.overLimitVirtual);
    put16(b, n.maxInstances);
    put8(b, n.globalLimit);
    put8(b, n.belowThreshold);
    put8(b, n.maxInstOverride);
    put8(b, n.virtualOverride);
    // Nodes have the state groups before the curves, the opposite of busBody().
    putStateGroups(b, n.stateGroups);
    putNodeCurves(b, n.curves);
    if (motion)
        putMotion(b, n.motionBus, n.motionVolume, n.motionLPF);
}

CHircBuilder& CHircBuilder::sound(uint32_t id, const SBankSource& s, uint32_t bus, uint32_t parent)
{
    // A shortcut for tests that care only about routing: the other node settings and the loop keep
    // their defaults.
    SBankNode n;
    n.bus = bus;
    n.parent = parent;
    return sound(id, s, n);
}

void CHircBuilder::sourceRecord(HostBytes& b, const SBankSource& s)
{
    put32(b, s.pluginID);
    put32(b, s.streamType);
    put32(b, s.sourceID);
    put32(b, s.fileID);
    // Stream type 1 leaves out the offset and size, so the fixed part is 17 bytes instead of 25.
    if (s.streamType != 1) {
        put32(b, s.fileOffset);
        put32(b, s.mediaSize);
    }
    put8(b, s.flags);
    // The low four bits of the plugin ID decide whether parameters follow. For values other than 2
    // and 5 the record ends at the flags and s.params is ignored, even when it is filled.
    if ((s.pluginID & 0xF) == 2 || (s.pluginID & 0xF) == 5) {
        put32(b, uint32_t(s.params.size()));
        putBytes(b, s.params);
    }
}

CHircBuilder& CHircBuilder::sound(uint32_t id, const SBankSource& s, const SBankNode& n, const SBankLoop& loop)
{
    HostBytes b;
    put32(b, id);
    sourceRecord(b, s);
    bankNodeBlock(b, n, motion);
    // The casts keep the bits of negative values, so -1 is written as FF FF.
    put16(b, uint16_t(loop.count));
    put16(b, uint16_t(loop.modMin));
    put16(b, uint16_t(loop.modMax));
    return item(2, b);
}

CHircBuilder& CHircBuilder::node(uint8_t type, uint32_t id, uint32_t bus, uint32_t parent)
{
    // Default settings apart from the bus and the parent. The overload below then picks the body
    // that suits the type.
    SBankNode n;
    n.bus = bus;
    n.parent = parent;
    return node(type, id, n);
}

CHircBuilder& CHircBuilder::node(uint8_t type, uint32_t id, const SBankNode& n)
{
    // Types 5, 6, 7 and 9 have more data after the node block, so they go through their own
    // builders with default contents. Writing the bare block for them would leave the item too
    // short.
    if (type == 7)
        return actorMixer(id, n);
    if (type == 5) {
        SBankRanSeq container;
        container.id = id;
        container.node = n;
        return ranSeq(container);
    }
    if (type == 6) {
        SBankSwitchCntr container;
        container.id = id;
        container.node = n;
        return switchCntr(container);
    }
    if (type == 9) {
        SBankLayerCntr container;
        container.id = id;
        container.node = n;
        return layerCntr(container);
    }
    // The remaining types get an ID and the node block, nothing else. A type that needs further
    // fields must be built as a body and passed to item().
    HostBytes b;
    put32(b, id);
    bankNodeBlock(b, n, motion);
    return item(type, b);
}

HostBytes CHircBuilder::ranSeqBody(const SBankRanSeq& c, bool motion)
{
    HostBytes b;
    put32(b, c.id);
    bankNodeBlock(b, c.node, motion);
    put16(b, c.loopCount);
    putFloat(b, c.transitionMs);
    putFloat(b, c.transitionMinMs);
    putFloat(b, c.transitionMaxMs);
    put16(b, c.avoidRepeat);
    // These eight single bytes are written in list order, so the order here is the layout.
    for (uint8_t v : {c.transitionMode, c.randomMode, c.mode, c.unused, c.resetAtEachPlay, c.pingPong,
                      c.continuous, c.global})
        put8(b, v);
    putIDList(b, c.children);
    // The playlist count is 16 bits, unlike the 32-bit count of the children before it. An entry
    // takes 5 bytes.
    put16(b, uint32_t(c.playlist.size()));
    for (const SBankRanSeqEntry& e : c.playlist) {
        put32(b, e.id);
        put8(b, e.weight);
    }
    return b;
}

CHircBuilder& CHircBuilder::ranSeq(const SBankRanSeq& container)
{
    return item(5, ranSeqBody(container, motion));
}

HostBytes CHircBuilder::switchCntrBody(const SBankSwitchCntr& c, bool motion)
{
    HostBytes b;
    put32(b, c.id);
    bankNodeBlock(b, c.node, motion);
    put32(b, c.groupType);
    put32(b, c.group);
    put32(b, c.defaultSwitch);
    put8(b, c.continuousValidation);
    putIDList(b, c.children);
    // Each switch has its own counted list of nodes, so the entries differ in length: a switch
    // with two nodes takes 4 + 4 + 8 = 16 bytes.
    put32(b, uint32_t(c.switches.size()));
    for (const SBankSwitchList& s : c.switches) {
        put32(b, s.switchID);
        putIDList(b, s.nodes);
    }
    // Parameters per node, 18 bytes each, in a list independent of the children. Nothing here
    // checks that the node IDs match them.
    put32(b, uint32_t(c.nodeParams.size()));
    for (const SBankSwitchNodeParams& p : c.nodeParams) {
        put32(b, p.nodeID);
        put8(b, p.firstOnly);
        put8(b, p.continueToPlay);
        put32(b, p.onSwitchMode);
        put32(b, p.fadeOutMs);
        put32(b, p.fadeInMs);
    }
    return b;
}

CHircBuilder& CHircBuilder::switchCntr(const SBankSwitchCntr& container)
{
    return item(6, switchCntrBody(container, motion));
}

HostBytes CHircBuilder::layerCntrBody(const SBankLayerCntr& c, bool motion)
{
    HostBytes b;
    put32(b, c.id);
    bankNodeBlock(b, c.node, motion);
    putIDList(b, c.children);
    put32(b, uint32_t(c.layers.size()));
    for (const SBankLayer& l : c.layers) {
        // A layer's own curves come before its crossfade parameter and its children, each of which
        // has further points of its own.
        put32(b, l.id);
        putNodeCurves(b, l.curves);
        put32(b, l.crossfadeRTPC);
        putFloat(b, l.crossfadeDefault);
        put32(b, uint32_t(l.children.size()));
        for (const SBankLayerChild& child : l.children) {
            put32(b, child.childID);
            // A u32 count here, unlike the curves' u16.
            put32(b, uint32_t(child.points.size()));
            for (const SBankCurvePoint& p : child.points) {
                putFloat(b, p.x);
                putFloat(b, p.y);
                put32(b, p.curve);
            }
        }
    }
    return b;
}

CHircBuilder& CHircBuilder::layerCntr(const SBankLayerCntr& container)
{
    return item(9, layerCntrBody(container, motion));
}

HostBytes CHircBuilder::dialogueEventBody(const SBankDialogueEvent& e)
{
    HostBytes b;
    put32(b, e.id);
    putIDList(b, e.ids);
    // The size covers the tree alone, not the two bytes written between it and the tree. The tree
    // is copied as the caller encoded it.
    put32(b, uint32_t(e.tree.size()));
    put8(b, e.first);
    put8(b, e.second);
    b.insert(b.end(), e.tree.begin(), e.tree.end());
    return b;
}

CHircBuilder& CHircBuilder::dialogueEvent(const SBankDialogueEvent& event)
{
    return item(15, dialogueEventBody(event));
}

CHircBuilder& CHircBuilder::actorMixer(uint32_t id, const SBankNode& n, const HostVector<uint32_t>& children)
{
    // The children come after the node block, and an empty list still writes its zero count.
    HostBytes b;
    put32(b, id);
    bankNodeBlock(b, n, motion);
    putIDList(b, children);
    return item(7, b);
}

CHircBuilder& CHircBuilder::bus(uint32_t id, uint32_t parentBus)
{
    // Fills in a default bus. The call below passes the struct, so it selects the overload that
    // builds the body.
    SBankBus b;
    b.id = id;
    b.parent = parentBus;
    return bus(b);
}

HostBytes CHircBuilder::busBody(const SBankBus& bus, bool motion)
{
    HostBytes b;
    put32(b, bus.id);
    put32(b, bus.parent);
    putFloat(b, bus.volume);
    putFloat(b, bus.lfe);
    putFloat(b, bus.pitch);
    putFloat(b, bus.lpf);
    put8(b, bus.killNewest);
    put8(b, bus.useVirtual);
    put16(b, bus.maxInstances);
    put8(b, bus.maxOverride);
    put16(b, bus.channels);
    put8(b, bus.unused);
    put8(b, bus.compressor);
    put8(b, bus.environmental);
    put32(b, bus.recoveryMs);
    putFloat(b, bus.maxDuckVolume);
    // A ducking entry takes 17 bytes, and the signed fade times keep their bits.
    put32(b, uint32_t(bus.ducks.size()));
    for (const SBankDuck& d : bus.ducks) {
        put32(b, d.target);
        putFloat(b, d.volume);
        put32(b, uint32_t(d.fadeOutMs));
        put32(b, uint32_t(d.fadeInMs));
        put8(b, d.curve);
    }
    // An environmental bus has the bypass byte even without effects, so its empty effect part is
    // two bytes instead of one.
    putEffects(b, bus.effects, bus.bypass, bus.environmental != 0);
    // A bus reads its curves before its state groups.
    putNodeCurves(b, bus.curves);
    putStateGroups(b, bus.stateGroups);
    if (motion)
        putMotion(b, bus.motionBus, bus.motionVolume, bus.motionLPF);
    return b;
}

CHircBuilder& CHircBuilder::bus(const SBankBus& bus)
{
    return item(8, busBody(bus, motion));
}

CHircBuilder& CHircBuilder::action(const SBankAction& a)
{
    HostBytes b;
    put32(b, a.id);
    put32(b, a.type);
    put32(b, a.target);
    for (int32_t d : a.delay)
        put32(b, uint32_t(d));
    // The block is built first because its size has to be written before it. Without parameters
    // the size is zero and no bytes follow.
    HostBytes params = a.hasParams ? actionParams(a) : HostBytes();
    put32(b, uint32_t(params.size()));
    putBytes(b, params);
    return item(3, b);
}

CHircBuilder& CHircBuilder::event(uint32_t id, const HostVector<uint32_t>& actions)
{
    HostBytes b;
    // The action IDs are written as given. The actions themselves are separate items that the
    // caller adds.
    put32(b, id);
    putIDList(b, actions);
    return item(4, b);
}

HostBytes CHircBuilder::body() const
{
    HostBytes b;
    // 0xFFFFFFFF means no override. Any other value replaces the count while the items stay as
    // they are, so a test can make the two disagree.
    put32(b, countOverride != 0xFFFFFFFFu ? countOverride : uint32_t(mCount));
    putBytes(b, mItems);
    return b;
}

// ---- CBankBuilder -------------------------------------------------------------

CBankBuilder::CBankBuilder(uint32_t bankID, uint32_t version, uint32_t feedback)
{
    // The header starts as 16 bytes and becomes chunk 0. media() looks for it there when it needs
    // room for padding.
    HostBytes header;
    put32(header, version);
    put32(header, bankID);
    put32(header, 0);
    put32(header, feedback);
    chunk("BKHD", header);
}

CBankBuilder& CBankBuilder::chunk(const char tag[4], SBytesIn body)
{
    SChunk c;
    memcpy(c.tag, tag, 4);
    // The size is stored apart from the body so that resize() and build() can change what is
    // declared without touching the bytes.
    c.size = uint32_t(body.size);
    c.body = body.copy();
    mChunks.push_back(c);
    return *this;
}

CBankBuilder& CBankBuilder::chunk(const char tag[4], const std::vector<uint8_t>& body)
{
    return chunk(tag, SBytesIn(body.data(), body.size()));
}

CBankBuilder& CBankBuilder::media(const HostVector<SBankMedia>& media)
{
    HostBytes index, data;
    for (const SBankMedia& m : media) {
        // Pads before each media so that its offset is a multiple of 16: after a first one of 20
        // bytes, 12 zeros follow and the second starts at 32. The index holds offsets from the
        // start of the data, and its sizes leave out the padding.
        while (data.size() % 16)
            data.push_back(0);
        put32(index, m.id);
        put32(index, uint32_t(data.size()));
        put32(index, uint32_t(m.bytes.size()));
        putBytes(data, m.bytes);
    }
    // The header is padded so that the data (and so every media, as the
    // bank lies in memory on a 16-byte boundary) starts on a 16-byte
    // boundary: DSP-ADPCM voices read frames on 8-byte ones.
    size_t dataAt = 8 + index.size() + 8;
    // Adds up what lies before the data: the index, two 8-byte chunk headers and the chunks so
    // far. With a 16-byte bank header and one media this is 28 + 24 = 52, so 12 bytes of padding
    // move the data to 64.
    for (const SChunk& c : mChunks)
        dataAt += 8 + c.body.size();
    // The padding goes into the bank header, which shifts the chunks after it. Body and size must
    // grow together, or a reader would look for the next chunk in the wrong place.
    if (!mChunks.empty() && memcmp(mChunks[0].tag, "BKHD", 4) == 0 && dataAt % 16) {
        const size_t pad = 16 - dataAt % 16;
        mChunks[0].body.insert(mChunks[0].body.end(), pad, 0);
        mChunks[0].size += uint32_t(pad);
    }
    // The index and the data must directly follow what was measured above. Chunks added later come
    // after the data and leave its alignment alone.
    chunk("DIDX", index);
    return chunk("DATA", data);
}

CBankBuilder& CBankBuilder::hirc(const CHircBuilder& items)
{
    // Takes the items as they are now. Those added to the builder afterwards do not reach the
    // bank.
    return chunk("HIRC", items.body());
}

CBankBuilder& CBankBuilder::stid(const HostVector<std::pair<uint32_t, HostString>>& names)
{
    HostBytes b;
    put32(b, 1);  // string type
    put32(b, uint32_t(names.size()));
    for (const auto& n : names) {
        put32(b, n.first);
        // A name has a one-byte length in front and no terminator.
        put8(b, uint32_t(n.second.size()));
        putBytes(b, SBytesIn(n.second.data(), n.second.size()));
    }
    return chunk("STID", b);
}

CBankBuilder& CBankBuilder::stmg(const SBankSettings& s)
{
    HostBytes b;
    putFloat(b, s.volumeThreshold);
    put16(b, s.maxVoices);
    put32(b, uint32_t(s.stateGroups.size()));
    for (const SBankStateGroup& g : s.stateGroups) {
        put32(b, g.id);
        put32(b, g.defaultTransitionMs);
        // The transitions are a flat list read in threes. One or two leftover words are neither
        // counted nor written: seven words give two transitions.
        put32(b, uint32_t(g.transitions.size() / 3));
        for (size_t i = 0; i + 2 < g.transitions.size(); i += 3) {
            put32(b, g.transitions[i]);
            put32(b, g.transitions[i + 1]);
            put32(b, g.transitions[i + 2]);
        }
    }
    put32(b, uint32_t(s.switchGroups.size()));
    for (const SBankSwitchGroup& g : s.switchGroups) {
        put32(b, g.id);
        put32(b, g.gameParameter);
        put32(b, uint32_t(g.points.size()));
        for (const SBankSwitchPoint& p : g.points) {
            putFloat(b, p.value);
            put32(b, p.switchID);
            put32(b, p.curve);
        }
    }
    put32(b, uint32_t(s.gameParameters.size()));
    for (const auto& p : s.gameParameters) {
        put32(b, p.first);
        putFloat(b, p.second);
    }
    return chunk("STMG", b);
}

CBankBuilder& CBankBuilder::envs(const SBankCurve curves[4])
{
    HostBytes b;
    // Four curves are written without a count, so the caller must pass an array of at least four.
    for (int c = 0; c < 4; ++c) {
        put8(b, curves[c].enabled);
        put8(b, curves[c].scaling);
        putCurvePoints(b, curves[c].points);
    }
    return chunk("ENVS", b);
}

CBankBuilder& CBankBuilder::resize(size_t chunk, uint32_t size)
{
    // Changes the declared size only; bytes() still writes the whole body. An index past the end
    // is ignored.
    if (chunk < mChunks.size())
        mChunks[chunk].size = size;
    return *this;
}

CBankBuilder& CBankBuilder::swap(size_t i, size_t j)
{
    // Tag, size and body move together. If either index is out of range, the order stays as it
    // was.
    if (i < mChunks.size() && j < mChunks.size())
        std::swap(mChunks[i], mChunks[j]);
    return *this;
}

HostBytes CBankBuilder::bytes() const
{
    HostBytes out;
    for (const SChunk& c : mChunks) {
        out.insert(out.end(), c.tag, c.tag + 4);
        // Writes the stored size, not the body's length, so a size changed by resize() reaches the
        // output. Chunks follow one another without padding.
        put32(out, c.size);
        putBytes(out, c.body);
    }
    return out;
}

std::vector<uint8_t> CBankBuilder::build(uint32_t lastChunkSizeExtra) const
{
    // Works on a copy, so the builder is unchanged and can be built again. The extra goes into the
    // last chunk's declared size without adding bytes, so that chunk claims more than is there.
    CBankBuilder edited = *this;
    if (!edited.mChunks.empty())
        edited.mChunks.back().size += lastChunkSizeExtra;
    HostBytes b = edited.bytes();
    return std::vector<uint8_t>(b.begin(), b.end());
}

HostBytes CBankBuilder::cut(SBytesIn bank, size_t n)
{
    // Drops the last n bytes. The test keeps the subtraction from wrapping: for 10 bytes, n = 3
    // leaves 7 and n = 12 leaves none.
    return HostBytes(bank.data, bank.data + (n < bank.size ? bank.size - n : 0));
}

HostBytes CBankBuilder::packageContent(SBytesIn bank)
{
    // Makes room for the size first, since putLE32 writes at an offset instead of appending. The
    // bank then follows unchanged.
    HostBytes out(4);
    putLE32(out, 0, uint32_t(bank.size));
    putBytes(out, bank);
    return out;
}

HostBytes bankRifxWave(const HostVector<int16_t>& samples, uint32_t sampleRate, uint16_t channels)
{
    SRifxMedia media;
    media.sampleRate = sampleRate;
    media.channels = channels;
    media.samples = samples;
    return writeRifx(media);
}

HostBytes toneEventBank(uint32_t bankID, const HostVector<HostString>& eventNames, size_t samples, int16_t level)
{
    const uint32_t kBus = 0x7E00, kSound = 0x7E01, kMedia = 0x7E02, kFirstAction = 0x7E10;
    HostVector<int16_t> tone(samples);
    // A square wave with a period of 16 samples: samples 0 to 7 are -level, 8 to 15 are +level,
    // and so on.
    for (size_t i = 0; i < samples; ++i)
        tone[i] = (i / 8) % 2 ? level : int16_t(-level);
    CBankBuilder bank(bankID);
    SBankSource source;
    source.sourceID = kMedia;
    bank.media({{kMedia, bankRifxWave(tone)}});
    CHircBuilder items;
    items.bus(kBus).sound(kSound, source, kBus);
    uint32_t actionID = kFirstAction;
    for (const HostString& name : eventNames) {
        SBankAction play;
        play.id = actionID;
        play.target = kSound;
        // The event ID is the hash of its name. The action took its ID before the increment, so
        // the event refers to the action just added: the first pair uses 0x7E10, the next 0x7E11.
        items.action(play).event(bankNameID(name.c_str()), {actionID++});
    }
    return bank.hirc(items).bytes();
}

// ---- effect sets ----

HostBytes bankFxBody(const SBankFx& fx)
{
    HostBytes b;
    put32(b, fx.id);
    put32(b, fx.pluginID);
    // Returns the body alone, so the caller passes it to item() with the type it wants. The
    // parameters have a 32-bit size, the media a one-byte count and the curves a two-byte one.
    put32(b, uint32_t(fx.params.size()));
    putBytes(b, fx.params);
    put8(b, uint32_t(fx.media.size()));
    for (const SBankFxMedia& m : fx.media) {
        put8(b, m.index);
        put32(b, m.sourceID);
    }
    put16(b, uint32_t(fx.curves.size()));
    for (const SBankFxCurve& c : fx.curves)
        putRTPCCurve(b, c);
    return b;
}

HostBytes bankFxBody(uint32_t id)
{
    // A minimal body for tests that need just an object with this ID.
    SBankFx fx;
    fx.id = id;
    return bankFxBody(fx);
}

HostBytes bankMotionNodeBody(const SBankMotionNode& n, bool motion)
{
    HostBytes b;
    put32(b, n.id);
    put32(b, uint32_t(n.sources.size()));
    for (const SBankMotionSource& s : n.sources) {
        put16(b, s.company);
        put16(b, s.device);
        putFloat(b, s.volumeOffset);
        // The record varies in length with stream type and plugin, so the sources have no fixed
        // stride and must be read in order.
        CHircBuilder::sourceRecord(b, s.source);
    }
    bankNodeBlock(b, n.node, motion);
    put16(b, uint16_t(n.loop.count));
    put16(b, uint16_t(n.loop.modMin));
    put16(b, uint16_t(n.loop.modMax));
    return b;
}

// ---- music items ----

namespace {

void putDouble(HostBytes& out, double d)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    // High word first, to match the other big-endian values: 1.0 is written as 3F F0 and six zero
    // bytes.
    put32(out, uint32_t(bits >> 32));
    put32(out, uint32_t(bits));
}

void putMusicFade(HostBytes& out, const SBankMusicFade& fade)
{
    // A fade takes 12 bytes, and the signed time and offset keep their bits.
    put32(out, uint32_t(fade.timeMs));
    put32(out, fade.curve);
    put32(out, uint32_t(fade.offsetMs));
}

}  // namespace

void bankMusicNodeBlock(HostBytes& b, const SBankMusicNode& m, bool motion)
{
    // Unlike bankNodeBlock, this block writes the object ID itself, so its callers must not write
    // it again.
    put32(b, m.id);
    bankNodeBlock(b, m.node, motion);
    putIDList(b, m.children);
    putDouble(b, m.gridPeriodMs);
    putDouble(b, m.gridOffsetMs);
    putFloat(b, m.tempo);
    put8(b, m.beatsPerBar);
    put8(b, m.beatValue);
    put8(b, m.ownMeter);
    put32(b, uint32_t(m.stingers.size()));
    for (const SBankStinger& s : m.stingers) {
        put32(b, s.trigger);
        put32(b, s.segment);
        put32(b, s.syncType);
        put32(b, uint32_t(s.dontRepeatMs));
        put32(b, s.lookAhead);
    }
}

void bankMusicRules(HostBytes& b, const HostVector<SBankMusicRule>& rules)
{
    // A rule has a fixed size of 79 bytes after the 32-bit count.
    put32(b, uint32_t(rules.size()));
    for (const SBankMusicRule& r : rules) {
        put32(b, r.src);
        put32(b, r.dest);
        putMusicFade(b, r.srcFade);
        put32(b, r.syncType);
        put8(b, r.playPostExit);
        putMusicFade(b, r.destFade);
        put32(b, r.cueFilter);
        put32(b, r.jumpTo);
        put16(b, r.entryType);
        put8(b, r.playPreEntry);
        put8(b, r.hasTransSegment);
        // The transition segment and its fades are written even when hasTransSegment is zero,
        // which keeps the rule size constant.
        put32(b, r.transSegment);
        putMusicFade(b, r.transFadeIn);
        putMusicFade(b, r.transFadeOut);
        put8(b, r.transPreEntry);
        put8(b, r.transPostExit);
    }
}

HostBytes bankMusicSegmentBody(const SBankMusicSegment& s, bool motion)
{
    HostBytes b;
    bankMusicNodeBlock(b, s.music, motion);
    // The duration and the cue positions are doubles, so a cue takes 12 bytes.
    putDouble(b, s.durationMs);
    put32(b, uint32_t(s.cues.size()));
    for (const SBankCue& c : s.cues) {
        put32(b, c.id);
        putDouble(b, c.positionMs);
    }
    return b;
}

HostBytes bankMusicTrackBody(const SBankMusicTrack& t, bool motion)
{
    HostBytes b;
    put32(b, t.id);
    put32(b, uint32_t(t.sources.size()));
    for (const SBankSource& s : t.sources)
        CHircBuilder::sourceRecord(b, s);
    put32(b, uint32_t(t.clips.size()));
    for (const SBankTrackClip& c : t.clips) {
        put32(b, c.subTrack);
        put32(b, c.sourceID);
        putDouble(b, c.playAtMs);
        putDouble(b, c.beginTrimMs);
        putDouble(b, c.endTrimMs);
        putDouble(b, c.srcDurationMs);
    }
    // The sub-track count is present only when there is at least one clip. Without clips the node
    // block follows the zero clip count directly.
    if (!t.clips.empty())
        put32(b, t.subTracks);
    // In a track the node block comes after the sources and clips, not straight after the ID as in
    // the other music items.
    bankNodeBlock(b, t.node, motion);
    put16(b, uint16_t(t.loop.count));
    put16(b, uint16_t(t.loop.modMin));
    put16(b, uint16_t(t.loop.modMax));
    put32(b, t.selection);
    put32(b, uint32_t(t.lookAheadMs));
    return b;
}

HostBytes bankMusicSwitchBody(const SBankMusicSwitch& c, bool motion)
{
    HostBytes b;
    bankMusicNodeBlock(b, c.music, motion);
    bankMusicRules(b, c.rules);
    put32(b, c.groupType);
    put32(b, c.group);
    put32(b, c.defaultSwitch);
    put8(b, c.continuePlayback);
    // An entry is one switch and one node, 8 bytes, where switchCntrBody() writes a list of nodes
    // per switch.
    put32(b, uint32_t(c.entries.size()));
    for (const SBankMusicSwitchEntry& e : c.entries) {
        put32(b, e.switchID);
        put32(b, e.nodeID);
    }
    return b;
}

void bankPlaylistItem(HostBytes& b, const SBankPlaylistItem& item)
{
    put32(b, item.segment);
    put32(b, item.itemID);
    // Written as a plain number; nothing here checks it against the items that follow. An item
    // takes 24 bytes.
    put32(b, item.children);
    put32(b, item.groupType);
    put16(b, uint16_t(item.loop));
    put16(b, item.weight);
    put16(b, item.avoidRepeat);
    put8(b, item.usesWeights);
    put8(b, item.shuffle);
}

HostBytes bankMusicPlaylistBody(const SBankMusicPlaylist& p, bool motion)
{
    HostBytes b;
    bankMusicNodeBlock(b, p.music, motion);
    bankMusicRules(b, p.rules);
    // The count covers the whole vector, and the items are written in its order, so the caller
    // must already have arranged them as the reader expects.
    put32(b, uint32_t(p.items.size()));
    for (const SBankPlaylistItem& item : p.items)
        bankPlaylistItem(b, item);
    return b;
}
