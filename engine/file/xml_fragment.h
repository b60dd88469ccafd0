// XML fragments: one XML file taking in another through a "FRAGFILE"
// element, on top of the TinyXML library (the classic TiXml API).
//
// A fragment node (TiXmlFragment, node type kTiXmlFragmentType) stands in
// the DOM where the element <FRAGFILE name="file"/> was: its value is the
// included file's path, its only child the FRAGFILE element itself, so that
// printing writes the include back. The included file's top-level nodes
// follow it as ordinary siblings, marked as coming from a fragment so that
// printing leaves them out; code that reads the document does not see the
// difference. Documents (TiXmlDocumentEx) create fragments while they load.
//
// The mark lives in the node itself. The library's node types have no room
// for it, so included content is held in marked node types
// (TiXmlMarked<TiXmlElement> and so on, which are the library's types with
// the mark): their Clone keeps type and mark, so copies of included content
// stay marked, and their Print prints nothing while marked, so even the
// library's own printing leaves included content out. A node removed from
// the document takes its mark with it.
//
// TiXmlFragmentVisitor is the visitor that can see fragments: a fragment's
// Accept calls its Visit(const TiXmlFragment&). The library's printer
// (TiXmlPrinter, and the stream operators that use it) prints as Print
// does: a fragment gives it the FRAGFILE element and included content is
// left out. Other visitors read the document: they pass over fragments and
// their children and see included content as ordinary nodes.
#pragma once

#include <tinyxml.h>

// Node type of a fragment: the first value after the library's own types.
constexpr int kTiXmlFragmentType = TiXmlNode::TINYXML_TYPECOUNT;
// The element that includes a file, and its attribute naming the file.
constexpr const char* kTiXmlFragmentElement = "FRAGFILE";
constexpr const char* kTiXmlFragmentNameAttribute = "name";
// Error ids beyond the library's table.
constexpr int TIXML_ERROR_CIRCULAR_FRAGMENT = 17;
constexpr const char* kTiXmlCircularFragmentText = "Circular fragment(s)";

class TiXmlFragment;

// Whether the visitor is the library's printer (or made from it).
bool IsLibraryPrinter(const TiXmlVisitor* visitor);

// The from-fragment mark of fragments and of marked nodes.
class TiXmlFragmentMark {
public:
    virtual ~TiXmlFragmentMark() {}
    // True when the node came in through a fragment.
    bool fromFragment = false;
};

// A library node type (element, text, comment, unknown, declaration) with
// the mark.
template <class Base>
class TiXmlMarked : public Base, public TiXmlFragmentMark {
public:
    explicit TiXmlMarked(const Base& node) : Base(node) {}

    TiXmlNode* Clone() const override
    {
        TiXmlMarked* copy = new TiXmlMarked(static_cast<const Base&>(*this));
        if (copy)
            copy->fromFragment = fromFragment;
        return copy;
    }
    void Print(FILE* cfile, int depth) const override
    {
        if (!fromFragment)
            Base::Print(cfile, depth);
    }
    bool Accept(TiXmlVisitor* visitor) const override
    {
        if (fromFragment && IsLibraryPrinter(visitor))
            return true;
        return Base::Accept(visitor);
    }
};

// Whether the node came in through a fragment.
bool IsFromFragment(const TiXmlNode* node);
// Sets the mark of a node that carries one (fragments and marked nodes);
// false for a plain library node, which cannot hold it.
bool SetFromFragment(TiXmlNode* node, bool fromFragment);
// A copy of the node (with its subtree, whose marks are kept) that carries
// the mark, set; null for a document, which cannot be a child.
TiXmlNode* CloneMarked(const TiXmlNode& node);

class TiXmlFragmentVisitor : public TiXmlVisitor {
public:
    using TiXmlVisitor::Visit;
    virtual bool Visit(const TiXmlFragment& /*fragment*/) { return true; }
};

class TiXmlFragment : public TiXmlNode, public TiXmlFragmentMark {
public:
    TiXmlFragment() : TiXmlNode(NodeType(kTiXmlFragmentType)) {}
    explicit TiXmlFragment(const char* path) : TiXmlNode(NodeType(kTiXmlFragmentType)) { SetValue(path); }

    // Prints the FRAGFILE element (with the document's print rules), unless
    // this fragment itself came from a fragment.
    void Print(FILE* cfile, int depth) const override;
    // Fragments are never parsed from text: a document turns its FRAGFILE
    // elements into fragments after parsing. Always fails (null).
    const char* Parse(const char* p, TiXmlParsingData* data, TiXmlEncoding encoding) override;
    // Copies the value, the user data and the from-fragment mark; not the
    // children.
    TiXmlNode* Clone() const override;
    bool Accept(TiXmlVisitor* visitor) const override;

    const TiXmlFragment* ToFragment() const { return this; }
    TiXmlFragment* ToFragment() { return this; }
    // The FRAGFILE element, or null.
    const TiXmlElement* FragmentElement() const { return FirstChildElement(); }

protected:
    void StreamIn(std::istream* in, TIXML_STRING* tag) override;
};

// The node as a fragment, or null.
inline const TiXmlFragment* ToFragment(const TiXmlNode* node)
{
    return node && node->Type() == kTiXmlFragmentType ? static_cast<const TiXmlFragment*>(node) : nullptr;
}
inline TiXmlFragment* ToFragment(TiXmlNode* node)
{
    return node && node->Type() == kTiXmlFragmentType ? static_cast<TiXmlFragment*>(node) : nullptr;
}
