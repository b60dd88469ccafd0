// FRAGFILE fragments: where the included file is found, how its nodes join
// the document, and the errors of missing, broken and circular includes.
#include "engine/file/xml_document.h"
#include "tests/engine/file/file_test_disc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds small sets of XML files, loads a document that pulls one into another, and checks either
// the joined tree or the error that is left. Each test first calls addFile, then mountDisc, and
// only then loads by path or parses text held in memory. The children helper turns one level of a
// tree into strings, so that order and node kinds are compared in one step, and the visitors near
// the end record what Accept shows them. Paths in the expected values are written from the disc's
// root, while names inside FRAGFILE elements are relative.
class XmlFragments : public FileTestDisc {
protected:
    // Names of the top-level children of node, fragments as "#path".
    static std::vector<std::string> children(const TiXmlNode* node)
    {
        // Walks nodes of every kind, so comments appear with their text as Value, blanks included.
        // It doesn't go down a level: grandchildren are missing from the list.
        std::vector<std::string> names;
        for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling())
            names.push_back(ToFragment(c) ? "#" + std::string(c->Value()) : std::string(c->Value()));
        return names;
    }
};

TEST_F(XmlFragments, IncludedNodesFollowTheFragmentInOrder)
{
    // The three children of root become six: the FRAGFILE place holds the fragment node, and the
    // three nodes of b.xml stand between it and last.
    addFile("world/a.xml", "<root><first/><FRAGFILE name=\"b.xml\"/><last/></root>");
    addFile("world/b.xml", "<one>1</one><!-- note --><two/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromFile("world/a.xml")) << document.FullErrorDesc();
    const TiXmlElement* root = document.RootElement();
    // A fragment's Value is the resolved path, world/b.xml, and not the b.xml that was written in
    // the element.
    EXPECT_EQ((std::vector<std::string>{"first", "#world/b.xml", "one", " note ", "two", "last"}), children(root));

    // Code reading the document sees the included elements as siblings.
    const TiXmlElement* first = root->FirstChildElement();
    // The fragment node lies between first and one, but it isn't an element, so the element walk
    // steps over it.
    EXPECT_STREQ("one", first->NextSiblingElement()->Value());
    EXPECT_STREQ("1", root->FirstChildElement("one")->GetText());

    // NextSibling returns nodes of any kind and so reaches the fragment that NextSiblingElement
    // passed over.
    const TiXmlFragment* fragment = ToFragment(first->NextSibling());
    ASSERT_NE(nullptr, fragment);
    EXPECT_EQ(kTiXmlFragmentType, fragment->Type());
    ASSERT_NE(nullptr, fragment->FragmentElement());
    // The fragment keeps the FRAGFILE element as it was read, with the relative name, which
    // printing needs to write the include back.
    EXPECT_STREQ("FRAGFILE", fragment->FragmentElement()->Value());
    EXPECT_STREQ("b.xml", fragment->FragmentElement()->Attribute("name"));
    // The fragment belongs to the including document and isn't marked; the mark is for what it
    // brought in, comments too, as the checks below show.
    EXPECT_FALSE(fragment->fromFragment);

    EXPECT_FALSE(IsFromFragment(first));
    EXPECT_TRUE(IsFromFragment(root->FirstChildElement("one")));
    EXPECT_TRUE(IsFromFragment(root->FirstChildElement("one")->NextSibling()));
    EXPECT_FALSE(IsFromFragment(root->FirstChildElement("last")));
}

TEST_F(XmlFragments, PathIsRelativeToTheIncludingDocument)
{
    // Both folders hold an a.xml with the same text and a b.xml with different content, so the
    // element found tells which b.xml was opened.
    addFile("world/a.xml", "<a><FRAGFILE name=\"b.xml\"/></a>");
    addFile("world/b.xml", "<fromWorld/>");
    addFile("a.xml", "<a><FRAGFILE name=\"b.xml\"/></a>");
    addFile("b.xml", "<fromRoot/>");
    mountDisc();
    TiXmlDocumentEx inWorld, atRoot;
    // The backslash counts as a separator when the folder is taken from the document's name,
    // otherwise b.xml would be looked up at the root.
    ASSERT_TRUE(inWorld.LoadFromFile("world\\a.xml")) << inWorld.FullErrorDesc();
    EXPECT_NE(nullptr, inWorld.RootElement()->FirstChildElement("fromWorld"));
    ASSERT_TRUE(atRoot.LoadFromFile("a.xml")) << atRoot.FullErrorDesc();
    EXPECT_NE(nullptr, atRoot.RootElement()->FirstChildElement("fromRoot"));
}

TEST_F(XmlFragments, NestedFragmentsAndTopLevelFragments)
{
    // The name c.xml is resolved against the folder of sub/b.xml, giving world/sub/c.xml;
    // world/c.xml doesn't exist and would fail to open.
    addFile("world/a.xml", "<FRAGFILE name=\"sub/b.xml\"/><a/>");
    addFile("world/sub/b.xml", "<b><FRAGFILE name=\"c.xml\"/></b>");
    addFile("world/sub/c.xml", "<c/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromFile("world/a.xml")) << document.FullErrorDesc();
    // The fragment comes first because the include stands before the root element. The c element
    // is missing here since it lies one level down, inside b.
    EXPECT_EQ((std::vector<std::string>{"#world/sub/b.xml", "b", "a"}), children(&document));
    const TiXmlElement* b = document.FirstChildElement("b");
    EXPECT_EQ((std::vector<std::string>{"#world/sub/c.xml", "c"}), children(b));
    EXPECT_TRUE(IsFromFragment(b));
    EXPECT_TRUE(IsFromFragment(b->FirstChildElement("c")));  // marks travel with copies
}

TEST_F(XmlFragments, FragmentsLoadFromMemoryDocumentsByName)
{
    addFile("charts/inc.xml", "<beat/>");
    mountDisc();
    const char text[] = "<chart><FRAGFILE name=\"inc.xml\"/></chart>";
    // No charts/song.xml is on the disc. The name given to the constructor only supplies the
    // folder in which inc.xml is looked up.
    TiXmlDocumentEx named("charts/song.xml");
    ASSERT_TRUE(named.LoadFromMemory(text, sizeof(text) - 1)) << named.FullErrorDesc();
    EXPECT_NE(nullptr, named.RootElement()->FirstChildElement("beat"));
}

TEST_F(XmlFragments, IncludingItselfIsCircular)
{
    addFile("world/a.xml", "<a>\n  <FRAGFILE name=\"a.xml\"/>\n</a>");
    mountDisc();
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("world/a.xml"));
    // The plain number pins the value of the error id, while the other circular tests use the
    // constant.
    EXPECT_EQ(17, document.FullErrorId());
    // The first path is the file about to be included, the second is the file that asks for it.
    EXPECT_STREQ("Circular fragment(s) world/a.xml from world/a.xml", document.FullErrorDesc());
    // Rows and columns count from 1 and point at the FRAGFILE element: after one line feed and two
    // blanks that is row 2, column 3.
    EXPECT_EQ(2, document.FullErrorRow());
    EXPECT_EQ(3, document.FullErrorCol());
}

TEST_F(XmlFragments, IncludingEachOtherIsCircular)
{
    addFile("world/a.xml", "<a><FRAGFILE name=\"b.xml\"/></a>");
    addFile("world/b.xml", "<b/>\n<FRAGFILE name=\"a.xml\"/>");
    mountDisc();
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("world/a.xml"));
    EXPECT_EQ(TIXML_ERROR_CIRCULAR_FRAGMENT, document.FullErrorId());
    // The circle closes inside b.xml, so the position belongs to that file: its include is on row
    // 2, while the one in a.xml is on row 1.
    EXPECT_STREQ("Circular fragment(s) world/a.xml from world/b.xml", document.FullErrorDesc());
    EXPECT_EQ(2, document.FullErrorRow());
}

TEST_F(XmlFragments, OtherSpellingsOfTheSameFileAreCircular)
{
    // Folding the dots gives world/A.XML, which must match world/a.xml without regard to case. No
    // sub folder is added, so the path has to be folded as text.
    addFile("world/a.xml", "<a><FRAGFILE name=\"./sub/../A.XML\"/></a>");
    addFile("world/b.xml", "<b><FRAGFILE name=\"..\\world\\b.xml\"/></b>");
    mountDisc();
    TiXmlDocumentEx a, b;
    EXPECT_FALSE(a.LoadFromFile("world\\a.xml"));
    EXPECT_EQ(TIXML_ERROR_CIRCULAR_FRAGMENT, a.FullErrorId());
    EXPECT_FALSE(b.LoadFromFile("world/b.xml"));
    EXPECT_EQ(TIXML_ERROR_CIRCULAR_FRAGMENT, b.FullErrorId());
}

TEST_F(XmlFragments, DeepChainsStop)
{
    // No file repeats in this chain, so only the depth limit can stop it. The last file added
    // names one that doesn't exist; a limit set too high would therefore end in an opening error
    // and not the circular one expected here.
    for (int i = 0; i <= kMaxXmlFragmentDepth; ++i)
        addFile("d" + std::to_string(i) + ".xml",
                "<d><FRAGFILE name=\"d" + std::to_string(i + 1) + ".xml\"/></d>");
    mountDisc();
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("d0.xml"));
    EXPECT_EQ(TIXML_ERROR_CIRCULAR_FRAGMENT, document.FullErrorId());
}

TEST_F(XmlFragments, MissingFileFailsToOpenWithItsPath)
{
    addFile("world/a.xml", "<a>\n\n    <FRAGFILE name=\"gone.xml\"/></a>");
    mountDisc();
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("world/a.xml"));
    EXPECT_EQ(TiXmlBase::TIXML_ERROR_OPENING_FILE, document.FullErrorId());
    // For an include the message carries the resolved path, so that the reader can tell which file
    // was wanted.
    EXPECT_STREQ("Failed to open file world/gone.xml", document.FullErrorDesc());
    EXPECT_EQ(3, document.FullErrorRow());
    EXPECT_EQ(5, document.FullErrorCol());
}

TEST_F(XmlFragments, IncludedFilesErrorsAreTakenOver)
{
    addFile("world/a.xml", "<a><FRAGFILE name=\"b.xml\"/></a>");
    addFile("world/b.xml", "<b>\n<c>\n</b>");
    mountDisc();
    TiXmlDocumentEx broken;
    // The same 12 characters as b.xml are parsed directly to get the reference error. Comparing
    // with it avoids fixing the library's own id and position in this test.
    ASSERT_FALSE(broken.LoadFromMemory("<b>\n<c>\n</b>", 12));
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("world/a.xml"));
    EXPECT_EQ(broken.FullErrorId(), document.FullErrorId());
    EXPECT_STREQ(broken.FullErrorDesc(), document.FullErrorDesc());
    EXPECT_EQ(broken.FullErrorRow(), document.FullErrorRow());
    EXPECT_EQ(broken.FullErrorCol(), document.FullErrorCol());
}

TEST_F(XmlFragments, MalformedFragmentElementsFail)
{
    // The attribute is called file, not name. As b.xml exists, the failure can't come from a
    // missing file.
    addFile("world/noname.xml", "<a><FRAGFILE file=\"b.xml\"/></a>");
    addFile("world/b.xml", "<b/>");
    mountDisc();
    TiXmlDocumentEx document;
    EXPECT_FALSE(document.LoadFromFile("world/noname.xml"));
    EXPECT_EQ(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, document.FullErrorId());

    // This document name ends in a separator and has no file part. The include then fails to open,
    // although world/b.xml is on the disc.
    TiXmlDocumentEx directory("world/");
    const char text[] = "<a><FRAGFILE name=\"b.xml\"/></a>";
    EXPECT_FALSE(directory.LoadFromMemory(text, sizeof(text) - 1));
    EXPECT_EQ(TiXmlBase::TIXML_ERROR_OPENING_FILE, directory.FullErrorId());

    // Only the exact capitals make a fragment.
    TiXmlDocumentEx lower("world/x.xml");
    // In small letters the element stays an ordinary one: the load succeeds and nothing is brought
    // in.
    const char other[] = "<a><fragfile name=\"b.xml\"/></a>";
    ASSERT_TRUE(lower.LoadFromMemory(other, sizeof(other) - 1));
    EXPECT_EQ(nullptr, lower.RootElement()->FirstChildElement("b"));
}

// Records paths and element names in the order visited, rather than counting them. Each element
// name ends in a comma, but paths are joined without one, which is enough for a single fragment.
class CountingVisitor : public TiXmlFragmentVisitor {
public:
    using TiXmlFragmentVisitor::Visit;
    // Declaring this overload would hide the inherited Visit overloads, hence the using line above
    // it.
    bool Visit(const TiXmlFragment& fragment) override
    {
        paths += fragment.Value();
        return true;
    }
    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute*) override
    {
        elements += std::string(element.Value()) + ",";
        return true;
    }
    std::string paths;
    std::string elements;
};

TEST_F(XmlFragments, VisitorsThatKnowFragmentsSeeThem)
{
    addFile("a.xml", "<a><FRAGFILE name=\"b.xml\"/></a>");
    addFile("b.xml", "<b/>");
    mountDisc();
    TiXmlDocumentEx document;
    ASSERT_TRUE(document.LoadFromFile("a.xml"));
    CountingVisitor visitor;
    document.Accept(&visitor);
    EXPECT_EQ("b.xml", visitor.paths);
    EXPECT_EQ("a,b,", visitor.elements);  // a fragment's children are its visitor's business

    // A reading visitor of the library passes over fragments and sees the
    // included content as the document's own.
    class ElementNames : public TiXmlVisitor {
    public:
        bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute*) override
        {
            names += std::string(element.Value()) + ",";
            return true;
        }
        std::string names;
    } reader;
    // A plain TiXmlVisitor has no overload for fragments, yet gets the same element list, so b is
    // visited once and not again through its fragment.
    document.Accept(&reader);
    EXPECT_EQ("a,b,", reader.names);

    const TiXmlFragment* fragment = ToFragment(document.RootElement()->FirstChild());
    ASSERT_NE(nullptr, fragment);
    // The clone carries the path but no children, and the caller owns it.
    TiXmlNode* clone = fragment->Clone();
    EXPECT_STREQ("b.xml", clone->Value());
    EXPECT_EQ(nullptr, clone->FirstChild());
    delete clone;
}

}  // namespace
