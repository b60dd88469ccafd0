// The seam list names every entry of every function table in the tree with
// a library the list knows, and the program's own start-up leaves no entry
// of a built library empty on the demo disc.
#include "game/vadiv/seam_list.h"
#include "tests/support/tool_runner.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string rowKey(const std::string& table, const std::string& entry)
{
    return table + "." + entry;
}

void collectHeaders(const std::string& dir, std::vector<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            collectHeaders(path, out);
        else if (name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0)
            out.push_back(path);
    }
    closedir(d);
}

// Every function-pointer entry of every S...Systems / S...Hooks / S...Walks table that
// a header of the engine, the sound layer or the game declares, keyed by
// the table's global.
std::set<std::string> declaredEntries()
{
    std::vector<std::string> headers;
    for (const char* dir : {"engine", "sound", "game"})
        collectHeaders(std::string(VADIV_SOURCE_DIR) + "/" + dir, headers);
    const std::regex table(R"(\nstruct (S\w*(?:Systems|Hooks|Walks)) \{([\s\S]*?)\n\};)");
    const std::regex entry(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
    // A table of typed handlers, e.g. "PackageLoadHandler handlers[kCount]".
    const std::regex array(R"(^\s*\w+\s+(\w+)\s*\[\s*\w+\s*\]\s*$)");
    const std::regex comment(R"(//[^\n]*)");
    std::set<std::string> out;
    for (const std::string& path : headers) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = "\n" + text.str();
        for (std::sregex_iterator t(source.begin(), source.end(), table), end; t != end; ++t) {
            const std::string name = (*t)[1];
            std::smatch global;
            const std::regex globalDecl("extern\\s+" + name + "\\s+(g\\w+)\\s*;");
            EXPECT_TRUE(std::regex_search(source, global, globalDecl)) << name << " in " << path;
            std::string body = std::regex_replace(std::string((*t)[2]), comment, "");
            std::stringstream decls(body);
            std::string decl;
            while (std::getline(decls, decl, ';')) {
                std::smatch m;
                if (std::regex_search(decl, m, entry) || std::regex_search(decl, m, array))
                    out.insert(rowKey(global[1], m[1]));
            }
        }
    }
    return out;
}

}  // namespace

TEST(SeamList, EveryRowNamesAKnownLibraryOnce)
{
    std::set<std::string> seen;
    for (int i = 0; i < kSeamEntryCount; ++i) {
        const SSeamEntry& e = kSeamEntries[i];
        bool known = false;
        for (int l = 0; l < kSeamLibraryCount; ++l)
            known = known || std::string(kSeamLibraries[l].name) == e.library;
        EXPECT_TRUE(known) << e.table << "." << e.entry << " names " << e.library;
        EXPECT_TRUE(seen.insert(rowKey(e.table, e.entry)).second) << e.table << "." << e.entry << " twice";
    }
}

// A library the program links is built; what it does not do yet is a named
// part of it that is not built, never the whole library, so that the check
// cannot pass over an empty entry of a built library.
TEST(SeamList, OnlyNamedPartsOfALibraryAreNotBuilt)
{
    for (int l = 0; l < kSeamLibraryCount; ++l) {
        const std::string name = kSeamLibraries[l].name;
        if (!kSeamLibraries[l].built) {
            EXPECT_NE(std::string::npos, name.find('/')) << name << " is a whole library marked not built";
        }
    }
}

TEST(SeamList, ListsEveryEntryOfEveryTableInTheTree)
{
    std::set<std::string> listed;
    for (int i = 0; i < kSeamEntryCount; ++i) {
        std::string entry = kSeamEntries[i].entry;
        listed.insert(rowKey(kSeamEntries[i].table, entry.substr(0, entry.find('['))));
    }
    const std::set<std::string> declared = declaredEntries();
    EXPECT_GT(declared.size(), 300u);
    for (const std::string& d : declared)
        EXPECT_TRUE(listed.count(d)) << d << " is declared but not in the seam list";
    for (const std::string& l : listed)
        EXPECT_TRUE(declared.count(l)) << l << " is listed but no table declares it";
}

namespace {

void (*gFakeEntry)() = nullptr;
bool fakeFilled() { return gFakeEntry != nullptr; }
void fakeStep() {}

}  // namespace

TEST(SeamList, TheCheckNamesOnlyEmptyEntriesOfBuiltLibraries)
{
    ASSERT_TRUE(isSeamLibraryBuilt("engine_framework"));
    ASSERT_FALSE(isSeamLibraryBuilt("engine_render/debris"));
    EXPECT_FALSE(isSeamLibraryBuilt("no_such_library"));
    const SSeamEntry rows[] = {
        {"gFake", "built", "engine_framework", fakeFilled},
        {"gFake", "notBuilt", "engine_render/debris", fakeFilled},
    };
    gFakeEntry = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, checkSeams(rows, 2));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, said.find("gFake.built is empty: engine_framework")) << said;
    EXPECT_EQ(std::string::npos, said.find("notBuilt")) << said;
    gFakeEntry = fakeStep;
    EXPECT_EQ(0, checkSeams(rows, 2));
}

// The program's own start-up on the demo disc, with no hooks from tests.
TEST(SeamList, TheProgramFillsEveryEntryOfItsBuiltLibraries)
{
    const std::string vadiv = toolPath("vadiv");
    std::string bin = vadiv.substr(0, vadiv.rfind('/'));
    const std::string disc = bin.substr(0, bin.rfind('/')) + "/data/demo_disc";
    struct stat st;
    if (stat(vadiv.c_str(), &st) != 0 || stat((disc + "/WIISET.POD").c_str(), &st) != 0)
        GTEST_SKIP() << "the game program or the demo disc is not built";
    std::string output;
    EXPECT_EQ(0, runCommand(vadiv + " --disc " + disc + " --deterministic --frames 5", output)) << output;
    EXPECT_EQ(std::string::npos, output.find("Seam ")) << output;
}
