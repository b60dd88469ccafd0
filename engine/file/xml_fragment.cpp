/*
 * Implements the mark that tells included content from a document's own, and the printing, copying
 * and visiting of fragment nodes. The mark is looked up with dynamic_cast, so a plain library node
 * has none. CloneMarked turns parsed nodes into types that can hold it, and their later clones
 * keep it without further help.
 */
#include "engine/file/xml_fragment.h"

#include "engine/file/xml_document.h"
#include "engine/file/xml_printer.h"

bool IsLibraryPrinter(const TiXmlVisitor* visitor)
{
    return dynamic_cast<const TiXmlPrinter*>(visitor) != nullptr;
}

// False for a null pointer and for ordinary nodes below a marked one. IncludeFragment marks just
// the top-level nodes, since printing that skips those never reaches what lies under them.
bool IsFromFragment(const TiXmlNode* node)
{
    const TiXmlFragmentMark* mark = dynamic_cast<const TiXmlFragmentMark*>(node);
    return mark && mark->fromFragment;
}

bool SetFromFragment(TiXmlNode* node, bool fromFragment)
{
    TiXmlFragmentMark* mark = dynamic_cast<TiXmlFragmentMark*>(node);
    if (!mark)
        return false;
    mark->fromFragment = fromFragment;
    return true;
}

TiXmlNode* CloneMarked(const TiXmlNode& node)
{
    TiXmlNode* copy = nullptr;
    switch (node.Type()) {
    case TiXmlNode::TINYXML_ELEMENT:
        copy = new TiXmlMarked<TiXmlElement>(*node.ToElement());
        break;
    case TiXmlNode::TINYXML_TEXT:
        copy = new TiXmlMarked<TiXmlText>(*node.ToText());
        break;
    case TiXmlNode::TINYXML_COMMENT:
        copy = new TiXmlMarked<TiXmlComment>(*node.ToComment());
        break;
    case TiXmlNode::TINYXML_UNKNOWN:
        copy = new TiXmlMarked<TiXmlUnknown>(*node.ToUnknown());
        break;
    case TiXmlNode::TINYXML_DECLARATION:
        copy = new TiXmlMarked<TiXmlDeclaration>(*node.ToDeclaration());
        break;
    case kTiXmlFragmentType:
        // A fragment's type already holds the mark, so it needs no wrapping. Its FRAGFILE child is
        // not copied.
        copy = node.Clone();
        break;
    default:
        return nullptr;
    }
    if (copy)
        SetFromFragment(copy, true);
    return copy;
}

void TiXmlFragment::Print(FILE* cfile, int depth) const
{
    if (fromFragment || !cfile)
        return;
    const TiXmlDocument* document = GetDocument();
    // A detached fragment or one in a plain TiXmlDocument has no print rules and gets the default
    // layout.
    TiXmlRulePrinter printer(document ? dynamic_cast<const TiXmlDocumentEx*>(document) : nullptr);
    for (const TiXmlNode* child = FirstChild(); child; child = child->NextSibling())
        printer.PrintNode(*child, depth);
    fputs(printer.CStr(), cfile);
}

const char* TiXmlFragment::Parse(const char* /*p*/, TiXmlParsingData* /*data*/, TiXmlEncoding /*encoding*/)
{
    return nullptr;
}

TiXmlNode* TiXmlFragment::Clone() const
{
    TiXmlFragment* clone = new TiXmlFragment(Value());
    if (!clone)
        return nullptr;
    // The pointer alone is copied, so the original and its clone share the user data.
    clone->SetUserData(const_cast<void*>(GetUserData()));
    clone->fromFragment = fromFragment;
    return clone;
}

bool TiXmlFragment::Accept(TiXmlVisitor* visitor) const
{
    TiXmlFragmentVisitor* fragmentVisitor = dynamic_cast<TiXmlFragmentVisitor*>(visitor);
    if (fragmentVisitor)
        return fragmentVisitor->Visit(*this);
    // The library's printer writes the include back.
    if (!fromFragment && IsLibraryPrinter(visitor)) {
        for (const TiXmlNode* child = FirstChild(); child; child = child->NextSibling())
            if (!child->Accept(visitor))
                return false;
    }
    // True lets the library's walk go on to the following siblings.
    return true;
}

void TiXmlFragment::StreamIn(std::istream* /*in*/, TIXML_STRING* /*tag*/)
{
    // Fragments are not read from streams; documents create them.
}
