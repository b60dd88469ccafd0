// The command stream: calls, draws and captured regions, their subscribers,
// and saving and loading the stream.
//
// The store grows with the C library's allocator, outside the engine's
// heaps, up to the bounds of control.h.
#include "sdk/gx/gx_internal.h"
#include "sdk/os/hostmem.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gx {
namespace {

// A growable array of plain records on malloc, in blocks that never move,
// so a record's address stays valid until the store is cleared.
template <typename T>
struct Store {
    // Records per block. Index i lives in block i / 4096 at slot i % 4096, so record 5000 is slot
    // 904 of block 1.
    static const u32 kBlock = 4096;
    T** blocks = nullptr;
    u32 blockCount = 0;
    u32 count = 0;

    // Returns the next slot, or null at the limit or when memory runs out. The slot is not cleared
    // and may hold a record from before the last clear(), so the caller must fill in all the
    // fields it relies on.
    T* push(u32 limit)
    {
        if (count >= limit)
            return nullptr;
        u32 block = count / kBlock;
        if (block >= blockCount) {
            // Only the table of block pointers may be moved by realloc; the blocks it points at
            // stay where they are.
            T** grown = static_cast<T**>(std::realloc(blocks, sizeof(T*) * (blockCount + 1)));
            if (!grown)
                return nullptr;
            // The new table is taken over before the block is allocated, since realloc has already
            // released the old one. If malloc then fails, blockCount stays as it was and the next
            // push tries again.
            blocks = grown;
            blocks[blockCount] = static_cast<T*>(std::malloc(sizeof(T) * kBlock));
            if (!blocks[blockCount])
                return nullptr;
            ++blockCount;
        }
        return &blocks[block][count++ % kBlock];
    }
    // No bounds check: i must be below count.
    T& operator[](u32 i) { return blocks[i / kBlock][i % kBlock]; }
    // Keeps the blocks for the next stream, and frees nothing that the records point at;
    // clearStore does that first.
    void clear() { count = 0; }
};

// Vertices of a draw lie together in a block that never moves.
struct VertexArena {
    struct Block {
        GXControlVertex* items;
        u32 used, capacity;
    };
    static const u32 kBlock = 65536;
    Block* blocks = nullptr;
    u32 blockCount = 0;
    u32 current = 0;
    u32 total = 0;

    // Hands out n vertices in a row, or null when the total would pass GX_CONTROL_MAX_VERTICES or
    // memory runs out. The caller fills them in.
    GXControlVertex* take(u32 n)
    {
        if (total + n > GX_CONTROL_MAX_VERTICES)
            return nullptr;
        // Blocks too full for this draw are passed over until clear(). With 65000 of 65536 used, a
        // draw of 600 moves on and the 536 left over stay unused, because a draw may not be split.
        while (current < blockCount && blocks[current].capacity - blocks[current].used < n)
            ++current;
        if (current == blockCount) {
            Block* grown = static_cast<Block*>(std::realloc(blocks, sizeof(Block) * (blockCount + 1)));
            if (!grown)
                return nullptr;
            blocks = grown;
            // A draw larger than a normal block gets a block of exactly its own size.
            u32 capacity = n > kBlock ? n : kBlock;
            GXControlVertex* items = static_cast<GXControlVertex*>(std::malloc(sizeof(GXControlVertex) * capacity));
            if (!items)
                return nullptr;
            blocks[blockCount++] = Block{items, 0, capacity};
        }
        Block& b = blocks[current];
        GXControlVertex* out = b.items + b.used;
        b.used += n;
        total += n;
        return out;
    }
    // Empties the blocks but keeps their memory, and starts the search at the first block again.
    void clear()
    {
        for (u32 i = 0; i < blockCount; ++i)
            blocks[i].used = 0;
        current = 0;
        total = 0;
    }
};

Store<GXControlCall> sCalls;
Store<GXControlDraw> sDraws;
VertexArena sVertices;
Store<GXControlRegion> sRegions;
u32 sDroppedCalls = 0;
u32 sDroppedDraws = 0;
// Raised by one for each recorded call, kept or dropped. Draws and regions are stamped with its
// current value, which places them after that call in the stream.
u32 sSequence = 0;
// Bytes of region contents now held, counted against GX_CONTROL_MAX_REGION_BYTES.
u32 sRegionBytes = 0;
// Ids start at 1 because captureRegion and addCopyRegion return 0 for "no region".
u32 sNextRegionId = 1;
u32 sCopyCount = 0;

u32 sErrorCount = 0;
char sFirstError[GX_CONTROL_ERROR_SIZE];

struct Subscriber {
    GXStreamSubscriber fn;
    void* user;
};
// Filled slots come first, an order that GXControlUnsubscribe restores after a removal.
Subscriber sSubscribers[GX_CONTROL_MAX_SUBSCRIBERS];

// Names of loaded calls; a loaded stream's calls point at them, so they
// live until the stream is emptied.
const u32 kMaxNames = 512;
char* sNames[kMaxNames];
u32 sNameCount = 0;

// Hands one record to the subscribers in slot order. The record itself, and for dropped calls and
// draws what it points at, lives on the stack or in the caller's buffer, so a subscriber must copy
// whatever it wants to keep.
void publish(u32 kind, const GXControlCall* call, const GXControlDraw* draw, const GXControlRegion* region)
{
    GXStreamRecord r = {kind, call, draw, region};
    for (const Subscriber& s : sSubscribers)
        if (s.fn)
            s.fn(&r, s.user);
}

// A hash for reuse checks within the process (a match is confirmed byte by
// byte): 32 bytes a step in four independent words, so that the multiplies
// overlap, then the tail byte by byte.
u64 hashBytes(const u8* bytes, u32 size)
{
    const u64 k = 0x9E3779B97F4A7C15ull;
    // Seeding with the size makes the length part of the hash.
    u64 h[4] = {size, 1, 2, 3};
    u32 i = 0;
    // For 70 bytes this loop takes two steps of 32, and the last 6 bytes go through the tail loop.
    for (; i + 32 <= size; i += 32)
        for (u32 l = 0; l < 4; ++l) {
            u64 w;
            // Copied with memcpy because the bytes may not be aligned for a u64. The word is read
            // in the machine's own byte order, so a hash must not be written to a file.
            std::memcpy(&w, bytes + i + 8 * l, sizeof w);
            h[l] = (h[l] ^ w) * k;
            h[l] ^= h[l] >> 29;
        }
    // Each word is rotated by a different amount before the mix, so that equal values in two words
    // do not simply cancel out.
    u64 out = h[0] ^ (h[1] << 17 | h[1] >> 47) ^ (h[2] << 31 | h[2] >> 33) ^ (h[3] << 47 | h[3] >> 17);
    for (; i < size; ++i)
        out = (out ^ bytes[i]) * 1099511628211ull;
    return out;
}

// Indexed by region kind, so the order must follow the GX_REGION constants.
const char* const kRegionKindNames[] = {"", "texture", "tlut", "array", "list", "copy"};

// Appends a region with the next id and the current sequence, named for example "texture 7". It
// holds no bytes yet. The caller must push a matching entry to sRegionHashes, because the two
// stores share their indices.
GXControlRegion* newRegion(u32 kind, const void* address, u32 size)
{
    GXControlRegion* r = sRegions.push(0xFFFFFFFFu);
    if (!r)
        return nullptr;
    // The slot may hold an old region, whose bytes pointer has already been freed.
    std::memset(r, 0, sizeof *r);
    r->id = sNextRegionId++;
    r->sequence = sSequence;
    r->kind = kind;
    r->address = reinterpret_cast<uintptr_t>(address);
    r->size = size;
    std::snprintf(r->name, sizeof r->name, "%s %u", kRegionKindNames[kind <= GX_REGION_COPY ? kind : 0], r->id);
    return r;
}

// Region records keep a hash of their bytes beside them for reuse checks.
Store<u64> sRegionHashes;

// Indices (in sRegions) of the copies a read may still be known as. A copy
// that a later one covers whole is never found again (the newest copy
// holding an address is), so it leaves the list.
HostVector<u32> sLiveCopies;

// The newest region index for each mix of a captured region's kind,
// address, size and hash: the one candidate a capture checks first.
HostMap<u64, u32> sNewestCapture;
// The same for the regions whose bytes were kept: only those can match a
// capture, so once the kept bytes reach their limit a capture looks at this
// one instead of at every region.
HostMap<u64, u32> sNewestKeptCapture;

// Different regions can share a key, so a look-up gives only a candidate: captureRegion compares
// kind, address, size and bytes before it reuses one.
u64 captureKey(u32 kind, uintptr_t address, u32 size, u64 hash)
{
    return hash ^ ((u64)address * 0x9E3779B97F4A7C15ull) ^ ((u64)size << 32 | kind);
}

// The newest region index for each mix of kind, address and size, without
// the hash: a capture of unchanged bytes (the same texture loaded again)
// matches it by comparing the bytes alone, and hashes nothing.
HostMap<u64, u32> sNewestAt;

// Keeps the copy and capture indices for region index i.
void noteRegion(u32 i)
{
    // Reads sRegionHashes[i], so the hash must be set before the call. Indices must come in rising
    // order, since each map entry is simply overwritten to name the newest region.
    const GXControlRegion& r = sRegions[i];
    if (r.kind != GX_REGION_COPY) {
        sNewestCapture[captureKey(r.kind, r.address, r.size, sRegionHashes[i])] = i;
        // Holds for loaded regions, whose bytes are attached before the call. captureRegion
        // attaches them afterwards and makes this entry itself.
        if (r.bytes && r.stored == r.size)
            sNewestKeptCapture[captureKey(r.kind, r.address, r.size, sRegionHashes[i])] = i;
        sNewestAt[captureKey(r.kind, r.address, r.size, 0)] = i;
        return;
    }
    for (size_t k = 0; k < sLiveCopies.size();) {
        const GXControlRegion& old = sRegions[sLiveCopies[k]];
        // Only a copy that lies wholly inside the new one goes. With a new copy of 0x1000 to
        // 0x1400, an old one of 0x1100 to 0x1200 is removed, while one of 0x0F00 to 0x1100 stays,
        // because its first part can still be found.
        if (old.address >= r.address && old.address + old.size <= r.address + r.size) {
            // The last entry fills the gap and k stays put so that it is checked too. The list
            // therefore loses its order, which is why captureRegion looks for the highest index.
            sLiveCopies[k] = sLiveCopies.back();
            sLiveCopies.pop_back();
        } else {
            ++k;
        }
    }
    sLiveCopies.push_back(i);
}

}  // namespace

GXControlState gState;

// Counts all errors but formats only the first, whose text stays until resetErrorsAndSequence.
void error(const char* fmt, ...)
{
    if (sErrorCount++ == 0) {
        va_list args;
        va_start(args, fmt);
        vsnprintf(sFirstError, sizeof sFirstError, fmt, args);
        va_end(args);
    }
}

u32 sequence()
{
    return sSequence;
}

// Keeps the name pointer and not its characters, so the name must live as long as the stored call.
// Arguments past GX_CONTROL_MAX_ARGS are cut off.
void record(const char* name, int count, const double* values)
{
    // Raised before the push, and for dropped calls too, so later draws and regions still get a
    // stamp that follows this call.
    ++sSequence;
    GXControlCall* call = sCalls.push(GX_CONTROL_MAX_CALLS);
    GXControlCall dropped;
    if (!call) {
        // Not kept, but subscribers still see it.
        ++sDroppedCalls;
        call = &dropped;
    }
    call->name = name;
    call->argCount = 0;
    for (int i = 0; i < count && i < GX_CONTROL_MAX_ARGS; ++i)
        call->args[call->argCount++] = values[i];
    publish(GX_RECORD_CALL, call, nullptr, nullptr);
}

// Records a matrix as plain arguments, with zeros when values is null. An extra of 0xFFFFFFFF
// means there is none; any other value becomes the last argument if there is room.
void recordMatrix(const char* name, const f32* values, int count, u32 extra)
{
    double v[GX_CONTROL_MAX_ARGS];
    int n = 0;
    for (int i = 0; i < count && n < GX_CONTROL_MAX_ARGS; ++i)
        v[n++] = values ? values[i] : 0.0;
    if (extra != 0xFFFFFFFFu && n < GX_CONTROL_MAX_ARGS)
        v[n++] = extra;
    record(name, n, v);
}

// Packs red into the top byte and alpha into the lowest: r 0x11, g 0x22, b 0x33, a 0x44 gives
// 0x11223344.
u32 colorWord(GXColor c)
{
    return ((u32)c.r << 24) | ((u32)c.g << 16) | ((u32)c.b << 8) | c.a;
}

// Stamps the draw with the current sequence, copies its vertices into the arena and publishes it.
// Any sequence, vertices or storedVertices the caller set is overwritten. The vertices array must
// hold draw.vertexCount entries.
void addDraw(GXControlDraw draw, const GXControlVertex* vertices)
{
    draw.sequence = sSequence;
    draw.storedVertices = 0;
    draw.vertices = nullptr;
    GXControlDraw* d = sDraws.push(GX_CONTROL_MAX_DRAWS);
    if (!d) {
        // Not kept, but subscribers still see it.
        ++sDroppedDraws;
        draw.vertices = vertices;
        draw.storedVertices = draw.vertexCount;
        publish(GX_RECORD_DRAW, nullptr, &draw, nullptr);
        return;
    }
    if (draw.vertexCount) {
        if (GXControlVertex* kept = sVertices.take(draw.vertexCount)) {
            std::memcpy(kept, vertices, sizeof(GXControlVertex) * draw.vertexCount);
            draw.vertices = kept;
            draw.storedVertices = draw.vertexCount;
        }
    }
    *d = draw;
    // The arena had no room: the draw is kept with storedVertices at 0, while subscribers get a
    // temporary copy that points at the caller's vertices.
    if (!d->vertices && draw.vertexCount) {
        GXControlDraw live = draw;
        live.vertices = vertices;
        live.storedVertices = draw.vertexCount;
        publish(GX_RECORD_DRAW, nullptr, &live, nullptr);
        return;
    }
    publish(GX_RECORD_DRAW, nullptr, d, nullptr);
}

// Returns the id of a region that stands for these bytes, reusing one where it can and otherwise
// recording a new one. It tries the live copies first, then a plain byte compare with the newest
// region at the same place, then the hashed look-ups. The result is 0 for a null address or when
// no record can be made.
u32 captureRegion(u32 kind, const void* address, u32 size)
{
    if (!address)
        return 0;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    // Memory a copy wrote is known as that copy, the newest holding it.
    u32 newestCopy = 0;
    bool copied = false;
    for (u32 i : sLiveCopies) {
        const GXControlRegion& r = sRegions[i];
        // Only the start address has to lie inside the copy; kind and size are not compared. The
        // end is exclusive, so a copy at 0x1000 of 0x100 bytes holds 0x10FF but not 0x1100.
        if (a >= r.address && a < r.address + r.size && (!copied || i > newestCopy)) {
            newestCopy = i;
            copied = true;
        }
    }
    if (copied)
        return sRegions[newestCopy].id;
    const u8* bytes = static_cast<const u8*>(address);
    // The newest region there holding these bytes is the one the hashed
    // look-up below would find, since no newer region can match.
    auto at = sNewestAt.find(captureKey(kind, a, size, 0));
    if (at != sNewestAt.end()) {
        const GXControlRegion& r = sRegions[at->second];
        // The fields are checked again because keys can collide, and the stored size before
        // memcmp, so that it does not read past the bytes that were kept.
        if (r.kind == kind && r.address == a && r.size == size && r.stored == size && r.bytes &&
            std::memcmp(r.bytes, bytes, size) == 0)
            return r.id;
    }
    u64 hash = hashBytes(bytes, size);
    // The cheap tests come first, and the bytes are compared only when the hashes agree.
    const auto same = [&](u32 i) {
        const GXControlRegion& r = sRegions[i];
        return r.kind == kind && r.address == a && r.size == size && r.stored == size && sRegionHashes[i] == hash &&
               std::memcmp(r.bytes, bytes, size) == 0;
    };
    // The newest region with the same key is the one to reuse when it
    // matches. When it does not (its bytes were not kept, or keys collide)
    // an older one may: the newest of the key whose bytes were kept, and
    // when that differs (keys or hashes collide) every region is looked at.
    const u64 key = captureKey(kind, a, size, hash);
    auto newest = sNewestCapture.find(key);
    if (newest != sNewestCapture.end()) {
        if (same(newest->second))
            return sRegions[newest->second].id;
        auto kept = sNewestKeptCapture.find(key);
        if (kept != sNewestKeptCapture.end()) {
            if (same(kept->second))
                return sRegions[kept->second].id;
            // Runs from newest to oldest, so the newest match wins here as well.
            for (u32 i = sRegions.count; i-- > 0;)
                if (same(i))
                    return sRegions[i].id;
        }
    }
    GXControlRegion* r = newRegion(kind, address, size);
    // Pushed even if the region failed, then both are checked together; a region's hash must sit
    // at the region's own index.
    u64* h = sRegionHashes.push(0xFFFFFFFFu);
    if (!r || !h)
        return 0;
    *h = hash;
    noteRegion(sRegions.count - 1);
    // Past the limit the region is still recorded and published, but without bytes, so later
    // captures cannot match it.
    if (sRegionBytes + size <= GX_CONTROL_MAX_REGION_BYTES) {
        // malloc(0) may return null, which would look like a failure, so an empty region asks for
        // one byte.
        u8* copy = static_cast<u8*>(std::malloc(size ? size : 1));
        if (copy) {
            std::memcpy(copy, bytes, size);
            r->bytes = copy;
            r->stored = size;
            sRegionBytes += size;
            // noteRegion ran before the bytes were attached and so left this entry out.
            sNewestKeptCapture[key] = sRegions.count - 1;
        }
    }
    // Published last, so that subscribers already see the kept bytes.
    publish(GX_RECORD_REGION, nullptr, nullptr, r);
    return r->id;
}

// Records memory written by a copy. No bytes are kept and no earlier region is reused: each copy
// becomes a new region, which captureRegion then finds by address.
u32 addCopyRegion(const void* address, u32 size)
{
    GXControlRegion* r = newRegion(GX_REGION_COPY, address, size);
    // Copies have no hash, but the slot is needed to keep sRegionHashes in step with sRegions.
    u64* h = sRegionHashes.push(0xFFFFFFFFu);
    if (!r || !h)
        return 0;
    *h = 0;
    // Replaces the name from newRegion, which used the id, with a count of copies that starts at
    // 0.
    std::snprintf(r->name, sizeof r->name, "copy %u", sCopyCount++);
    noteRegion(sRegions.count - 1);
    publish(GX_RECORD_REGION, nullptr, nullptr, r);
    return r->id;
}

// Empties the stream and makes all pointers into it invalid: calls, draws, vertices, region bytes
// and loaded names. The sequence, the next region id, the copy count and the errors carry on until
// resetErrorsAndSequence.
void clearStore()
{
    sCalls.clear();
    sDraws.clear();
    sVertices.clear();
    // The bytes must be freed while sRegions still has its count, since clear() sets it to 0.
    for (u32 i = 0; i < sRegions.count; ++i)
        std::free(const_cast<u8*>(sRegions[i].bytes));
    sRegions.clear();
    sRegionHashes.clear();
    sLiveCopies.clear();
    sNewestCapture.clear();
    sNewestKeptCapture.clear();
    sNewestAt.clear();
    sRegionBytes = 0;
    sDroppedCalls = sDroppedDraws = 0;
    for (u32 i = 0; i < sNameCount; ++i)
        std::free(sNames[i]);
    sNameCount = 0;
    resetCaptureMarks();
}

// Region ids start at 1 again, so regions still in the store would share ids with new ones. Clear
// the store as well.
void resetErrorsAndSequence()
{
    sErrorCount = 0;
    sFirstError[0] = 0;
    sSequence = 0;
    sNextRegionId = 1;
    sCopyCount = 0;
}

// ---- Saving and loading ----------------------------------------------------------

namespace {

const char kMagic[4] = {'G', 'X', 'S', 'T'};
// Loading refuses any other number, so it must change whenever the layout of a record does.
const u32 kVersion = 2;

// Writes values byte by byte, lowest first, whatever the machine's own order. After one failed
// write, ok stays false and later writes do nothing, so the caller needs to check it only once at
// the end.
struct Writer {
    FILE* f;
    bool ok = true;
    void bytes(const void* p, u32 n)
    {
        if (ok && n && std::fwrite(p, 1, n, f) != n)
            ok = false;
    }
    void u8v(u32 v)
    {
        u8 b = (u8)v;
        bytes(&b, 1);
    }
    void u32v(u32 v)
    {
        // 0x01020304 is written as 04 03 02 01.
        u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
        bytes(b, 4);
    }
    void u64v(u64 v)
    {
        u32v((u32)v);
        u32v((u32)(v >> 32));
    }
    void f32v(f32 v)
    {
        u32 bits;
        // The bits are copied rather than converted, so the exact value comes back on loading.
        std::memcpy(&bits, &v, 4);
        u32v(bits);
    }
    void f64v(f64 v)
    {
        u64 bits;
        std::memcpy(&bits, &v, 8);
        u64v(bits);
    }
    // Writes a length byte and then the characters without a terminator; longer text is cut to
    // 255.
    void text(const char* s)
    {
        u32 n = (u32)std::strlen(s);
        if (n > 255)
            n = 255;
        u8v(n);
        bytes(s, n);
    }
};

// The counterpart of Writer over a block of memory it does not own. A read past the end clears ok
// for good and yields 0, so callers can read several fields and check ok once before using them.
struct Reader {
    const u8* p;
    u32 left;
    bool ok = true;
    const u8* take(u32 n)
    {
        // Compares n with what is left instead of moving p first, so a huge length from the file
        // cannot overflow the pointer.
        if (!ok || n > left) {
            ok = false;
            return nullptr;
        }
        const u8* at = p;
        p += n;
        left -= n;
        return at;
    }
    u32 u8v()
    {
        const u8* b = take(1);
        return b ? b[0] : 0;
    }
    u32 u32v()
    {
        const u8* b = take(4);
        return b ? (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24) : 0;
    }
    u64 u64v()
    {
        // The low half is read in its own statement, because the order of two calls within one
        // expression is not fixed.
        u64 lo = u32v();
        return lo | ((u64)u32v() << 32);
    }
    f32 f32v()
    {
        u32 bits = u32v();
        f32 v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    f64 f64v()
    {
        u64 bits = u64v();
        f64 v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
};

// The field order must match readVertex, and the number of fields kVertexBytes.
void writeVertex(Writer& w, const GXControlVertex& v)
{
    for (f32 c : v.pos)
        w.f32v(c);
    w.u32v(v.color);
    for (const auto& t : v.tex) {
        w.f32v(t[0]);
        w.f32v(t[1]);
    }
    for (f32 c : v.nrm)
        w.f32v(c);
    w.u32v(v.color1);
    w.u32v(v.pnMtxIdx);
}

void readVertex(Reader& r, GXControlVertex& v)
{
    for (f32& c : v.pos)
        c = r.f32v();
    v.color = r.u32v();
    for (auto& t : v.tex) {
        t[0] = r.f32v();
        t[1] = r.f32v();
    }
    for (f32& c : v.nrm)
        c = r.f32v();
    v.color1 = r.u32v();
    v.pnMtxIdx = r.u32v();
}

// Size of one vertex in the file, four bytes a field. With 8 texture coordinates it would be 4 *
// (3 + 1 + 16 + 3 + 1 + 1) = 100.
const u32 kVertexBytes = 4 * (3 + 1 + 2 * GX_MAX_TEXCOORD + 3 + 1 + 1);

// Returns a terminated copy of the name, shared by all loaded calls that use it, so kMaxNames
// limits the different names and not the calls. Null means the table is full or memory ran out.
const char* internName(const u8* chars, u32 n)
{
    // The characters from the file have no terminator, so the length is compared before the bytes.
    for (u32 i = 0; i < sNameCount; ++i)
        if (std::strlen(sNames[i]) == n && std::memcmp(sNames[i], chars, n) == 0)
            return sNames[i];
    if (sNameCount >= kMaxNames)
        return nullptr;
    char* s = static_cast<char*>(std::malloc(n + 1));
    if (!s)
        return nullptr;
    std::memcpy(s, chars, n);
    s[n] = 0;
    sNames[sNameCount++] = s;
    return s;
}

// Reads the fields in the order writeDraw writes them. Narrow fields take 32 bits in the file too
// and are cut down here.
void readTexMap(Reader& r, GXControlTexMap& m)
{
    m.address = r.u64v();
    m.tlutAddress = r.u64v();
    m.region = r.u32v();
    m.tlutRegion = r.u32v();
    m.tlutFormat = r.u32v();
    m.tlutEntries = r.u32v();
    m.width = (u16)r.u32v();
    m.height = (u16)r.u32v();
    m.format = r.u32v();
    m.wrapS = r.u32v();
    m.wrapT = r.u32v();
    m.mipmap = r.u32v();
    m.minFilter = (u8)r.u32v();
    m.magFilter = (u8)r.u32v();
    m.maxLod = (u8)r.u32v();
    m.biasClamp = (u8)r.u32v();
    m.edgeLod = (u8)r.u32v();
    m.minLod = r.f32v();
    m.maxLodF = r.f32v();
    m.lodBias = r.f32v();
}

void writeDraw(Writer& w, const GXControlDraw& d)
{
    // The loader reads these by position, so the order must match on both sides. The image pointer
    // would mean nothing in another run, so only whether there was one is saved.
    u32 fields[] = {d.sequence, d.primitive, d.format, d.vertexCount, d.source, d.frame, d.vtxDesc,
                    d.textureRegion, d.blendMode, d.blendSrc, d.blendDst,
                    d.texture.width, d.texture.height, d.texture.format, d.texture.wrapS,
                    d.texture.wrapT, d.texture.mipmap, d.texture.tlut, d.texture.image ? 1u : 0u};
    for (u32 f : fields)
        w.u32v(f);
    for (const GXControlTexMap& m : d.maps) {
        w.u64v(m.address);
        w.u64v(m.tlutAddress);
        u32 mapFields[] = {m.region, m.tlutRegion, m.tlutFormat, m.tlutEntries, m.width, m.height, m.format,
                           m.wrapS, m.wrapT, m.mipmap, m.minFilter, m.magFilter, m.maxLod, m.biasClamp, m.edgeLod};
        for (u32 f : mapFields)
            w.u32v(f);
        w.f32v(m.minLod);
        w.f32v(m.maxLodF);
        w.f32v(m.lodBias);
    }
    // Only the vertices that were kept can be written; vertexCount may be higher.
    w.u32v(d.storedVertices);
    for (u32 i = 0; i < d.storedVertices; ++i)
        writeVertex(w, d.vertices[i]);
}

}  // namespace

}  // namespace gx

using namespace gx;

extern "C" {

u32 GXControlGetCallCount(void)
{
    return sCalls.count;
}

// Null when the index is out of range. The pointer stays valid until the store is cleared.
const GXControlCall* GXControlGetCall(u32 index)
{
    return index < sCalls.count ? &sCalls[index] : nullptr;
}

// A null name matches nothing and gives 0.
u32 GXControlCountCalls(const char* name)
{
    u32 count = 0;
    for (u32 i = 0; i < sCalls.count; ++i)
        count += name && std::strcmp(sCalls[i].name, name) == 0;
    return count;
}

// Writes the call as text, such as "Foo(10, 20)", and returns the length of what is in out, which
// is terminated whenever size is above 0.
int GXControlFormatCall(const GXControlCall* call, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = 0;
    if (!call)
        return 0;
    int length = snprintf(out, size, "%s(", call->name);
    // snprintf returns the length it wanted, so length can pass size and that ends the loop. With
    // size 8, "Foo(" gives 4, "10" gives 6 and ", 20" gives 10; out then holds "Foo(10," and the
    // result is 7.
    for (u32 i = 0; i < call->argCount && length < size; ++i)
        length += snprintf(out + length, size - length, "%s%.10g", i ? ", " : "", call->args[i]);
    if (length < size)
        length += snprintf(out + length, size - length, ")");
    return length < size ? length : size - 1;
}

u32 GXControlGetDroppedCalls(void)
{
    return sDroppedCalls;
}

u32 GXControlGetSequence(void)
{
    return sSequence;
}

u32 GXControlGetDrawCount(void)
{
    return sDraws.count;
}

const GXControlDraw* GXControlGetDraw(u32 index)
{
    return index < sDraws.count ? &sDraws[index] : nullptr;
}

u32 GXControlGetDroppedDraws(void)
{
    return sDroppedDraws;
}

u32 GXControlGetRegionCount(void)
{
    return sRegions.count;
}

const GXControlRegion* GXControlGetRegion(u32 index)
{
    return index < sRegions.count ? &sRegions[index] : nullptr;
}

// Searches by id because an id is not an index: ids run on after the store is cleared, and loaded
// regions bring their own.
const GXControlRegion* GXControlFindRegion(u32 id)
{
    for (u32 i = 0; i < sRegions.count; ++i)
        if (sRegions[i].id == id)
            return &sRegions[i];
    return nullptr;
}

// Takes the first free slot, or returns FALSE when all are in use. The same pair can be added
// twice and is then called twice for each record.
BOOL GXControlSubscribe(GXStreamSubscriber fn, void* user)
{
    for (Subscriber& s : sSubscribers)
        if (!s.fn) {
            s.fn = fn;
            s.user = user;
            return TRUE;
        }
    return FALSE;
}

// Removes each slot that holds this pair of function and user, even if it was added more than
// once.
void GXControlUnsubscribe(GXStreamSubscriber fn, void* user)
{
    for (Subscriber& s : sSubscribers)
        if (s.fn == fn && s.user == user)
            s = Subscriber{nullptr, nullptr};
    // Keep the filled slots first, so an empty first slot means none.
    for (int i = 0; i < GX_CONTROL_MAX_SUBSCRIBERS; ++i)
        for (int j = i + 1; !sSubscribers[i].fn && j < GX_CONTROL_MAX_SUBSCRIBERS; ++j)
            if (sSubscribers[j].fn) {
                // Moves the next filled slot down and so keeps the order: A, B, C without B
                // becomes A, C.
                sSubscribers[i] = sSubscribers[j];
                sSubscribers[j] = Subscriber{nullptr, nullptr};
            }
}

u32 GXControlGetErrorCount(void)
{
    return sErrorCount;
}

const char* GXControlGetFirstError(void)
{
    return sFirstError;
}

// File: "GXST", version, then the counts of calls, regions and draws, then
// the records in stream order, each led by its kind byte. Little-endian.
BOOL GXControlSaveStream(const char* path)
{
    FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f)
        return FALSE;
    Writer w{f};
    w.bytes(kMagic, 4);
    w.u32v(kVersion);
    // The loader compares these counts with what it read, to notice a stream that was cut short.
    w.u32v(sCalls.count);
    w.u32v(sRegions.count);
    w.u32v(sDraws.count);
    // Calls in order; regions and draws after the call whose sequence they
    // carry. A call's sequence is its index + 1 when nothing was dropped.
    u32 region = 0, draw = 0;
    // c is the number of calls written so far. The loop runs once more after the last call, to
    // write the regions and draws that follow it.
    for (u32 c = 0; c <= sCalls.count; ++c) {
        // A region stamped 3 comes after the calls at index 0 to 2 and before the one at index 3.
        // Regions go ahead of draws with the same stamp, so that on loading a draw can find its
        // texture's region.
        while (region < sRegions.count && sRegions[region].sequence <= c) {
            const GXControlRegion& r = sRegions[region++];
            w.u8v(GX_RECORD_REGION);
            w.u32v(r.id);
            w.u32v(r.sequence);
            w.u32v(r.kind);
            w.u64v(r.address);
            w.u32v(r.size);
            w.text(r.name);
            w.u32v(r.stored);
            w.bytes(r.bytes, r.stored);
        }
        while (draw < sDraws.count && sDraws[draw].sequence <= c) {
            w.u8v(GX_RECORD_DRAW);
            writeDraw(w, sDraws[draw++]);
        }
        if (c == sCalls.count)
            break;
        const GXControlCall& call = sCalls[c];
        w.u8v(GX_RECORD_CALL);
        w.text(call.name);
        w.u8v(call.argCount);
        for (u32 i = 0; i < call.argCount; ++i)
            w.f64v(call.args[i]);
    }
    bool ok = w.ok;
    // Buffered data may be written only on closing, so a full disk can show up as late as here.
    if (std::fclose(f) != 0)
        ok = false;
    return ok ? TRUE : FALSE;
}

// Reads the whole file into a buffer that doubles as it fills, starting at 65536 bytes, and then
// loads it from memory.
BOOL GXControlLoadStream(const char* path)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        error("GXControlLoadStream: cannot open the stream");
        return FALSE;
    }
    u8* data = nullptr;
    u32 size = 0, capacity = 0;
    bool ok = true;
    for (;;) {
        if (size == capacity) {
            capacity = capacity ? capacity * 2 : 65536;
            u8* grown = static_cast<u8*>(std::realloc(data, capacity));
            if (!grown) {
                // A failed realloc leaves the old buffer in place, and it is freed below.
                ok = false;
                break;
            }
            data = grown;
        }
        size_t n = std::fread(data + size, 1, capacity - size, f);
        size += (u32)n;
        if (n == 0)
            break;
    }
    std::fclose(f);
    BOOL result = ok ? GXControlLoadStreamFromMemory(data, size) : FALSE;
    if (!ok)
        error("GXControlLoadStream: out of memory");
    // The buffer can go, because the loader copies names, vertices and region bytes out of it.
    std::free(data);
    return result;
}

// Replaces the stream with the one in data. The old stream is cleared first, so it is lost even
// when loading fails. Subscribers get the records as they are read, since calls and draws go
// through record and addDraw, and regions are published here. Null data counts as empty and fails
// at the magic.
BOOL GXControlLoadStreamFromMemory(const void* data, u32 size)
{
    clearStore();
    Reader r{static_cast<const u8*>(data), data ? size : 0};
    const u8* magic = r.take(4);
    if (!magic || std::memcmp(magic, kMagic, 4) != 0) {
        error("GXControlLoadStream: not a stream");
        return FALSE;
    }
    if (r.u32v() != kVersion) {
        error("GXControlLoadStream: unknown version");
        return FALSE;
    }
    u32 calls = r.u32v(), regions = r.u32v(), draws = r.u32v();
    u32 maxSequence = 0;
    GXControlVertex* vertices = nullptr;
    u32 vertexRoom = 0;
    while (r.ok && r.left > 0) {
        u32 kind = r.u8v();
        if (kind == GX_RECORD_CALL) {
            u32 n = r.u8v();
            const u8* chars = r.take(n);
            u32 argc = r.u8v();
            // The count comes from the file and must be checked before it fills the fixed args
            // array.
            if (!r.ok || argc > GX_CONTROL_MAX_ARGS) {
                r.ok = false;
                break;
            }
            double args[GX_CONTROL_MAX_ARGS];
            for (u32 i = 0; i < argc; ++i)
                args[i] = r.f64v();
            const char* name = r.ok ? internName(chars, n) : nullptr;
            if (!name) {
                r.ok = false;
                break;
            }
            record(name, (int)argc, args);
        } else if (kind == GX_RECORD_REGION) {
            u32 id = r.u32v(), seq = r.u32v(), rkind = r.u32v();
            u64 address = r.u64v();
            u32 rsize = r.u32v();
            u32 n = r.u8v();
            const u8* chars = r.take(n);
            u32 stored = r.u32v();
            // The name must leave room for its terminator in the record, and the bytes must be
            // present in the data before any are allocated.
            if (!r.ok || rkind < GX_REGION_TEXTURE || rkind > GX_REGION_COPY || stored > rsize ||
                stored > r.left || n >= GX_CONTROL_REGION_NAME) {
                r.ok = false;
                break;
            }
            const u8* bytes = r.take(stored);
            // Built directly and not through newRegion, because a loaded region keeps the id,
            // sequence and name from the file.
            GXControlRegion* region = sRegions.push(0xFFFFFFFFu);
            u64* hash = sRegionHashes.push(0xFFFFFFFFu);
            if (!region || !hash) {
                r.ok = false;
                break;
            }
            std::memset(region, 0, sizeof *region);
            region->id = id;
            region->sequence = seq;
            region->kind = rkind;
            region->address = address;
            region->size = rsize;
            std::memcpy(region->name, chars, n);
            region->name[n] = 0;
            *hash = 0;
            if (stored) {
                // If this allocation fails, the region stays without bytes and loading goes on.
                u8* copy = static_cast<u8*>(std::malloc(stored));
                if (copy) {
                    std::memcpy(copy, bytes, stored);
                    region->bytes = copy;
                    region->stored = stored;
                    sRegionBytes += stored;
                    *hash = hashBytes(copy, stored);
                }
            }
            // New regions must not reuse a loaded id: after a highest id of 12 the next one is 13.
            if (id >= sNextRegionId)
                sNextRegionId = id + 1;
            // Comes after the bytes and the hash are set, because noteRegion reads both.
            noteRegion(sRegions.count - 1);
            publish(GX_RECORD_REGION, nullptr, nullptr, region);
        } else if (kind == GX_RECORD_DRAW) {
            GXControlDraw d;
            std::memset(&d, 0, sizeof d);
            d.sequence = r.u32v();
            d.primitive = r.u32v();
            d.format = r.u32v();
            d.vertexCount = r.u32v();
            d.source = r.u32v();
            d.frame = r.u32v();
            d.vtxDesc = r.u32v();
            d.textureRegion = r.u32v();
            d.blendMode = r.u32v();
            d.blendSrc = r.u32v();
            d.blendDst = r.u32v();
            d.texture.width = (u16)r.u32v();
            d.texture.height = (u16)r.u32v();
            d.texture.format = r.u32v();
            d.texture.wrapS = r.u32v();
            d.texture.wrapT = r.u32v();
            d.texture.mipmap = r.u32v();
            d.texture.tlut = r.u32v();
            u32 hadImage = r.u32v();
            for (GXControlTexMap& m : d.maps)
                readTexMap(r, m);
            u32 stored = r.u32v();
            // Every vertex must be in the file before any is allocated.
            if (!r.ok || stored > d.vertexCount || stored > r.left / kVertexBytes) {
                r.ok = false;
                break;
            }
            if (hadImage) {
                // The program's address is gone; the region stands for it.
                const GXControlRegion* region = GXControlFindRegion(d.textureRegion);
                // Without kept bytes the address 1 only marks that there was an image; it must not
                // be read through.
                d.texture.image = region && region->bytes ? region->bytes : reinterpret_cast<const void*>(1);
                d.texture.magic = kTexObjMagic;
            }
            // One buffer serves all draws and grows to the largest; addDraw copies the vertices
            // out of it.
            if (stored > vertexRoom) {
                GXControlVertex* grown =
                    static_cast<GXControlVertex*>(std::realloc(vertices, sizeof(GXControlVertex) * stored));
                if (!grown) {
                    r.ok = false;
                    break;
                }
                vertices = grown;
                vertexRoom = stored;
            }
            for (u32 i = 0; i < stored; ++i)
                readVertex(r, vertices[i]);
            if (!r.ok)
                break;
            // addDraw copies vertexCount vertices, but the buffer holds only those in the file. A
            // draw saved without its vertices therefore loads with a count of 0.
            d.vertexCount = stored;
            u32 seqNow = sSequence;
            // addDraw stamps a draw with sSequence, so the saved number is put there for the call
            // and the running one restored afterwards.
            sSequence = d.sequence;
            addDraw(d, vertices);
            sSequence = seqNow;
        } else {
            r.ok = false;
        }
        (void)maxSequence;
    }
    std::free(vertices);
    // The counts catch what r.ok cannot: data that ends exactly between two records, or calls and
    // draws that did not fit in the store.
    if (!r.ok || sCalls.count != calls || sRegions.count != regions || sDraws.count != draws) {
        error("GXControlLoadStream: truncated or inconsistent stream");
        return FALSE;
    }
    return TRUE;
}

}  // extern "C"
