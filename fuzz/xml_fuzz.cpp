// XML with fragments: the input is a document, a zero byte, and the file
// "f.xml" that its FRAGFILE elements may take in (itself included, so
// circular chains are tried too). The document is loaded from memory as
// "main.xml" on the disc, walked and printed.
#include "engine/file/dosio.h"
#include "engine/file/xml_document.h"
#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int countNodes(const TiXmlNode* node)
{
    int count = 1;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling())
        count += countNodes(child);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size > 65536)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const char* zero = static_cast<const char*>(std::memchr(text, 0, size));
    const size_t mainLength = zero ? size_t(zero - text) : size;
    const HostString disc = fuzzScratchFolder() + "/xml";
    fuzzResetFolder(disc);
    if (zero)
        fuzzWriteFile(disc + "/f.xml", zero + 1, size - mainLength - 1);
    if (!fuzzMountDisc(disc, true))
        return 0;
    static FILE* sink = std::fopen("/dev/null", "w");
    fuzzGuard([&] {
        TiXmlDocumentEx document("main.xml");
        if (!document.LoadFromMemory(text, (long)mainLength))
            return;
        countNodes(&document);
        document.AddFormatRule("a", "<T A > C </T>");
        if (sink)
            document.Print(sink, 0);
    });
    resetGetFileInfoHooks();
    return 0;
}
