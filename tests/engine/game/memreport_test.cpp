// The memory usage report, its actor and cinematic parts, the fixed
// overhead and the report files; developer file names that would leave
// their folder.
#include "tests/engine/game/autorun_fixture.h"

#include "engine/core/heap.h"
#include "engine/entity/actorbase.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/devfiles.h"
#include "engine/game/memreport.h"
#include "engine/platform/rezuv.h"
#include "engine/script/vesko_vm.h"

#include <string>

namespace {

// An actor whose reported size the test sets.
class CSizedProp : public CActorBase {
public:
    static CEntityClassType registryEntry;
    static CEntity* create() { return new CSizedProp; }
    const CEntityClassType* getClassType() const override { return &registryEntry; }
    // Returns whatever the test put in bytes rather than the object's real size, so the report's
    // totals can be worked out by hand.
    int getMemorySizeInBytes() const override { return bytes; }
    int bytes = 0;
};
// Setting up the entry here does not put it in gActorClassRegistry; SetUp does that. The parent is
// named by address.
CEntityClassType CSizedProp::registryEntry("CSizedProp", &CSizedProp::create, nullptr, 1, &CActorBase::registryEntry,
                                           sizeof(CSizedProp), nullptr);

// A second class for the report to tell apart. It inherits the settable size and overrides
// getClassType alone, so a prop and a crate differ to the report by their registry entry.
class CSizedCrate : public CSizedProp {
public:
    static CEntityClassType registryEntry;
    const CEntityClassType* getClassType() const override { return &registryEntry; }
};
// The parent is CSizedProp's entry, which is why SetUp handles that entry first. No create
// function is given; addProp makes crates with new.
CEntityClassType CSizedCrate::registryEntry("CSizedCrate", nullptr, nullptr, 1, &CSizedProp::registryEntry,
                                            sizeof(CSizedCrate), nullptr);

// Takes the length from the stream, so the buffer needs no terminating zero.
std::string textOf(COutStreamMemory& out)
{
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), size_t(out.getLength()));
}

// Log of the section hooks in call order, each entry a name and its flag, such as "portal 0". It
// is global because the hooks carry no context, so it has to be cleared before each report that is
// checked.
std::vector<std::string> gSections;
void recordSection(const char* name, bool flag)
{
    gSections.push_back(std::string(name) + (flag ? " 1" : " 0"));
}

// Runs each test with a started virtual machine, empty hooks and both test classes registered.
// Actors a test adds belong to the game's list until TearDown deletes them.
class MemReportTest : public DevFolderTest {
protected:
    void SetUp() override
    {
        DevFolderTest::SetUp();
        // The class registry outlives a single test, so the two entries are registered once per
        // process, while the virtual machine is started and stopped around each test.
        static bool registered = false;
        VeskoVirtualMachine::init();
        if (!registered) {
            registered = true;
            // Base before derived: CSizedProp has inherited its own properties by the time
            // CSizedCrate, which names it as parent, inherits from it.
            for (CEntityClassType* type : {&CSizedProp::registryEntry, &CSizedCrate::registryEntry}) {
                type->inheritProperties();
                gActorClassRegistry->registerEntityClassType(type);
            }
        }
        gSections.clear();
        // Hooks are plain globals. Clearing them here and again in TearDown keeps one test's hooks
        // from running in another's report.
        gMemoryReportHooks = SMemoryReportHooks();
    }
    void TearDown() override
    {
        // Takes the first actor again each time, so the loop ends only because deleteActor removes
        // the actor from the list. It runs while the virtual machine is still up.
        while (CActor* a = game->getFirstActor())
            deleteActor(a);
        gMemoryReportHooks = SMemoryReportHooks();
        VeskoVirtualMachine::kill();
        DevFolderTest::TearDown();
    }
    // The returned pointer is for looking at only: the game's list holds the actor, and a test
    // that deleted it directly would leave TearDown a dangling entry.
    CSizedProp* addProp(int bytes, bool crate = false)
    {
        CSizedProp* prop = crate ? new CSizedCrate : new CSizedProp;
        prop->bytes = bytes;
        game->addActorToList(asActor(prop));
        return prop;
    }
};

// The props add up to 100 + 300 = 400 bytes, and 400 / 2 gives 200 each. The crate has its own
// line although it derives from the prop, so a class's count leaves out its subclasses. The total
// is 400 + 50 = 450.
TEST_F(MemReportTest, ActorsAreCountedByClass)
{
    addProp(100);
    addProp(300);
    addProp(50, true);
    COutStreamMemory detailed;
    game->getActorMemoryUsageReport(detailed, true);
    EXPECT_EQ(textOf(detailed), "Memory usage for actors by type\n"
                                "CSizedProp                        2 @    200ea =     400 bytes\n"
                                "CSizedCrate                       1 @     50ea =      50 bytes\n"
                                "---------------------------------------\n"
                                "TOTAL                             3                  450 bytes\n");
    // The same 450 bytes in K: 450 / 1024 is 0.44, printed with one decimal as 0.4K.
    COutStreamMemory summary;
    game->getActorMemoryUsageReport(summary, false);
    EXPECT_EQ(textOf(summary), "3 actors: 0.4K\n");
}

TEST_F(MemReportTest, AnEmptyLevelReportsNoActors)
{
    COutStreamMemory out;
    game->getActorMemoryUsageReport(out, false);
    EXPECT_EQ(textOf(out), "0 actors: 0.0K\n");
}

// Sizes the hook returns for the two cinematics: 1024 + 3072 = 4096 bytes, which the summary shows
// as 4.0K.
int gCinematBytes[2] = {1024, 3072};
// The pointer is really a number from 1 up, turned back into an index and never dereferenced.
// Counting from 1 keeps the first one from being null. The line is written whatever detailed says,
// which is why the summary expects it too.
int reportCinemat(CCinemat* cinemat, COutStream& out, bool detailed)
{
    const int index = int(reinterpret_cast<intptr_t>(cinemat)) - 1;
    out.printf("cinemat %d\n", index);
    return gCinematBytes[index];
}

TEST_F(MemReportTest, CinematicsWriteTheirOwnLinesAndAreSummed)
{
    CCinemat* list[2] = {reinterpret_cast<CCinemat*>(1), reinterpret_cast<CCinemat*>(2)};
    game->setCinemats(2, list);
    gMemoryReportHooks.cinemat = reportCinemat;
    COutStreamMemory detailed;
    game->getCinematMemoryUsageReport(detailed, true);
    EXPECT_EQ(textOf(detailed), "Memory usage for cinemats\ncinemat 0\ncinemat 1\n"
                                "---------------------------------------\n"
                                "TOTAL                             2                 4096 bytes\n");
    COutStreamMemory summary;
    game->getCinematMemoryUsageReport(summary, false);
    EXPECT_EQ(textOf(summary), "cinemat 0\ncinemat 1\n2 cinemats: 4.0K\n");
    // Empties the game's list before the local array goes away, so nothing later meets these
    // made-up pointers.
    game->setCinemats(0, list);
}

TEST_F(MemReportTest, TheSummaryHasNoHeadingsAndTheSectionsRunInOrder)
{
    gMemoryReportHooks.portalSet = [](COutStream& s, bool d) { recordSection("portal", d); };
    // This hook's flag has the opposite sense to the others: true asks for the summary. Hence
    // "textures 1" beside "portal 0" in the summary, and "textures 0" beside "portal 1" in the
    // detailed report.
    gMemoryReportHooks.textures = [](COutStream& s, bool summaryOnly) { recordSection("textures", summaryOnly); };
    gMemoryReportHooks.skeletalModels = [](COutStream& s, bool d) { recordSection("skeletal", d); };
    gMemoryReportHooks.simpleModels = [](COutStream& s, bool d) { recordSection("models", d); };
    gMemoryReportHooks.particleFx = [](COutStream& s, bool d) { recordSection("fx", d); };
    gMemoryReportHooks.sound = [](COutStream& s, bool d) { recordSection("sound", d); };
    gMemoryReportHooks.fonts = [](COutStream& s, bool d) { recordSection("fonts", d); };
    gMemoryReportHooks.scaleform = [](COutStream& s, bool d) { recordSection("scaleform", d); };

    COutStreamMemory summary;
    game->getMemoryUsageReport(summary, false);
    const std::string text = textOf(summary);
    EXPECT_EQ(text.find("\n-- "), std::string::npos);
    // A backward search from position 0 can match only at the start, so the summary has to begin
    // with this line.
    EXPECT_EQ(text.rfind("\nLargest available block: ", 0), 0u);
    const char* order[] = {"Largest available block: ", "Actual available memory (24MB budget): ",
                           "Largest available block at program startup: ",
                           "Code, stack, static data, OS overhead, etc: ",
                           "Actual available memory (64MB budget) (MEM2): ",
                           "Largest available block at program startup (MEM2): ", "0 actors: 0.0K\n",
                           "0 cinemats: 0.0K\n", "Stack Trace: 0 bytes, 0.0K\n"};
    // Each search starts where the previous part was found, so a part that is present but out of
    // order fails as well as a missing one.
    size_t at = 0;
    for (const char* part : order) {
        const size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part;
        at = found;
    }
    EXPECT_EQ(gSections, (std::vector<std::string>{"portal 0", "textures 1", "skeletal 0", "models 0", "fx 0",
                                                   "sound 0", "fonts 0", "scaleform 0"}));

    // Without this the detailed run's calls would follow the summary's, and the first two entries
    // checked below would be the old ones.
    gSections.clear();
    COutStreamMemory detailed;
    game->getMemoryUsageReport(detailed, true);
    const std::string full = textOf(detailed);
    const char* headings[] = {"Memory 1 Stats", "Memory 2 Stats", "Set geometry", "Textures",
                              "Skeletal models and animations", "Simple models", "Actors", "Particle FX effects",
                              "POD", "Sound", "Cinemat", "Fonts", "Scaleform", "Misc"};
    at = 0;
    for (const char* heading : headings) {
        const size_t found = full.find(std::string("\n-- ") + heading + " ---", at);
        ASSERT_NE(found, std::string::npos) << heading;
        at = found;
    }
    EXPECT_EQ(gSections.front(), "portal 1");
    EXPECT_EQ(gSections[1], "textures 0");
    EXPECT_NE(full.find("Memory usage for actors by type\n"), std::string::npos);
}

// Both results are 24 * 1048576 = 25165824 bytes less a largest block: fixed uses the one recorded
// at program startup, used the one measured now with 32768 as the argument.
TEST_F(MemReportTest, FixedOverheadIsTheBudgetLessTheLargestBlocks)
{
    // Starting at -1 shows that both values are really written.
    int used = -1, fixed = -1;
    game->getFixedMemoryOverhead(0, &used, &fixed);
    EXPECT_EQ(fixed, 24 * 1048576 - gLargestAvailableMemoryBlockAtProgramStartup);
    EXPECT_EQ(used, 24 * 1048576 - getLargestAvailableMemoryBlock(32768));
    game->getFixedMemoryOverhead(0, nullptr, nullptr);  // either pointer may be absent
}

TEST_F(MemReportTest, ReportFilesAreNamedByPlatformLevelAndSuffix)
{
    game->setLevelName("stage1");
    ASSERT_TRUE(game->dumpMemoryReports(nullptr));
    ASSERT_TRUE(game->dumpMemoryReports("after"));
    const std::string code = getPlatformCode(ePlatform_Wii);
    const std::string plain = "level_mem_" + code + "_stage1.txt";
    const std::string suffixed = "level_mem_" + code + "_stage1_after.txt";
    EXPECT_NE(readText(plain.c_str()).find("\n-- Memory 1 Stats"), std::string::npos);
    EXPECT_NE(readText(suffixed.c_str()).find("-- Misc ---"), std::string::npos);

    // The report cannot be created in a folder that does not exist, and the failure comes back as
    // false.
    setDevFileFolder((folder + "/missing").c_str());
    EXPECT_FALSE(game->dumpMemoryReports(nullptr));
}

// The level name becomes part of the file name, here giving the components level_mem_<code>_..,
// then .. and escape.txt. The middle one steps up a folder, so no report may be written.
TEST_F(MemReportTest, ALevelNameCannotTakeTheReportOutOfItsFolder)
{
    game->setLevelName("../../escape");
    EXPECT_FALSE(game->dumpMemoryReports(nullptr));
}

TEST(DevFilesTest, NamesThatLeaveTheFolderAreRefused)
{
    setDevFileFolder("/tmp/dev");
    struct SCase {
        const char* name;
        const char* path;  // null: refused
    };
    // A parent step counts only as a whole component: "a/..b/c" passes, while "a/.." is refused
    // even though it would end up in the folder itself. Backslashes are treated as separators, so
    // the same rules apply to them, and a leading separator or a drive letter is refused.
    const SCase cases[] = {
        {"autorun.txt", "/tmp/dev/autorun.txt"},
        {"automation\\mem_a.txt", "/tmp/dev/automation/mem_a.txt"},
        {"a/..b/c", "/tmp/dev/a/..b/c"},
        {"", nullptr},
        {"../up.txt", nullptr},
        {"a\\..\\..\\up.txt", nullptr},
        {"a/..", nullptr},
        {"/etc/passwd", nullptr},
        {"\\root.txt", nullptr},
        {"c:\\windows.txt", nullptr},
    };
    for (const SCase& c : cases) {
        char out[kDevFilePathLength];
        const bool ok = makeDevFilePath(out, sizeof out, c.name);
        EXPECT_EQ(ok, c.path != nullptr) << c.name;
        // The path is compared only after a success, since a refused call need not leave a
        // readable string in out.
        if (c.path && ok) {
            EXPECT_STREQ(out, c.path);
        }
    }
    // Eight bytes cannot hold the name, let alone the folder in front of it; the call has to fail
    // rather than cut the path short.
    char small[8];
    EXPECT_FALSE(makeDevFilePath(small, sizeof small, "much_too_long.txt"));
    setDevFileFolder("");
    char plain[kDevFilePathLength];
    ASSERT_TRUE(makeDevFilePath(plain, sizeof plain, "x\\y.txt"));
    EXPECT_STREQ(plain, "x/y.txt");
}

}  // namespace
