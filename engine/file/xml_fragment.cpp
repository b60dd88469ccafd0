#include "engine/file/xml_fragment.h"

#include "engine/file/xml_document.h"
#include "engine/file/xml_printer.h"

void TiXmlFragment::Print(FILE* cfile, int depth) const
{
    if (fromFragment || !cfile)
        return;
    const TiXmlDocument* document = GetDocument();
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
    clone->SetUserData(const_cast<void*>(GetUserData()));
    clone->fromFragment = fromFragment;
    return clone;
}

bool TiXmlFragment::Accept(TiXmlVisitor* visitor) const
{
    TiXmlFragmentVisitor* fragmentVisitor = dynamic_cast<TiXmlFragmentVisitor*>(visitor);
    return fragmentVisitor ? fragmentVisitor->Visit(*this) : true;
}

void TiXmlFragment::StreamIn(std::istream* /*in*/, TIXML_STRING* /*tag*/)
{
    // Fragments are not read from streams; documents create them.
}
