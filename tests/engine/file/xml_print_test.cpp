// Printing documents: the library's layout, included content left out, and
// per-element print rules.
#include "engine/file/xml_document.h"
#include "engine/file/xml_printer.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares exact printed text from the rule printer, from Print into a file, and from the
// library's own printer and stream operators. Documents are parsed from literals or loaded from a
// mounted disc, then sent through one or more of these ways, which must agree on leaving out what
// an include brought in. The helpers turn each way into a string. Later tests cut a format into
// its parts, attach rules to element names, and check that the mark on included nodes stays with
// the node itself and is seen through the library's base type too.
std::string printedText(const TiXmlDocumentEx& document)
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
    // The position after Print is the number of bytes written, as the temporary file is a binary
    // one.
    std::string text(size_t(std::ftell(file)), '\0');
    // C requires a repositioning call between writing to a stream and reading from it, besides the
    // need to go back to the start.
    std::rewind(file);
    size_t got = std::fread(&text[0], 1, text.size(), file);
    std::fclose(file);
    text.resize(got);
    return text;
}

// The caller owns the result and wraps it in a unique_ptr. A failed parse is reported with EXPECT,
// since ASSERT can't be used in a function that returns a value, and the document is returned all
// the same.
TiXmlDocumentEx* parsed(const char* text)
{
    TiXmlDocumentEx* document = new TiXmlDocumentEx;
    EXPECT_TRUE(document->LoadFromMemory(text, long(std::strlen(text)))) << document->FullErrorDesc();
    return document;
}

TEST(XmlPrint, UsesTheLibraryLayoutWithTabs)
{
    std::unique_ptr<TiXmlDocumentEx> document(parsed(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><!-- top -->"
        "<song title='A &amp; B' q='say \"hi\"'><empty/><text>a&lt;b</text>"
        "<mixed>x<in/>y</mixed><data><![CDATA[<raw>]]></data></song>"));
    // A value that holds double quotes is put in single ones, and its quotes are still written as
    // entities. A lone text child stays on its element's line, while mixed content and CDATA break
    // it.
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
              printedText(*document));
    // Print and the visitor are separate ways through the code, so both are held to the same
    // layout.
    EXPECT_EQ(printedText(*document), printedToFile(*document, 0));
}

class XmlPrintFragments : public FileTestDisc {};

TEST_F(XmlPrintFragments, WritesBackOnlyTheFragmentElement)
{
    addFile("world/a.xml", "<root><x/><FRAGFILE name=\"b.xml\"/><y>t</y></root>");
    // The included file has a declaration, a comment, text and nested elements, so leaving out
    // elements alone would not be enough to pass.
    addFile("world/b.xml", "<?xml version=\"1.0\" ?><!-- included --><inc a=\"1\">text<deep/></inc><inc2/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromFile("world/a.xml")) << document.FullErrorDesc();
    const std::string expected = "<root>\n"
                                 "\t<x />\n"
                                 "\t<FRAGFILE name=\"b.xml\" />\n"
                                 "\t<y>t</y>\n"
                                 "</root>\n";
    EXPECT_EQ(expected, printedText(document));
    EXPECT_EQ(expected, printedToFile(document, 0));

    // The fragment alone prints its FRAGFILE element.
    const TiXmlNode* fragment = document.RootElement()->FirstChild()->NextSibling();
    // The depth of 1 gives one tab. There is no line feed at the end, because the enclosing print
    // adds it.
    EXPECT_EQ("\t<FRAGFILE name=\"b.xml\" />", printedToFile(*fragment, 1));

    // Printed text loads again to the same document.
    TiXmlDocumentEx again("world/again.xml");
    ASSERT_TRUE(again.LoadFromMemory(expected.data(), long(expected.size()))) << again.FullErrorDesc();
    EXPECT_EQ(expected, printedText(again));
    // The expected text has no inc2, so finding it proves that the reload followed the include
    // once more.
    EXPECT_NE(nullptr, again.RootElement()->FirstChildElement("inc2"));
}

// The library's printer (and the stream operators built on it) writes the
// include, not what it brought in, as Print does.
TEST_F(XmlPrintFragments, TheLibrarysPrinterWritesTheIncludeNotItsContent)
{
    addFile("w/a.xml", "<root><x/><FRAGFILE name=\"b.xml\"/><y>t</y></root>");
    addFile("w/b.xml", "<!-- included --><inc a=\"1\">text<deep/></inc><FRAGFILE name=\"c.xml\"/>");
    addFile("w/c.xml", "<nested/>");
    addFile("w/top.xml", "<FRAGFILE name=\"b.xml\"/><own/>");
    mountDisc();
    // One case has the include inside the root element, the other at the top level before it. In
    // both, b.xml includes c.xml, whose FRAGFILE element must not be printed either.
    const struct {
        const char* file;
        const char* printed;  // by the library's printer, default layout
        const char* streamed;
    } cases[] = {
        {"w/a.xml", "<root>\n    <x />\n    <FRAGFILE name=\"b.xml\" />\n    <y>t</y>\n</root>\n",
         "<root><x /><FRAGFILE name=\"b.xml\" /><y>t</y></root>"},
        {"w/top.xml", "<FRAGFILE name=\"b.xml\" />\n<own />\n", "<FRAGFILE name=\"b.xml\" /><own />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TiXmlDocumentEx document;
        ASSERT_TRUE(document.LoadFromFile(c.file)) << document.FullErrorDesc();
        // The included content is in the document all the same.
        ASSERT_TRUE(document.FirstChildElement("inc") || document.RootElement()->FirstChildElement("inc"));
        // The library's printer indents with four blanks by default, unlike the tabs of the rule
        // printer.
        TiXmlPrinter printer;
        document.Accept(&printer);
        EXPECT_EQ(c.printed, printer.Str());
        std::string text;
        // The stream operators print without indents or line feeds, and the string and ostream
        // forms must give the same text.
        text << document;
        EXPECT_EQ(c.streamed, text);
        std::ostringstream stream;
        stream << document;
        EXPECT_EQ(c.streamed, stream.str());
    }
}

TEST_F(XmlPrintFragments, TopLevelFragmentsAndNestedIncludes)
{
    addFile("a.xml", "<FRAGFILE name=\"b.xml\"/><a/>");
    addFile("b.xml", "<b><FRAGFILE name=\"c.xml\"/></b>");
    addFile("c.xml", "<c/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromFile("a.xml")) << document.FullErrorDesc();
    // Only the outer include is written; the one inside b.xml is itself included content here.
    EXPECT_EQ("<FRAGFILE name=\"b.xml\" />\n<a />\n", printedText(document));

    TiXmlDocumentEx b;
    ASSERT_TRUE(b.LoadFromFile("b.xml"));
    // Loaded directly, b.xml owns its include, so the element left out above is now printed.
    EXPECT_EQ("<b>\n\t<FRAGFILE name=\"c.xml\" />\n</b>\n", printedText(b));
}

TEST(XmlFormatRule, CutsTheFormatIntoFiveParts)
{
    TiXmlFormatElementRule rule;
    // The markers are <T, A, >, C and </T>, in that order. The parts are the text before the first
    // marker and between each pair, so the digits 1 to 5 land in slots 0 to 4, and text after </T>
    // is dropped.
    ASSERT_TRUE(rule.Cut("1<T2A3>4C5</T>ignored"));
    EXPECT_STREQ("1", rule.parts[0]);
    EXPECT_STREQ("2", rule.parts[1]);
    EXPECT_STREQ("3", rule.parts[2]);
    EXPECT_STREQ("4", rule.parts[3]);
    EXPECT_STREQ("5", rule.parts[4]);
    // Markers may touch. Cutting again with the same rule must also empty the last part, which
    // held 5 before.
    ASSERT_TRUE(rule.Cut("<TA>C</T>"));
    EXPECT_STREQ("", rule.parts[4]);

    const std::string longPart(TiXmlFormatElementRule::kMaxPartLength + 1, ' ');
    // In turn: an empty format, no opening marker, A outside the tag, no closing marker, a closing
    // marker cut short, and a part one character too long.
    const std::string bad[] = {"", "A>C</T>", "<T>AC</T>", "<TA>C", "<TA>C</T", "<T" + longPart + "A>C</T>"};
    for (const std::string& format : bad)
        EXPECT_FALSE(rule.Cut(format.c_str())) << format;
    // Dropping one blank leaves exactly kMaxPartLength characters, which is still accepted.
    EXPECT_TRUE(rule.Cut(("<T A>C" + longPart.substr(1) + "</T>").c_str()));
}

TEST(XmlFormatRule, LaysOutTheNamedElements)
{
    std::unique_ptr<TiXmlDocumentEx> document(
        parsed("<moves><Move id=\"1\" beat=\"2\"><step/>go</Move><move/><other/></moves>"));
    EXPECT_FALSE(document->AddFormatRule("move", "<T>C</T>"));  // no marker "A"
    // The parts are ~ before the tag, _ before each attribute, + before the closing bracket, |
    // before each child and ^ before the end tag.
    ASSERT_TRUE(document->AddFormatRule("MOVE", "~<T_A+>|C^</T>"));
    EXPECT_NE(nullptr, document->FindFormatRule("Move"));
    EXPECT_EQ(nullptr, document->FindFormatRule("other"));
    // The rule is found whatever the case, but each element prints its own spelling. The empty
    // move gets no | since it has no children, and it is written with a start and an end tag
    // instead of the short form.
    EXPECT_EQ("<moves>\n"
              "\t~<Move_id=\"1\"_beat=\"2\"+>|\t<step />|go\t^</Move>\n"
              "\t~<move+>\t^</move>\n"
              "\t<other />\n"
              "</moves>\n",
              printedText(*document));
}

TEST_F(XmlPrintFragments, RulesSkipIncludedElementsButKeepTheirSeparators)
{
    addFile("list.xml", "<list><item/><FRAGFILE name=\"more.xml\"/></list>");
    addFile("more.xml", "<item/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromFile("list.xml"));
    ASSERT_TRUE(document.AddFormatRule("list", "<T A>\nC\n</T>"));
    // The rule writes a line feed before each child and one before the end tag. The included item
    // prints nothing but its separator remains, which leaves the empty line after the FRAGFILE
    // element.
    EXPECT_EQ("<list>\n<item />\n<FRAGFILE name=\"more.xml\" />\n\n</list>\n", printedText(document));

    // The separators of an included element print nothing.
    TiXmlRulePrinter printer(&document);
    // Included nodes follow their fragment, so the last child is the item from more.xml.
    const TiXmlElement* included = document.RootElement()->LastChild()->ToElement();
    ASSERT_TRUE(IsFromFragment(included));
    EXPECT_EQ(0, printer.PrintFormattingCharacters(*included, "\t\t"));
    // The result is 2 for three characters, two tabs and a blank, although all three are printed.
    EXPECT_EQ(2, printer.PrintFormattingCharacters(*document.RootElement(), "\t \t"));
    EXPECT_EQ("\t \t", printer.Str());
}

// The mark belongs to the node: a node removed from the document takes it
// along, and a new node (even at the same address) is the document's own.
TEST_F(XmlPrintFragments, ANewNodeWhereAnIncludedOneWasIsNotIncludedContent)
{
    addFile("a.xml", "<root><FRAGFILE name=\"b.xml\"/></root>");
    addFile("b.xml", "<inc/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromFile("a.xml")) << document.FullErrorDesc();
    TiXmlElement* root = document.RootElement();
    TiXmlNode* included = root->LastChild();
    ASSERT_TRUE(IsFromFragment(included));
    // A marked copy whose memory the test owns, so a plain element can be
    // built in the very memory an included node had, whatever the heap does.
    TiXmlNode* copy = included->Clone();
    ASSERT_TRUE(IsFromFragment(copy));
    // RemoveChild deletes the included node, so the copy has to be taken before this.
    root->RemoveChild(included);
    // The cast gives the start of the complete object, which is where the new element must be
    // built.
    void* const memory = dynamic_cast<void*>(copy);
    // Runs the destructor without freeing the memory, so the block can be used again on the next
    // line.
    copy->~TiXmlNode();
    TiXmlElement* added = new (memory) TiXmlElement("added");
    // The tree takes ownership of the new element and deletes it along with the document.
    root->LinkEndChild(added);
    EXPECT_FALSE(IsFromFragment(added));
    EXPECT_NE(std::string::npos, printedText(document).find("<added />"));
    EXPECT_EQ(printedText(document), printedToFile(document, 0));
}

// Code that holds the library's document type reaches the fragments: its
// parse takes them in, its print leaves them out, and its error reports a
// fragment that failed.
TEST_F(XmlPrintFragments, TheLibrarysOwnEntryPointsReachFragments)
{
    addFile("w/a.xml", "<root><FRAGFILE name=\"b.xml\"/></root>");
    addFile("w/b.xml", "<inc/>");
    mountDisc();
    // The name supplies the folder for b.xml. The text parsed below differs from w/a.xml on the
    // disc by its own element, which shows that Parse used the text.
    TiXmlDocumentEx document("w/a.xml");
    TiXmlDocument& base = document;
    const char text[] = "<root><FRAGFILE name=\"b.xml\"/><own/></root>";
    // The call goes through the base type, so it reaches the fragment handling only by virtual
    // dispatch.
    base.Parse(text);
    EXPECT_FALSE(base.Error()) << base.ErrorDesc();
    EXPECT_NE(nullptr, base.RootElement()->FirstChildElement("inc"));
    const std::string expected = "<root>\n\t<FRAGFILE name=\"b.xml\" />\n\t<own />\n</root>\n";
    EXPECT_EQ(expected, printedToFile(base, 0));
    // The library's element print leaves included elements out too.
    EXPECT_EQ(std::string::npos, printedToFile(*base.RootElement(), 0).find("inc"));

    // An opening failure has the same id on both sides. The library has no id for a circular
    // include, so the base reports the general TIXML_ERROR and the exact id is read from
    // FullErrorId.
    const struct {
        const char* text;
        int libraryId;
        int fullId;
        const char* fullDesc;
    } failures[] = {
        {"<r><FRAGFILE name=\"gone.xml\"/></r>", TiXmlBase::TIXML_ERROR_OPENING_FILE,
         TiXmlBase::TIXML_ERROR_OPENING_FILE, "Failed to open file w/gone.xml"},
        {"<r><FRAGFILE name=\"a.xml\"/></r>", TiXmlBase::TIXML_ERROR, TIXML_ERROR_CIRCULAR_FRAGMENT,
         "Circular fragment(s) w/a.xml from w/a.xml"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.text);
        base.ClearError();
        base.Parse(f.text);
        EXPECT_TRUE(base.Error());
        EXPECT_EQ(f.libraryId, base.ErrorId());
        EXPECT_EQ(f.fullId, document.FullErrorId());
        EXPECT_STREQ(f.fullDesc, document.FullErrorDesc());
        EXPECT_EQ(1, document.FullErrorRow());
        // Clearing through the base type must reset the full error as well, or the two would
        // disagree.
        base.ClearError();
        EXPECT_EQ(0, document.FullErrorId());
    }
}

}  // namespace
