/*
 * Lets tests see which system hooks the game base calls, and in what order. Each entry of the
 * systems table gets a recorder that adds its name to one shared trace, which the virtual steps of
 * CTraceGame write to as well. Set-up empties the trace and the table, so a test that wants
 * recorders must install them afterwards.
 */
#include "tests/engine/game/gamebase_fixture.h"

std::vector<std::string> gGameBaseTrace;
std::string (*gGameBaseTraceState)() = nullptr;

namespace {

// The table holds plain functions without arguments, so a recorder can't be told its name when
// called. Each N makes a separate function with its own static name.
template <int N>
struct SNamedStep {
    static const char* name;
    static void record()
    {
        std::string line = name;
        if (gGameBaseTraceState)
            line += " " + gGameBaseTraceState();
        gGameBaseTrace.push_back(line);
    }
};
template <int N>
const char* SNamedStep<N>::name = nullptr;

// N must differ for each entry: with a number used twice, both entries would record the name given
// last.
template <int N>
void (*step(const char* name))()
{
    SNamedStep<N>::name = name;
    return &SNamedStep<N>::record;
}

}  // namespace

void installRecordingSystems()
{
    SGameBaseSystems& s = gGameBaseSystems;
    s.clearTextureFailHook = step<0>("clearTextureFailHook");
    s.init2d = step<1>("init2d");
    s.kill2d = step<2>("kill2d");
    s.initMini3D = step<3>("initMini3D");
    s.killMini3D = step<4>("killMini3D");
    s.initModelCache = step<5>("initModelCache");
    s.killModelCache = step<6>("killModelCache");
    s.initFontCache = step<7>("initFontCache");
    s.killFontCache = step<8>("killFontCache");
    s.initSubtitleCache = step<9>("initSubtitleCache");
    s.killSubtitleCache = step<10>("killSubtitleCache");
    s.initVideoFileExtensions = step<11>("initVideoFileExtensions");
    s.killMaterialCache = step<12>("killMaterialCache");
    s.createSpecialTextures = step<13>("createSpecialTextures");
    s.initSkeletalSystem = step<14>("initSkeletalSystem");
    s.killSkeletalSystem = step<15>("killSkeletalSystem");
    s.killCharacterInfoManager = step<16>("killCharacterInfoManager");
    s.initChunks = step<17>("initChunks");
    s.killChunks = step<18>("killChunks");
    s.initPhysics = step<19>("initPhysics");
    s.killPhysics = step<20>("killPhysics");
    s.initSweepObjects = step<21>("initSweepObjects");
    s.killScaleform = step<22>("killScaleform");
    s.releaseHomeButtonAssets = step<23>("releaseHomeButtonAssets");
}

void GameBaseTest::SetUp()
{
    gGameBaseTrace.clear();
    gGameBaseTraceState = nullptr;
    // Back to an empty table, so that hooks from one test are not called by another.
    gGameBaseSystems = SGameBaseSystems();
    packageLoadHandlerCount = 0;
}

void GameBaseTest::TearDown()
{
    gGameBaseSystems = SGameBaseSystems();
    gGameBaseTraceState = nullptr;
    // A count of zero empties the handler registry, and the next test registers from the first
    // place on.
    packageLoadHandlerCount = 0;
}
