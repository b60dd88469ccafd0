// The rasteriser's driver: follows the stream's records, keeps the bytes of
// captured textures and TLUTs and of its own texture copies, decodes the
// textures a draw binds, draws, copies, and hands displayed frames out.
#include "sdk/gx/rast/rast_copy.h"
#include "sdk/gx/rast/rast_plan.h"
#include "sdk/gx/gx_texture.h"

#include <emmintrin.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

// Decoded textures kept at most; past it the cache starts again.
const size_t kMaxCachedTextures = 512;
const size_t kMaxSpareTextures = 8;
// Display copies a captured texture or TLUT whose bytes the stand-in keeps
// may go unread before the rasteriser lets its copy and decoded forms go.
const u32 kIdleFrames = 60;

struct SRegionBytes {
    u32 kind = 0;
    u32 sequence = 0;
    u64 address = 0;
    u32 size = 0;
    u32 lastFrame = 0;          // display copies made when a draw last read it
    bool standInKeeps = false;  // the record carried every byte
    HostVector<u8> bytes;       // captured bytes, or the encoded texels of a copy
};

// A decoded texture is the same while its bytes, its layout and its TLUT
// (region, format and entries) are: a region's bytes never change once
// captured, and a new capture or copy is a new region.
struct STextureKey {
    u32 region, sequence, offset, format, width, height, levels, tlutRegion, tlutFormat, tlutEntries;
    bool operator==(const STextureKey& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

struct STextureKeyHash {
    size_t operator()(const STextureKey& k) const
    {
        const u32* w = &k.region;
        u64 h = 1469598103934665603ull;
        for (u32 i = 0; i < sizeof k / 4; ++i)
            h = (h ^ w[i]) * 1099511628211ull;
        return (size_t)h;
    }
};

// Sets count words to value, four at a time.
void fillWords(u32* out, size_t count, u32 value)
{
    const __m128i v = _mm_set1_epi32((int)value);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128((__m128i*)(out + i), v);
    for (; i < count; ++i)
        out[i] = value;
}

struct SIdHash {
    size_t operator()(u32 v) const { return v; }
};

// One draw as the threads rasterise it: the registers, maps and plan as
// they stood at the draw, and its transformed vertices.
struct SDrawJob {
    SRastState state;
    SRastBoundMap maps[GX_MAX_TEXMAP];
    SRastDrawPlan plan;
    // Only grown: the draw's vertexCount vertices are index[0 ..
    // vertexCount - 1] of vertices, each different vertex transformed once
    // (a vector resized down and up again would clear the vertices it grows
    // by each time).
    HostVector<SRastVertex> vertices;
    HostVector<u32> index;
    u32 vertexCount = 0;
    u32 primitive = 0;
};

// Draws a primitive's n vertices (v[index[0]], v[index[1]] ...); false
// for a primitive type it does not know.
bool drawPrimitives(const SRastDrawContext& ctx, u32 primitive, const SRastVertex* v, const u32* index, u32 n)
{
    if (rastDrawTriangles(ctx, primitive, v, index, n))
        return true;
    switch (primitive) {
    case GX_LINES:
        for (u32 i = 0; i + 1 < n; i += 2)
            rastDrawLine(ctx, v[index[i]], v[index[i + 1]]);
        return true;
    case GX_LINESTRIP:
        for (u32 i = 0; i + 1 < n; ++i)
            rastDrawLine(ctx, v[index[i]], v[index[i + 1]]);
        return true;
    case GX_POINTS:
        for (u32 i = 0; i < n; ++i)
            rastDrawPoint(ctx, v[index[i]]);
        return true;
    default:
        return false;
    }
}

// Draws queued for the band threads before they must be waited for.
const u32 kMaxQueuedDraws = 256;
// Sleeping band threads are woken once this many draws wait for them (or
// when the queue must be drawn), not at every draw: a wake-up is a system
// call, and the threads catch up on a batch as fast as on one draw.
const u32 kWakeBatch = 8;

void futexWait(std::atomic<u32>* word, u32 expected)
{
    syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWakeAll(std::atomic<u32>* word)
{
    syscall(SYS_futex, reinterpret_cast<u32*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// A band thread's progress, on a cache line of its own.
struct alignas(64) SBandProgress {
    std::atomic<u32> done{0};  // draws this thread has finished
};

// The band threads: thread i draws the EFB rows of band i (rast_state.h)
// of every queued draw, in queue order. Rows belong to one thread each and
// every thread keeps the draw order, so each pixel sees the same fragments
// in the same order as with one thread: the bytes are the same.
//
// The queue is a ring: draw n sits in slot n % kMaxQueuedDraws, and the
// counts only grow (differences stay right when they wrap). Only the
// drawing thread writes jobs and the queued count; a slot is written again
// once every band thread is past it. Threads that caught up sleep on the
// wake word; the drawing thread sleeps on the done word while it waits.
struct SBandThreads {
    pthread_t threads[kRastMaxThreads];
    u32 count = 0;
    SDrawJob* jobs[kMaxQueuedDraws] = {};
    std::atomic<u32> queued{0};     // draws handed to the threads
    std::atomic<u32> wakeWord{0};   // bumped to wake sleeping threads
    std::atomic<u32> sleepers{0};   // threads asleep, or about to sleep
    std::atomic<u32> doneWord{0};   // bumped when the waiter may wake
    std::atomic<u32> waiting{0};    // the drawing thread waits for the threads
    std::atomic<bool> stop{false};
    u32 wokenAt = 0;                // queued count at the last wake-up
    SBandProgress progress[kRastMaxThreads];
    SRastEfb* efb = nullptr;
};

struct SBandThreadStart {
    SBandThreads* bands;
    u32 index;
};

void* bandThreadMain(void* user)
{
    SBandThreadStart* start = static_cast<SBandThreadStart*>(user);
    SBandThreads* b = start->bands;
    const u32 index = start->index;
    OSHostFree(start);
    std::atomic<u32>& done = b->progress[index].done;
    for (;;) {
        const u32 from = done.load(std::memory_order_relaxed);
        const u32 to = b->queued.load(std::memory_order_acquire);
        if (from == to) {
            if (b->stop.load(std::memory_order_acquire))
                break;
            // Counted as a sleeper before the last look at the queue, so a
            // draw queued after that look sees the sleeper and wakes it.
            const u32 word = b->wakeWord.load(std::memory_order_seq_cst);
            b->sleepers.fetch_add(1, std::memory_order_seq_cst);
            if (b->queued.load(std::memory_order_seq_cst) == from && !b->stop.load(std::memory_order_seq_cst))
                futexWait(&b->wakeWord, word);
            b->sleepers.fetch_sub(1, std::memory_order_seq_cst);
            continue;
        }
        for (u32 j = from; j != to; ++j) {
            const SDrawJob& job = *b->jobs[j % kMaxQueuedDraws];
            SRastDrawContext ctx = {&job.state, &job.plan, b->efb, b->count, index};
            drawPrimitives(ctx, job.primitive, job.vertices.data(), job.index.data(), job.vertexCount);
        }
        done.store(to, std::memory_order_seq_cst);
        if (b->waiting.load(std::memory_order_seq_cst)) {
            b->doneWord.fetch_add(1, std::memory_order_seq_cst);
            futexWakeAll(&b->doneWord);
        }
    }
    return nullptr;
}

// Wakes the sleeping band threads (there is work for them, or they stop).
void wakeBandThreads(SBandThreads* b)
{
    b->wokenAt = b->queued.load(std::memory_order_relaxed);
    if (b->sleepers.load(std::memory_order_seq_cst) == 0)
        return;
    b->wakeWord.fetch_add(1, std::memory_order_seq_cst);
    futexWakeAll(&b->wakeWord);
}

// Waits until every band thread has finished the draws before `target`
// (at most the queued count).
void waitForBandThreads(SBandThreads* b, u32 target)
{
    const u32 queued = b->queued.load(std::memory_order_relaxed);
    const u32 behind = queued - target;  // draws allowed to stay queued
    const auto caughtUp = [&] {
        for (u32 i = 0; i < b->count; ++i)
            if (queued - b->progress[i].done.load(std::memory_order_seq_cst) > behind)
                return false;
        return true;
    };
    if (caughtUp())
        return;
    b->waiting.store(1, std::memory_order_seq_cst);
    wakeBandThreads(b);
    for (;;) {
        const u32 word = b->doneWord.load(std::memory_order_seq_cst);
        if (caughtUp())
            break;
        futexWait(&b->doneWord, word);
    }
    b->waiting.store(0, std::memory_order_seq_cst);
}

}  // namespace

class CRastImpl {
public:
    SRastState state;
    SRastEfb efb;
    RastFrameSink sink = nullptr;
    void* sinkUser = nullptr;
    bool writeCopiesToMemory = false;
    bool drawing = true;
    bool attached = false;
    u32 frames = 0;
    u32 problems = 0;
    bool pendingCopyClear = false;
    HostMap<u32, SRegionBytes, SIdHash> regions;
    HostVector<u32> copyIds;  // the copy regions in regions
    // The texture and TLUT regions the last draw named: the stand-in names
    // them again at every draw until a map is loaded anew, so they are kept.
    u32 namedRegions[2 * GX_MAX_TEXMAP] = {};
    // The texture and TLUT region ids seen since the start-up state; an id
    // among them no longer in regions was let go and is read back from the
    // stand-in when named again.
    u32 firstSeen = 0, lastSeen = 0;
    u32 lastMissed = 0;
    HostMap<STextureKey, SRastTexture, STextureKeyHash> textures;
    // Decoded textures of hidden copies, their memory kept for the next
    // decodes.
    HostVector<SRastTexture> spareTextures;
    // The draw being made (drawn at once without band threads); with them,
    // the queue's jobs.
    SDrawJob* single = nullptr;
    SBandThreads* bands = nullptr;
    SRastImage shown;
    // transformVertices's hash table and each different vertex's failure.
    HostVector<u32> vertexTable;
    HostVector<u8> vertexFailed;

    ~CRastImpl()
    {
        stopThreads();
        if (single) {
            single->~SDrawJob();
            OSHostFree(single);
        }
    }

    static SDrawJob* newJob() { return new (OSHostAlloc(sizeof(SDrawJob))) SDrawJob(); }

    // Band threads from now on (count 1 or less: none).
    void startThreads(u32 count)
    {
        stopThreads();
        if (count > kRastMaxThreads)
            count = kRastMaxThreads;
        if (count < 2)
            return;
        bands = new (OSHostAlloc(sizeof(SBandThreads))) SBandThreads();
        bands->efb = &efb;
        for (u32 i = 0; i < count; ++i) {
            SBandThreadStart* start = static_cast<SBandThreadStart*>(OSHostAlloc(sizeof(SBandThreadStart)));
            start->bands = bands;
            start->index = i;
            // Each thread reads the count it was started with.
            bands->count = count;
            if (pthread_create(&bands->threads[i], nullptr, bandThreadMain, start) != 0) {
                OSHostFree(start);
                bands->count = i;
                break;
            }
        }
        if (bands->count < count) {
            // Fewer threads than bands would leave rows undrawn.
            stopThreads();
        }
    }

    void stopThreads()
    {
        if (!bands)
            return;
        finishDraws();
        bands->stop.store(true, std::memory_order_seq_cst);
        wakeBandThreads(bands);
        for (u32 i = 0; i < bands->count; ++i)
            pthread_join(bands->threads[i], nullptr);
        for (SDrawJob* job : bands->jobs)
            if (job) {
                job->~SDrawJob();
                OSHostFree(job);
            }
        bands->~SBandThreads();
        OSHostFree(bands);
        bands = nullptr;
    }

    // Waits until every queued draw is in the EFB; before anything reads
    // or clears the EFB or frees a texture a queued draw reads.
    void finishDraws()
    {
        if (bands)
            waitForBandThreads(bands, bands->queued.load(std::memory_order_relaxed));
    }

    void reset()
    {
        finishDraws();
        rastResetState(state);
        efb.colour.assign(kRastEfbWidth * kRastEfbHeight, 0x000000FFu);
        efb.depth.assign(kRastEfbWidth * kRastEfbHeight, 0x00FFFFFFu);
        regions.clear();
        copyIds.clear();
        std::memset(namedRegions, 0, sizeof namedRegions);
        firstSeen = lastSeen = lastMissed = 0;
        textures.clear();
        spareTextures.clear();
        frames = problems = 0;
    }

    void consume(const GXStreamRecord& r)
    {
        if (r.kind == GX_RECORD_CALL && r.call)
            call(*r.call);
        else if (r.kind == GX_RECORD_REGION && r.region)
            region(*r.region);
        else if (r.kind == GX_RECORD_DRAW && r.draw)
            draw(*r.draw);
    }

    void call(const GXControlCall& c)
    {
        if (rastApplyCall(state, c))
            return;
        if (std::strcmp(c.name, "GXCopyTex") == 0)
            pendingCopyClear = c.argCount > 1 && c.args[1] != 0.0;
        else if (std::strcmp(c.name, "GXCopyDisp") == 0)
            displayCopy(c.argCount > 1 && c.args[1] != 0.0);
    }

    void region(const GXControlRegion& r)
    {
        if (r.kind == GX_REGION_COPY) {
            textureCopy(r);
            return;
        }
        if (r.kind != GX_REGION_TEXTURE && r.kind != GX_REGION_TLUT)
            return;
        SRegionBytes& kept = regions[r.id];
        kept.kind = r.kind;
        kept.sequence = r.sequence;
        kept.address = r.address;
        kept.size = r.size;
        kept.lastFrame = frames;
        kept.standInKeeps = r.bytes && r.size && r.stored == r.size;
        if (!firstSeen || r.id < firstSeen)
            firstSeen = r.id;
        if (r.id > lastSeen)
            lastSeen = r.id;
        if (r.bytes && r.stored)
            kept.bytes.assign(r.bytes, r.bytes + r.stored);
        else if (writeCopiesToMemory && r.address && r.size)
            // Live, the bytes the stream could not keep are still where the
            // graphics processor just read them.
            kept.bytes.assign(reinterpret_cast<const u8*>(r.address), reinterpret_cast<const u8*>(r.address) + r.size);
        else
            kept.bytes.clear();
    }

    void clearRect(u32 left, u32 top, u32 width, u32 height)
    {
        finishDraws();
        u32 colour = rastStoreColour(state.pixelFormat, state.copyClear);
        if (left >= kRastEfbWidth || top >= kRastEfbHeight)
            return;
        u32 right = width < kRastEfbWidth - left ? left + width : kRastEfbWidth;
        u32 bottom = height < kRastEfbHeight - top ? top + height : kRastEfbHeight;
        for (u32 y = top; y < bottom; ++y) {
            fillWords(&efb.colour[y * kRastEfbWidth + left], right - left, colour);
            fillWords(&efb.depth[y * kRastEfbWidth + left], right - left, state.copyClearZ);
        }
    }

    // Lets go of the captured textures and TLUTs no draw can name again (the
    // stand-in matches a new capture only against regions whose bytes it
    // keeps) and of those it keeps that went unread for kIdleFrames display
    // copies, with their decoded forms: a live run captures a new region for
    // every new content of a texture, for good. Before anything that may
    // free a texture a queued draw reads.
    void forgetIdleRegions()
    {
        bool forgot = false;
        for (auto it = regions.begin(); it != regions.end();) {
            const SRegionBytes& r = it->second;
            bool keep = r.kind == GX_REGION_COPY || (r.standInKeeps && frames - r.lastFrame < kIdleFrames);
            for (u32 i = 0; !keep && i < 2 * GX_MAX_TEXMAP; ++i)
                keep = namedRegions[i] == it->first;
            if (keep) {
                ++it;
                continue;
            }
            it = regions.erase(it);
            forgot = true;
        }
        if (!forgot)
            return;
        for (auto it = textures.begin(); it != textures.end();) {
            if (regions.find(it->first.region) != regions.end()) {
                ++it;
                continue;
            }
            if (spareTextures.size() < kMaxSpareTextures)
                spareTextures.push_back(std::move(it->second));
            it = textures.erase(it);
        }
    }

    // A texture or TLUT region let go, read back from the stand-in that
    // still keeps its bytes; regions.end() when it is not one.
    HostMap<u32, SRegionBytes, SIdHash>::iterator recapture(u32 id)
    {
        if (!id || id < firstSeen || id > lastSeen || id == lastMissed)
            return regions.end();
        // The look-up walks the stand-in's regions: an id it cannot give
        // back (a hidden copy a map still names) is asked for once.
        const GXControlRegion* r = GXControlFindRegion(id);
        if (!r || (r->kind != GX_REGION_TEXTURE && r->kind != GX_REGION_TLUT) || !r->bytes || !r->size ||
            r->stored != r->size) {
            lastMissed = id;
            return regions.end();
        }
        region(*r);
        return regions.find(id);
    }

    // A texture or TLUT region a draw names: marked read this frame.
    HostMap<u32, SRegionBytes, SIdHash>::iterator readRegion(u32 id)
    {
        auto found = regions.find(id);
        if (found == regions.end())
            found = recapture(id);
        if (found != regions.end())
            found->second.lastFrame = frames;
        return found;
    }

    // The decoded forms of a region no draw can name again go to the spares.
    void spareDecoded(u32 regionId)
    {
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->first.region != regionId) {
                ++it;
                continue;
            }
            if (spareTextures.size() < kMaxSpareTextures)
                spareTextures.push_back(std::move(it->second));
            it = textures.erase(it);
        }
    }

    void textureCopy(const GXControlRegion& r)
    {
        finishDraws();
        const u32* src = state.texCopySrc;
        bool clear = pendingCopyClear;
        pendingCopyClear = false;
        SRegionBytes& kept = regions[r.id];
        // A copy over the whole of an earlier copy's memory hides it: a
        // read of that memory is known as the newest copy that holds it.
        // The hidden copy's bytes are taken over (a frame's copies are
        // made again every frame) instead of kept for good.
        for (size_t i = 0; i < copyIds.size();) {
            auto old = regions.find(copyIds[i]);
            if (old == regions.end() || (old->first != r.id && old->second.address >= r.address &&
                                         old->second.address + old->second.size <= r.address + r.size)) {
                if (old != regions.end()) {
                    if (kept.bytes.capacity() < old->second.bytes.capacity())
                        kept.bytes.swap(old->second.bytes);
                    regions.erase(old);
                    spareDecoded(copyIds[i]);
                }
                copyIds[i] = copyIds.back();
                copyIds.pop_back();
                continue;
            }
            ++i;
        }
        copyIds.push_back(r.id);
        kept.kind = GX_REGION_COPY;
        kept.sequence = r.sequence;
        kept.address = r.address;
        kept.size = r.size;
        u32 w = src[2], h = src[3];
        u32 dw = state.texCopyHalve ? (w / 2 ? w / 2 : 1) : w;
        u32 dh = state.texCopyHalve ? (h / 2 ? h / 2 : 1) : h;
        u32 size = dw && dh && dw <= 1024 && dh <= 1024
                       ? GXGetTexBufferSize((u16)dw, (u16)dh, state.texCopyFormat, GX_FALSE, 0)
                       : 0;
        // The encoder writes every byte; a failed copy leaves zeros.
        kept.bytes.resize(size);
        SRastFrame frame;
        frame.colour = efb.colour.data();
        frame.depth = efb.depth.data();
        frame.width = kRastEfbWidth;
        frame.height = kRastEfbHeight;
        if (!size || !rastEncodeCopy(frame, src[0], src[1], w, h, state.texCopyFormat, state.texCopyHalve,
                                     kept.bytes.data(), size)) {
            if (size)
                std::memset(kept.bytes.data(), 0, size);
            ++problems;
        } else if (writeCopiesToMemory && r.address) {
            std::memcpy(reinterpret_cast<void*>(r.address), kept.bytes.data(), size < r.size ? size : r.size);
        }
        if (clear)
            clearRect(src[0], src[1], w, h);
    }

    void displayCopy(bool clear)
    {
        finishDraws();
        const u32* src = state.dispCopySrc;
        u32 left = src[0] < kRastEfbWidth ? src[0] : kRastEfbWidth;
        u32 top = src[1] < kRastEfbHeight ? src[1] : kRastEfbHeight;
        u32 width = src[2] < kRastEfbWidth - left ? src[2] : kRastEfbWidth - left;
        u32 height = src[3] < kRastEfbHeight - top ? src[3] : kRastEfbHeight - top;
        // A rectangle of no columns shows no lines either: no row is read.
        u32 lines = width ? (u32)(height * state.dispCopyYScale) : 0;
        // Without a sink nobody sees the picture: only the clear is left.
        if (!sink) {
            ++frames;
            if (clear)
                clearRect(left, top, width, height);
            forgetIdleRegions();
            return;
        }
        // The picture is kept from copy to copy: its words are all
        // written again.
        SRastImage& image = shown;
        image.width = (int)width;
        image.height = (int)lines;
        image.rgba.resize((size_t)width * lines);
        for (u32 y = 0; y < lines; ++y) {
            u32 sy = (u32)(y / state.dispCopyYScale);
            if (sy >= height)
                sy = height - 1;
            // The filter's neighbour lines stop at the copied rectangle.
            const u32* row = &efb.colour[(top + sy) * kRastEfbWidth + left];
            const u32* above = sy > 0 ? row - kRastEfbWidth : row;
            const u32* below = sy + 1 < height ? row + kRastEfbWidth : row;
            rastDisplayRow(state, above, row, below, &image.rgba[(size_t)y * width], width);
        }
        if (sink)
            sink(image, frames, sinkUser);
        ++frames;
        if (clear)
            clearRect(left, top, width, height);
        forgetIdleRegions();
    }

    // The texture a draw's map names, decoded once; null when its bytes are
    // not at hand.
    const SRastTexture* bindTexture(const GXControlTexMap& m)
    {
        auto found = readRegion(m.region);
        if (found == regions.end() || found->second.bytes.empty())
            return nullptr;
        const SRegionBytes& r = found->second;
        u64 offset = m.address >= r.address ? m.address - r.address : 0;
        if (offset >= r.bytes.size())
            return nullptr;
        u32 levels = m.mipmap ? (u32)m.maxLod + 1 : 1;
        if (levels > kRastMaxLevels)
            levels = kRastMaxLevels;
        STextureKey key = {m.region, r.sequence, (u32)offset, m.format,     m.width,
                           m.height, levels,     m.tlutRegion, m.tlutFormat, m.tlutEntries};
        auto lut = m.tlutRegion ? readRegion(m.tlutRegion) : regions.end();
        auto cached = textures.find(key);
        if (cached != textures.end())
            return cached->second.levelCount ? &cached->second : nullptr;
        SRastTlut tlut;
        if (m.tlutRegion && lut != regions.end()) {
            tlut.bytes = lut->second.bytes.data();
            tlut.size = (u32)lut->second.bytes.size();
            tlut.format = m.tlutFormat;
            tlut.entries = m.tlutEntries;
        }
        SRastTexture& t = textures[key];
        if (!spareTextures.empty()) {
            t = std::move(spareTextures.back());
            spareTextures.pop_back();
        }
        rastDecodeTexture(t, r.bytes.data() + offset, (u32)(r.bytes.size() - offset), m.format, m.width, m.height,
                          levels, m.tlutRegion ? &tlut : nullptr);
        return t.levelCount ? &t : nullptr;
    }

    void draw(const GXControlDraw& d)
    {
        for (u32 i = 0; i < GX_MAX_TEXMAP; ++i) {
            namedRegions[2 * i] = d.maps[i].address ? d.maps[i].region : 0;
            namedRegions[2 * i + 1] = d.maps[i].address ? d.maps[i].tlutRegion : 0;
        }
        if (!drawing || !d.vertices || d.storedVertices == 0)
            return;
        if (textures.size() > kMaxCachedTextures) {
            finishDraws();
            textures.clear();
        }
        SDrawJob* job = nextJob();
        SRastBoundMap* maps = job->maps;
        for (u32 i = 0; i < GX_MAX_TEXMAP; ++i) {
            const GXControlTexMap& m = d.maps[i];
            maps[i] = SRastBoundMap();
            if (!m.address)
                continue;
            maps[i].texture = bindTexture(m);
            if (!maps[i].texture) {
                ++problems;
                continue;
            }
            SRastSampler& s = maps[i].sampler;
            s.wrapS = m.wrapS;
            s.wrapT = m.wrapT;
            s.minFilter = m.minFilter;
            s.magFilter = m.magFilter;
            s.minLod = m.minLod;
            s.maxLod = m.maxLodF;
            s.lodBias = m.lodBias;
            s.biasClamp = m.biasClamp != 0;
            s.edgeLod = m.edgeLod != 0;
        }
        // The job keeps the registers as they stand: later calls change
        // the live ones while the threads draw.
        if (bands)
            job->state = state;
        const SRastState& js = bands ? job->state : state;
        rastPlanDraw(js, maps, job->plan);
        u32 n = d.storedVertices;
        if (job->vertices.size() < n)
            job->vertices.resize(n);
        if (job->index.size() < n)
            job->index.resize(n);
        job->vertexCount = n;
        bool indexed = (d.vtxDesc & 1u) != 0;
        const u32 channels = rastChannelsRead(js, job->plan);
        transformVertices(js, d.vertices, n, indexed, channels, *job);
        job->primitive = d.primitive;
        if (!knownPrimitive(d.primitive)) {
            ++problems;
            return;
        }
        if (!bands) {
            SRastDrawContext ctx = {&state, &job->plan, &efb};
            drawPrimitives(ctx, d.primitive, job->vertices.data(), job->index.data(), n);
            return;
        }
        const u32 queued = bands->queued.load(std::memory_order_relaxed) + 1;
        bands->queued.store(queued, std::memory_order_seq_cst);
        if (queued - bands->wokenAt >= kWakeBatch)
            wakeBandThreads(bands);
    }

    // Transforms a draw's vertices into the job, each different one once:
    // a vertex the same as an earlier one of the draw, byte for byte,
    // transforms the same (the vertices of indexed meshes come again and
    // again), so it takes the earlier one's place. Every vertex that fails
    // to transform is counted, repeated ones too.
    void transformVertices(const SRastState& js, const GXControlVertex* in, u32 n, bool indexed, u32 channels,
                           SDrawJob& job)
    {
        size_t size = 16;
        while (size < 2 * (size_t)n)
            size *= 2;
        if (vertexTable.size() < size)
            vertexTable.resize(size);
        if (vertexFailed.size() < n)
            vertexFailed.resize(n);
        u32* table = vertexTable.data();  // a vertex number + 1, 0: empty
        std::memset(table, 0, sizeof(u32) * size);
        const size_t mask = size - 1;
        u32 unique = 0;
        for (u32 i = 0; i < n; ++i) {
            const GXControlVertex& v = in[i];
            size_t at = vertexHash(v) & mask;
            for (;;) {
                const u32 entry = table[at];
                if (entry == 0) {
                    table[at] = i + 1;
                    job.index[i] = unique;
                    vertexFailed[unique] = !rastTransformVertex(js, v, indexed, job.vertices[unique], channels);
                    problems += vertexFailed[unique] ? 1 : 0;
                    ++unique;
                    break;
                }
                if (sameVertex(in[entry - 1], v)) {
                    job.index[i] = job.index[entry - 1];
                    problems += vertexFailed[job.index[i]] ? 1 : 0;
                    break;
                }
                at = (at + 1) & mask;
            }
        }
    }

    // Whether two vertices are the same byte for byte (memcmp's answer,
    // eight bytes at a time).
    static bool sameVertex(const GXControlVertex& a, const GXControlVertex& b)
    {
        static_assert(sizeof(GXControlVertex) == 100, "the words compared");
        const u8* p = reinterpret_cast<const u8*>(&a);
        const u8* q = reinterpret_cast<const u8*>(&b);
        u64 differ = 0;
        for (u32 k = 0; k < 96; k += 8) {
            u64 x, y;
            std::memcpy(&x, p + k, 8);
            std::memcpy(&y, q + k, 8);
            differ |= x ^ y;
        }
        u32 x, y;
        std::memcpy(&x, p + 96, 4);
        std::memcpy(&y, q + 96, 4);
        return (differ | (x ^ y)) == 0;
    }

    // A hash of the words that tell vertices apart the most.
    static u32 vertexHash(const GXControlVertex& v)
    {
        u32 w[8];
        std::memcpy(w, v.pos, 12);
        std::memcpy(w + 3, v.nrm, 12);
        std::memcpy(w + 6, v.tex[0], 8);
        u64 a = 0x9E3779B97F4A7C15ull, b = 0xC2B2AE3D27D4EB4Full;
        for (u32 k = 0; k < 8; k += 2) {
            a = (a ^ w[k]) * 0x100000001B3ull;
            b = (b ^ w[k + 1]) * 0x100000001B3ull;
        }
        const u64 h = (a ^ (b >> 29) ^ v.color ^ ((u64)v.pnMtxIdx << 7)) * 0x9E3779B97F4A7C15ull;
        return (u32)(h >> 32);
    }

    static bool knownPrimitive(u32 primitive)
    {
        switch (primitive) {
        case GX_QUADS:
        case GX_TRIANGLES:
        case GX_TRIANGLESTRIP:
        case GX_TRIANGLEFAN:
        case GX_LINES:
        case GX_LINESTRIP:
        case GX_POINTS: return true;
        default: return false;
        }
    }

    // The job the next draw fills: the single one, or the queue's next
    // slot (once the queue is drawn when it is full).
    SDrawJob* nextJob()
    {
        if (!bands) {
            if (!single)
                single = newJob();
            return single;
        }
        // The slot's previous draw must be drawn by every thread.
        const u32 queued = bands->queued.load(std::memory_order_relaxed);
        waitForBandThreads(bands, queued - kMaxQueuedDraws + 1);
        SDrawJob*& job = bands->jobs[queued % kMaxQueuedDraws];
        if (!job)
            job = newJob();
        return job;
    }
};

namespace {

void subscriber(const GXStreamRecord* record, void* user)
{
    static_cast<CRasterizer*>(user)->consume(*record);
}

}  // namespace

CRasterizer::CRasterizer() = default;

CRasterizer::~CRasterizer()
{
    kill();
}

void CRasterizer::init()
{
    kill();
    void* memory = OSHostAlloc(sizeof(CRastImpl));
    mImpl = new (memory) CRastImpl();
    mImpl->reset();
}

void CRasterizer::kill()
{
    if (!mImpl)
        return;
    detach();
    mImpl->~CRastImpl();
    OSHostFree(mImpl);
    mImpl = nullptr;
}

bool CRasterizer::attach()
{
    if (!mImpl || mImpl->attached)
        return mImpl != nullptr;
    mImpl->attached = GXControlSubscribe(subscriber, this) != FALSE;
    return mImpl->attached;
}

void CRasterizer::detach()
{
    if (mImpl && mImpl->attached) {
        GXControlUnsubscribe(subscriber, this);
        mImpl->attached = false;
    }
}

void CRasterizer::setFrameSink(RastFrameSink sink, void* user)
{
    if (mImpl) {
        mImpl->sink = sink;
        mImpl->sinkUser = user;
    }
}

void CRasterizer::setWriteCopiesToMemory(bool on)
{
    if (mImpl)
        mImpl->writeCopiesToMemory = on;
}

void CRasterizer::setThreads(u32 count)
{
    if (mImpl)
        mImpl->startThreads(count);
}

void CRasterizer::setDrawing(bool on)
{
    if (mImpl)
        mImpl->drawing = on;
}

void CRasterizer::consume(const GXStreamRecord& record)
{
    if (mImpl)
        mImpl->consume(record);
}

u32 CRasterizer::frameCount() const
{
    return mImpl ? mImpl->frames : 0;
}

u32 CRasterizer::problemCount() const
{
    return mImpl ? mImpl->problems : 0;
}

const u32* CRasterizer::efbColour() const
{
    if (!mImpl)
        return nullptr;
    mImpl->finishDraws();
    return mImpl->efb.colour.data();
}

const u32* CRasterizer::efbDepth() const
{
    if (!mImpl)
        return nullptr;
    mImpl->finishDraws();
    return mImpl->efb.depth.data();
}

const u8* CRasterizer::copyBytes(u32 regionId, u32* size) const
{
    if (!mImpl)
        return nullptr;
    auto found = mImpl->regions.find(regionId);
    if (found == mImpl->regions.end() || found->second.kind != GX_REGION_COPY)
        return nullptr;
    if (size)
        *size = (u32)found->second.bytes.size();
    return found->second.bytes.data();
}

bool rastReplayStreamFile(const char* path, RastFrameSink sink, void* user, HostString& error)
{
    GXControlReset();
    CRasterizer rast;
    rast.init();
    rast.setFrameSink(sink, user);
    if (!rast.attach()) {
        error = "no stream subscriber slot is free";
        return false;
    }
    bool ok = GXControlLoadStream(path) != FALSE;
    rast.kill();
    if (!ok) {
        const char* first = GXControlGetFirstError();
        // "GXControlLoadStream: <fault>": the fault alone.
        const char* colon = std::strstr(first, ": ");
        error = colon ? colon + 2 : first;
    }
    GXControlReset();
    return ok;
}
