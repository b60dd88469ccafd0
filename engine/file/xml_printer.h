// TiXmlRulePrinter: prints a document (or any node) as formatted XML text,
// leaving out content that came in through fragments and laying out the
// elements that have a print rule in their document.
//
// The layout is the library's, indented by one tab per level: an element
// without children as <name ... />, one whose only child is text on one
// line, others with each non-text child on its own line. A fragment prints
// its FRAGFILE element, so a printed document includes its fragments again
// instead of holding their content. An element named by a print rule
// (TiXmlFormatElementRule) is laid out with the rule's five parts instead.
// The printer collects the text; Str() gives it.
#pragma once

#include "engine/file/xml_fragment.h"

class TiXmlDocumentEx;
struct TiXmlFormatElementRule;

class TiXmlRulePrinter : public TiXmlFragmentVisitor {
public:
    // The document supplies the print rules; with null, a document visited
    // through Accept supplies its own (when it has any).
    explicit TiXmlRulePrinter(const TiXmlDocumentEx* document = nullptr) : mDocument(document) {}

    // Prints one node at the given depth.
    void PrintNode(const TiXmlNode& node, int depth);

    const TIXML_STRING& Str() const { return mBuffer; }
    const char* CStr() const { return mBuffer.c_str(); }

    bool VisitEnter(const TiXmlDocument& document) override;
    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* firstAttribute) override;
    bool VisitExit(const TiXmlElement& element) override;
    bool Visit(const TiXmlDeclaration& declaration) override;
    bool Visit(const TiXmlText& text) override;
    bool Visit(const TiXmlComment& comment) override;
    bool Visit(const TiXmlUnknown& unknown) override;
    bool Visit(const TiXmlFragment& fragment) override;

    // Prints one part of a rule's format string; nothing for an element
    // that came from a fragment. Returns the number of tabs printed.
    int PrintFormattingCharacters(const TiXmlElement& element, const char* part);
    // Prints the element laid out by the rule.
    void PrintFormatted(const TiXmlElement& element, const TiXmlFormatElementRule& rule, int depth);

private:
    void PrintElement(const TiXmlElement& element, int depth);
    void Indent(int depth);

    const TiXmlDocumentEx* mDocument;
    TIXML_STRING mBuffer;
    int mDepth = 0;  // depth of the node being visited
};
