/*
 * Builds the printed form of a node tree as text in mBuffer, which callers then write out.
 * PrintNode sets the current depth and calls the node's Accept, which comes back through
 * VisitEnter or Visit. Both VisitEnter methods return false because they print the children
 * themselves, through PrintNode again. Elements use a matching print rule of mDocument if there is
 * one and the default layout otherwise, and nodes marked as included are left out.
 */
#include "engine/file/xml_printer.h"

#include "engine/file/xml_document.h"

void TiXmlRulePrinter::Indent(int depth)
{
    for (int i = 0; i < depth; ++i)
        mBuffer += '\t';
}

void TiXmlRulePrinter::PrintNode(const TiXmlNode& node, int depth)
{
    // Printing a child calls this again with its own depth, so the old value is restored for the
    // siblings that follow.
    int saved = mDepth;
    mDepth = depth;
    node.Accept(this);
    mDepth = saved;
}

bool TiXmlRulePrinter::VisitEnter(const TiXmlDocument& document)
{
    if (!mDocument)
        mDocument = dynamic_cast<const TiXmlDocumentEx*>(&document);
    for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        // Skipped before the newline is added, or each included node would leave an empty line.
        if (IsFromFragment(node))
            continue;
        PrintNode(*node, mDepth);
        mBuffer += '\n';
    }
    return false;  // the children are printed
}

bool TiXmlRulePrinter::VisitEnter(const TiXmlElement& element, const TiXmlAttribute* /*firstAttribute*/)
{
    PrintElement(element, mDepth);
    return false;  // the children are printed
}

bool TiXmlRulePrinter::VisitExit(const TiXmlElement& /*element*/)
{
    // Accept calls this even after VisitEnter returned false. PrintElement has already written the
    // end tag, and true lets a surrounding walk continue.
    return true;
}

void TiXmlRulePrinter::PrintElement(const TiXmlElement& element, int depth)
{
    if (IsFromFragment(&element))
        return;
    if (mDocument) {
        if (const TiXmlFormatElementRule* rule = mDocument->FindFormatRule(element.Value())) {
            PrintFormatted(element, *rule, depth);
            return;
        }
    }
    Indent(depth);
    mBuffer += '<';
    mBuffer += element.Value();
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        mBuffer += ' ';
        // With a null file the library appends the attribute to the string instead.
        attribute->Print(nullptr, depth, &mBuffer);
    }
    const TiXmlNode* first = element.FirstChild();
    if (!first) {
        mBuffer += " />";
    } else if (first == element.LastChild() && first->ToText()) {
        // A lone text child stays on the line of its tags, because added line breaks would become
        // part of the text around it.
        mBuffer += '>';
        PrintNode(*first, depth + 1);
        mBuffer += "</";
        mBuffer += element.Value();
        mBuffer += '>';
    } else {
        mBuffer += '>';
        for (const TiXmlNode* node = first; node; node = node->NextSibling()) {
            if (IsFromFragment(node))
                continue;
            // Text follows directly on what precedes it; other nodes start a new line, indented
            // one level deeper.
            if (!node->ToText())
                mBuffer += '\n';
            PrintNode(*node, depth + 1);
        }
        mBuffer += '\n';
        Indent(depth);
        mBuffer += "</";
        mBuffer += element.Value();
        mBuffer += '>';
    }
}

int TiXmlRulePrinter::PrintFormattingCharacters(const TiXmlElement& element, const char* part)
{
    if (IsFromFragment(&element))
        return 0;
    // A part made of a newline and two tabs appends three characters and returns 2.
    int tabs = 0;
    for (const char* c = part; *c; ++c) {
        mBuffer += *c;
        if (*c == '\t')
            ++tabs;
    }
    return tabs;
}

// The rule supplies the spacing between the pieces, even the space before each attribute; without
// it in part 1 the name and attribute would run together. Children are printed at the element's
// own depth, so extra indentation has to come from part 3. An element without children still gets
// separate start and end tags.
void TiXmlRulePrinter::PrintFormatted(const TiXmlElement& element, const TiXmlFormatElementRule& rule, int depth)
{
    if (IsFromFragment(&element))
        return;
    Indent(depth);
    PrintFormattingCharacters(element, rule.parts[0]);
    mBuffer += '<';
    mBuffer += element.Value();
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next()) {
        PrintFormattingCharacters(element, rule.parts[1]);
        attribute->Print(nullptr, depth, &mBuffer);
    }
    PrintFormattingCharacters(element, rule.parts[2]);
    mBuffer += '>';
    for (const TiXmlNode* node = element.FirstChild(); node; node = node->NextSibling()) {
        PrintFormattingCharacters(element, rule.parts[3]);
        PrintNode(*node, depth);
    }
    Indent(depth);
    PrintFormattingCharacters(element, rule.parts[4]);
    mBuffer += "</";
    mBuffer += element.Value();
    mBuffer += '>';
}

bool TiXmlRulePrinter::Visit(const TiXmlDeclaration& declaration)
{
    if (!IsFromFragment(&declaration)) {
        Indent(mDepth);
        declaration.Print(nullptr, mDepth, &mBuffer);
    }
    return true;
}

bool TiXmlRulePrinter::Visit(const TiXmlText& text)
{
    if (IsFromFragment(&text))
        return true;
    // CDATA content is written as it stands, while other text goes through EncodeString so that
    // characters such as the ampersand become entities again.
    if (text.CDATA()) {
        mBuffer += '\n';
        Indent(mDepth);
        mBuffer += "<![CDATA[";
        mBuffer += text.Value();
        mBuffer += "]]>\n";
    } else {
        TIXML_STRING encoded;
        TiXmlBase::EncodeString(text.ValueTStr(), &encoded);
        mBuffer += encoded;
    }
    return true;
}

bool TiXmlRulePrinter::Visit(const TiXmlComment& comment)
{
    if (!IsFromFragment(&comment)) {
        Indent(mDepth);
        mBuffer += "<!--";
        mBuffer += comment.Value();
        mBuffer += "-->";
    }
    return true;
}

bool TiXmlRulePrinter::Visit(const TiXmlUnknown& unknown)
{
    if (!IsFromFragment(&unknown)) {
        Indent(mDepth);
        mBuffer += '<';
        mBuffer += unknown.Value();
        mBuffer += '>';
    }
    return true;
}

bool TiXmlRulePrinter::Visit(const TiXmlFragment& fragment)
{
    if (fragment.fromFragment)
        return true;
    // The children take the fragment's own depth, because it stands where the FRAGFILE element was
    // and adds no level.
    for (const TiXmlNode* child = fragment.FirstChild(); child; child = child->NextSibling())
        PrintNode(*child, mDepth);
    return true;
}
