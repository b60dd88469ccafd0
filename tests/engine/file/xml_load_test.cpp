// XML documents loaded from memory and through the file layer.
#include "engine/file/xml_document.h"
#include "engine/file/xml_printer.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds text and disc files to the document class and checks the tree, the error values and the
// row numbers that come out. Input from memory is passed with an explicit length, and several
// tests make that length end early, at zero or in the middle of a character. This helper prints a
// whole document to a string, which lets two trees be compared without walking them. The file
// tests mount a disc before they load, even when it has no files.
std::string printed(const TiXmlDocumentEx& document)
{
    TiXmlRulePrinter printer(&document);
    printer.PrintNode(document, 0);
    return printer.Str();
}

TEST(XmlLoadFromMemory, ParsesADocument)
{
    const char text[] = "<?xml version=\"1.0\" ?>\n<song name=\"Hit\"><move beat=\"4\">left</move></song>";
    TiXmlDocumentEx document;
    // The array's size counts the terminating zero, so one is taken off.
    ASSERT_TRUE(document.LoadFromMemory(text, sizeof(text) - 1));
    EXPECT_FALSE(document.Error());
    // RootElement passes over the declaration, which is the first child here.
    const TiXmlElement* song = document.RootElement();
    ASSERT_NE(nullptr, song);
    EXPECT_STREQ("Hit", song->Attribute("name"));
    EXPECT_STREQ("left", song->FirstChildElement("move")->GetText());
}

TEST(XmlLoadFromMemory, ReadsCarriageReturnsAsLineFeeds)
{
    const std::string lf = "<a>\n<b/>\n<c>x</c>\n</a>\n";
    const std::string crlf = "<a>\r\n<b/>\r\n<c>x</c>\r\n</a>\r\n";
    const std::string cr = "<a>\r<b/>\r<c>x</c>\r</a>\r";
    TiXmlDocumentEx a, b, c;
    ASSERT_TRUE(a.LoadFromMemory(lf.data(), long(lf.size())));
    ASSERT_TRUE(b.LoadFromMemory(crlf.data(), long(crlf.size())));
    ASSERT_TRUE(c.LoadFromMemory(cr.data(), long(cr.size())));
    // Equal printed text shows that no carriage return was left behind in the content.
    EXPECT_EQ(printed(a), printed(b));
    EXPECT_EQ(printed(a), printed(c));
    const TiXmlElement* lastLf = a.RootElement()->FirstChildElement("c");
    const TiXmlElement* lastCrLf = b.RootElement()->FirstChildElement("c");
    EXPECT_EQ(lastLf->Row(), lastCrLf->Row());
    // The c element is on the third line. Counting a carriage return and its line feed as two line
    // ends would give a higher row.
    EXPECT_EQ(3, lastCrLf->Row());
}

TEST(XmlLoadFromMemory, OnlyTheGivenLengthIsRead)
{
    const char text[] = "<a/><b/>";
    TiXmlDocumentEx document;
    // Four characters cover the first element only; the second is in the same buffer but must not
    // be read.
    ASSERT_TRUE(document.LoadFromMemory(text, 4));
    EXPECT_EQ(nullptr, document.RootElement()->NextSiblingElement());
}

TEST(XmlLoadFromMemory, ReportsBadInput)
{
    // One document goes through all the cases, so an error or content left from an earlier load
    // would show in a later one.
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromMemory("<old/>", 6));

    // A null pointer gives the general error even with a length above zero, while a valid pointer
    // with length 0 counts as an empty document.
    EXPECT_FALSE(document.LoadFromMemory(nullptr, 10));
    EXPECT_EQ(TiXmlBase::TIXML_ERROR, document.FullErrorId());
    EXPECT_STREQ("Error", document.FullErrorDesc());

    EXPECT_FALSE(document.LoadFromMemory("<a/>", 0));
    EXPECT_EQ(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, document.FullErrorId());
    EXPECT_STREQ("Error document empty.", document.FullErrorDesc());
    EXPECT_EQ(nullptr, document.FirstChild());  // the old content is gone

    // The closing tag of a arrives while b is still open. Only a nonzero id and a row are asked
    // for, not the exact values.
    const char broken[] = "<a>\n  <b>\n</a>";
    EXPECT_FALSE(document.LoadFromMemory(broken, sizeof(broken) - 1));
    EXPECT_TRUE(document.Error());
    EXPECT_NE(0, document.FullErrorId());
    EXPECT_GT(document.FullErrorRow(), 0);

    // A good load after failures must reset both the library's error flag and the full error id.
    ASSERT_TRUE(document.LoadFromMemory("<fine/>", 7));
    EXPECT_FALSE(document.Error());
    EXPECT_EQ(0, document.FullErrorId());
}

TEST(XmlLoadFromMemory, SurvivesCutDocuments)
{
    const std::string whole = "<song a=\"1\"><m b='2'>t&amp;x<![CDATA[raw]]></m><!-- c --></song>";
    // Each cut from 1 character up to one short of the whole is tried, so ends fall inside
    // attribute values, the entity, the CDATA section and the comment.
    for (size_t n = 1; n < whole.size(); ++n) {
        TiXmlDocumentEx document;
        document.LoadFromMemory(whole.data(), long(n));  // never crashes or reads past n
    }
}

// The library steps over a whole UTF-8 sequence as its lead byte announces
// it: a text cut inside one must still end at its own end.
TEST(XmlLoadFromMemory, TextCutInsideAUtf8SequenceFailsAtItsEnd)
{
    // UTF-8 is switched on by the declaration or by the byte order mark. The heads leave the
    // parser in element text, in an attribute value or just after an ampersand.
    const char* const heads[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><song><a>", "\xEF\xBB\xBF<song><a>",
                                 "\xEF\xBB\xBF<song><a b=\"", "\xEF\xBB\xBF<song><a>x&"};
    // Lead byte C3 announces two bytes, E2 three and F0 four; each cut stops one to three bytes
    // short.
    const char* const cuts[] = {"\xC3", "\xE2", "\xE2\x82", "\xF0", "\xF0\x9F", "\xF0\x9F\x8E"};
    for (const char* head : heads) {
        for (const char* cut : cuts) {
            const std::string text = std::string(head) + cut;
            SCOPED_TRACE(text);
            TiXmlDocumentEx document;
            EXPECT_FALSE(document.LoadFromMemory(text.data(), long(text.size())));
            EXPECT_NE(0, document.FullErrorId());
        }
    }

    // Through the library's entry, with the rest of an element written
    // right behind the terminator: the text ends at its terminator.
    const char hidden[] = "\xEF\xBB\xBF<song><a>\xE2\x82\0</a></song>";
    TiXmlDocumentEx document;
    TiXmlDocument& base = document;
    // E2 announces three bytes, but the third is the terminator. Stepping over it would reach the
    // closing tags behind and make the parse succeed.
    EXPECT_EQ(nullptr, base.Parse(hidden));
    EXPECT_TRUE(base.Error());
    // Whole sequences still read.
    const char whole[] = "\xEF\xBB\xBF<song><a>\xE2\x82\xAC</a></song>";
    ASSERT_TRUE(document.LoadFromMemory(whole, sizeof(whole) - 1)) << document.FullErrorDesc();
    EXPECT_STREQ("\xE2\x82\xAC", document.RootElement()->FirstChildElement("a")->GetText());
}

class XmlLoadFile : public FileTestDisc {};

TEST_F(XmlLoadFile, ReadsThroughTheFileLayer)
{
    addFile("data/songs/hit.xml", "<song>\r\n<move/>\r\n</song>");
    mountDisc();
    TiXmlDocumentEx document;
    // The path differs from the stored one in its separators and in case, and still finds the
    // file. Value keeps the spelling that was passed in.
    ASSERT_TRUE(document.LoadFromFile("data\\songs\\HIT.xml"));
    EXPECT_STREQ("data\\songs\\HIT.xml", document.Value());
    EXPECT_NE(nullptr, document.RootElement()->FirstChildElement("move"));

    TiXmlDocumentEx named("data/songs/hit.xml");
    // Without an argument the path comes from the name given to the constructor.
    EXPECT_TRUE(named.LoadFromFile());
}

TEST_F(XmlLoadFile, MissingFileFailsToOpen)
{
    mountDisc();
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("data\\nothing.xml"));
    EXPECT_EQ(TiXmlBase::TIXML_ERROR_OPENING_FILE, document.FullErrorId());
    // The document's own file is reported without a path, unlike a missing include.
    EXPECT_STREQ("Failed to open file", document.FullErrorDesc());
}

TEST_F(XmlLoadFile, NamesCannotLeaveTheDisc)
{
    // The file really is written to the host, so the load doesn't fail just because there was
    // nothing to find.
    writeHostFile(outer + "/secret.xml", "<secret/>");
    mountDisc();
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("../secret.xml"));
}

}  // namespace
