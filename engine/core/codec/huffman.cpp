#include "engine/core/codec/huffman.h"

#include "engine/core/codec/codec_io.h"
#include "engine/file/qmstream.h"
#include "engine/platform/gtfo.h"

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
    } else {
        n = makeLeader(n);
    }
    nodes[n].key += 2;
    while (nodes[n].parent != 0) {
        unsigned short oldParent = nodes[n].parent;
        while (n < kHuffmanRoot && nodes[n].key > nodes[n + 1].key)
            n = slideNode(n);
        n = isLeaf(nodes[n]) ? nodes[n].parent : oldParent;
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
    bits.reset();
    currentNode = kHuffmanRoot;
    waitingByte = -1;
    outputLimit = -1;
    bitsSinceSymbol = 0;
    fastBitPos = 0;
}

int CHuffmanDecompress::writeWaiting(COutStream& out)
{
    bool held = waitingByte >= 0;
    int r = writeHeldByte(out, waitingByte);
    if (r == 1 && held && outputLimit > 0)
        --outputLimit;
    return r;
}

int CHuffmanDecompress::convertData(CInStream& in, COutStream& out)
{
    while (outputLimit != 0) {
        int r = writeWaiting(out);
        if (r != 1)
            return r;
        if (outputLimit == 0)
            break;
        const SNode& cur = nodes[currentNode];
        if (isLeaf(cur)) {
            unsigned short leaf = currentNode;
            if (cur.key == 0) {
                int symbol = bits.get(8, in);
                if (symbol == -1)
                    return 1;
                if (symbol < 0)
                    return 0;
                leaf = add(static_cast<unsigned char>(symbol));
                if (!leaf)
                    return 0;
            }
            waitingByte = nodes[leaf].value;
            increment(leaf);
            currentNode = kHuffmanRoot;
            bitsSinceSymbol = 0;
            continue;
        }
        int bit = bits.get(1, in);
        if (bit == -1)
            return 1;
        if (bit < 0)
            return 0;
        ++bitsSinceSymbol;
        unsigned short next = static_cast<unsigned short>(bit ? cur.value : cur.value - 1);
        if (next == 0 || next >= kHuffmanNodes)
            return 0;
        currentNode = next;
    }
    return 1;
}

int CHuffmanDecompress::end(COutStream& out)
{
    int r = writeWaiting(out);
    if (r != 1)
        return r;
    if (outputLimit < 0 && bitsSinceSymbol + bits.bitCount > kMaxFillBits)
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
            currentNode = kHuffmanRoot;
            bitsSinceSymbol = 0;
            continue;
        }
        if (pos >= totalBits)
            break;
        int bit = (src[pos >> 3] >> (pos & 7)) & 1;
        ++pos;
        ++bitsSinceSymbol;
        unsigned short next = static_cast<unsigned short>(bit ? cur.value : cur.value - 1);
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
