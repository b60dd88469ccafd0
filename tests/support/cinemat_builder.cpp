/*
 * Writes a cinematic as a header followed by frames of equal size. The builder's element list
 * fixes the shape of every frame; a frame only supplies values, and whatever it lacks is written
 * as zeros. frameSize computes the same layout by arithmetic, so it must change together with
 * appendFrame and appendTransform.
 */
#include "tests/support/cinemat_builder.h"

#include "tests/support/skb_builder.h"

#include <strings.h>

namespace {

void appendTransform(HostBytes& out, const SCinematBuildTransform& t)
{
    appendLEFloat(out, t.x);
    appendLEFloat(out, t.y);
    appendLEFloat(out, t.z);
    appendLE16(out, uint16_t(t.pitch));
    appendLE16(out, uint16_t(t.heading));
    appendLE16(out, uint16_t(t.bank));
    // Two zero bytes fill the transform up to 20 bytes.
    appendLE16(out, 0);
}

void appendFrame(HostBytes& out, const CCinematBuilder& b, const SCinematBuildFrame& frame)
{
    if (b.version >= 9)
        for (float v : frame.vectors)
            appendLEFloat(out, v);
    // The loop follows the builder's elements, not the frame's, so surplus elements or parts in a
    // frame are ignored.
    for (size_t e = 0; e < b.elements.size(); ++e) {
        static const SCinematBuildElementFrame kNone;
        const SCinematBuildElementFrame& f = e < frame.elements.size() ? frame.elements[e] : kNone;
        if (cinematElementIsCamera(b.elements[e].name)) {
            appendLE16(out, f.lens);
            appendLE16(out, 0);
            out.insert(out.end(), f.rooms, f.rooms + 64);
        }
        appendTransform(out, f.root);
        for (size_t p = 0; p < b.elements[e].parts.size(); ++p)
            appendTransform(out, p < f.parts.size() ? f.parts[p] : SCinematBuildTransform());
    }
}

}  // namespace

bool cinematElementIsCamera(const HostString& name)
{
    return strcasecmp(name.c_str(), "camera") == 0;
}

int CCinematBuilder::frameSize() const
{
    // 24 is six floats, 20 one transform, and 68 the lens, the unused word and the room mask. A
    // version 10 file with just a camera without parts has frames of 24 + 20 + 68 = 112 bytes.
    int size = version >= 9 ? 24 : 0;
    for (const SCinematBuildElement& e : elements)
        size += 20 + 20 * int(e.parts.size()) + (cinematElementIsCamera(e.name) ? 68 : 0);
    return size;
}

HostBytes CCinematBuilder::buildHeader() const
{
    HostBytes out;
    appendLE32(out, uint32_t(version & 0xffff) | (tableRecords ? 0x10000u : 0u));
    appendLE32(out, uint32_t(frameCount >= 0 ? frameCount : int(frames.size())));
    appendLEFloat(out, frameRate);
    if (tableRecords) {
        appendLE32(out, uint32_t(tableRecords));
        out.insert(out.end(), size_t(tableRecords) * 520, 0);
    }
    if (version == 8)
        for (float v : vectors)
            appendLEFloat(out, v);
    out.insert(out.end(), rooms, rooms + 64);
    appendLE32(out, uint32_t(elements.size()));
    for (const SCinematBuildElement& e : elements) {
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        // Everything before the name is a multiple of 4 bytes long, so padding the whole buffer
        // also pads the name: "camera" and its zero byte take 7 bytes and get one more.
        while (out.size() % 4)
            out.push_back(0);
        appendLE32(out, uint32_t(e.parts.size()));
        for (const SCinematBuildPart& p : e.parts) {
            appendLE32(out, uint32_t(p.boneHash));
            appendLE32(out, uint32_t(p.boneIndexHint));
        }
    }
    return out;
}

HostBytes CCinematBuilder::build() const
{
    HostBytes out = buildHeader();
    // A larger frameCount adds zero frames after the held ones: 2 frames with a count of 5 are
    // followed by 3 zero frames. A smaller one changes only the header.
    const size_t written = frameCount > int(frames.size()) ? size_t(frameCount) : frames.size();
    static const SCinematBuildFrame kZero;
    for (size_t f = 0; f < written; ++f)
        appendFrame(out, *this, f < frames.size() ? frames[f] : kZero);
    return out;
}
