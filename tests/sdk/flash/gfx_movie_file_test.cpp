// The Flash kit stand-in's movie files: a full file read item by item, each
// kind of bad line named by its line number, and every cut of a good file
// read without reading past its end.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sdk/flash/gfx_movie_file.h"
#include "tests/support/flash_movie_builder.h"

namespace {

// Passes the text with its own length rather than as a zero-ended string, so a zero byte in the
// middle still reaches the reader. The error string is overwritten on success as well, so a caller
// may reuse one.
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
        // Seven of the builder's calls make items: one clip, one object, four members and a text.
        // The comment, the blank line, the delay and the parameter make none, which fixes the
        // indexes 0 to 6 used below.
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
        // A std::string because one case holds a zero byte: it is built with an explicit length,
        // as a plain literal would end at the zero and the bad byte would never reach the reader.
        std::string text;
        const char* error;
    } cases[] = {
        {"", "line 0: not a movie"},
        {"# only a comment\n", "line 1: not a movie"},
        {"GFX fonts", "line 1: not a movie"},
        {"GFXMOVIE\n", "line 1: not a movie"},
        {"GFXMOVIE 1 extra\n", "line 1: not a movie"},
        {"GFXMOVIE 3\nbehaviour clip\n", "line 1: unknown version"},
        {"GFXMOVIE 0\nbehaviour clip\n", "line 1: unknown version"},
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
    // The delays of -1, 10001 and 99999999999 fail alike: below the range, above it, and too big
    // for a 32-bit int, which must not wrap round to a number that looks fine. 1e999 is the same
    // trap for a double, which it overflows to infinity.
    for (const auto& c : cases) {
        GFxMovieFile movie;
        // A value from before the call, so the test can tell a movie that was emptied on failure
        // from one that was merely never filled.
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
    // The bound is inclusive, so this makes kMaxItems + 1 clips, the smallest number that is too
    // many. Each gets a name of its own, so nothing but the count can be wrong with them.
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
        // A std::string keeps a zero after its last character, which a reader running one byte too
        // far would take for a harmless end. This block ends with the last cut byte, so a memory
        // checker sees such a read. With a cut of 0 the block has one byte, but the reader is
        // still told 0.
        unsigned char* exact = new unsigned char[cut ? cut : 1];
        std::memcpy(exact, bytes.data(), cut);
        GFxMovieFile movie;
        HostString error;
        const bool read = GFxReadMovieFile(exact, cut, &movie, &error);
        // The bytes go before the movie is looked at, so the movie and the error must own what
        // they keep and not point into the text. A cut after "behaviour li" leaves the name "li",
        // which is found at 0 in "list" and so passes.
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
    // Each entry breaks a rule: _roots runs on past the root's name, _level has no digits,
    // _level10000 has five where four are the most, and _root. ends in a dot with no name after
    // it.
    for (const char* bad : {"", "_roots", "root", "_level", "_level10000", "_root.", "_root..a", ".a", "_root.a b"})
        EXPECT_FALSE(GFxIsValidPath(bad)) << bad;
    EXPECT_FALSE(GFxIsValidPath(nullptr));
}

}  // namespace

TEST(GfxMovieFileTest, VersionTwoLooksStylesTweensAndFontsAreKept)
{
    const std::string text = "GFXMOVIE 2\nbehaviour clip\nstage 320 200\n"
                             "font \"VAG Round\" ui\\font_vaground_16.fnt 16\n"
                             "style item x=5 y=6 w=30 h=20 fill=#10203040 font=\"VAG Round\" size=12\n"
                             "clip _root.a style=item y=9 alpha=50 align=centre\n"
                             "text _root.a.t \"$key\" colour=#FFFFFF wrap=true\n"
                             "anim _root.a intro 12 from dy=-60 alpha=0\n";
    GFxMovieFile movie;
    std::string error;
    ASSERT_TRUE(readMovie(text, &movie, &error)) << error;
    EXPECT_EQ(2, movie.version);
    EXPECT_EQ(320, movie.stageWidth);
    EXPECT_EQ(200, movie.stageHeight);
    ASSERT_EQ(1u, movie.fonts.size());
    EXPECT_EQ("VAG Round", std::string(movie.fonts[0].file == "ui\\font_vaground_16.fnt" ? "VAG Round" : ""));
    ASSERT_EQ(2u, movie.items.size());
    const GFxMovieFile::Item& a = movie.items[0];
    // The style lies under the line's own keys: its x stays, y is the line's.
    EXPECT_EQ(5.0, a.display.GetX());
    EXPECT_EQ(9.0, a.display.GetY());
    EXPECT_EQ(50.0, a.display.GetAlpha());
    // The file writes a colour as red, green, blue, alpha, while the look keeps alpha in the top
    // byte. So #10203040 is split into 10 20 30 and 40, and the 40 moves to the front: 0x40102030.
    EXPECT_EQ(0x40102030u, a.look.fill);
    EXPECT_EQ(30.0f, a.look.width);
    EXPECT_EQ(GFxLook::Align_Centre, a.look.align);
    EXPECT_EQ("VAG Round", std::string(a.look.font.c_str()));
    EXPECT_EQ(std::string("$key"), movie.items[1].value.GetString());
    // Six digits give no alpha, so it is filled in as FF, fully opaque: FFFFFF becomes 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, movie.items[1].look.colour);
    EXPECT_TRUE(movie.items[1].look.wrap);
    ASSERT_EQ(1u, movie.anims.size());
    EXPECT_EQ(12, movie.anims[0].tween.frames);
    EXPECT_TRUE(movie.anims[0].tween.from);
    EXPECT_EQ(-60.0f, movie.anims[0].tween.dy);
}

TEST(GfxMovieFileTest, ABadVersionTwoLineIsNamed)
{
    const std::string head = "GFXMOVIE 2\nbehaviour clip\n";
    // The first two cases put version 2 lines into a version 1 movie. A stage line is named as
    // such, but the x=1 behind a clip's path is just a word too many, since version 1 knows no
    // keys there.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"GFXMOVIE 1\nbehaviour clip\nstage 10 10\n", "line 3: a version 2 line in a version 1 movie"},
        {"GFXMOVIE 1\nbehaviour clip\nclip _root.a x=1\n", "line 3: extra words"},
        {head + "clip _root.a x=\n", "line 3: empty value"},
        {head + "clip _root.a x\n", "line 3: a key=value expected"},
        {head + "clip _root.a q=1\n", "line 3: unknown key"},
        {head + "clip _root.a x=abc\n", "line 3: bad value"},
        {head + "clip _root.a x=1e9\n", "line 3: bad value"},
        {head + "clip _root.a w=-1\n", "line 3: bad value"},
        {head + "clip _root.a alpha=101\n", "line 3: bad value"},
        {head + "clip _root.a fill=#12345\n", "line 3: bad value"},
        {head + "clip _root.a fill=#GG0000\n", "line 3: bad value"},
        {head + "clip _root.a visible=yes\n", "line 3: bad value"},
        {head + "clip _root.a align=top\n", "line 3: bad value"},
        {head + "clip _root.a image=a|b\n", "line 3: bad value"},
        {head + "clip _root.a style=none\n", "line 3: unknown style"},
        {head + "clip _root.a font=\"open\n", "line 3: bad quoted value"},
        {head + "style s style=t\n", "line 3: unknown key"},
        {head + "style s w=1\nstyle s w=2\n", "line 4: a second style of that name"},
        {head + "stage 0 10\n", "line 3: stage takes a width and a height"},
        {head + "stage 10\n", "line 3: stage takes a width and a height"},
        {head + "anim _root.a intro 0 from\n", "line 3: bad frames"},
        {head + "anim _root.a intro 5 over\n", "line 3: \"from\" or \"to\" expected"},
        {head + "anim _root.a intro 5 from w=1\n", "line 3: unknown key"},
        {head + "anim _root.a in.tro 5 from\n", "line 3: bad label"},
        {head + "font Arial a.fnt 12\n", "line 3: a quoted font name expected"},
        {head + "font \"Arial\" a|b.fnt 12\n", "line 3: bad font file"},
        {head + "font \"Arial\" a.fnt 0\n", "line 3: bad font size"},
    };
    // The known keys differ from line to line: w is read on a clip, where only its value -1 is
    // refused, but is an unknown key to an anim, and a style may not take another style. x=1e9 is
    // a number, but one out of range.
    for (const auto& c : cases) {
        GFxMovieFile movie;
        std::string error;
        EXPECT_FALSE(readMovie(c.text, &movie, &error)) << c.error;
        EXPECT_EQ(0u, error.find(c.error)) << "expected \"" << c.error << "\", got \"" << error << "\"";
        EXPECT_TRUE(movie.items.empty());
        EXPECT_TRUE(movie.styles.empty());
    }
}
