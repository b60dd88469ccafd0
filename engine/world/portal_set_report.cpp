// The level set's memory report: per room (on request) and for the whole
// set, static and streamed bytes.
#include "engine/world/portal_set.h"

#include <cstdio>

#include "engine/file/qmstream.h"
#include "engine/game/editortools.h"
#include "engine/world/breaker.h"
#include "engine/world/lighting_probe.h"
#include "engine/world/navmesh.h"
#include "engine/world/portal_light.h"
#include "engine/world/streaming.h"

namespace {

// Adds up the memory of each usable room in a record of 64-bit sums, prints it as one table row
// when asked, and folds it into a total for the summary lines. A room's bytes split into static
// ones (part overhead and collision data) and streamed ones (render data, lightmap, probe textures
// and streaming textures). Lights, doorways, materials, breakers and the navigation mesh belong to
// no room, so they join at the summary and are absent from the TOTAL row. Header and rows share
// one format of ten text columns, which is why numbers become text before they are printed.
const char kRowFormat[] = "%-40s  %9s %9s %13s %20s %10s %20s %9s %9s %11s\n";

// 64-bit sums: a damaged set's sizes (a lightmap's width and height are
// taken as read) must not overflow the report.
struct SRoomMemory {
    long long renderParts = 0, renderPolys = 0, renderBytes = 0;
    long long collisionParts = 0, collisionPolys = 0, collisionBytes = 0;
    long long overhead = 0, lightmap = 0, probes = 0, streamTextures = 0;

    // Render part headers are counted in overhead, so they are static here although the data
    // behind them is streamed.
    long long staticBytes() const { return overhead + collisionBytes; }
    long long streamedBytes() const { return renderBytes + lightmap + probes + streamTextures; }
    // A new field has to be added here too, or it prints correctly per room and as zero in the
    // TOTAL row.
    void add(const SRoomMemory& o)
    {
        renderParts += o.renderParts;
        renderPolys += o.renderPolys;
        renderBytes += o.renderBytes;
        collisionParts += o.collisionParts;
        collisionPolys += o.collisionPolys;
        collisionBytes += o.collisionBytes;
        overhead += o.overhead;
        lightmap += o.lightmap;
        probes += o.probes;
        streamTextures += o.streamTextures;
    }
};

// A texture without a name counts as zero and its format is not consulted.
long long textureBytes(const SStreamingTexture& texture)
{
    return texture.hasName() ? texture.format.getMemorySizeInBytes() : 0;
}

// Counts what the room refers to, not what it alone owns: a probe listed by two rooms is added for
// both, and so appears twice in the total.
SRoomMemory roomMemory(const CPortalSet& set, const CRoom& room)
{
    SRoomMemory m;
    m.overhead = (long long)sizeof(CRoom);
    m.renderParts = room.renderPartCount;
    for (int k = 0; k < room.renderPartCount; ++k) {
        int header = 0, data = 0;
        // One call yields two figures that go to different sides of the report: the header to
        // static overhead, the data to streamed bytes.
        room.renderParts[k].getMemoryUsage(&header, &data, 0);
        m.overhead += (long long)sizeof(CRenderPart) + header;
        m.renderBytes += data;
        m.renderPolys += room.renderParts[k].faceCount;
    }
    m.collisionParts = room.collisionPartCount;
    m.overhead += room.collisionPartCount * (long long)sizeof(CCollisionPart);
    // What the collision polygons should count is open: they print 0.
    m.collisionBytes = room.tree.getMemoryUsage();
    // The cast comes before the first multiplication, so the product is 64-bit: 40000 by 60000 is
    // 2400000000, which a 32-bit int can't hold. One byte is counted per texel.
    m.lightmap = room.lightmap.hasName() ? (long long)room.lightmap.format.width * room.lightmap.format.height : 0;
    for (int k = 0; k < room.probeCount; ++k) {
        const int index = room.probes[k];
        // Room probe numbers are checked against the set's table, and one outside it adds nothing.
        if (index >= 0 && index < set.probeCount && set.probes)
            m.probes += textureBytes(set.probes[index].ambientTexture) + textureBytes(set.probes[index].secondTexture);
    }
    for (int k = 0; k < room.streamingTextureCount; ++k)
        m.streamTextures += textureBytes(room.streamingTextures[k]);
    return m;
}

// The caller's buffer must hold 16 characters. 1536 bytes become "1.5K", padded on the left so
// that the digits line up.
void kilobytes(char* out, long long bytes) { std::snprintf(out, 16, "%7.1fK", bytes / 1024.0); }

// The caller's buffer must hold 32 characters. 12 parts, 3400 polygons and 2048 bytes give " 12/
// 3400/    2.0K", 19 characters in a column of 20.
void countColumn(char* out, long long count, long long polys, long long bytes)
{
    std::snprintf(out, 32, "%3lld/%6lld/%7.1fK", count, polys, bytes / 1024.0);
}

// The PVS figure comes as its own argument because it isn't a sum: the TOTAL row shows the largest
// room's value there.
void printRow(COutStream& out, const char* name, const SRoomMemory& m, long long pvsStreamed)
{
    // These sizes must match the limits written into kilobytes (16) and countColumn (32), which
    // receive bare pointers.
    char stat[16], streamed[16], pvs[16], col[32], overhead[16], ren[32], lightmap[16], probes[16], tex[16];
    kilobytes(stat, m.staticBytes());
    kilobytes(streamed, m.streamedBytes());
    kilobytes(pvs, pvsStreamed);
    countColumn(col, m.collisionParts, m.collisionPolys, m.collisionBytes);
    kilobytes(overhead, m.overhead);
    countColumn(ren, m.renderParts, m.renderPolys, m.renderBytes);
    kilobytes(lightmap, m.lightmap);
    kilobytes(probes, m.probes);
    kilobytes(tex, m.streamTextures);
    out.printf(kRowFormat, name, stat, streamed, pvs, col, overhead, ren, lightmap, probes, tex);
}

// The formatter is given no buffer size, so the caller has to provide enough room; the report
// passes rows of 64 characters.
void sizeText(char* out, double bytes) { CEditorTools::formatMemorySizeStringApprox(bytes, out); }

}  // namespace

void CPortalSet::getMemoryUsageReport(COutStream& out, bool perRoom) const
{
    SRoomMemory total;
    long long largestPVS = 0;
    if (perRoom)
        out.printf(kRowFormat, "Room", "Static", "Streamed", "PVS Streamed", "Col #/poly/sz", "Overhead",
                   "Ren #/poly/sz", "Lightmap", "Probes", "Stream tex");
    // The loop runs even when no rows are wanted, because the summary below needs the totals.
    for (int i = 0; i < usableRoomCount(); ++i) {
        const SRoomMemory m = roomMemory(*this, rooms[i]);
        // The streamed blocks of the room and the rooms it can see: what the
        // streaming heap must hold for it.
        const long long pvs = getStreamedPVSSizeFromRooms(&i, 1);
        // The maximum is kept, since one room can be in the PVS of many others and a sum would
        // count it again each time. Rooms needing 300K and 500K give 500K.
        if (pvs > largestPVS)
            largestPVS = pvs;
        total.add(m);
        if (perRoom)
            printRow(out, rooms[i].name, m, pvs);
    }
    if (perRoom)
        printRow(out, "TOTAL", total, largestPVS);

    const int lightBytes = lightCount * (int)sizeof(CPortalLight);
    const int doorwayBytes = doorwayCount * (int)sizeof(SDoorway);
    // Counts one pointer and one 16-bit word per material, not the material objects themselves.
    // With 8-byte pointers, 100 materials come to 1000 bytes.
    const int materialBytes = materialCount * (int)(sizeof(CMaterial*) + sizeof(uint16_t));
    char text[7][64];
    const int navBytes = gNavMesh ? gNavMesh->getMemoryUsage() : 0;
    int breakerBytes = 0, breakerParts = 0;
    // The table pointer is tested along with the count, so a count without a table reads nothing.
    for (int i = 0; breakers && i < breakerCount; ++i) {
        int bytes = 0;
        breakers[i].getMemoryUsage(&bytes);
        breakerBytes += bytes;
        breakerParts += breakers[i].partRefCount;
    }
    // staticBytes already contains the part overhead and the collision bytes, which the lines
    // below merely break out again.
    sizeText(text[0], total.staticBytes() + lightBytes + doorwayBytes + navBytes + breakerBytes + materialBytes);
    sizeText(text[1], total.overhead);
    sizeText(text[2], total.collisionBytes);
    sizeText(text[3], lightBytes);
    sizeText(text[4], doorwayBytes);
    sizeText(text[5], navBytes);
    sizeText(text[6], materialBytes);
    out.printf("Non-streamed data: %s\n", text[0]);
    out.printf("\tPart overhead for %d rooms and %lld parts: %s\n", usableRoomCount(),
               total.renderParts + total.collisionParts, text[1]);
    out.printf("\tCollision geometry: %lld parts, %lld polys, %s\n", total.collisionParts, total.collisionPolys,
               text[2]);
    out.printf("\t%d lights: %s\n", lightCount, text[3]);
    out.printf("\t%d doorways: %s\n", doorwayCount, text[4]);
    out.printf("\tNavMesh: %s\n", text[5]);
    out.printf("\t%d breakers: %d parts, %.1fK overhead\n", breakers ? breakerCount : 0, breakerParts,
               breakerBytes / 1024.0);
    out.printf("\t%d materials: %s\n", materialCount, text[6]);
    // The first five texts are reused from here on, so the lines above must have been printed by
    // now.
    sizeText(text[0], total.streamedBytes());
    sizeText(text[1], total.renderBytes);
    sizeText(text[2], total.lightmap);
    sizeText(text[3], total.probes);
    // This is the size of the heap, not of its contents, and it is not part of the streamed sum.
    sizeText(text[4], gGeometryStreaming.geomHeapSize);
    out.printf("Streamed data: %s\n", text[0]);
    out.printf("\tRender geometry: %lld parts, %lld polys, %s\n", total.renderParts, total.renderPolys, text[1]);
    out.printf("\tLightmaps: %s\n", text[2]);
    out.printf("\tLight probes: %s\n", text[3]);
    out.printf("Streaming geometry heap: %s\n", text[4]);
}
