// Material records: the writer, its reader for dumps, and the stock set.
#include "tests/support/material_builder.h"

#include "tests/support/host_file.h"
#include "tests/support/skb_builder.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// Reads little-endian words from a block, remembering whether one ran
// past its end.
struct SRecordReader {
    // Past the end, word() and the readers built on it return 0 and leave shortRead set, so a
    // caller can read a run of fields and test it once.
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool shortRead = false;

    uint32_t word()
    {
        // When at is past size, the subtraction wraps to a huge value and only the second test
        // catches it. Moving at to size makes the following reads short too: with 10 bytes and at
        // 8, two are left, so at becomes 10.
        if (size - at < 4 || at > size) {
            shortRead = true;
            at = size;
            return 0;
        }
        const uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                           uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }
    int32_t i32() { return int32_t(word()); }
    float f32()
    {
        const uint32_t v = word();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
};

void readWave(SRecordReader& r, SWaveBuild& w)
{
    w.version = r.i32();
    w.type = r.i32();
    w.bias = r.f32();
    w.amplitude = r.f32();
    w.frequency = r.f32();
    w.phaseShift = r.f32();
}

}  // namespace

STransformBuild resetTransformBuild()
{
    STransformBuild t;
    t.controllers[0].amplitude = 1.0f;
    for (int i = 1; i < 6; ++i)
        t.controllers[i].frequency = 1.0f;
    t.controllers[2].bias = t.controllers[3].bias = 1.0f;
    return t;
}

// The order of these appends is the layout, and parseMaterial reads the same sequence back. It
// rounds the padding from the record's start, so the two agree only when out's length is a
// multiple of 4 on entry.
void appendMaterial(HostBytes& out, const SMaterialBuild& m)
{
    appendLE32(out, uint32_t(m.version));
    appendDependencyList(out, m.dependencies);
    for (const HostString& name : m.textures)
        appendNameField(out, name, kMaterialBuildNameField);
    for (int32_t v : {m.blendMode, m.textureClamp, m.flags, m.flags2})
        appendLE32(out, uint32_t(v));
    appendLEFloat(out, m.maxSpecularPower);
    appendLEFloat(out, m.embossTexelOffset);
    for (int32_t v : {m.uvChannels, m.alphaRef, m.alphaCompareFunc, m.blendFunction, m.cullMode,
                      m.selfIlluminationColor, m.cachedFlag})
        appendLE32(out, uint32_t(v));
    appendTransform(out, m.transform);
}

HostBytes buildMaterial(const SMaterialBuild& material)
{
    HostBytes out;
    appendMaterial(out, material);
    return out;
}

// Each failure return uses the comma operator: the message goes into error, then false is
// returned. m is cleared first and filled as reading goes on, so after a failure it can hold part
// of a record.
bool parseMaterial(const uint8_t* data, size_t size, SMaterialBuild& m, HostString& error)
{
    m = SMaterialBuild();
    SRecordReader r{data, size};
    m.version = r.i32();
    // Tested before the version, since a short read gives 0 and would be reported as version 0.
    if (r.shortRead)
        return error = "no version word", false;
    if (m.version != kMaterialBuildVersion)
        return error = "version " + hostNumber(m.version) + ", not " + hostNumber(kMaterialBuildVersion),
               false;
    for (;;) {
        // Skips the 16 bytes ahead of each name. This can pass the end of the data; the scan then
        // does not run and the test after it fails the record.
        r.at += 16;
        const size_t start = r.at;
        while (r.at < size && data[r.at] != 0)
            ++r.at;
        if (r.at >= size)
            return error = "the dependency list runs past the end", false;
        ++r.at;
        // Only the zero was consumed, so the name is empty and ends the list. With start 20 and
        // the name "ab", the zero is at 22 and at becomes 23, so the stored length is 2.
        if (r.at - start == 1)
            break;
        m.dependencies.push_back(HostString((const char*)data + start, r.at - 1 - start));
    }
    // Rounds up to a multiple of 4: an empty list right after the version ends at 21 and the
    // textures start at 24. The result can exceed size, so the loop below tests that before it
    // subtracts.
    r.at = (r.at + 3) & ~size_t(3);
    for (int i = 0; i < kMaterialBuildTextureCount; ++i) {
        if (r.at > size || size - r.at < size_t(kMaterialBuildNameField))
            return error = "the texture names run past the end", false;
        const uint8_t* field = data + r.at;
        const void* zero = std::memchr(field, 0, kMaterialBuildNameField);
        if (!zero)
            return error = "texture name " + hostNumber(i + 1) + " has no terminating zero", false;
        m.textures[i] = HostString((const char*)field, (const uint8_t*)zero - field);
        r.at += kMaterialBuildNameField;
    }
    m.blendMode = r.i32();
    m.textureClamp = r.i32();
    m.flags = r.i32();
    m.flags2 = r.i32();
    m.maxSpecularPower = r.f32();
    m.embossTexelOffset = r.f32();
    m.uvChannels = r.i32();
    m.alphaRef = r.i32();
    m.alphaCompareFunc = r.i32();
    m.blendFunction = r.i32();
    m.cullMode = r.i32();
    m.selfIlluminationColor = r.i32();
    m.cachedFlag = r.i32();
    STransformBuild& t = m.transform;
    t.version = r.i32();
    t.flags = r.i32();
    for (SWaveBuild& w : t.controllers)
        readWave(r, w);
    t.columns = r.i32();
    t.rows = r.i32();
    const int32_t frames = r.i32();
    // One test covers the words read since the texture names. It precedes the value checks, or
    // zeros from a short read would be reported as a bad version.
    if (r.shortRead)
        return error = "the record runs past the end", false;
    if (t.version != 1)
        return error = "transform version " + hostNumber(t.version) + ", not 1", false;
    for (const SWaveBuild& w : t.controllers)
        if (w.version != 1)
            return error = "controller version " + hostNumber(w.version) + ", not 1", false;
    if (t.columns < 1 || t.rows < 1)
        return error = "frame grid " + hostNumber(t.columns) + "x" + hostNumber(t.rows), false;
    // Limits the count before the loop, so a damaged value cannot make it push a huge list.
    if (frames < 0 || frames > 16)
        return error = "frame list of " + hostNumber(frames) + " entries (at most 16)", false;
    for (int32_t i = 0; i < frames; ++i) {
        const int32_t index = r.i32();
        t.frames.push_back({index, r.f32()});
    }
    if (r.shortRead)
        return error = "the frame list runs past the end", false;
    if (r.at != size)
        return error = hostNumber(size - r.at) + " bytes after the record", false;
    return true;
}

HostVector<SMaterialFile> stockMaterialFiles()
{
    HostVector<SMaterialFile> files;
    // The record is serialised during the call, so changing m afterwards leaves the stored file
    // alone.
    auto add = [&](const char* path, const SMaterialBuild& m) { files.push_back({path, buildMaterial(m)}); };
    SMaterialBuild white;
    white.textures[eMatTex_Diffuse1] = "white.tga";
    add("materials/stock/white_diffuse.mtb", white);
    SMaterialBuild lit = white;
    lit.flags = 1;  // self-illuminated, full white
    add("materials/stock/white_self_illuminated.mtb", lit);
    SMaterialBuild black;
    black.textures[eMatTex_Diffuse1] = "_swatch_gray_000.tga";
    black.flags = 1;
    black.selfIlluminationColor = 0;
    add("materials/stock/black.mtb", black);
    SMaterialBuild heinous;
    heinous.textures[eMatTex_Diffuse1] = "white.tga";
    heinous.flags = 1;
    heinous.selfIlluminationColor = 0xFF00FF;
    add("materials/stock/heinous.mtb", heinous);
    add("materials/stock/texture_diffuse.mtb", white);
    SMaterialBuild placeholder;
    placeholder.textures[eMatTex_Diffuse1] = "demo_checker.tga";
    add("materials/placeholder.bfm", placeholder);
    return files;
}

// The mkdir results are ignored: an existing folder is fine, and one that could not be made shows
// up when a file in it cannot be written. mkdir makes one level, so discRoot itself has to exist.
// Writing stops at the first failure and leaves earlier files in place.
bool writeStockMaterialFiles(const HostString& discRoot, HostString& error)
{
    ::mkdir((discRoot + "/materials").c_str(), 0755);
    ::mkdir((discRoot + "/materials/stock").c_str(), 0755);
    for (const SMaterialFile& file : stockMaterialFiles()) {
        const HostString path = discRoot + "/" + file.path;
        if (!writeHostFile(path.c_str(), file.bytes.data(), file.bytes.size(), error))
            return false;
    }
    return true;
}
