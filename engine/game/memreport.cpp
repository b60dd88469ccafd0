// The game base's memory usage report and memory report files.
#include "engine/game/memreport.h"

#include "engine/core/heap.h"
#include "engine/core/newmsg.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/pod.h"
#include "engine/file/qmstream_outfile.h"
#include "engine/game/devfiles.h"
#include "engine/game/gamebase.h"
#include "engine/platform/rezuv.h"

#include <cstdio>

// Writes a report of free memory and of what the loaded level uses, either detailed with headings
// and tables or short without them. Both forms run through getMemoryUsageReport, which works out
// the heap figures itself, has the actor and cinemat totals added by the methods below, and passes
// the stream on to hook functions and the archive for the rest. A source that is null adds no
// lines. dumpMemoryReports builds a file name from the level name and sends the detailed form
// there.
SMemoryReportHooks gMemoryReportHooks;
int gStackTraceSizeInBytes = 0;

namespace {

// Takes a double so that integer byte counts keep their fraction: 1536 gives 1.5, not 1.
double kilobytes(double bytes)
{
    return bytes / 1024.0;
}

void heading(COutStream& stream, bool detailed, const char* text)
{
    if (detailed)
        stream.printf("%s", text);
}

// A section of another system: its heading, then its lines when it runs.
void section(COutStream& stream, bool detailed, const char* text, void (*report)(COutStream&, bool), bool flag)
{
    // Only the heading depends on detailed. The hook runs in both forms and gets its own flag,
    // because the texture hook's flag has the opposite sense.
    heading(stream, detailed, text);
    if (report)
        report(stream, flag);
}

}  // namespace

void CGameBase::getMemoryUsageReport(COutStream& stream, bool detailed)
{
    const SMemoryReportHooks& hooks = gMemoryReportHooks;
    stream.printf("\n");

    heading(stream, detailed, "\n-- Memory 1 Stats ----------------------------------\n");
    // Measured in both forms, since the budget line below prints it even when the fragmentation
    // dump replaces the short line.
    const int largest = getLargestAvailableMemoryBlock(kMemoryReportBlockMinimum);
    if (detailed)
        dumpMemoryFragmentationReport(stream, kMemoryReportBlockMinimum);
    else
        stream.printf("Largest available block: %.1fK\n", kilobytes(largest));
    stream.printf("Actual available memory (%dMB budget): %.1fK\n", kMem1BudgetMB, kilobytes(largest));
    stream.printf("Largest available block at program startup: %.1f K\n",
                  kilobytes(gLargestAvailableMemoryBlockAtProgramStartup));
    // What the budget had already lost before the first measurement. A startup block of 20 MB
    // leaves 24 - 20 = 4 MB, printed as 4096.0K.
    stream.printf("Code, stack, static data, OS overhead, etc: %.1fK\n",
                  kilobytes(double(kMem1BudgetMB) * kBytesPerMB - gLargestAvailableMemoryBlockAtProgramStartup));

    heading(stream, detailed, "\n-- Memory 2 Stats ----------------------------------\n");
    stream.printf("Actual available memory (64MB budget) (MEM2): %.1fK\n",
                  kilobytes(getLargestAvailableMemoryBlockOnMem2(kMemoryReportBlockMinimum)));
    double mem2AtStart = gLargestAvailableMemoryBlockAtProgramStartupMem2;
    // A startup block larger than the budget is reported as its excess over the budget: 70 MB
    // becomes 6 MB and prints 6144.0K. A block of exactly 64 MB is left alone and prints 65536.0K.
    if (mem2AtStart > double(kMem2BudgetMB) * kBytesPerMB)
        mem2AtStart -= double(kMem2BudgetMB) * kBytesPerMB;
    stream.printf("Largest available block at program startup (MEM2): %.1f K\n", kilobytes(mem2AtStart));

    section(stream, detailed, "\n-- Set geometry ------------------------------------\n", hooks.portalSet, detailed);
    // The texture hook asks for the summary, so the flag is inverted here.
    section(stream, detailed, "\n-- Textures ----------------------------------------\n", hooks.textures, !detailed);
    section(stream, detailed, "\n-- Skeletal models and animations ------------------\n", hooks.skeletalModels,
            detailed);
    section(stream, detailed, "\n-- Simple models -----------------------------------\n", hooks.simpleModels, detailed);
    heading(stream, detailed, "\n-- Actors ------------------------------------------\n");
    getActorMemoryUsageReport(stream, detailed);
    section(stream, detailed, "\n-- Particle FX effects --------------------------------\n", hooks.particleFx,
            detailed);
    heading(stream, detailed, "\n-- POD ---------------------------------------------\n");
    if (gPod)
        gPod->getMemoryUsageReport(stream, detailed);
    section(stream, detailed, "\n-- Sound -------------------------------------------\n", hooks.sound, detailed);
    heading(stream, detailed, "\n-- Cinemat -----------------------------------------\n");
    getCinematMemoryUsageReport(stream, detailed);
    section(stream, detailed, "\n-- Fonts -----------------------------------\n", hooks.fonts, detailed);
    section(stream, detailed, "\n-- Scaleform -----------------------------------\n", hooks.scaleform, detailed);
    heading(stream, detailed, "\n-- Misc --------------------------------------------\n");
    stream.printf("Stack Trace: %d bytes, %.1fK\n", gStackTraceSizeInBytes, kilobytes(gStackTraceSizeInBytes));
}

void CGameBase::getActorMemoryUsageReport(COutStream& stream, bool detailed)
{
    if (detailed)
        stream.printf("Memory usage for actors by type\n");
    // The list is walked once per registered class, so the cost is classes times actors. An actor
    // whose class is not in the registry enters no row and no total.
    CActor* first = getFirstActor();
    int totalCount = 0;
    int totalBytes = 0;
    const int classCount = gActorClassRegistry ? gActorClassRegistry->getCount() : 0;
    for (int c = 0; c < classCount; ++c) {
        const CEntityClassType* type = gActorClassRegistry->findByIndex(c);
        int count = 0;
        int bytes = 0;
        for (CActor* actor = first; actor; actor = asActorBase(actor)->getNextActor()) {
            const CActorBase* base = asActorBase(actor);
            // The class record must match exactly, so an actor of a derived class is counted under
            // its own class and not again under the parent.
            if (base->getClassType() != type)
                continue;
            ++count;
            bytes += base->getMemorySizeInBytes();
        }
        // Besides hiding empty rows, this keeps the average below from dividing by zero.
        if (count == 0)
            continue;
        // The average is an integer division: 3 actors with 1000 bytes show 333 each.
        if (detailed)
            stream.printf("%-30s%5d @ %6dea = %7d bytes\n", type->name, count, bytes / count, bytes);
        totalCount += count;
        totalBytes += bytes;
    }
    if (detailed) {
        stream.printf("---------------------------------------\n");
        stream.printf("%-30s%5d              %7d bytes\n", "TOTAL", totalCount, totalBytes);
    } else {
        stream.printf("%d actors: %.1fK\n", totalCount, kilobytes(totalBytes));
    }
}

void CGameBase::getCinematMemoryUsageReport(COutStream& stream, bool detailed)
{
    if (detailed)
        stream.printf("Memory usage for cinemats\n");
    // Stays 0 without the hook, and the closing line is still printed with the cinemat count.
    int bytes = 0;
    if (gMemoryReportHooks.cinemat)
        for (int i = 0; i < cinematCount; ++i)
            if (CCinemat* cinemat = getCinemat(i))
                bytes += gMemoryReportHooks.cinemat(cinemat, stream, detailed);
    if (detailed) {
        stream.printf("---------------------------------------\n");
        stream.printf("%-30s%5d              %7d bytes\n", "TOTAL", cinematCount, bytes);
    } else {
        stream.printf("%d cinemats: %.1fK\n", cinematCount, kilobytes(bytes));
    }
}

// Either output may be null. Used memory is the budget minus the largest free block, so free
// memory outside that block counts as used: a 10 MB block gives 24 - 10 = 14 MB. The first
// argument has no effect.
void CGameBase::getFixedMemoryOverhead(int, int* used, int* fixed) const
{
    const int budget = kMem1BudgetMB * kBytesPerMB;
    if (fixed)
        *fixed = budget - gLargestAvailableMemoryBlockAtProgramStartup;
    if (used)
        *used = budget - getLargestAvailableMemoryBlock(kMemoryReportBlockMinimum);
}

bool CGameBase::dumpMemoryReports(const char* suffix)
{
    // Holds two name lengths, the underscore and the terminator; snprintf cuts anything longer.
    // Level "cave" with suffix "end" gives "cave_end", and a null or empty suffix gives "cave".
    char reportName[kLevelNameLength * 2 + 2];
    if (suffix && suffix[0])
        std::snprintf(reportName, sizeof reportName, "%s_%s", levelName, suffix);
    else
        std::snprintf(reportName, sizeof reportName, "%s", levelName);
    char fileName[kDevFilePathLength];
    std::snprintf(fileName, sizeof fileName, kLevelMemoryReportFileFormat, getPlatformCode(ePlatform_Wii),
                  reportName);
    COutStreamFile file;
    if (!openDevFileForWriting(file, fileName, "wt"))
        return false;
    getMemoryUsageReport(file, true);
    file.close();
    return true;
}
