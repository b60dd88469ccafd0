// Printing documents: the library's layout, included content left out, and
// per-element print rules.
#include "engine/file/xml_document.h"
#include "engine/file/xml_printer.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string printed(const TiXmlDocumentEx& document)
{
    TiXmlRulePrinter printer;
    document.Accept(&printer);
    return printer.Str();
}

// What Print writes to a file.
std::string printedToFile(const TiXmlNode& node, int depth)
{
    FILE* file = std::tmpfile();
    node.Print(file, depth);
    std::string text(size_t(std::ftell(file)), '\0');
    std::rewind(file);
    size_t got = std::fread(&text[0], 1, text.size(), file);
    std::fclose(file);
    text.resize(got);
    return text;
}

TiXmlDocumentEx* parsed(const char* text)
{
    TiXmlDocumentEx* document = new TiXmlDocumentEx;
    EXPECT_TRUE(document->LoadFromMemory(text, long(std::strlen(text)))) << document->ErrorDesc();
    return document;
}

TEST(XmlPrint, UsesTheLibraryLayoutWithTabs)
{
    std::unique_ptr<TiXmlDocumentEx> document(parsed(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><!-- top -->"
        "<song title='A &amp; B' q='say \"hi\"'><empty/><text>a&lt;b</text>"
        "<mixed>x<in/>y</mixed><data><![CDATA[<raw>]]></data></song>"));
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<!-- top -->\n"
              "<song title=\"A &amp; B\" q='say &quot;hi&quot;'>\n"
              "\t<empty />\n"
              "\t<text>a&lt;b</text>\n"
              "\t<mixed>x\n"
              "\t\t<in />y\n"
              "\t</mixed>\n"
              "\t<data>\n"
              "\t\t<![CDATA[<raw>]]>\n"
              "</data>\n"
              "</song>\n",
              printed(*document));
    EXPECT_EQ(printed(*document), printedToFile(*document, 0));
}

class XmlPrintFragments : public FileTestDisc {};

TEST_F(XmlPrintFragments, WritesBackOnlyTheFragmentElement)
{
    addFile("world/a.xml", "<root><x/><FRAGFILE name=\"b.xml\"/><y>t</y></root>");
    addFile("world/b.xml", "<?xml version=\"1.0\" ?><!-- included --><inc a=\"1\">text<deep/></inc><inc2/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFile("world/a.xml")) << document.ErrorDesc();
    const std::string expected = "<root>\n"
                                 "\t<x />\n"
                                 "\t<FRAGFILE name=\"b.xml\" />\n"
                                 "\t<y>t</y>\n"
                                 "</root>\n";
    EXPECT_EQ(expected, printed(document));
    EXPECT_EQ(expected, printedToFile(document, 0));

    // The fragment alone prints its FRAGFILE element.
    const TiXmlNode* fragment = document.RootElement()->FirstChild()->NextSibling();
    EXPECT_EQ("\t<FRAGFILE name=\"b.xml\" />", printedToFile(*fragment, 1));

    // Printed text loads again to the same document.
    TiXmlDocumentEx again("world/again.xml");
    ASSERT_TRUE(again.LoadFromMemory(expected.data(), long(expected.size()))) << again.ErrorDesc();
    EXPECT_EQ(expected, printed(again));
    EXPECT_NE(nullptr, again.RootElement()->FirstChildElement("inc2"));
}

TEST_F(XmlPrintFragments, TopLevelFragmentsAndNestedIncludes)
{
    addFile("a.xml", "<FRAGFILE name=\"b.xml\"/><a/>");
    addFile("b.xml", "<b><FRAGFILE name=\"c.xml\"/></b>");
    addFile("c.xml", "<c/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFile("a.xml")) << document.ErrorDesc();
    EXPECT_EQ("<FRAGFILE name=\"b.xml\" />\n<a />\n", printed(document));

    TiXmlDocumentEx b;
    ASSERT_TRUE(b.LoadFile("b.xml"));
    EXPECT_EQ("<b>\n\t<FRAGFILE name=\"c.xml\" />\n</b>\n", printed(b));
}

TEST(XmlFormatRule, CutsTheFormatIntoFiveParts)
{
    TiXmlFormatElementRule rule;
    ASSERT_TRUE(rule.Cut("1<T2A3>4C5</T>ignored"));
    EXPECT_STREQ("1", rule.parts[0]);
    EXPECT_STREQ("2", rule.parts[1]);
    EXPECT_STREQ("3", rule.parts[2]);
    EXPECT_STREQ("4", rule.parts[3]);
    EXPECT_STREQ("5", rule.parts[4]);
    ASSERT_TRUE(rule.Cut("<TA>C</T>"));
    EXPECT_STREQ("", rule.parts[4]);

    const std::string longPart(TiXmlFormatElementRule::kMaxPartLength + 1, ' ');
    const std::string bad[] = {"", "A>C</T>", "<T>AC</T>", "<TA>C", "<TA>C</T", "<T" + longPart + "A>C</T>"};
    for (const std::string& format : bad)
        EXPECT_FALSE(rule.Cut(format.c_str())) << format;
    EXPECT_TRUE(rule.Cut(("<T A>C" + longPart.substr(1) + "</T>").c_str()));
}

TEST(XmlFormatRule, LaysOutTheNamedElements)
{
    std::unique_ptr<TiXmlDocumentEx> document(
        parsed("<moves><Move id=\"1\" beat=\"2\"><step/>go</Move><move/><other/></moves>"));
    EXPECT_FALSE(document->AddFormatRule("move", "<T>C</T>"));  // no marker "A"
    ASSERT_TRUE(document->AddFormatRule("MOVE", "~<T_A+>|C^</T>"));
    EXPECT_NE(nullptr, document->FindFormatRule("Move"));
    EXPECT_EQ(nullptr, document->FindFormatRule("other"));
    EXPECT_EQ("<moves>\n"
              "\t~<Move_id=\"1\"_beat=\"2\"+>|\t<step />|go\t^</Move>\n"
              "\t~<move+>\t^</move>\n"
              "\t<other />\n"
              "</moves>\n",
              printed(*document));
}

TEST_F(XmlPrintFragments, RulesSkipIncludedElementsButKeepTheirSeparators)
{
    addFile("list.xml", "<list><item/><FRAGFILE name=\"more.xml\"/></list>");
    addFile("more.xml", "<item/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFile("list.xml"));
    ASSERT_TRUE(document.AddFormatRule("list", "<T A>\nC\n</T>"));
    EXPECT_EQ("<list>\n<item />\n<FRAGFILE name=\"more.xml\" />\n\n</list>\n", printed(document));

    // The separators of an included element print nothing.
    TiXmlRulePrinter printer(&document);
    const TiXmlElement* included = document.RootElement()->LastChild()->ToElement();
    ASSERT_TRUE(document.IsFromFragment(included));
    EXPECT_EQ(0, printer.PrintFormattingCharacters(*included, "\t\t"));
    EXPECT_EQ(2, printer.PrintFormattingCharacters(*document.RootElement(), "\t \t"));
    EXPECT_EQ("\t \t", printer.Str());
}

}  // namespace
