#include "engine/core/codec/huffman.h"

#include "engine/core/codec/codec_cpu.h"
#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {
// A stream's last byte holds fewer than 8 fill bits.
constexpr int kMaxFillBits = 7;
} // namespace

// ---------------------------------------------------------------------------
// Tree

void CHuffmanTree::resetTree()
{
    std::memset(nodes, 0, sizeof(nodes));
    escapeNode = kHuffmanRoot;
    changedCount = 0;
}

unsigned short CHuffmanTree::add(unsigned char symbol)
{
    unsigned short e = escapeNode;
    if (e == 0)
        return 0;
    if (e == 1) {
        // The last free node becomes the last symbol's leaf.
        nodes[1].key = 0;
        nodes[1].value = symbol;
        escapeNode = 0;
        setValNode(symbol, 1);
        return 1;
    }
    nodes[e].key = 1;
    nodes[e].value = static_cast<uint16_t>(e - 1);
    logChange(e);
    nodes[e - 1].parent = e;
    nodes[e - 1].key = 0;
    nodes[e - 1].value = symbol;
    nodes[e - 2].parent = e;
    nodes[e - 2].key = 0;
    nodes[e - 2].value = 0;
    escapeNode = static_cast<uint16_t>(e - 2);
    setValNode(symbol, static_cast<unsigned short>(e - 1));
    return static_cast<unsigned short>(e - 1);
}

bool CHuffmanTree::getCode(unsigned short node, unsigned int& code, unsigned short& length) const
{
    int depth = 0;
    for (unsigned short n = node; n != kHuffmanRoot; n = nodes[n].parent) {
        if (nodes[n].parent == 0 || ++depth > kHuffmanMaxCodeBits)
            return false;
    }
    unsigned int bits = 0;
    int pos = depth;
    for (unsigned short n = node; n != kHuffmanRoot; n = nodes[n].parent) {
        unsigned short p = nodes[n].parent;
        --pos;
        if (nodes[p].value == n)
            bits |= 1u << pos;
    }
    code = bits;
    length = static_cast<unsigned short>(depth);
    return true;
}

unsigned short CHuffmanTree::makeLeader(unsigned short node)
{
    unsigned short leader = node;
    while (leader < kHuffmanRoot && nodes[leader + 1].key == nodes[node].key)
        ++leader;
    if (leader != node) {
        uint16_t symbol = nodes[node].value;
        nodes[node].value = nodes[leader].value;
        nodes[leader].value = symbol;
        setValNode(static_cast<unsigned char>(nodes[node].value), node);
        setValNode(static_cast<unsigned char>(nodes[leader].value), leader);
    }
    return leader;
}

unsigned short CHuffmanTree::slideNode(unsigned short node)
{
    unsigned short target = static_cast<unsigned short>(node + 1);
    if (!isLeaf(nodes[node])) {
        while (target < kHuffmanRoot && nodes[node].key > nodes[target + 1].key)
            ++target;
    }
    // Exchange contents; parent fields stay with the numbers.
    uint32_t key = nodes[node].key;
    uint16_t value = nodes[node].value;
    nodes[node].key = nodes[target].key;
    nodes[node].value = nodes[target].value;
    nodes[target].key = key;
    nodes[target].value = value;
    if (!isLeaf(nodes[node]) || !isLeaf(nodes[target])) {
        logChange(node);
        logChange(target);
    }
    const unsigned short moved[2] = {node, target};
    for (unsigned short n : moved) {
        if (isLeaf(nodes[n])) {
            setValNode(static_cast<unsigned char>(nodes[n].value), n);
        } else {
            nodes[nodes[n].value].parent = n;
            nodes[nodes[n].value - 1].parent = n;
        }
    }
    return target;
}

void CHuffmanTree::increment(unsigned short node)
{
    unsigned short n = node;
    if (nodes[n].parent == n + 1) {
        // The upper child right below its parent (the escape node's
        // sibling): it cannot slide past its own parent.
        nodes[n].key += 2;
        n = nodes[n].parent;
    } else if (n < kHuffmanRoot && nodes[n + 1].key == nodes[n].key) {
        n = makeLeader(n);  // a leader above: otherwise the node leads its block
    }
    nodes[n].key += 2;
    climbFrom(n);
}

void CHuffmanTree::climbFrom(unsigned short n)
{
    // Most levels slide nothing, and then the next node is the parent
    // already loaded, so the climb's chain of loads is one parent field a
    // level.
    for (;;) {
        unsigned short parent = nodes[n].parent;
        if (parent == 0)
            break;
        if (n < kHuffmanRoot && nodes[n].key > nodes[n + 1].key) {
            do
                n = slideNode(n);
            while (n < kHuffmanRoot && nodes[n].key > nodes[n + 1].key);
            if (isLeaf(nodes[n]))
                parent = nodes[n].parent;
        }
        n = parent;
        nodes[n].key += 2;
    }
}

// ---------------------------------------------------------------------------
// Encoder

void CHuffmanCompress::start()
{
    resetTree();
    bits.reset();
    waitCode = 0;
    waitCodeLength = 0;
    waitLiteral = -1;
    padded = false;
    std::memset(symbolNode, 0, sizeof(symbolNode));
}

int CHuffmanCompress::outputCode(COutStream& out)
{
    bool full = false;
    if (waitCodeLength > 0) {
        int r = bits.put(waitCodeLength, waitCode, out);
        if (r == -1)
            return 2;
        if (r == -3)
            return -3;
        waitCodeLength = 0;
        full = r == -2;
    }
    if (waitLiteral >= 0) {
        int r = bits.put(8, static_cast<uint32_t>(waitLiteral), out);
        if (r == -1)
            return 2;
        if (r == -3)
            return -3;
        waitLiteral = -1;
        full = full || r == -2;
    }
    return full ? 2 : 0;
}

int CHuffmanCompress::convertData(CInStream& in, COutStream& out)
{
    for (;;) {
        int r = outputCode(out);
        if (r == 2)
            return 2;
        if (r != 0)
            return 0;
        int c = in.getChar();
        if (c == -1)
            return 1;
        if (c < 0)
            return 0;
        unsigned short leaf = symbolNode[c];
        if (!getCode(leaf ? leaf : escapeNode, waitCode, waitCodeLength))
            return 0;
        if (!leaf) {
            waitLiteral = static_cast<int16_t>(c);
            leaf = add(static_cast<unsigned char>(c));
            if (!leaf)
                return 0;
        }
        increment(leaf);
    }
}

uint32_t CHuffmanCompress::fillBits(int count) const
{
    // Any path longer than `count` will do: the escape code followed by a
    // literal is at least 8 bits; with every symbol seen, some leaf of the
    // full tree lies deeper than 7.
    unsigned short path[kHuffmanNodes];
    int depth = 0;
    unsigned short deepest = escapeNode;
    if (deepest == 0) {
        int best = -1;
        for (unsigned short n = 1; n < kHuffmanRoot && best <= count; ++n) {
            if (!isLeaf(nodes[n]))
                continue;
            int d = 0;
            for (unsigned short m = n; m != kHuffmanRoot && m != 0 && d < kHuffmanNodes; m = nodes[m].parent)
                ++d;
            if (d > best) {
                best = d;
                deepest = n;
            }
        }
    }
    for (unsigned short m = deepest; m != kHuffmanRoot && m != 0 && depth < kHuffmanNodes; m = nodes[m].parent)
        path[depth++] = m;
    uint32_t fill = 0;
    for (int i = 0; i < count && i < depth; ++i) {
        unsigned short child = path[depth - 1 - i];
        if (nodes[nodes[child].parent].value == child)
            fill |= 1u << i;
    }
    // Past the escape code come literal bits, which may be anything.
    return fill;
}

int CHuffmanCompress::end(COutStream& out)
{
    int r = outputCode(out);
    if (r == 2)
        return 2;
    if (r != 0)
        return 0;
    if (!padded) {
        int pad = (8 - (bits.bitCount & 7)) & 7;
        if (pad > 0) {
            r = bits.put(pad, fillBits(pad), out);
            if (r == -1)
                return 2;
            if (r == -3)
                return 0;
        }
        padded = true;
    }
    return bits.flush(out);
}

// ---------------------------------------------------------------------------
// Decoder

void CHuffmanDecompress::start()
{
    resetTree();
    std::memset(tightNode, 1, sizeof(tightNode));
    std::memset(leafEntry, 0, sizeof(leafEntry));
    std::memset(inTable, 0, sizeof(inTable));
    inTable[kHuffmanRoot] = 1;
    looseCount = 0;
    blockLeft = 0;
    keysStale = false;
    classesStale = true;
    exitsSinceClassify = 0;
    classifiedAt = 0;
    looseAllowed = true;
    for (int i = 0; i < kSpareNodes / 2; ++i)
        nodes[kPadNode + 2 * i + 1].key = 0x7FFFFFFF;
    const uintptr_t store = reinterpret_cast<uintptr_t>(tableStore);
    table = reinterpret_cast<SEntry*>((store + kCacheLine - 1) & ~static_cast<uintptr_t>(kCacheLine - 1));
    retable(kHuffmanRoot);
    plainPhase = true;
    tableStale = false;
    bits.reset();
    currentNode = kHuffmanRoot;
    waitingByte = -1;
    runCount = 0;
    runDone = 0;
    outputLimit = -1;
    bitsSinceSymbol = 0;
    fastBitPos = 0;
    windowPos = 0;
    windowEnd = 0;
}

int CHuffmanDecompress::writeWaiting(COutStream& out)
{
    if (runCount > 0) {
        int left = runCount - runDone;
        int r = writeHeldBytes(out, run, runDone, runCount);
        takeFromLimit(r == 1 ? left : left - (runCount - runDone));
        if (r != 1)
            return r;
    }
    bool held = waitingByte >= 0;
    int r = writeHeldByte(out, waitingByte);
    if (r == 1 && held)
        takeFromLimit(1);
    return r;
}

void CHuffmanDecompress::setValNode(unsigned char symbol, unsigned short node)
{
    if (changedCount > kChangeLogSize)
        return;  // the whole table is redone at the next refresh
    // A leaf's known entries are those of its last fill, which leafEntry
    // names: every index with that entry's low `used` bits. When that entry
    // names another node, or this one not known, the leaf has no known
    // entries. Called within a climb, this may patch entries that the
    // refresh after it redoes anyway.
    const uint32_t info = table[leafEntry[node]].info;
    if (entryNode(info) != node || !(info & kEntryKnown))
        return;
    const unsigned used = entryUsed(info);
    const unsigned code = leafEntry[node] & ((1u << used) - 1);
    const uint32_t symbolBits = static_cast<uint32_t>(symbol) << kEntrySymbolShift;
    for (unsigned rest = 0; rest < (1u << (kTableBits - used)); ++rest) {
        uint32_t& to = table[code | (rest << used)].info;
        to = (to & ~(0xFFu << kEntrySymbolShift)) | symbolBits;
    }
}

namespace {

// An entry's path padding for each length: level i past the length holds
// the spare node `padOffset` + i * `stepOffset` bytes into the nodes, four
// levels to a word.
template <int kLevels>
struct SPathPad {
    uint64_t words[kLevels + 1][2];
};

template <int kLevels>
constexpr SPathPad<kLevels> makePathPad(unsigned padOffset, unsigned stepOffset)
{
    SPathPad<kLevels> pad{};
    for (int used = 0; used <= kLevels; ++used)
        for (int i = used; i < kLevels; ++i)
            pad.words[used][i / 4] |= static_cast<uint64_t>(padOffset + i * stepOffset) << (16 * (i % 4));
    return pad;
}

} // namespace

// Wrappers that compile the loop's body for a processor's extensions.
struct SHuffmanFastPaths {
#if defined(__x86_64__) && defined(__GNUC__)
    template <bool kWhole>
    __attribute__((target("bmi,bmi2"))) static int bmi2(CHuffmanDecompress& decoder,
                                                        CHuffmanDecompress::SFastState& state)
    {
        return decoder.fastSymbolsBody<kWhole>(state);
    }
#endif
};

int gHuffmanDecodeWidest = kHuffmanDecodeBmi2;

// Inlined into retable's walk, its one caller.
__attribute__((always_inline)) inline void CHuffmanDecompress::fillEntries(const SWalkStep& step)
{
    static_assert(kTableBits == 8, "a path is two words of four levels");
    static constexpr SPathPad<kTableBits> kPad = makePathPad<kTableBits>(kPadNode * sizeof(SNode), 2 * sizeof(SNode));
    const unsigned code = step.code;
    const int bitsFixed = step.fixed;
    const unsigned short node = step.node;
    const int used = step.depth;
    bool known = used > 0 && isLeaf(nodes[node]) && nodes[node].key != 0;
    uint32_t info = static_cast<uint32_t>(used) | (static_cast<uint32_t>(node) << kEntryNodeShift) |
                    (known ? kEntryKnown | static_cast<uint32_t>(nodes[node].value & 0xFF) << kEntrySymbolShift : 0) |
                    (known && used <= kShortLevels ? kEntryShort : 0);
    uint64_t low = step.path[0] | kPad.words[used][0];
    const uint64_t high = step.path[1] | kPad.words[used][1];
    // A node right below its parent comes after the parent: its check then
    // sees the parent's new key and cannot fire, as the general steps skip
    // it. (Padding never looks like that, so short paths need no test.)
    uint32_t first = low & 0xFFFF;
    uint32_t second = (low >> 16) & 0xFFFF;
    if (second == first + sizeof(SNode)) {
        low = (low & ~0xFFFFFFFFull) | first << 16 | second;
        std::swap(first, second);
    }
    // The lean path (see leanPath): the first level, then the tight
    // ancestors; with the pair the node comes second and stands in for its
    // parent among them.
    uint32_t tight = step.tight;
    unsigned tightCount = step.tightCount;
    if (first == second + sizeof(SNode)) {
        if (step.parentTight) {
            tight >>= 16;
            --tightCount;
        }
        tight = tight << 16 | second;
        ++tightCount;
    }
    if (tightCount < kLeanLevels)
        info |= known ? kEntryFast : deepLeanFlag(info);
    const uintptr_t base = reinterpret_cast<uintptr_t>(nodes);
    const uintptr_t leanPad = base + kLeanPadNode * sizeof(SNode) + (code % kLeanPadGroups) * kLeanLevels * 2 * sizeof(SNode);
    if (known)
        leafEntry[node] = static_cast<uint16_t>(code);
    // The entry goes out as whole words built in registers: an entry put
    // together in memory field by field and copied from there would make
    // every copy wait for the field stores to land.
    static_assert(offsetof(SEntry, at) == 4 && offsetof(SEntry, lean) == 32,
                  "the words below follow the entry's layout");
    static_assert(offsetof(SNode, key) == 0, "a lean level is a node's key");
    const uint64_t words[8] = {
        info | low << 32,
        low >> 32 | high << 32,
        high >> 32,
        0,
        base + first,
        tightCount >= 1 ? base + (tight & 0xFFFF) : leanPad + 2 * sizeof(SNode),
        tightCount >= 2 ? base + (tight >> 16) : leanPad + 4 * sizeof(SNode),
        0,
    };
    static_assert(kLeanLevels == 3 && sizeof(SEntry) == sizeof(words), "one word per pointer");
    // Every (1 << bitsFixed)th entry from `code` on.
    char* to = reinterpret_cast<char*>(table + code);
    char* const end = reinterpret_cast<char*>(table + code + kTableEntries);
    const size_t stride = sizeof(SEntry) << bitsFixed;
    do {
        // Words 3 and 7 are padding, never read.
#pragma GCC unroll 8
        for (int w = 0; w < 8; ++w)
            if (w != 3 && w != 7)
                std::memcpy(to + 8 * w, &words[w], sizeof(uint64_t));
        to += stride;
    } while (to < end);
}

void CHuffmanDecompress::retable(unsigned short node)
{
    if (!inTable[node])
        return;  // deeper than the table's reach
    // The node's code, depth and walk step, on the way up. The path's
    // levels come in from the top of its two words and are shifted down
    // into place at the end. The tight nodes on the way are gathered
    // nearest first, the three nearest in place and the rest on top of the
    // fourth (the node itself, if among them, is taken off afterwards).
    unsigned code = 0;
    int depth = 0;
    uint64_t low = 0;
    uint64_t high = 0;
    uint64_t tight = 0;
    unsigned tightCount = 0;
    for (unsigned short n = node; n != kHuffmanRoot;) {
        const unsigned short p = nodes[n].parent;
        if (p == 0 || depth >= kTableBits) {
            inTable[node] = 0;
            return;  // not in the tree, or too deep for the table
        }
        const uint64_t offset = n * sizeof(SNode);
        low = low >> 16 | high << 48;
        high = high >> 16 | offset << 48;
        const unsigned isTight = tightNode[n];
        tight |= (isTight ? offset : 0) << (16 * std::min(tightCount, 3u));
        tightCount += isTight;
        code = (code << 1) | (nodes[p].value == n ? 1u : 0u);
        ++depth;
        n = p;
    }
    SWalkStep step;
    step.node = node;
    step.depth = static_cast<uint8_t>(depth);
    step.code = static_cast<uint8_t>(code);
    step.fixed = step.depth;
    if (depth > 0 && tightNode[node]) {
        tight >>= 16;
        --tightCount;
    }
    step.tight = static_cast<uint32_t>(tight);
    step.tightCount = static_cast<uint8_t>(tightCount);
    step.parentTight = depth >= 2 ? tightNode[nodes[node].parent] : 0;
    const int drop = 16 * (kTableBits - depth);  // bits
    if (depth == 0) {
        low = 0;
        high = 0;
    } else if (drop >= 64) {
        low = high >> (drop - 64);
        high = 0;
    } else if (drop > 0) {
        low = low >> drop | high << (64 - drop);
        high >>= drop;
    }
    step.path[0] = low;
    step.path[1] = high;
    // A child's walk step from its parent's: the path a level up with the
    // child below, and the parent among the tight ancestors when tight
    // (the root is in no path).
    auto down = [this](const SWalkStep& from, unsigned short child) {
        const uint8_t tight = from.depth > 0 ? tightNode[from.node] : 0;
        SWalkStep to;
        to.path[1] = from.path[1] << 16 | from.path[0] >> 48;
        to.path[0] = from.path[0] << 16 | child * sizeof(SNode);
        to.tight = tight ? from.tight << 16 | static_cast<uint32_t>(from.node * sizeof(SNode)) : from.tight;
        to.node = child;
        to.depth = static_cast<uint8_t>(from.depth + 1);
        to.tightCount = static_cast<uint8_t>(from.tightCount + tight);
        to.parentTight = tight;
        to.fixed = to.depth;
        return to;
    };
    // On down from there, one child taken at once and the other kept for
    // later: a level keeps one at most, or two where the descent breaks.
    SWalkStep waiting[kTableBits + 2];
    int waitCount = 0;
    for (;;) {
        const SNode& at = nodes[step.node];
        if (step.fixed == step.depth && step.depth < kTableBits && !isLeaf(at)) {
            const unsigned short upper = at.value;
            const unsigned short lower = static_cast<unsigned short>(at.value - 1);
            const bool lowerOk = lower != 0 && lower < kHuffmanNodes;
            const bool upperOk = upper != 0 && upper < kHuffmanNodes;
            const unsigned upperCode = step.code | 1u << step.depth;
            if (__builtin_expect(!lowerOk || !upperOk, 0)) {
                // A broken descent: its entries name the node above the
                // break, left to the bit-by-bit walk to fail.
                for (unsigned bit = 0; bit < 2; ++bit) {
                    if (bit ? upperOk : lowerOk)
                        continue;
                    SWalkStep& broken = waiting[waitCount++];
                    broken = step;
                    broken.code = static_cast<uint8_t>(bit ? upperCode : step.code);
                    broken.fixed = static_cast<uint8_t>(step.depth + 1);
                }
            }
            if (lowerOk) {
                inTable[lower] = 1;
                SWalkStep& later = waiting[waitCount++];
                later = down(step, lower);
                later.code = step.code;
            }
            if (upperOk) {
                inTable[upper] = 1;
                step = down(step, upper);
                step.code = static_cast<uint8_t>(upperCode);
                continue;
            }
        } else {
            fillEntries(step);
        }
        if (waitCount == 0)
            return;
        step = waiting[--waitCount];
    }
}

namespace {

// The keys keyOf(0 .. kLevels - 1) take their increment when none outgrows
// its next node's (true); otherwise nothing changes (false). Every level is
// added to and stored at once, bottom up, and checked against its next
// node, with no branch on the path's length; keys stay below 2^30 (the
// callers see to it), so the differences keep their sign. The next node of
// a level is above every level stored before it, so it still holds its key
// from before this symbol, as the climb checks (a node right below its
// parent aside: it comes after it). The padding's nodes take their stores
// and their next nodes' keys are far above. The root is left to the caller.
template <int kLevels, typename KeyOf>
inline bool tryIncrementKeys(KeyOf keyOf)
{
    constexpr int kNext = sizeof(CHuffmanTree::SNode) / sizeof(uint32_t);  // the next node's key
    int32_t fired = 0;
#pragma GCC unroll 8
    for (int i = 0; i < kLevels; ++i) {
        uint32_t* key = keyOf(i);
        uint32_t added = *key + 2;
        *key = added;
        fired |= static_cast<int32_t>(key[kNext] - added);
    }
    if (__builtin_expect(fired >= 0, 1))
        return true;
    // A check fired: the stores are taken back.
#pragma GCC unroll 8
    for (int i = 0; i < kLevels; ++i)
        *keyOf(i) -= 2;
    return false;
}

} // namespace

template <int kLevels>
inline bool CHuffmanDecompress::tryIncrementPath(const uint16_t* at)
{
    char* const base = reinterpret_cast<char*>(nodes);
    return tryIncrementKeys<kLevels>([base, at](int i) { return reinterpret_cast<uint32_t*>(base + at[i]); });
}

inline bool CHuffmanDecompress::tryIncrementLean(uint32_t* const* lean)
{
    return tryIncrementKeys<kLeanLevels>([lean](int i) { return lean[i]; });
}

void CHuffmanDecompress::incrementByEntry(unsigned index)
{
    const SEntry& entry = table[index];
    if (nodes[kHuffmanRoot].key < kFastKeyLimit && tryIncrementPath<kTableBits>(entry.at)) {
        nodes[kHuffmanRoot].key += 2;
        return;
    }
    // A check fired: the general steps.
    increment(entryNode(entry.info));
}

int CHuffmanDecompress::leanPath(const uint16_t* at, int used, unsigned index, uint32_t** lean)
{
    // The node reached (after its parent when right below it, as in the
    // path), then its tight ancestors upwards, then spare nodes (level i's
    // own, whose next node's key is out of reach).
    char* const base = reinterpret_cast<char*>(nodes);
    int levels = 0;
    int from = 1;
    if (used >= 2 && at[0] == at[1] + sizeof(SNode)) {
        lean[levels++] = reinterpret_cast<uint32_t*>(base + at[0]);
        lean[levels++] = reinterpret_cast<uint32_t*>(base + at[1]);
        from = 2;
    } else {
        lean[levels++] = reinterpret_cast<uint32_t*>(base + at[0]);
    }
    for (int i = from; i < used; ++i) {
        if (!tightNode[at[i] / sizeof(SNode)])
            continue;
        if (levels == kLeanLevels)
            return 0;
        lean[levels++] = reinterpret_cast<uint32_t*>(base + at[i]);
    }
    int tight = levels;
    for (; levels < kLeanLevels; ++levels)
        lean[levels] = &nodes[kLeanPadNode + 2 * ((index % kLeanPadGroups) * kLeanLevels + levels)].key;
    return tight;
}

void CHuffmanDecompress::releanTable()
{
    for (unsigned i = 0; i < (1u << kTableBits); ++i)
        setLean(table[i], i);
}

void CHuffmanDecompress::setLean(SEntry& entry, unsigned index)
{
    int levels = leanPath(entry.at, static_cast<int>(entryUsed(entry.info)), index, entry.lean);
    entry.info &= ~(kEntryFast | kEntryDeepLean);
    if (levels > 0)
        entry.info |= (entry.info & kEntryKnown) ? kEntryFast : deepLeanFlag(entry.info);
}

void CHuffmanDecompress::settleKeys()
{
    // Children come before their parent in number order, and the keys of
    // leaves and tight nodes are exact: one pass up the loose nodes brings
    // theirs back.
    for (int i = 0; i < looseCount; ++i) {
        SNode& node = nodes[looseNodes[i]];
        node.key = ((nodes[node.value].key >> 1) + (nodes[node.value - 1].key >> 1)) * 2 + 1;
    }
    keysStale = false;
}

void CHuffmanDecompress::classifyNodes()
{
    // No branch on the node's kind: leaves and internal nodes interleave.
    unsigned short low = escapeNode ? escapeNode : 1;
    // Where the general steps are taken often, settling and reviewing
    // loose keys costs more than it saves: then no node is loose.
    uint32_t symbols = (nodes[kHuffmanRoot].key - classifiedAt) / 2;
    uint8_t allowed = static_cast<uint32_t>(exitsSinceClassify) * kSymbolsPerExit <= symbols ? 1 : 0;
    looseAllowed = allowed != 0;
    exitsSinceClassify = 0;
    classifiedAt = nodes[kHuffmanRoot].key;
    int count = 0;
    int32_t block = kMaxBlock;
    int flips = 0;
    unsigned short flipped[kFlipLogSize];
    for (unsigned short n = low; n < kHuffmanRoot; ++n) {
        int32_t room = static_cast<int32_t>(nodes[n + 1].key - nodes[n].key) >> 1;
        uint8_t internal = nodes[n].key & 1;
        uint8_t loose = internal & allowed & (room >= (tightNode[n] ? kLooseEnter : kLooseLeave) ? 1 : 0);
        looseNodes[count] = n;
        count += loose;
        block = std::min(block, loose ? room : kMaxBlock);
        if (__builtin_expect(tightNode[n] != (loose ^ 1), 0)) {
            tightNode[n] = loose ^ 1;
            if (internal && flips < kFlipLogSize)
                flipped[flips] = n;
            flips += internal;
        }
    }
    looseCount = count;
    blockLeft = block;
    if (flips > kFlipLogSize)
        releanTable();
    else
        for (int i = 0; i < flips; ++i)
            retable(flipped[i]);
}

void CHuffmanDecompress::reviewLoose(unsigned short from)
{
    // After the general steps changed keys from `from` up: a loose node
    // there stays loose while internal and clear of its next node, and
    // the settle comes before it could outgrow it. Nodes turned internal
    // were leaves, so tight. The list is in number order: the nodes below
    // keep their place.
    int first = looseCount;
    while (first > 0 && looseNodes[first - 1] + 1 >= from)
        --first;
    int count = first;
    int32_t block = blockLeft;
    for (int i = first; i < looseCount; ++i) {
        unsigned short n = looseNodes[i];
        int32_t room = static_cast<int32_t>(nodes[n + 1].key - nodes[n].key) >> 1;
        bool internal = !isLeaf(nodes[n]);
        if (!internal || room < kLooseLeave) {
            tightNode[n] = 1;
            if (internal)
                retable(n);
            continue;
        }
        block = std::min(block, room);
        looseNodes[count++] = n;
    }
    looseCount = count;
    blockLeft = block;
}

void CHuffmanDecompress::afterGeneralSteps(unsigned short leaf)
{
    // Keys are exact here.
    ++exitsSinceClassify;
    uint32_t symbols = (nodes[kHuffmanRoot].key - classifiedAt) / 2;
    if (looseAllowed && exitsSinceClassify >= kSymbolsPerExit &&
        static_cast<uint32_t>(exitsSinceClassify) * kSymbolsPerExit > symbols) {
        if (changedCount)
            refreshTable();
        classifyNodes();
    } else {
        afterClimb(leaf);
    }
}

void CHuffmanDecompress::afterClimb(unsigned short leaf)
{
    if (changedCount > kChangeLogSize) {
        refreshTable();
        reviewLoose(leaf);
        return;
    }
    // A climb takes one increment at most off the room of a loose node
    // whose contents stayed: its own key takes one increment at most, and
    // no key at a node's number goes down. Only the logged nodes (every exchange with
    // an internal node is logged) need a look: one no longer internal, or
    // no longer clear of its next node, turns tight before the refresh
    // redoes its entries.
    int32_t block = blockLeft > 0 ? blockLeft - 1 : 0;
    bool dropped = false;
    for (int i = 0; i < changedCount; ++i) {
        const unsigned short n = changedNodes[i];
        if (tightNode[n])
            continue;
        const int32_t room = static_cast<int32_t>(nodes[n + 1].key - nodes[n].key) >> 1;
        if (!isLeaf(nodes[n]) && room >= kLooseLeave) {
            block = std::min(block, room);
            continue;
        }
        tightNode[n] = 1;
        dropped = true;
    }
    if (changedCount)
        refreshTable();
    if (dropped) {
        int count = 0;
        for (int i = 0; i < looseCount; ++i)
            if (!tightNode[looseNodes[i]])
                looseNodes[count++] = looseNodes[i];
        looseCount = count;
    }
    blockLeft = block;
}

void CHuffmanDecompress::refreshTable()
{
    if (changedCount > kChangeLogSize) {
        retable(kHuffmanRoot);
    } else if (changedCount == 2 && nodes[changedNodes[0]].parent == nodes[changedNodes[1]].parent &&
               nodes[changedNodes[0]].parent != 0) {
        // Siblings (a slide past the node next to it, most often): the
        // parent's entries are theirs, redone in one walk.
        retable(nodes[changedNodes[0]].parent);
    } else {
        for (int i = 0; i < changedCount; ++i)
            retable(changedNodes[i]);
    }
    changedCount = 0;
}

int CHuffmanDecompress::takeByte(CInStream& in)
{
    if (windowPos < windowEnd)
        return window[windowPos++];
    return in.getChar();
}

bool CHuffmanDecompress::fillWindow(CInStream& in)
{
    int held = windowEnd - windowPos;
    if (held >= kWindowAhead)
        return true;
    std::memmove(window, window + windowPos, static_cast<size_t>(held));
    windowPos = 0;
    windowEnd = held;
    int got = in.read(window + held, kWindowSize - held);
    if (got > 0)
        windowEnd += got;
    return windowEnd >= kWindowAhead;
}

namespace {

// The 32-bit word at `offset` in a table of kBytes, addressed as table plus
// offset in the load itself: the next symbol waits on this load, and a
// separate add would lengthen that wait by a cycle.
template <size_t kBytes>
inline uint32_t loadInfo(const void* entries, uint64_t offset)
{
    uint32_t info;
#if defined(__x86_64__) && defined(__GNUC__)
    struct STable {
        char bytes[kBytes];
    };
    asm("movl (%1,%2), %0" : "=r"(info) : "r"(entries), "r"(offset), "m"(*static_cast<const STable*>(entries)));
#else
    std::memcpy(&info, static_cast<const char*>(entries) + offset, sizeof(info));
#endif
    return info;
}

} // namespace

template <bool kWhole>
int CHuffmanDecompress::fastSymbols(SFastState& state)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // Variable shifts without the count register: a few percent on the
    // loop, whose every symbol shifts the bit reservoir by its length.
    if (gHuffmanDecodeWidest >= kHuffmanDecodeBmi2 && codecCpuHasBmi2())
        return SHuffmanFastPaths::bmi2<kWhole>(*this, state);
#endif
    return fastSymbolsBody<kWhole>(state);
}

template <bool kWhole>
__attribute__((always_inline)) inline int CHuffmanDecompress::fastSymbolsBody(SFastState& state)
{
    // No calls in here, so that the loop's values stay in registers. The
    // input's next bits sit in a 64-bit reservoir from bit kEntryShift up,
    // so that masking it gives an entry's byte offset. `at` is the place in
    // the reservoir of the first bit of the byte at `next`: each group of
    // kGroup symbols starts with a refill that puts the 8 bytes from `next`
    // there and moves `next` past the whole bytes that fitted. All 64 -
    // kEntryShift bits above the offset's are then the input's next ones,
    // enough for a group. The refill's load does not wait on the group
    // before it (its address is known a group ahead), so one group waits on
    // the last only for a shift and an or. The root gains 2 a symbol: its
    // key follows from the symbols written.
    constexpr int kGroup = kLeanGroup;
    static_assert(kGroup * kTableBits <= 64 - kEntryShift, "a refill holds a group's bits");
    constexpr uint64_t kIndexMask = ((uint64_t(1) << kTableBits) - 1) << kEntryShift;
    // The window holds at least kWindowAhead bytes from inPos: 8 for the
    // first fill below, and 8 for the first refill at next.
    const uint8_t* next = window + state.inPos;
    const uint8_t* const nextLast = window + state.inEnd - 8;
    uint64_t word;
    std::memcpy(&word, next, sizeof(word));
    uint64_t reservoir = (word >> state.bitsUsed) << kEntryShift;
    next += 7;
    int at = kEntryShift + 56 - state.bitsUsed;
    uint8_t* const outStart = run + state.outPos;
    uint8_t* out = outStart;
    // The run's room, and the symbols that keep the root's key below the
    // limit.
    ptrdiff_t room = kRunSize - kGroup - state.outPos;
    ptrdiff_t keyRoom = static_cast<ptrdiff_t>((kFastKeyLimit - state.rootKey) / 2) - kGroup;
    ptrdiff_t blockRoom = state.blockLeft - kGroup;
    uint8_t* const outLast = outStart + std::min(std::min(room, keyRoom), blockRoom);
    const char* const entries = reinterpret_cast<const char*>(table);
    int stop = -1;
    // `at` lies in [0, 62] before a refill (a group uses at least kGroup
    // bits) and in [57, 64] after it.
    while (next <= nextLast && out <= outLast) {
        std::memcpy(&word, next, sizeof(word));
        reservoir |= word << at;
        const int bytes = (64 - at) >> 3;
        next += bytes;
        at += bytes * 8;
        uint8_t* const groupEnd = out + kGroup;
        do {
            const uint64_t index = reservoir & kIndexMask;
            const SEntry& entry = *reinterpret_cast<const SEntry*>(entries + index);
            uint32_t info = loadInfo<kTableEntries * sizeof(SEntry)>(entries, index);
            // Most paths are short; a longer one costs a branch here rather
            // than a way out of the loop.
            const bool quick = (info & (kWhole ? kEntryShort : kEntryFast)) != 0;
            bool taken = __builtin_expect(quick, 1)
                             ? (kWhole ? tryIncrementPath<kShortLevels>(entry.at) : tryIncrementLean(entry.lean))
                             : (info & kEntryKnown) && tryIncrementPath<kTableBits>(entry.at);
            if (__builtin_expect(!taken, 0)) {
                // A code longer than the table's bits goes on here when it
                // can: after a refill the reservoir holds enough bits for
                // most, and the group starts afresh behind it.
                if ((info & (kEntryKnown | kEntryUsedMask)) == kTableBits && next <= nextLast) {
                    const int bytes = (64 - at) >> 3;
                    if (bytes > 0) {  // else full already (a shift by 64 is undefined)
                        std::memcpy(&word, next, sizeof(word));
                        reservoir |= word << at;
                        next += bytes;
                        at += bytes * 8;
                    }
                    uint8_t symbol;
                    const int used = takeDeep<kWhole>(reservoir >> kEntryShift, at - kEntryShift, entry, symbol);
                    if (used > 0) {
                        reservoir >>= used;
                        at -= used;
                        *out++ = symbol;
                        break;
                    }
                }
                stop = static_cast<int>(index >> kEntryShift);
                break;
            }
            reservoir >>= info & 63;  // by the bits used, held in the info's low 6 bits
            at -= static_cast<int>(info & kEntryUsedMask);
            *out++ = static_cast<uint8_t>(info >> kEntrySymbolShift);
        } while (out != groupEnd);
        if (stop >= 0)
            break;
    }
    // The bits used end where the reservoir's bit kEntryShift comes from.
    const ptrdiff_t bitPos = (next - window) * 8 - (at - kEntryShift);
    state.inPos = static_cast<int>(bitPos >> 3);
    state.bitsUsed = static_cast<int>(bitPos & 7);
    state.outPos = static_cast<int>(out - run);
    state.rootKey += static_cast<uint32_t>(2 * (out - outStart));
    state.blockLeft -= static_cast<int>(out - outStart);
    return stop;
}

template <bool kWhole>
inline int CHuffmanDecompress::takeDeep(uint64_t bits, int held, const SEntry& entry, uint8_t& symbol)
{
    // The descent below the table's node over the next bits, with the
    // climb's checks on the keys from before as it goes (the tight nodes
    // passed and the leaf, as climbLean takes them) and no store until the
    // entry's path (lean or whole) has taken its increments. The escape, a
    // broken descent, a check that fires (a tie with the next leaf among
    // them) or too few bits: 0, nothing changed.
    constexpr int kMaxBelow = 24;
    unsigned short below[kMaxBelow];  // the tight internal nodes passed
    int take = 0;
    int used = kTableBits;
    unsigned short node = entryNode(entry.info);
    if (isLeaf(nodes[node]))
        return 0;  // the escape
    for (;;) {
        if (used >= held || used >= kTableBits + kMaxBelow)
            return 0;
        const unsigned short upper = nodes[node].value;
        const unsigned short next = static_cast<unsigned short>(((bits >> used) & 1) ? upper : upper - 1);
        ++used;
        if (next == 0 || next >= kHuffmanNodes)
            return 0;
        node = next;
        if (isLeaf(nodes[node]))
            break;
        if (tightNode[node]) {
            if (nodes[node].key + 2 > nodes[node + 1].key)
                return 0;
            below[take++] = node;
        }
    }
    const unsigned short leaf = node;
    if (nodes[leaf].key == 0)
        return 0;
    // Right below its parent, the leaf is not checked (see increment).
    if (nodes[leaf].parent != leaf + 1 && nodes[leaf].key + 2 > nodes[leaf + 1].key)
        return 0;
    const bool lean = !kWhole && (entry.info & kEntryDeepLean);
    if (!(lean ? tryIncrementLean(entry.lean) : tryIncrementPath<kTableBits>(entry.at)))
        return 0;
    for (int i = 0; i < take; ++i)
        nodes[below[i]].key += 2;
    nodes[leaf].key += 2;
    symbol = static_cast<uint8_t>(nodes[leaf].value);
    return used;
}

bool CHuffmanDecompress::climbLean(unsigned short leaf)
{
    // The lean path found by climbing: the leaf and the tight nodes take
    // their increments when none outgrows its next node (checked on the
    // keys from before, as the climb sees them); loose ones are left to
    // the settle. A leaf right below its parent is not checked, as in the
    // general steps.
    if (blockLeft < 1)
        return false;
    bool belowParent = nodes[leaf].parent == leaf + 1;
    uint16_t path[kHuffmanNodes];
    int levels = 0;
    for (unsigned short n = leaf; n != kHuffmanRoot; n = nodes[n].parent) {
        if (n == 0 || levels == kHuffmanNodes)
            return false;
        if (n != leaf && !tightNode[n])
            continue;
        if (!(n == leaf && belowParent) && nodes[n].key + 2 > nodes[n + 1].key)
            return false;
        path[levels++] = n;
    }
    for (int i = 0; i < levels; ++i)
        nodes[path[i]].key += 2;
    nodes[kHuffmanRoot].key += 2;
    --blockLeft;
    keysStale = true;
    return true;
}

bool CHuffmanDecompress::takeStopped(SFastState& state, int stop)
{
    // The symbol whose entry stopped the tight loop, its bits unread; the
    // window holds at least one byte from its first. False leaves it to the
    // general steps (the escape, a broken descent, a code longer than the
    // window's bits).
    const SEntry& entry = table[stop];
    uint32_t info = entry.info;
    int used = static_cast<int>(entryUsed(info));
    unsigned short leaf = entryNode(info);
    bool deep = !(info & kEntryKnown);
    if (deep) {
        // Deeper than the table: the descent goes on over the window.
        if (used != kTableBits)
            return false;
        // Only the bytes the window holds are input: past them lie those of
        // an earlier fill.
        uint64_t word;
        std::memcpy(&word, window + windowPos, sizeof(word));
        word >>= state.bitsUsed;
        const int bitsHeld = std::min(windowEnd - windowPos, 8) * 8 - state.bitsUsed;
        while (!isLeaf(nodes[leaf])) {
            if (used >= bitsHeld)
                return false;
            unsigned short upper = nodes[leaf].value;
            unsigned short next = static_cast<unsigned short>(((word >> used) & 1) ? upper : upper - 1);
            ++used;
            if (next == 0 || next >= kHuffmanNodes)
                return false;
            leaf = next;
        }
        if (nodes[leaf].key == 0)
            return false;
    }
    state.bitsUsed += used;
    windowPos += state.bitsUsed >> 3;
    state.bitsUsed &= 7;
    run[state.outPos++] = static_cast<uint8_t>(nodes[leaf].value);
    const bool belowParent = nodes[leaf].parent == leaf + 1;
    if (!belowParent && nodes[leaf + 1].key == nodes[leaf].key) {
        // A leaf with the next leaf's key (leaves' keys are exact) hands its
        // symbol to the last leaf of that key, which takes the increment
        // instead. Deep leaves too: a long flat tail of rare symbols is
        // mostly ties.
        unsigned short leader = static_cast<unsigned short>(leaf + 1);
        while (leader + 1 < kHuffmanRoot && nodes[leader + 1].key == nodes[leaf].key)
            ++leader;
        std::swap(nodes[leaf].value, nodes[leader].value);
        setValNode(static_cast<unsigned char>(nodes[leaf].value), leaf);
        setValNode(static_cast<unsigned char>(nodes[leader].value), leader);
        // Right below its parent, the leader's sibling is of its key, so
        // its check could not fire: that its lean path skips it is no loss.
        // A leader without a fast entry of its own (deeper than the table,
        // or with too many tight levels) climbs for its lean path.
        const SEntry& lead = table[leafEntry[leader]];
        if ((lead.info & kEntryFast) && entryNode(lead.info) == leader) {
            if (tryIncrementLean(lead.lean)) {
                nodes[kHuffmanRoot].key += 2;
                --blockLeft;
                keysStale = true;
                return true;
            }
        } else if (climbLean(leader)) {
            return true;
        }
        if (keysStale)
            settleKeys();
        nodes[leader].key += 2;
        climbFrom(leader);
        afterGeneralSteps(leaf);
        return true;
    }
    if ((deep || belowParent) && climbLean(leaf))
        return true;
    if (keysStale) {
        // The check may have fired on a loose key left behind: again on
        // settled keys, along the whole path.
        settleKeys();
        if (!deep && tryIncrementPath<kTableBits>(entry.at)) {
            nodes[kHuffmanRoot].key += 2;
            --blockLeft;
            return true;
        }
    }
    // A check fired: the general steps.
    increment(leaf);
    afterGeneralSteps(leaf);
    return true;
}

int CHuffmanDecompress::decodeKnown(CInStream& in, COutStream& out)
{
    // The held bits go back to the window first: the loop reads its bits
    // from the window alone.
    SFastState state;
    state.bitsUsed = unwindBits();
    state.outPos = 0;
    int r = 1;
    if (classesStale) {
        classifyNodes();
        classesStale = false;
    }
    for (;;) {
        if (windowEnd - windowPos < kWindowAhead && !fillWindow(in))
            break;
        if (state.outPos > kRunSize - 8) {
            runCount = state.outPos;
            state.outPos = 0;
            bitsSinceSymbol = 0;
            r = writeWaiting(out);
            if (r != 1)
                break;
        }
        if (plainPhase) {
            state.inPos = windowPos;
            const bool ok = decodePlain(state);
            windowPos = state.inPos;
            if (ok && nodes[kHuffmanRoot].key < kPlainRootKey)
                continue;
            plainPhase = false;
            refreshAfterPlain();
            if (!ok)
                break;
            continue;
        }
        // The root's key is kept in the state while the loop runs; the
        // general steps and the table's repair see it stored.
        state.inPos = windowPos;
        state.inEnd = windowEnd;
        state.rootKey = nodes[kHuffmanRoot].key;
        if (state.rootKey >= kFastRootLimit)
            break;  // the one-pass update's limit: the general steps go on
        if (blockLeft < 2 * kLeanGroup) {
            // A loose node is near its next: the loose ones that are turn
            // tight. The scan of every node for new loose ones waits for a
            // longer stretch.
            settleKeys();
            if ((state.rootKey - classifiedAt) / 2 < static_cast<uint32_t>(kMaxBlock)) {
                blockLeft = kMaxBlock;
                reviewLoose(0);
            } else {
                classifyNodes();
            }
        }
        state.blockLeft = blockLeft;
        // With no loose node a lean path is the whole path, mostly longer
        // than a lean path's levels: the loop then takes whole paths.
        int stop = looseCount == 0 ? fastSymbols<true>(state) : fastSymbols<false>(state);
        windowPos = state.inPos;
        nodes[kHuffmanRoot].key = state.rootKey;
        keysStale = keysStale || state.blockLeft != blockLeft;
        blockLeft = state.blockLeft;
        if (stop < 0)
            continue;
        if (!takeStopped(state, stop))
            break;
    }
    if (keysStale)
        settleKeys();
    // Back to the bit word: the part byte, the rest stays in the window.
    bits.bitBuffer = 0;
    bits.bitCount = 0;
    if (state.bitsUsed > 0) {
        bits.bitBuffer = window[windowPos++] >> state.bitsUsed;
        bits.bitCount = 8 - state.bitsUsed;
    }
    if (state.outPos > 0) {
        bitsSinceSymbol = 0;
        runCount = state.outPos;
        if (r == 1)
            r = writeWaiting(out);
    }
    return r;
}

void CHuffmanDecompress::refreshAfterPlain()
{
    if (!tableStale)
        return;
    tableStale = false;
    // The general steps kept every key exact but no class: every node turns
    // tight, which holds for any tree, until the next classification (the
    // plain symbols count towards the stretch before it).
    std::memset(tightNode, 1, sizeof(tightNode));
    looseCount = 0;
    keysStale = false;
    blockLeft = 0;
    classesStale = false;
    refreshTable();  // the log is full: the whole table
}

bool CHuffmanDecompress::decodePlain(SFastState& state)
{
    // A code of at most kHuffmanMaxCodeBits and its literal lie within the
    // 57 bits read from the window's next byte on.
    static_assert(kHuffmanMaxCodeBits + 8 <= 57, "a symbol within one read");
    // The log's overflow makes the next refresh redo the whole table, and
    // spares the climbs their logging and the leaves their entry patches.
    changedCount = kChangeLogSize + 1;
    tableStale = true;
    while (nodes[kHuffmanRoot].key < kPlainRootKey && state.outPos < kRunSize && windowEnd - state.inPos >= 8) {
        uint64_t word;
        std::memcpy(&word, window + state.inPos, sizeof(word));
        word >>= state.bitsUsed;
        unsigned short node = kHuffmanRoot;
        int used = 0;
        while (!isLeaf(nodes[node])) {
            if (used == kHuffmanMaxCodeBits)
                return false;
            // The upper child for a 1 bit, the one below it for a 0.
            const unsigned short next = static_cast<unsigned short>(nodes[node].value - (((word >> used) & 1) ^ 1));
            ++used;
            if (next == 0 || next >= kHuffmanNodes)
                return false;
            node = next;
        }
        if (nodes[node].key == 0) {
            // The escape: the symbol's 8 bits follow.
            node = add(static_cast<unsigned char>(word >> used));
            used += 8;
            if (!node)
                return false;
        }
        run[state.outPos++] = static_cast<uint8_t>(nodes[node].value);
        increment(node);
        state.bitsUsed += used;
        state.inPos += state.bitsUsed >> 3;
        state.bitsUsed &= 7;
    }
    return true;
}

int CHuffmanDecompress::unwindBits()
{
    // The held bits are the last ones of the bytes read before the window's
    // next: they go back in front of it as whole bytes, the first one's
    // lower bits counted as used.
    int count = bits.bitCount;
    if (count == 0)
        return 0;
    int lead = (8 - (count & 7)) & 7;
    int bytes = (count + lead) / 8;
    uint64_t aligned = bits.bitBuffer << lead;
    if (windowPos < bytes) {
        int shift = bytes - windowPos;
        std::memmove(window + bytes, window + windowPos, static_cast<size_t>(windowEnd - windowPos));
        windowEnd += shift;
        windowPos = bytes;
    }
    windowPos -= bytes;
    for (int i = 0; i < bytes; ++i)
        window[windowPos + i] = static_cast<uint8_t>(aligned >> (8 * i));
    bits.reset();
    return lead;
}

int CHuffmanDecompress::convertData(CInStream& in, COutStream& out)
{
    // The bit stream's buffer is worked on directly: a bit costs a shift.
    while (outputLimit != 0) {
        // The common case in one tight loop: no limit, nothing waiting, and
        // the table takes the descent from the root to a known symbol.
        if (outputLimit < 0 && waitingByte < 0 && runCount == 0 && currentNode == kHuffmanRoot &&
            nodes[kHuffmanRoot].key < kFastRootLimit) {
            int r = decodeKnown(in, out);
            if (r != 1)
                return r;
        }
        if (waitingByte >= 0 || runCount > 0) {
            int r = writeWaiting(out);
            if (r != 1)
                return r;
            if (outputLimit == 0)
                break;
            continue;  // back to the tight loop when it applies
        }
        refreshAfterPlain();  // the steps below read the table
        const SNode* cur = &nodes[currentNode];
        if (isLeaf(*cur)) {
            unsigned short leaf = currentNode;
            if (cur->key == 0) {
                while (bits.bitCount < 8) {
                    int c = takeByte(in);
                    if (c == -1)
                        return 1;
                    if (c < 0)
                        return 0;
                    bits.bitBuffer |= static_cast<uint64_t>(c) << bits.bitCount;
                    bits.bitCount += 8;
                }
                int symbol = static_cast<int>(bits.bitBuffer & 0xFF);
                bits.skip(8);
                leaf = add(static_cast<unsigned char>(symbol));
                if (!leaf)
                    return 0;
            }
            waitingByte = nodes[leaf].value;
            increment(leaf);
            afterClimb(leaf);  // keys are exact out here
            currentNode = kHuffmanRoot;
            bitsSinceSymbol = 0;
            continue;
        }
        if (currentNode == kHuffmanRoot) {
            // Up to kTableBits bits in one step. Bytes read ahead stay held;
            // at the input's end the walk below takes the bits left.
            while (bits.bitCount < kTableBits) {
                int c = takeByte(in);
                if (c < 0)
                    break;
                bits.bitBuffer |= static_cast<uint64_t>(c) << bits.bitCount;
                bits.bitCount += 8;
            }
            if (bits.bitCount >= kTableBits) {
                uint32_t entry = table[bits.bitBuffer & ((1u << kTableBits) - 1)].info;
                int used = entryUsed(entry);
                bits.skip(used);
                bitsSinceSymbol += used;
                currentNode = entryNode(entry);
                if (used > 0)
                    continue;
            }
        }
        cur = &nodes[currentNode];
        if (bits.bitCount == 0) {
            int c = takeByte(in);
            if (c == -1)
                return 1;
            if (c < 0)
                return 0;
            bits.bitBuffer = static_cast<uint64_t>(c);
            bits.bitCount = 8;
        }
        // Descend while bits are held and no leaf is reached.
        uint64_t buffer = bits.bitBuffer;
        int count = bits.bitCount;
        unsigned short node = currentNode;
        int taken = 0;
        bool broken = false;
        do {
            unsigned short next = static_cast<unsigned short>((buffer & 1) ? cur->value : cur->value - 1);
            buffer >>= 1;
            ++taken;
            if (next == 0 || next >= kHuffmanNodes) {
                broken = true;
                break;
            }
            node = next;
            cur = &nodes[node];
        } while (taken < count && !isLeaf(*cur));
        bits.bitBuffer = buffer;
        bits.bitCount = count - taken;
        bitsSinceSymbol += taken;
        if (broken)
            return 0;
        currentNode = node;
    }
    return 1;
}

int CHuffmanDecompress::end(COutStream& out)
{
    int r = writeWaiting(out);
    if (r != 1)
        return r;
    if (outputLimit < 0 && bitsSinceSymbol + bits.bitCount + 8 * (windowEnd - windowPos) > kMaxFillBits)
        return 0;
    return 1;
}

int CHuffmanDecompress::convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd)
{
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    const int totalBits = inSize * 8;
    int pos = inSize > 0 ? fastBitPos : 0;
    int space = outSize;
    // The stream's first symbols go bit by bit without table upkeep, as in
    // decodePlain.
    bool plain = plainPhase && nodes[kHuffmanRoot].key < kPlainRootKey;
    if (plain) {
        changedCount = kChangeLogSize + 1;
        tableStale = true;
    } else {
        refreshAfterPlain();
    }
    classesStale = true;
    int result = 1;
    for (;;) {
        if (runCount > 0) {
            int n = std::min(space, runCount - runDone);
            std::memcpy(dst, run + runDone, static_cast<size_t>(n));
            dst += n;
            space -= n;
            runDone += n;
            takeFromLimit(n);
            if (runDone < runCount) {
                result = 2;
                break;
            }
            runCount = runDone = 0;
        }
        if (waitingByte >= 0) {
            if (outputLimit == 0)
                break;
            if (space == 0) {
                result = 2;
                break;
            }
            *dst++ = static_cast<uint8_t>(waitingByte);
            --space;
            waitingByte = -1;
            if (outputLimit > 0)
                --outputLimit;
        }
        if (outputLimit == 0)
            break;
        const SNode& cur = nodes[currentNode];
        if (isLeaf(cur)) {
            unsigned short leaf = currentNode;
            if (cur.key == 0) {
                if (pos + 8 > totalBits)
                    break;  // a literal cut short by the end of the input
                int symbol = 0;
                for (int i = 0; i < 8; ++i, ++pos)
                    symbol |= ((src[pos >> 3] >> (pos & 7)) & 1) << i;
                leaf = add(static_cast<unsigned char>(symbol));
                if (!leaf) {
                    result = 0;
                    break;
                }
            }
            waitingByte = nodes[leaf].value;
            increment(leaf);
            if (plain && nodes[kHuffmanRoot].key >= kPlainRootKey) {
                plain = false;
                plainPhase = false;
                refreshAfterPlain();
            } else if (changedCount && !plain) {
                refreshTable();
            }
            currentNode = kHuffmanRoot;
            bitsSinceSymbol = 0;
            continue;
        }
        if (currentNode == kHuffmanRoot && !plain && pos + kTableBits <= totalBits) {
            int at = pos >> 3;
            unsigned window = src[at];
            if (at + 1 < inSize)
                window |= static_cast<unsigned>(src[at + 1]) << 8;
            unsigned index = (window >> (pos & 7)) & ((1u << kTableBits) - 1);
            uint32_t entry = table[index].info;
            int used = entryUsed(entry);
            unsigned short reached = entryNode(entry);
            pos += used;
            if (entry & kEntryKnown) {
                // A known symbol in one step.
                waitingByte = nodes[reached].value;
                incrementByEntry(index);
                if (changedCount)
                    refreshTable();
                bitsSinceSymbol = 0;
                continue;
            }
            bitsSinceSymbol += used;
            currentNode = reached;
            if (used > 0)
                continue;
        }
        const SNode& here = nodes[currentNode];
        if (pos >= totalBits)
            break;
        int bit = (src[pos >> 3] >> (pos & 7)) & 1;
        ++pos;
        ++bitsSinceSymbol;
        unsigned short next = static_cast<unsigned short>(bit ? here.value : here.value - 1);
        if (next == 0 || next >= kHuffmanNodes) {
            result = 0;
            break;
        }
        currentNode = next;
    }
    if (space < 0)
        GTFO("CHuffmanDecompress::convertBufferToBuffer decompressed %d too many bytes", -space);
    if (result == 1 && doEnd && outputLimit < 0 && bitsSinceSymbol + (totalBits - pos) > kMaxFillBits)
        result = 0;
    // A stop for a full output keeps its place inside the current byte.
    fastBitPos = (result == 2) ? (pos & 7) : 0;
    inSize -= (result == 2) ? (pos >> 3) : inSize;
    outSize = space;
    return result;
}
