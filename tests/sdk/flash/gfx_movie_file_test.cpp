// The Flash kit stand-in's movie files: a full file read item by item, each
// kind of bad line named by its line number, and every cut of a good file
// read without reading past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/flash/gfx_movie_file.h"
#include "tests/support/flash_movie_builder.h"

namespace {

bool readMovie(const std::string& text, GFxMovieFile* movie, std::string* error)
{
    HostString why;
    const bool read = GFxReadMovieFile(reinterpret_cast<const unsigned char*>(text.data()), text.size(), movie, &why);
    *error = why.c_str();
    return read;
}

TEST(GfxMovieFileTest, AMovieKeepsItsBehaviourItemsDelaysAndParameters)
{
    const HostString text = CFlashMovieBuilder("container")
                                .raw("# the front end")
                                .raw("")
                                .clip("_root.header")
                                .object("_level999.cursor")
                                .member("_root.header.count", "3.5")
                                .member("_root.header.on", "true")
                                .member("_root.header.none", "null")
                                .memberText("_root.header.tag", "say \"hi\" \\ bye")
                                .text("_root.header.dtText", "$ui_title")
                                .delay("screen_loaded", 2)
                                .param("items", "five words of text  ")
                                .build();
    // Lines may end with CR LF too.
    std::string crlf;
    for (char c : std::string(text.c_str()))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& file : {std::string(text.c_str()), crlf}) {
        GFxMovieFile movie;
        std::string error;
        ASSERT_TRUE(readMovie(file, &movie, &error)) << error;
        EXPECT_EQ(HostString("container"), movie.behaviour);
        ASSERT_EQ(7u, movie.items.size());
        EXPECT_EQ(GFxMovieFile::Item_Clip, movie.items[0].kind);
        EXPECT_EQ(HostString("_root.header"), movie.items[0].path);
        EXPECT_EQ(GFxMovieFile::Item_Object, movie.items[1].kind);
        EXPECT_EQ(HostString("_level999.cursor"), movie.items[1].path);
        EXPECT_EQ(GFxValue(3.5), movie.items[2].value);
        EXPECT_EQ(GFxValue(true), movie.items[3].value);
        EXPECT_TRUE(movie.items[4].value.IsNull());
        EXPECT_EQ(GFxValue("say \"hi\" \\ bye"), movie.items[5].value);
        EXPECT_EQ(GFxMovieFile::Item_Text, movie.items[6].kind);
        EXPECT_EQ(GFxValue("$ui_title"), movie.items[6].value);
        EXPECT_EQ(2, movie.GetDelay("screen_loaded", 1));
        EXPECT_EQ(1, movie.GetDelay("set_screen_state", 1));
        EXPECT_STREQ("five words of text", movie.GetParam("items"));
        EXPECT_EQ(nullptr, movie.GetParam("other"));
    }
}

TEST(GfxMovieFileTest, ABadLineIsNamedAndLeavesNoMovie)
{
    const std::string head = "GFXMOVIE 1\nbehaviour clip\n";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "line 0: not a movie"},
        {"# only a comment\n", "line 1: not a movie"},
        {"GFX fonts", "line 1: not a movie"},
        {"GFXMOVIE\n", "line 1: not a movie"},
        {"GFXMOVIE 1 extra\n", "line 1: not a movie"},
        {"GFXMOVIE 2\nbehaviour clip\n", "line 1: unknown version"},
        {"GFXMOVIE 1\n", "line 1: no behaviour"},
        {head + "behaviour list\n", "line 3: a second behaviour"},
        {"GFXMOVIE 1\nbehaviour\n", "line 2: behaviour takes one name"},
        {"GFXMOVIE 1\nbehaviour a-b\n", "line 2: bad behaviour name"},
        {head + "clip root.x\n", "line 3: bad path"},
        {head + "clip _root..x\n", "line 3: bad path"},
        {head + "clip _root.x.\n", "line 3: bad path"},
        {head + "clip _level\n", "line 3: bad path"},
        {head + "clip _level12345\n", "line 3: bad path"},
        {head + "clip _root.a-b\n", "line 3: bad path"},
        {head + "clip\n", "line 3: bad path"},
        {head + "clip _root." + std::string(260, 'a') + "\n", "line 3: bad path"},
        {head + "member _root 1\n", "line 3: a member needs an object"},
        {head + "member _root.x word\n", "line 3: bad value"},
        {head + "member _root.x\n", "line 3: bad value"},
        {head + "member _root.x \"open\n", "line 3: bad value"},
        {head + "member _root.x \"bad \\q escape\"\n", "line 3: bad value"},
        {head + "member _root.x nan\n", "line 3: bad value"},
        {head + "member _root.x 1e999\n", "line 3: bad value"},
        {head + "text _root.x $key\n", "line 3: bad value"},
        {head + "clip _root.x y\n", "line 3: extra words"},
        {head + "member _root.x 1 2\n", "line 3: extra words"},
        {head + "frame 1\n", "line 3: unknown keyword"},
        {head + "delay shown\n", "line 3: bad delay"},
        {head + "delay shown -1\n", "line 3: bad delay"},
        {head + "delay shown 10001\n", "line 3: bad delay"},
        {head + "delay shown 99999999999\n", "line 3: bad delay"},
        {head + "delay shown 1 2\n", "line 3: bad delay"},
        {head + "delay a.b 1\n", "line 3: bad name"},
        {head + "param\n", "line 3: a name expected"},
        {head + "# " + std::string(1100, 'x') + "\n", "line 3: line too long"},
        {head + std::string("clip _root.a\0b\n", 16), "line 3: a zero byte"},
        {head + std::string(70000, '\n'), "line 0: file too long"},
    };
    for (const auto& c : cases) {
        GFxMovieFile movie;
        movie.behaviour = "stale";
        std::string error;
        EXPECT_FALSE(readMovie(c.text, &movie, &error)) << c.error;
        EXPECT_EQ(0u, error.find(c.error)) << "expected \"" << c.error << "\", got \"" << error << "\"";
        EXPECT_TRUE(movie.behaviour.empty());
        EXPECT_TRUE(movie.items.empty());
    }
}

TEST(GfxMovieFileTest, TooManyItemsAreRefused)
{
    CFlashMovieBuilder builder;
    for (int i = 0; i <= int(GFxMovieFile::kMaxItems); ++i)
        builder.clip(("_root.c" + std::to_string(i)).c_str());
    GFxMovieFile movie;
    std::string error;
    EXPECT_FALSE(readMovie(builder.build().c_str(), &movie, &error));
    EXPECT_EQ("line 1027: too many items", error);
}

TEST(GfxMovieFileTest, EveryCutOfAGoodFileIsReadWithinItsBytes)
{
    const HostString text = CFlashMovieBuilder("list")
                                .clip("_root.list")
                                .memberText("_root.list.name", "a \"quoted\" name")
                                .text("_root.list.label", "$ui_label")
                                .delay("list_focus_gained", 3)
                                .build();
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        // The cut bytes in a block of their own, so a read past it shows.
        std::string bytes(text.c_str(), cut);
        unsigned char* exact = new unsigned char[cut ? cut : 1];
        std::memcpy(exact, bytes.data(), cut);
        GFxMovieFile movie;
        HostString error;
        const bool read = GFxReadMovieFile(exact, cut, &movie, &error);
        delete[] exact;
        // A cut inside a quoted text fails; a cut elsewhere may leave a
        // shorter movie (even a shorter behaviour name).
        if (read)
            EXPECT_EQ(0u, HostString("list").find(movie.behaviour)) << cut;
        else
            EXPECT_FALSE(error.empty()) << cut;
    }
}

TEST(GfxMovieFileTest, PathsAreRootOrALevelThenNames)
{
    for (const char* good : {"_root", "_level0", "_level9999", "_root.a", "_level3.a_b.C9"})
        EXPECT_TRUE(GFxIsValidPath(good)) << good;
    for (const char* bad : {"", "_roots", "root", "_level", "_level10000", "_root.", "_root..a", ".a", "_root.a b"})
        EXPECT_FALSE(GFxIsValidPath(bad)) << bad;
    EXPECT_FALSE(GFxIsValidPath(nullptr));
}

}  // namespace
