#include "engine/core/codec/huffman.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

#include <algorithm>
#include <cstring>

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
    for (int i = 0; i < kTableBits; ++i)
        nodes[kPadNode + 2 * i + 1].key = 0x7FFFFFFF;
    retable(kHuffmanRoot);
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

void CHuffmanDecompress::retable(unsigned short node)
{
    // The node's code, depth and ancestors, walking up to the root.
    unsigned code = 0;
    int depth = 0;
    uint16_t above[kTableBits];
    for (unsigned short n = node; n != kHuffmanRoot; n = nodes[n].parent) {
        unsigned short p = nodes[n].parent;
        if (p == 0 || depth >= kTableBits)
            return;  // not in the tree, or too deep for the table
        above[depth++] = n;
        code = (code << 1) | (nodes[p].value == n ? 1u : 0u);
    }
    for (unsigned rest = 0; rest < (1u << (kTableBits - depth)); ++rest) {
        unsigned index = code | (rest << depth);
        unsigned short n = node;
        int used = depth;
        uint16_t below[kTableBits];
        while (used < kTableBits && !isLeaf(nodes[n])) {
            unsigned short next =
                static_cast<unsigned short>(((index >> used) & 1) ? nodes[n].value : nodes[n].value - 1);
            if (next == 0 || next >= kHuffmanNodes)
                break;  // a broken descent: left to the bit-by-bit walk to fail
            n = next;
            below[used - depth] = n;
            ++used;
        }
        bool known = used > 0 && isLeaf(nodes[n]) && nodes[n].key != 0;
        table[index] = static_cast<uint16_t>(n | (used << kEntryUsedShift) | (known ? kEntryKnown : 0));
        uint16_t* path = tablePath[index];
        for (int i = used - depth - 1; i >= 0; --i)
            *path++ = below[i];
        for (int i = 0; i < depth; ++i)
            *path++ = above[i];
        for (int i = used; i < kTableBits; ++i)
            *path++ = static_cast<uint16_t>(kPadNode + 2 * i);
    }
}

void CHuffmanDecompress::incrementByPath(unsigned index)
{
    const uint16_t* path = tablePath[index];
    // A short path, keys below 2^30 (the differences keep their sign): each
    // level is added to and stored at once, bottom up, and checked against
    // its next node, with no branch on the length. The next node of a level
    // is above every level stored before it, so it still holds its key from
    // before this symbol, as the climb checks. The padding's nodes take
    // their stores and their next nodes' keys are far above. Few values are live, so
    // the loop keeps to registers.
    const int used = (table[index] >> kEntryUsedShift) & kEntryUsedMask;
    if (used <= static_cast<int>(kShortPath) && nodes[kHuffmanRoot].key < (1u << 30)) {
        int32_t room = 0;
#pragma GCC unroll 8
        for (unsigned i = 0; i < kShortPath; ++i) {
            SNode* node = &nodes[path[i]];
            uint32_t key = node->key + 2;
            node->key = key;
            room |= static_cast<int32_t>(node[1].key - key);
        }
        if (room >= 0) {
            nodes[kHuffmanRoot].key += 2;
            return;
        }
        // A check fired: the stores are taken back and the general steps
        // below decide.
#pragma GCC unroll 8
        for (unsigned i = 0; i < kShortPath; ++i)
            nodes[path[i]].key -= 2;
    }
    incrementByPathSteps(path, used);
}

void CHuffmanDecompress::incrementByPathSteps(const uint16_t* path, int used)
{
    // A leaf that will not stay below the next node (it has a leader above,
    // or is the escape node's sibling, or slides) takes the general steps.
    unsigned short leaf = path[0];
    uint32_t key = nodes[leaf].key + 2;
    if (key > nodes[leaf + 1].key) {
        increment(leaf);
        return;
    }
    nodes[leaf].key = key;
    for (const uint16_t *at = path + 1, *end = path + used; at < end; ++at) {
        SNode* node = &nodes[*at];
        key = node->key + 2;
        node->key = key;
        // Below the root, so the next node exists.
        if (key > node[1].key) {
            climbFrom(*at);
            return;
        }
    }
    nodes[kHuffmanRoot].key += 2;
}

void CHuffmanDecompress::refreshTable()
{
    if (changedCount > kChangeLogSize)
        retable(kHuffmanRoot);
    else
        for (int i = 0; i < changedCount; ++i)
            retable(changedNodes[i]);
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
    if (held >= 8)
        return true;
    std::memmove(window, window + windowPos, static_cast<size_t>(held));
    windowPos = 0;
    windowEnd = held;
    int got = in.read(window + held, kWindowSize - held);
    if (got > 0)
        windowEnd += got;
    return windowEnd >= 8;
}

int CHuffmanDecompress::decodeKnown(CInStream& in, COutStream& out)
{
    // The bits and the output are kept in locals: the stream calls could
    // change members as far as the compiler knows. The bit word is topped
    // up with one 8-byte load to at least 56 bits, enough for seven
    // symbols of the table; bits above the count are the input's next ones.
    uint64_t buffer = bits.bitBuffer;
    int count = bits.bitCount;
    int decoded = 0;
    int r = 1;
    constexpr int kGroup = 56 / kTableBits;
    for (;;) {
        if (windowEnd - windowPos < 8 && !fillWindow(in))
            break;
        uint64_t word;
        std::memcpy(&word, window + windowPos, sizeof(word));
        buffer |= word << count;
        windowPos += (63 - count) >> 3;
        count |= 56;
        bool stop = false;
        for (int k = 0; k < kGroup; ++k) {
            unsigned index = static_cast<unsigned>(buffer & ((1u << kTableBits) - 1));
            uint16_t entry = table[index];
            if (!(entry & kEntryKnown)) {
                stop = true;  // an internal node or the escape: the general steps
                break;
            }
            int used = (entry >> kEntryUsedShift) & kEntryUsedMask;
            buffer >>= used;
            count -= used;
            run[decoded++] = static_cast<uint8_t>(nodes[entry & kEntryNodeMask].value);
            incrementByPath(index);
            if (changedCount)
                refreshTable();
        }
        if (stop)
            break;
        if (decoded > kRunSize - kGroup) {
            runCount = decoded;
            decoded = 0;
            bitsSinceSymbol = 0;
            r = writeWaiting(out);
            if (r != 1)
                break;
        }
    }
    bits.bitBuffer = buffer & ((uint64_t(1) << count) - 1);
    bits.bitCount = count;
    if (decoded > 0) {
        bitsSinceSymbol = 0;
        runCount = decoded;
        if (r == 1)
            r = writeWaiting(out);
    }
    return r;
}

int CHuffmanDecompress::convertData(CInStream& in, COutStream& out)
{
    // The bit stream's buffer is worked on directly: a bit costs a shift.
    while (outputLimit != 0) {
        // The common case in one tight loop: no limit, nothing waiting, and
        // the table takes the descent from the root to a known symbol.
        if (outputLimit < 0 && waitingByte < 0 && runCount == 0 && currentNode == kHuffmanRoot) {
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
            if (changedCount)
                refreshTable();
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
                uint16_t entry = table[bits.bitBuffer & ((1u << kTableBits) - 1)];
                int used = (entry >> kEntryUsedShift) & kEntryUsedMask;
                bits.skip(used);
                bitsSinceSymbol += used;
                currentNode = entry & kEntryNodeMask;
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
            if (changedCount)
                refreshTable();
            currentNode = kHuffmanRoot;
            bitsSinceSymbol = 0;
            continue;
        }
        if (currentNode == kHuffmanRoot && pos + kTableBits <= totalBits) {
            int at = pos >> 3;
            unsigned window = src[at];
            if (at + 1 < inSize)
                window |= static_cast<unsigned>(src[at + 1]) << 8;
            unsigned index = (window >> (pos & 7)) & ((1u << kTableBits) - 1);
            uint16_t entry = table[index];
            int used = (entry >> kEntryUsedShift) & kEntryUsedMask;
            unsigned short reached = entry & kEntryNodeMask;
            pos += used;
            if (entry & kEntryKnown) {
                // A known symbol in one step.
                waitingByte = nodes[reached].value;
                incrementByPath(index);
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
