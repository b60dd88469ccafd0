// The Flash kit stand-in's loader: movies read whole through the opener
// (refused, unknown length, failing and short reads give no movie), the
// font library holding its movies, the font map keeping a name's first
// mapping, and references released with their last holder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/flash/gfx_loader.h"
#include "tests/support/flash_memory_files.h"
#include "tests/sdk/flash/flash_fixture.h"

namespace {

int gLiveFiles = 0;

// A file of the given bytes that can claim another length or fail reads.
class CTestFile : public CFlashBytesFile {
public:
    CTestFile(const std::string& bytes, int claimedLength, int failAfter)
        : CFlashBytesFile(bytes), claimedLength(claimedLength), failAfter(failAfter)
    {
        ++gLiveFiles;
    }
    ~CTestFile() override { --gLiveFiles; }
    int GetLength() override { return claimedLength; }
    int Read(unsigned char* buffer, int count) override
    {
        if (failAfter >= 0 && Tell() >= failAfter)
            return -1;
        return CFlashBytesFile::Read(buffer, count);
    }

private:
    int claimedLength;
    int failAfter;
};

class CTestOpener : public GFxFileOpenerBase {
public:
    GFile* OpenFile(const char* path, int flags, int) override
    {
        lastFlags = flags;
        if (std::strcmp(path, "missing.gfx") == 0)
            return nullptr;
        if (std::strcmp(path, "unknown.gfx") == 0)
            return new CTestFile("abc", -1, -1);
        if (std::strcmp(path, "failing.gfx") == 0)
            return new CTestFile(big, int(big.size()), 5000);
        if (std::strcmp(path, "short.gfx") == 0)
            return new CTestFile("abc", 10, -1);
        return new CTestFile(big, int(big.size()), -1);
    }
    // A movie of many comment lines, longer than one read chunk.
    std::string big = []() {
        std::string text = "GFXMOVIE 1\nbehaviour clip\n";
        while (text.size() < 10000)
            text += "# " + std::string(60, 'x') + "\n";
        return text + "# end\n";
    }();
    int lastFlags = 0;
};

TEST(GfxLoaderTest, AMovieIsReadWholeOrNotAtAll)
{
    CTestOpener* opener = new CTestOpener;
    GFxLoader* loader = new GFxLoader(opener);
    GFxMovieDef* movie = loader->CreateMovie("fonts.gfx", 0);
    ASSERT_NE(nullptr, movie);
    EXPECT_EQ(GFxFileOpenerBase::Open_Read, opener->lastFlags);
    EXPECT_STREQ("fonts.gfx", movie->GetFileURL());
    const HostBytes& bytes = movie->GetFileBytes();
    EXPECT_EQ(opener->big, std::string(bytes.begin(), bytes.end()));
    movie->Release();
    for (const char* path : {"missing.gfx", "unknown.gfx", "failing.gfx", "short.gfx"})
        EXPECT_EQ(nullptr, loader->CreateMovie(path, 0)) << path;
    EXPECT_EQ(0, gLiveFiles);
    EXPECT_EQ(nullptr, loader->CreateMovie(nullptr, 0));
    opener->Release();
    delete loader;  // the last reference to the opener
}

TEST(GfxLoaderTest, TheFontLibraryAndMapAreHeldByTheirHolders)
{
    GFxLoader loader(nullptr);
    EXPECT_EQ(nullptr, loader.CreateMovie("fonts.gfx", 0));  // no opener
    GFxFontLib* lib = new GFxFontLib;
    GFxMovieDef* movie = new GFxMovieDef("fonts.gfx", HostBytes());
    lib->AddFontsFrom(movie, true);
    lib->AddFontsFrom(nullptr, true);
    EXPECT_EQ(1, lib->GetMovieCount());
    EXPECT_EQ(movie, lib->GetMovie(0));
    EXPECT_EQ(nullptr, lib->GetMovie(1));
    EXPECT_EQ(2, movie->GetRefCount());
    loader.SetFontLib(lib);
    EXPECT_EQ(2, lib->GetRefCount());
    lib->Release();
    loader.SetFontLib(nullptr);  // the library goes, and its hold on the movie
    EXPECT_EQ(1, movie->GetRefCount());
    movie->Release();

    GFxFontMap* map = new GFxFontMap;
    EXPECT_TRUE(map->MapFont("$GameFont1", "Arial", 2));
    EXPECT_FALSE(map->MapFont("$GameFont1", "Other", 0x10, 2.0f));
    EXPECT_FALSE(map->MapFont(nullptr, "Arial", 2));
    GFxFontMap::MapEntry entry;
    ASSERT_TRUE(map->GetFontMapping("$GameFont1", &entry));
    EXPECT_EQ(HostString("Arial"), entry.fontName);
    EXPECT_EQ(2u, entry.flags);
    EXPECT_EQ(1.0f, entry.scale);
    EXPECT_FALSE(map->GetFontMapping("$gamefont1", &entry));
    EXPECT_EQ(1, map->GetCount());
    loader.SetFontMap(map);
    map->Release();
    EXPECT_EQ(map, loader.GetFontMap());
}

}  // namespace

namespace {

bool gStatesOpenerGone = false;

class CCountedOpener : public CFlashBytesOpener {
public:
    ~CCountedOpener() override { gStatesOpenerGone = true; }
};

// Counts the texts it is asked to translate.
class CCountingTranslator : public GFxTranslator {
public:
    void Translate(TranslateInfo*) override { ++asked; }
    int asked = 0;
};

TEST(GfxLoaderTest, AMovieKeepsTheStatesItWasReadWithButNotTheLoader)
{
    gStatesOpenerGone = false;
    CCountedOpener* opener = new CCountedOpener;
    opener->files["fonts.gfx"] = CFlashMovieBuilder("clip").text("_root.t", "$x").build().c_str();
    GFxLoader* loader = new GFxLoader(opener);
    opener->Release();
    CCountingTranslator* early = new CCountingTranslator;
    loader->SetTranslator(early);
    GFxMovieDef* movie = loader->CreateMovie("fonts.gfx", 0);
    ASSERT_NE(nullptr, movie);
    // A translator installed later reaches only later movies.
    CCountingTranslator* late = new CCountingTranslator;
    loader->SetTranslator(late);
    GFxMovieView* view = movie->CreateInstance(GFxMovieDef::MemoryParams(), true);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(1, early->asked);
    EXPECT_EQ(0, late->asked);
    view->Release();
    // The font library holds the movie; the movie does not hold the loader,
    // so the loader's last release takes everything with it.
    GFxFontLib* lib = new GFxFontLib;
    lib->AddFontsFrom(movie, true);
    loader->SetFontLib(lib);
    lib->Release();
    movie->Release();
    early->Release();
    late->Release();
    EXPECT_EQ(1, loader->GetRefCount());
    loader->Release();
    EXPECT_TRUE(gStatesOpenerGone);
}

}  // namespace
