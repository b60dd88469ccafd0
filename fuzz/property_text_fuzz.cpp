// Tagged property text: the first byte steers the walk (which blocks are
// skipped, which typed reader takes each property); the rest is the text,
// walked as an entity reader would until it ends or fails.
#include "engine/file/qmstream_memory.h"
#include "engine/file/reader.h"
#include "engine/math/vector.h"
#include "fuzz/support/fuzz_support.h"
#include "tests/support/reader_values.h"

#include <cstdlib>

namespace {

void walk(CInStreamMemory& source, uint32_t choices)
{
    CReader reader(source);
    for (int step = 0; step < 20000; ++step) {
        DynamicString tag, error;
        const int before = source.tell();
        const int kind = reader.peek(tag, error);
        if (source.tell() != before)
            std::abort();  // peek must leave the position where it was
        const uint32_t choice = (choices >> (step % 30)) & 3;
        bool ok = false;
        switch (kind) {
        case CReader::eTagKind_BlockStart:
            ok = choice ? reader.beginBlock(tag, error) : reader.skip(error);
            break;
        case CReader::eTagKind_BlockEnd:
            ok = reader.getDepth() > 0 && reader.endBlock(error);
            break;
        case CReader::eTagKind_Property:
            if (choice == 0) {
                int value;
                ok = reader.read_int(tag, &value, error);
            } else if (choice == 1) {
                CVector value;
                ok = reader.read_CVector(tag, &value, error);
            } else {
                CInStream* value = reader.beginProperty(error);
                ok = value != nullptr;
                if (ok) {
                    readValueWithEveryType(*value);
                    ok = reader.endProperty(error);
                }
            }
            break;
        default:
            break;
        }
        reader.getErrorLine();
        if (reader.getDepth() < 0 || reader.getDepth() > CRWBase::kMaxDepth)
            std::abort();
        if (!ok || source.tell() <= before)
            return;
    }
    std::abort();  // 20000 items from a small input: the walk is stuck
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzInit();
    if (size < 1 || size > 65536)
        return 0;
    const uint32_t choices = data[0] * 0x01010101u;
    fuzzGuard([&] {
        CInStreamMemory source(data + 1, (int)size - 1);
        walk(source, choices);
    });
    return 0;
}
