// Vertices: descriptors, formats, arrays, primitives, display lists and the
// decoder that turns FIFO bytes into the stream's vertices.
//
// Between GXBegin and GXEnd each writer appends the big-endian bytes of one
// attribute, after checking that the VCD and the VAT name that writer for
// the next attribute. GXEnd (or a display-list call) decodes the bytes by
// the same layout; indexed attributes are read from their arrays, each
// index checked against the array's size first.
#include "sdk/gx/gx_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

using gx::error;
using gx::gState;
using gx::record;

namespace {

// One attribute of a vertex as it sits in the FIFO.
struct Slot {
    u32 attr;
    u32 type;   // GXAttrType
    u32 bytes;  // in the FIFO
};

// The FIFO layout of one vertex. Position as three direct floats plus an 8-bit colour index gives
// two slots of 12 and 1 bytes, and a size of 13.
struct Layout {
    // Filled in ascending attribute order by buildLayout; that order is also the one in which the
    // writers must be called.
    Slot slots[GX_VA_MAX_ATTR];
    u32 count = 0;
    u32 size = 0;  // bytes per vertex
    u32 desc = 0;  // bit per attribute
};

// The primitive being built.
struct Primitive {
    u32 type = 0;
    u32 format = 0;
    // The count given to GXBegin, kept to be compared with what was really written at GXEnd.
    u32 announced = 0;
    Layout layout;
    // Owned here and reused from one primitive to the next. Bytes written inside a display list go
    // to sList instead.
    u8* bytes = nullptr;
    // Counts the bytes of a display-list primitive too, though they are not stored in this buffer,
    // so that GXEnd can check both kinds alike.
    u32 size = 0;
    u32 capacity = 0;
    u32 slot = 0;     // next slot within the vertex
    bool bad = false; // a misuse was reported; nothing more is said about it
} sPrim;

// The display list being built.
struct ListBuild {
    // Memory of the caller, never freed or resized here.
    u8* data = nullptr;
    u32 capacity = 0;
    u32 size = 0;
    // Once set it stays set until the next list begins, and GXEndDisplayList then returns 0.
    bool overflow = false;
} sList;

// True while the captured copy of an array still stands. GXSetArray, GXInvalidateVtxCache and
// resetCaptureMarks clear it.
bool sArrayCaptured[GX_VA_MAX_ATTR];
u32 sArrayRegion[GX_VA_MAX_ATTR];
// The same for texture maps; loading a texture, or a TLUT that a map names, clears the flag.
bool sTextureCaptured[GX_MAX_TEXMAP];
u32 sTextureRegion[GX_MAX_TEXMAP];
// The TLUT region of each map, where 0 means that none was captured; emitDraw tests for that.
u32 sTlutRegion[GX_MAX_TEXMAP];

// A growing vertex buffer for decoding, on malloc.
GXControlVertex* sDecoded = nullptr;
// Counted in vertices, not bytes.
u32 sDecodedRoom = 0;

// Returns 0 for an unknown type; the size of the attribute then becomes 0 and buildLayout refuses
// the format.
u32 compSize(u32 type)
{
    switch (type) {
    case GX_U8: case GX_S8: return 1;
    case GX_U16: case GX_S16: return 2;
    case GX_F32: return 4;
    default: return 0;
    }
}

// Colour types are stored in the same VAT field as component types, so the attribute decides which
// of the two size functions applies.
u32 colorSize(u32 type)
{
    switch (type) {
    case GX_RGB565: case GX_RGBA4: return 2;
    case GX_RGB8: case GX_RGBA6: return 3;
    case GX_RGBX8: case GX_RGBA8: return 4;
    default: return 0;
    }
}

// Bytes of one attribute's value in memory or in the FIFO when direct.
u32 elementSize(u32 fmt, u32 attr)
{
    // fmt indexes the tables unchecked: GXBegin replaces a bad format with 0, and playList takes
    // it from three bits.
    u32 cnt = gState.vtxAttrCount[fmt][attr];
    u32 type = gState.vtxAttrType[fmt][attr];
    if (attr <= GX_VA_TEX7MTXIDX)
        return 1;
    if (attr == GX_VA_POS)
        return (cnt == GX_POS_XYZ ? 3 : 2) * compSize(type);
    // NBT stands for three vectors, hence nine components: 18 bytes as shorts, against 6 for a
    // plain normal.
    if (attr == GX_VA_NRM)
        return (cnt == GX_NRM_NBT ? 9 : 3) * compSize(type);
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
        return colorSize(type);
    if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7)
        return (cnt == GX_TEX_ST ? 2 : 1) * compSize(type);
    return 0;
}

bool buildLayout(u32 fmt, Layout& out)
{
    // Starts from an empty layout. On failure out is left partly filled, so callers must not use
    // it after a false return.
    out = Layout();
    for (u32 attr = 0; attr <= GX_VA_TEX7; ++attr) {
        u32 type = gState.vtxDesc[attr];
        if (type == GX_NONE)
            continue;
        // An index takes 1 or 2 bytes whatever the size of the element it points to; elementSize
        // matters again when the array is read.
        u32 bytes = type == GX_DIRECT ? elementSize(fmt, attr) : (type == GX_INDEX8 ? 1 : 2);
        // Matrix indices have no array to point into, so they are accepted only as direct values.
        // A size of 0 means that the VAT entry has no usable type.
        if (bytes == 0 || (attr <= GX_VA_TEX7MTXIDX && type != GX_DIRECT)) {
            error("vertex format %u: attribute %u has no valid format", fmt, attr);
            return false;
        }
        out.slots[out.count++] = Slot{attr, type, bytes};
        out.size += bytes;
        out.desc |= 1u << attr;
    }
    return true;
}

const char* attrWord(u32 attr)
{
    if (attr <= GX_VA_TEX7MTXIDX)
        return "matrix index";
    if (attr == GX_VA_POS)
        return "position";
    if (attr == GX_VA_NRM)
        return "normal";
    if (attr == GX_VA_CLR0 || attr == GX_VA_CLR1)
        return "colour";
    return "texture coordinates";
}

// ---- Big-endian reads --------------------------------------------------------------

u32 be16(const u8* p)
{
    return ((u32)p[0] << 8) | p[1];
}

u32 be32(const u8* p)
{
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3];
}

// Integers are fixed point with frac fraction bits: the short 0x0180 with frac 8 is 384 / 256 =
// 1.5. Signed types are cast first so that the sign survives the widening. Floats ignore frac.
float readComp(const u8* p, u32 type, u32 frac)
{
    float scale = 1.0f / (float)(1u << (frac & 31));
    switch (type) {
    case GX_U8: return p[0] * scale;
    case GX_S8: return (s8)p[0] * scale;
    case GX_U16: return be16(p) * scale;
    case GX_S16: return (s16)be16(p) * scale;
    default: {
        u32 bits = be32(p);
        float f;
        // Copies the bit pattern; a pointer cast would break the aliasing rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    }
}

// Repeats the top bits in the low ones to reach 8 bits. The callers pass 5 or 6: a 6-bit 33 gives
// 132 | 2 = 134, and 63 gives 255.
u32 expand(u32 value, u32 bits)
{
    return bits >= 8 ? value : (value << (8 - bits)) | (value >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}

u32 readColor(const u8* p, u32 type)
{
    switch (type) {
    case GX_RGB565: {
        u32 v = be16(p);
        return (expand(v >> 11, 5) << 24) | (expand((v >> 5) & 63, 6) << 16) | (expand(v & 31, 5) << 8) | 0xFF;
    }
    case GX_RGB8: return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | 0xFF;
    // The fourth byte is present in the data but not used, and the colour is opaque.
    case GX_RGBX8: return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | 0xFF;
    case GX_RGBA4: {
        u32 v = be16(p);
        // A nibble times 17 fills a byte, so 0x8F0C becomes 0x88FF00CC.
        return ((v >> 12) * 17u << 24) | (((v >> 8) & 15) * 17u << 16) | (((v >> 4) & 15) * 17u << 8) | (v & 15) * 17u;
    }
    case GX_RGBA6: {
        u32 v = ((u32)p[0] << 16) | ((u32)p[1] << 8) | p[2];
        return (expand(v >> 18, 6) << 24) | (expand((v >> 12) & 63, 6) << 16) | (expand((v >> 6) & 63, 6) << 8) |
               expand(v & 63, 6);
    }
    // Four RGBA8 bytes already lie in the order of the result.
    default: return be32(p);
    }
}

// Fills one attribute of v from its value's bytes.
void applyValue(GXControlVertex& v, u32 fmt, u32 attr, const u8* p)
{
    u32 cnt = gState.vtxAttrCount[fmt][attr];
    u32 type = gState.vtxAttrType[fmt][attr];
    u32 frac = gState.vtxAttrFrac[fmt][attr];
    // Only the position matrix index is kept. The texture matrix indices match no branch here, but
    // decodeVertices still steps over their bytes.
    if (attr == GX_VA_PNMTXIDX) {
        v.pnMtxIdx = p[0];
    } else if (attr == GX_VA_POS) {
        // With two components z is not written and keeps the 0 that decodeVertices put there; the
        // same holds for t when a texture coordinate has one component.
        u32 n = cnt == GX_POS_XYZ ? 3 : 2;
        for (u32 i = 0; i < n; ++i)
            v.pos[i] = readComp(p + i * compSize(type), type, frac);
    } else if (attr == GX_VA_NRM) {
        // Normals carry a fixed scale: 6 fraction bits as bytes, 14 as shorts.
        u32 nfrac = compSize(type) == 1 ? 6 : 14;
        // Three components are read even for NBT, so the normal is kept and the other two vectors
        // are passed over. A signed byte of 64 or a short of 16384 gives 1.0.
        for (u32 i = 0; i < 3; ++i)
            v.nrm[i] = readComp(p + i * compSize(type), type, nfrac);
    } else if (attr == GX_VA_CLR0) {
        v.color = readColor(p, type);
    } else if (attr == GX_VA_CLR1) {
        v.color1 = readColor(p, type);
    } else if (attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7) {
        u32 n = cnt == GX_TEX_ST ? 2 : 1;
        for (u32 i = 0; i < n; ++i)
            v.tex[attr - GX_VA_TEX0][i] = readComp(p + i * compSize(type), type, frac);
    }
}

bool ensureDecoded(u32 count)
{
    if (count <= sDecodedRoom)
        return true;
    // realloc leaves the old block valid when it fails, so sDecoded and its room are changed only
    // after success.
    GXControlVertex* grown = static_cast<GXControlVertex*>(std::realloc(sDecoded, sizeof(GXControlVertex) * count));
    if (!grown)
        return false;
    sDecoded = grown;
    sDecodedRoom = count;
    return true;
}

// Decodes count vertices of the layout from data into sDecoded.
bool decodeVertices(const u8* data, u32 count, u32 fmt, const Layout& layout)
{
    // Asking for at least one vertex makes sDecoded non-null even for a draw without vertices.
    if (!ensureDecoded(count ? count : 1)) {
        error("out of memory decoding %u vertices", count);
        return false;
    }
    // data must hold count * layout.size bytes, which is not checked here: playList tests the
    // length first, and GXEnd passes the number of whole vertices written.
    for (u32 n = 0; n < count; ++n) {
        GXControlVertex& v = sDecoded[n];
        std::memset(&v, 0, sizeof v);
        // A vertex without a colour attribute comes out opaque white, not the transparent black of
        // the memset.
        v.color = v.color1 = 0xFFFFFFFFu;
        for (u32 s = 0; s < layout.count; ++s) {
            const Slot& slot = layout.slots[s];
            if (slot.type == GX_DIRECT) {
                applyValue(v, fmt, slot.attr, data);
            } else {
                u32 index = slot.type == GX_INDEX8 ? data[0] : be16(data);
                u32 attr = slot.attr;
                const u8* base = static_cast<const u8*>(gState.arrayBase[attr]);
                u32 element = elementSize(fmt, attr);
                u64 at = (u64)index * gState.arrayStride[attr];
                // The whole element has to fit, not just its first byte. With size 36, stride 12
                // and 12-byte elements, index 2 ends at 36 and passes while index 3 fails. A bad
                // index is reported, and the attribute keeps its default while decoding goes on.
                if (!base || at + element > gState.arraySize[attr]) {
                    error("index %u past the array of attribute %u", index, attr);
                } else {
                    // The whole array is captured on its first valid indexed read, so arrays that
                    // are set but not used cost nothing.
                    if (!sArrayCaptured[attr]) {
                        sArrayCaptured[attr] = true;
                        sArrayRegion[attr] = gx::captureRegion(GX_REGION_ARRAY, base, gState.arraySize[attr]);
                    }
                    applyValue(v, fmt, attr, base + at);
                }
            }
            // Steps by the FIFO size in each case, bad indices included; otherwise every later
            // attribute would be read from the wrong place.
            data += slot.bytes;
        }
    }
    return true;
}

// Captures the loaded textures and TLUTs not captured since they were loaded.
void captureTextures()
{
    for (u32 map = 0; map < GX_MAX_TEXMAP; ++map) {
        const GXTexObj& t = gState.texMap[map];
        if (!t.image || sTextureCaptured[map])
            continue;
        sTextureCaptured[map] = true;
        // The map may have held an indexed texture before, so its old TLUT region must not carry
        // over to one without a TLUT.
        sTlutRegion[map] = 0;
        // Without mipmaps just the base level is measured and captured.
        u32 levels = t.mipmap ? t.maxLod : 0;
        u32 size = GXGetTexBufferSize(t.width, t.height, t.format, t.mipmap ? GX_TRUE : GX_FALSE, (u8)levels);
        if (t.format == GX_TF_C4 || t.format == GX_TF_C8 || t.format == GX_TF_C14X2) {
            if (t.tlut < GX_MAX_TLUT && gState.tlut[t.tlut].lut)
                sTlutRegion[map] =
                    gx::captureRegion(GX_REGION_TLUT, gState.tlut[t.tlut].lut, gState.tlut[t.tlut].entries * 2);
        }
        sTextureRegion[map] = gx::captureRegion(GX_REGION_TEXTURE, t.image, size);
    }
}

void emitDraw(u32 type, u32 fmt, u32 count, const Layout& layout, const u8* data, u32 source)
{
    // Has to come before the fields below are filled, as they copy the region numbers that it
    // sets.
    captureTextures();
    if (!decodeVertices(data, count, fmt, layout))
        count = 0;
    GXControlDraw d;
    // Maps without an image are skipped in the loop below, and this clear is what leaves their
    // entries zero.
    std::memset(&d, 0, sizeof d);
    d.primitive = type;
    d.format = fmt;
    d.vertexCount = count;
    d.source = source;
    d.frame = gState.copyCount;
    d.vtxDesc = layout.desc;
    d.texture = gState.texMap[GX_TEXMAP0];
    // The region slot can still hold the number of an earlier texture, so it is used only when an
    // image is loaded.
    d.textureRegion = d.texture.image ? sTextureRegion[0] : 0;
    d.blendMode = gState.blendMode;
    d.blendSrc = gState.blendSrc;
    d.blendDst = gState.blendDst;
    for (u32 map = 0; map < GX_MAX_TEXMAP; ++map) {
        const GXTexObj& t = gState.texMap[map];
        GXControlTexMap& m = d.maps[map];
        if (!t.image)
            continue;
        m.address = reinterpret_cast<uintptr_t>(t.image);
        m.region = sTextureRegion[map];
        m.tlutRegion = sTlutRegion[map];
        if (sTlutRegion[map] && t.tlut < GX_MAX_TLUT) {
            const GXTlutObj& lut = gState.tlut[t.tlut];
            m.tlutAddress = reinterpret_cast<uintptr_t>(lut.lut);
            m.tlutFormat = lut.format;
            m.tlutEntries = lut.entries;
        }
        m.width = t.width;
        m.height = t.height;
        m.format = t.format;
        m.wrapS = t.wrapS;
        m.wrapT = t.wrapT;
        m.mipmap = t.mipmap;
        m.minFilter = t.minFilter;
        m.magFilter = t.magFilter;
        m.maxLod = t.maxLod;
        m.biasClamp = t.biasClamp;
        m.edgeLod = t.edgeLod;
        m.minLod = t.minLod;
        m.maxLodF = t.maxLodF;
        m.lodBias = t.lodBias;
    }
    // The next decode overwrites sDecoded, so the vertices are handed over straight away.
    gx::addDraw(d, sDecoded);
}

bool validPrimitive(u32 type)
{
    switch (type) {
    case GX_QUADS: case GX_TRIANGLES: case GX_TRIANGLESTRIP: case GX_TRIANGLEFAN:
    case GX_LINES: case GX_LINESTRIP: case GX_POINTS: return true;
    default: return false;
    }
}

bool growPrimitive(u32 extra)
{
    if (sPrim.size + extra <= sPrim.capacity)
        return true;
    u32 next = sPrim.capacity ? sPrim.capacity * 2 : 4096;
    // Doubling keeps the number of reallocations low over many small writes. At 4090 bytes of
    // 4096, 12 more ask for 4102 and the buffer grows to 8192.
    while (next < sPrim.size + extra)
        next *= 2;
    u8* grown = static_cast<u8*>(std::realloc(sPrim.bytes, next));
    if (!grown)
        return false;
    sPrim.bytes = grown;
    sPrim.capacity = next;
    return true;
}

// What a writer puts into the FIFO.
enum WriterClass { kMatrix, kPosition, kNormal, kColor, kTexCoord };

bool classMatches(WriterClass c, u32 attr)
{
    switch (c) {
    case kMatrix: return attr <= GX_VA_TEX7MTXIDX;
    case kPosition: return attr == GX_VA_POS;
    case kNormal: return attr == GX_VA_NRM;
    case kColor: return attr == GX_VA_CLR0 || attr == GX_VA_CLR1;
    default: return attr >= GX_VA_TEX0 && attr <= GX_VA_TEX7;
    }
}

// Indexed by WriterClass, so the order of the two must stay the same.
const char* const kFamily[] = {"GXMatrixIndex", "GXPosition", "GXNormal", "GXColor", "GXTexCoord"};

// Checks a writer against the next slot and appends its bytes. direct: the
// writer writes a value (else an index of indexBytes); compType: the
// component type it writes (or 0xFF for any of its size).
void write(const char* name, WriterClass c, const u8* bytes, u32 count, u32 indexType, u32 compType)
{
    if (!gState.inPrimitive) {
        error("%s outside GXBegin/GXEnd", kFamily[c]);
        return;
    }
    // After the first misuse the checks stop but the bytes are still stored, so one mistake does
    // not set off an error for each later writer.
    if (!sPrim.bad) {
        const Layout& l = sPrim.layout;
        if (sPrim.slot >= l.count) {
            sPrim.bad = true;
            error("%s: the vertex format has no further attribute", name);
        } else {
            const Slot& slot = l.slots[sPrim.slot];
            // The vertex number comes from the bytes written so far, so it counts from 0 and names
            // the vertex being built.
            u32 vertex = l.size ? sPrim.size / l.size : 0;
            if (!classMatches(c, slot.attr)) {
                sPrim.bad = true;
                error("vertex %u without its %s", vertex, attrWord(slot.attr));
            } else {
                u32 vatType = gState.vtxAttrType[sPrim.format][slot.attr];
                bool ok = slot.type == indexType && slot.bytes == count;
                // Components of equal size pass: a writer of signed shorts may fill an unsigned
                // short format, as the bytes are the same in number. Colours and matrix indices
                // are checked by their length alone.
                if (ok && indexType == GX_DIRECT && compType != 0xFF && c != kColor && c != kMatrix)
                    ok = vatType == compType || compSize(vatType) == compSize(compType);
                if (!ok) {
                    sPrim.bad = true;
                    error("%s unlike the VCD and VAT of format %u", name, sPrim.format);
                }
            }
        }
        // Wraps to the first slot after the last one, which is where the next vertex starts. The
        // guard avoids a division by zero for an empty layout.
        sPrim.slot = l.count ? (sPrim.slot + 1) % l.count : 0;
    }
    // Inside a list the bytes go to the caller's memory and nothing is decoded until the list is
    // called.
    if (gState.inDisplayList) {
        gx::listWrite(bytes, count);
        sPrim.size += count;
        return;
    }
    if (growPrimitive(count)) {
        std::memcpy(sPrim.bytes + sPrim.size, bytes, count);
        sPrim.size += count;
    }
}

void putBE16(u8* p, u32 v)
{
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}

void putBE32(u8* p, u32 v)
{
    p[0] = (u8)(v >> 24);
    p[1] = (u8)(v >> 16);
    p[2] = (u8)(v >> 8);
    p[3] = (u8)v;
}

void putF32(u8* p, f32 f)
{
    u32 bits;
    std::memcpy(&bits, &f, 4);
    putBE32(p, bits);
}

void writeF32s(const char* name, WriterClass c, const f32* values, u32 n)
{
    // Room for three components, so n must not exceed 3; writeS16s has the same limit.
    u8 b[12];
    for (u32 i = 0; i < n; ++i)
        putF32(b + 4 * i, values[i]);
    write(name, c, b, 4 * n, GX_DIRECT, GX_F32);
}

void writeS16s(const char* name, WriterClass c, const s16* values, u32 n)
{
    u8 b[6];
    // The cast keeps the two's complement bits, so -2 is written as FF FE.
    for (u32 i = 0; i < n; ++i)
        putBE16(b + 2 * i, (u16)values[i]);
    write(name, c, b, 2 * n, GX_DIRECT, GX_S16);
}

void writeIndex8(const char* name, WriterClass c, u8 index)
{
    // An index says nothing about the component type, hence 0xFF; write compares the descriptor
    // type and the byte count.
    write(name, c, &index, 1, GX_INDEX8, 0xFF);
}

void writeIndex16(const char* name, WriterClass c, u16 index)
{
    u8 b[2];
    putBE16(b, index);
    write(name, c, b, 2, GX_INDEX16, 0xFF);
}

// Plays a display list: primitives are decoded, NOPs skipped; anything
// else or a primitive cut short ends the list with an error.
void playList(const u8* data, u32 size)
{
    u32 at = 0;
    while (at < size) {
        u32 op = data[at];
        if (op == GX_NOP) {
            ++at;
            continue;
        }
        // The command byte joins the primitive in its upper five bits and the vertex format in its
        // lower three: 0x9A is primitive 0x98 with format 2.
        u32 type = op & 0xF8;
        u32 fmt = op & 7;
        if (!validPrimitive(type)) {
            error("display list: unknown command 0x%02x at byte %u", op, at);
            return;
        }
        // The command byte and the 16-bit count must both be there before the count is read. at
        // never passes size, so the subtraction cannot wrap.
        if (size - at < 3) {
            error("display list: truncated primitive at byte %u", at);
            return;
        }
        u32 count = be16(data + at + 1);
        at += 3;
        Layout layout;
        // The layout comes from the descriptors and formats in force when the list is played, not
        // from those at the time it was built.
        if (!buildLayout(fmt, layout))
            return;
        u64 bytes = (u64)count * layout.size;
        // Checked before decoding, because decodeVertices trusts the count. Primitives that came
        // earlier in the list have already been drawn by then.
        if (bytes > size - at) {
            error("display list: truncated primitive of %u vertices", count);
            return;
        }
        emitDraw(type, fmt, count, layout, data + at, GX_DRAW_DISPLAY_LIST);
        at += (u32)bytes;
    }
}

}  // namespace

namespace gx {

// Clears the flags and leaves the region numbers, so each array and texture is captured again the
// next time a draw needs it.
void resetCaptureMarks()
{
    std::memset(sArrayCaptured, 0, sizeof sArrayCaptured);
    std::memset(sTextureCaptured, 0, sizeof sTextureCaptured);
}

void markTextureLoaded(u32 map)
{
    if (map < GX_MAX_TEXMAP)
        sTextureCaptured[map] = false;
}

void markArraySet(u32 attr)
{
    if (attr < GX_VA_MAX_ATTR)
        sArrayCaptured[attr] = false;
}

// Gives the number from the last capture. Captures happen at draws, so between a load and the next
// draw this is still the earlier number.
u32 textureRegionFor(u32 map)
{
    return map < GX_MAX_TEXMAP ? sTextureRegion[map] : 0;
}

// Keeps the allocated buffers for reuse and only empties them. The list memory belongs to the
// caller, so dropping the pointer leaks nothing.
void resetVertexPipe()
{
    sPrim.size = 0;
    sPrim.slot = 0;
    sPrim.bad = false;
    sList = ListBuild();
    resetCaptureMarks();
}

bool listWrite(const u8* bytes, u32 count)
{
    if (!gState.inDisplayList)
        return false;
    // The overflow flag is tested first so that nothing follows a dropped write: with 30 of 32
    // bytes used, 4 bytes are refused, and a later single byte would otherwise fit and leave a gap
    // in the stream.
    if (sList.overflow || sList.size + count > sList.capacity) {
        sList.overflow = true;
        // True means that a list is open and has taken charge of the bytes, even when they were
        // dropped.
        return true;
    }
    std::memcpy(sList.data + sList.size, bytes, count);
    sList.size += count;
    return true;
}

}  // namespace gx

extern "C" {

void GXClearVtxDesc(void)
{
    record("GXClearVtxDesc");
    std::memset(gState.vtxDesc, 0, sizeof gState.vtxDesc);
}

void GXSetVtxDesc(GXAttr attr, GXAttrType type)
{
    double v[] = {(double)attr, (double)type};
    record("GXSetVtxDesc", 2, v);
    if ((int)attr < 0 || attr > GX_VA_TEX7 || (int)type < GX_NONE || type > GX_INDEX16) {
        error("GXSetVtxDesc: bad attribute %d or type %d", (int)attr, (int)type);
        return;
    }
    gState.vtxDesc[attr] = type;
}

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac)
{
    double v[] = {(double)fmt, (double)attr, (double)count, (double)type, (double)frac};
    record("GXSetVtxAttrFmt", 5, v);
    // The limit on frac matches the shift in readComp. The component type is not checked here; an
    // unknown one shows up in buildLayout as an attribute of size 0.
    if ((int)fmt < 0 || fmt >= GX_MAX_VTXFMT || (int)attr < 0 || attr >= GX_VA_MAX_ATTR || frac > 31) {
        error("GXSetVtxAttrFmt: bad format %d or attribute %d", (int)fmt, (int)attr);
        return;
    }
    gState.vtxAttrCount[fmt][attr] = count;
    gState.vtxAttrType[fmt][attr] = type;
    gState.vtxAttrFrac[fmt][attr] = frac;
}

void GXSetArray(GXAttr attr, const void* base, u32 size, u8 stride)
{
    double v[] = {(double)attr, base ? 1.0 : 0.0, (double)size, (double)stride};
    record("GXSetArray", 4, v);
    if ((int)attr < GX_VA_POS || attr > GX_VA_TEX7) {
        error("GXSetArray: bad attribute %d", (int)attr);
        return;
    }
    gState.arrayBase[attr] = base;
    // A null base gets size 0, so an index into it is reported when decoded and nothing is read.
    gState.arraySize[attr] = base ? size : 0;
    gState.arrayStride[attr] = stride;
    gx::markArraySet(attr);
}

void GXInvalidateVtxCache(void)
{
    record("GXInvalidateVtxCache");
    // For arrays whose contents changed in place: the pointer is the same, but the next indexed
    // draw has to capture them again.
    std::memset(sArrayCaptured, 0, sizeof sArrayCaptured);
}

void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 vertexCount)
{
    double v[] = {(double)type, (double)fmt, (double)vertexCount};
    record("GXBegin", 3, v);
    if (gState.inPrimitive)
        error("GXBegin inside GXBegin/GXEnd");
    sPrim.type = type;
    // A bad format is replaced by 0 because write uses this field as a table index even before the
    // error below is taken into account.
    sPrim.format = (u32)fmt < GX_MAX_VTXFMT ? fmt : 0;
    sPrim.announced = vertexCount;
    sPrim.size = 0;
    sPrim.slot = 0;
    sPrim.bad = false;
    // Set even when the call is faulty, so that the writers and GXEnd that follow are not reported
    // as being outside a primitive.
    gState.inPrimitive = GX_TRUE;
    if ((int)fmt < 0 || fmt >= GX_MAX_VTXFMT) {
        error("GXBegin: bad vertex format %d", (int)fmt);
        sPrim.bad = true;
    } else if (!validPrimitive(type)) {
        error("GXBegin: bad primitive 0x%x", (unsigned)type);
        sPrim.bad = true;
    } else if (gState.vtxDesc[GX_VA_POS] == GX_NONE) {
        error("GXBegin without a position descriptor");
        sPrim.bad = true;
    } else if (!buildLayout(fmt, sPrim.layout)) {
        sPrim.bad = true;
    }
    if (gState.inDisplayList) {
        // The header that playList reads back: the command byte, then the count in big-endian
        // order, so 300 vertices are written as 01 2C.
        u8 head[3] = {(u8)(type | (fmt & 7)), (u8)(vertexCount >> 8), (u8)vertexCount};
        gx::listWrite(head, 3);
    }
}

void GXMatrixIndex1x8(u8 index)
{
    write("GXMatrixIndex1x8", kMatrix, &index, 1, GX_DIRECT, GX_U8);
}

void GXPosition3f32(f32 x, f32 y, f32 z)
{
    f32 v[] = {x, y, z};
    writeF32s("GXPosition3f32", kPosition, v, 3);
}

void GXPosition2f32(f32 x, f32 y)
{
    f32 v[] = {x, y};
    writeF32s("GXPosition2f32", kPosition, v, 2);
}

void GXPosition3s16(s16 x, s16 y, s16 z)
{
    s16 v[] = {x, y, z};
    writeS16s("GXPosition3s16", kPosition, v, 3);
}

void GXPosition1x8(u8 index)
{
    writeIndex8("GXPosition1x8", kPosition, index);
}

void GXPosition1x16(u16 index)
{
    writeIndex16("GXPosition1x16", kPosition, index);
}

void GXNormal3f32(f32 x, f32 y, f32 z)
{
    f32 v[] = {x, y, z};
    writeF32s("GXNormal3f32", kNormal, v, 3);
}

void GXNormal1x8(u8 index)
{
    writeIndex8("GXNormal1x8", kNormal, index);
}

void GXNormal1x16(u16 index)
{
    writeIndex16("GXNormal1x16", kNormal, index);
}

// Writes the same four bytes as GXColor4u8, red first, so 0xRRGGBBAA needs no rearranging. Either
// one suits a colour format of four bytes.
void GXColor1u32(u32 rgba)
{
    u8 b[4];
    putBE32(b, rgba);
    write("GXColor1u32", kColor, b, 4, GX_DIRECT, 0xFF);
}

void GXColor4u8(u8 r, u8 g, u8 b, u8 a)
{
    u8 bytes[4] = {r, g, b, a};
    write("GXColor4u8", kColor, bytes, 4, GX_DIRECT, 0xFF);
}

void GXColor1x8(u8 index)
{
    writeIndex8("GXColor1x8", kColor, index);
}

void GXColor1x16(u16 index)
{
    writeIndex16("GXColor1x16", kColor, index);
}

void GXTexCoord2f32(f32 s, f32 t)
{
    f32 v[] = {s, t};
    writeF32s("GXTexCoord2f32", kTexCoord, v, 2);
}

void GXTexCoord2s16(s16 s, s16 t)
{
    s16 v[] = {s, t};
    writeS16s("GXTexCoord2s16", kTexCoord, v, 2);
}

void GXTexCoord1x8(u8 index)
{
    writeIndex8("GXTexCoord1x8", kTexCoord, index);
}

void GXTexCoord1x16(u16 index)
{
    writeIndex16("GXTexCoord1x16", kTexCoord, index);
}

void GXEnd(void)
{
    record("GXEnd");
    if (!gState.inPrimitive) {
        error("GXEnd without GXBegin");
        return;
    }
    gState.inPrimitive = GX_FALSE;
    const Layout& l = sPrim.layout;
    // Rounds down to whole vertices. With 13-byte vertices, 38 bytes are 2 vertices and 12 bytes
    // over, and the slot then names the attribute missing from vertex 2.
    u32 given = l.size ? sPrim.size / l.size : 0;
    if (!sPrim.bad && l.size && sPrim.size % l.size != 0)
        error("vertex %u without its %s", given, attrWord(l.slots[sPrim.slot].attr));
    else if (!sPrim.bad && given != sPrim.announced)
        error("GXEnd: %u vertices given, GXBegin announced %u", given, sPrim.announced);
    if (gState.inDisplayList) {
        // The list keeps what was written; a wrong count is found when played.
        return;
    }
    // A primitive with a reported misuse is not drawn, as its bytes may not follow the layout. A
    // wrong count alone does not stop it.
    if (sPrim.bad)
        return;
    // Passes the number of vertices really written, not the announced one, so decoding stays
    // within the bytes that were stored.
    emitDraw(sPrim.type, sPrim.format, given, l, sPrim.bytes, GX_DRAW_DIRECT);
}

void GXBeginDisplayList(void* list, u32 capacity)
{
    double v[] = {list ? 1.0 : 0.0, (double)capacity};
    record("GXBeginDisplayList", 2, v);
    if (gState.inDisplayList || gState.inPrimitive) {
        error("GXBeginDisplayList inside a list or a primitive");
        return;
    }
    sList = ListBuild();
    sList.data = static_cast<u8*>(list);
    // A null list gets no capacity, so the first write counts as overflow and the pointer is never
    // used.
    sList.capacity = list ? capacity : 0;
    gState.inDisplayList = GX_TRUE;
}

u32 GXEndDisplayList(void)
{
    record("GXEndDisplayList");
    if (!gState.inDisplayList) {
        error("GXEndDisplayList without GXBeginDisplayList");
        return 0;
    }
    gState.inDisplayList = GX_FALSE;
    // Pads with NOPs, which playList skips, to a multiple of 32 bytes: 37 bytes become 64. The
    // padding counts against the capacity, so a buffer of 40 bytes would overflow here.
    while (!sList.overflow && sList.size % 32 != 0) {
        u8 nop = GX_NOP;
        // listWrite refuses bytes while no list is open, so the flag is raised just for this one
        // byte.
        gState.inDisplayList = GX_TRUE;
        gx::listWrite(&nop, 1);
        gState.inDisplayList = GX_FALSE;
    }
    if (sList.overflow) {
        error("GXEndDisplayList: the list outgrew its %u bytes", sList.capacity);
        return 0;
    }
    return sList.size;
}

void GXCallDisplayList(const void* list, u32 size)
{
    double v[] = {list ? 1.0 : 0.0, (double)size};
    record("GXCallDisplayList", 2, v);
    if (!list || size == 0) {
        error("GXCallDisplayList of an empty list");
        return;
    }
    if (gState.inPrimitive || gState.inDisplayList) {
        error("GXCallDisplayList inside a primitive or a list");
        return;
    }
    // Captured before playing, so the region of the list precedes the captures that its draws
    // make.
    gx::captureRegion(GX_REGION_LIST, list, size);
    playList(static_cast<const u8*>(list), size);
}

}  // extern "C"
