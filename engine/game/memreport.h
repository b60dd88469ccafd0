// The memory usage report of the game base (CGameBase::getMemoryUsageReport
// and its parts, memreport.cpp): free memory of the MEM1 and MEM2 heaps and,
// section by section, what each kind of resource of the current level uses.
//
// The heaps, the archives and the level's actors are reported here; the sections of
// the systems above the framework (level geometry, textures, models,
// effects, sound, cinematics, fonts, Flash) come through gMemoryReportHooks,
// which each system fills while it runs. A null entry leaves its section
// with its heading only. Sizes are printed in kilobytes of 1024 bytes with
// one decimal. Main thread only.
#pragma once

class CCinemat;
class COutStream;

// Memory budgets of the console, in megabytes of 1,048,576 bytes.
constexpr int kMem1BudgetMB = 24;
constexpr int kMem2BudgetMB = 64;
constexpr int kBytesPerMB = 1048576;
// Blocks smaller than this are not counted as available.
constexpr int kMemoryReportBlockMinimum = 32768;
// Report files: platform code and report name.
constexpr const char* kLevelMemoryReportFileFormat = "level_mem_%s_%s.txt";

struct SMemoryReportHooks {
    // CPortalSet::getMemoryUsageReport on gPortalSet.
    void (*portalSet)(COutStream& stream, bool detailed);
    // textureMemoryUsageReport (the flag asks for the summary only).
    void (*textures)(COutStream& stream, bool summaryOnly);
    void (*skeletalModels)(COutStream& stream, bool detailed);
    // CModelCache::memoryUsageReport.
    void (*simpleModels)(COutStream& stream, bool detailed);
    // CParticleFx::getMemoryUsageReport on gFx.
    void (*particleFx)(COutStream& stream, bool detailed);
    // CSoundEngine::memoryUsageReport on gSoundBase.
    void (*sound)(COutStream& stream, bool detailed);
    // CCinemat::getMemoryUsageReport of one level cinematic; returns its
    // bytes.
    int (*cinemat)(CCinemat* cinemat, COutStream& stream, bool detailed);
    // CFontCache::memoryUsageReport.
    void (*fonts)(COutStream& stream, bool detailed);
    // CScaleformGFx::getMemoryUsageReport.
    void (*scaleform)(COutStream& stream, bool detailed);
};
extern SMemoryReportHooks gMemoryReportHooks;

// Bytes of the stack-trace buffer; there is none, so it stays 0.
extern int gStackTraceSizeInBytes;
