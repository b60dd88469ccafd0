// Adaptive Huffman codec (after Vitter): both ends rebuild the same tree as
// they go, so no table is sent.
//
// CHuffmanTree holds 512 nodes numbered by weight (sibling property); node
// 511 is the root. A node's weight key is twice its count, plus 1 for an
// internal node, so a leaf orders before an internal node of equal count.
// An internal node's value is the number of its upper child (bit 1); its
// other child is value - 1 (bit 0). A byte not seen before is sent as the
// escape node's code followed by its 8 bits. Encoder and decoder apply the
// same update steps after every symbol and so stay in step.
#pragma once

#include "engine/core/codec/bitstream.h"
#include "engine/core/codec/codec.h"

#include <cstdint>

constexpr int kHuffmanNodes = 512;
constexpr int kHuffmanRoot = kHuffmanNodes - 1;
// Longest code getCode can produce.
constexpr int kHuffmanMaxCodeBits = 32;

// The tight decode loop's widest build to use where the processor has it
// (tests force the portable one).
constexpr int kHuffmanDecodePortable = 0;
constexpr int kHuffmanDecodeBmi2 = 1;
extern int gHuffmanDecodeWidest;

class CHuffmanTree {
public:
    // Eight bytes, the key first: the climbs step through keys, and a node
    // is an index times eight.
    struct SNode {
        uint32_t key;     // 2 * count, + 1 for an internal node
        uint16_t parent;  // 0 for the root
        uint16_t value;   // upper child (internal) or symbol (leaf)
    };

    CHuffmanTree() { resetTree(); }
    virtual ~CHuffmanTree() {}
    // Told each time a symbol's leaf changes number.
    virtual void setValNode(unsigned char symbol, unsigned short node) {}

    void resetTree();
    // New leaf for a symbol, or 0 when no node is left.
    unsigned short add(unsigned char symbol);
    void increment(unsigned short node);
    // The climb to the root once `node` has its new key: slides each node
    // that now outweighs the next and adds to every ancestor.
    void climbFrom(unsigned short node);
    // Path from the root to node, first bit lowest; false when longer than
    // kHuffmanMaxCodeBits.
    bool getCode(unsigned short node, unsigned int& code, unsigned short& length) const;
    unsigned short makeLeader(unsigned short node);
    unsigned short slideNode(unsigned short node);

    static bool isLeaf(const SNode& n) { return (n.key & 1) == 0; }

    // Spare node pairs past the tree, one per level of a decoder's table
    // path and more for its lean paths: a short path is padded with the
    // first node of each pair, whose next node's key keeps its checks from
    // firing. A pair per level keeps the padding's stores from waiting on
    // one another.
    static constexpr int kSpareNodes = 64;
    SNode nodes[kHuffmanNodes + kSpareNodes];
    uint16_t escapeNode;  // 0 once all 256 symbols have been seen

    // Nodes whose children changed since the log was last cleared (a leaf
    // made internal, or contents exchanged with an internal node); a
    // decoder redoes its lookup table for them. A count above the log's
    // size means too many to list. A climb through a long flat tail of rare
    // symbols can exchange a few dozen internal nodes.
    static constexpr int kChangeLogSize = 64;
    uint16_t changedNodes[kChangeLogSize];
    int changedCount;

protected:
    void logChange(unsigned short node)
    {
        if (changedCount > kChangeLogSize)
            return;  // too many already (the encoder's log is never cleared)
        for (int i = 0; i < changedCount; ++i)
            if (changedNodes[i] == node)
                return;  // listed already
        if (changedCount < kChangeLogSize)
            changedNodes[changedCount] = node;
        if (changedCount <= kChangeLogSize)
            ++changedCount;
    }
};

class CHuffmanCompress : public CCodec, public CHuffmanTree {
public:
    CHuffmanCompress() { start(); }
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the waiting items and pads the last byte with the start of a
    // code that is never complete, so a decoder without a length limit
    // reads no extra symbol from the fill.
    int end(COutStream& out) override;
    void setValNode(unsigned char symbol, unsigned short node) override { symbolNode[symbol] = node; }

private:
    // Writes the waiting code and literal: 0 done, 2 output full, -3 error.
    int outputCode(COutStream& out);
    // Bits that take the descent from the root past `count` steps without
    // reaching a symbol.
    uint32_t fillBits(int count) const;

    CBitStream bits;
    uint32_t waitCode;
    uint16_t waitCodeLength;
    int16_t waitLiteral;           // -1 none
    bool padded;
    uint16_t symbolNode[256];      // leaf of each symbol, 0 not seen yet
};

class CHuffmanDecompress : public CCodec, public CHuffmanTree {
public:
    CHuffmanDecompress() { start(); }
    // A symbol lands on a leaf: the leaf's known table entries take it.
    void setValNode(unsigned char symbol, unsigned short node) override;
    // The table holds addresses into the object.
    CHuffmanDecompress(const CHuffmanDecompress&) = delete;
    CHuffmanDecompress& operator=(const CHuffmanDecompress&) = delete;
    void start() override;
    int convertData(CInStream& in, COutStream& out) override;
    // Writes the waiting byte. Without a limit, fewer than 8 bits may follow
    // the last symbol (the fill); more is a truncated stream and fails.
    int end(COutStream& out) override;
    // Fast path over a buffer, from bit 0 of the input after start: 1 input
    // used up (or the limit reached), 2 output full, 0 a broken descent.
    // After 2 the decoded byte that did not fit and the unread bits of the
    // input's first byte are kept: the next call, given the unconsumed
    // input, resumes exactly.
    int convertBufferToBuffer(const void* in, int& inSize, void* out, int& outSize, bool doEnd) override;
    // Bytes still allowed; -1 for no limit.
    void setOutputLimit(int limit) { outputLimit = limit; }

private:
    // Writes the run and the held byte: 1 all written, 2 output full, 0 error.
    int writeWaiting(COutStream& out);
    // The tight loop for the common case (no limit, nothing waiting, at the
    // root): symbols the table knows, read from the input window. 1 when it
    // hands over to the general steps, else writeWaiting's result.
    int decodeKnown(CInStream& in, COutStream& out);
    // What decodeKnown hands to fastSymbols and back.
    struct SFastState {
        int inPos;         // the window's bytes [inPos, inEnd)
        int inEnd;
        int bitsUsed;      // of the byte at inPos
        int outPos;        // symbols in run
        uint32_t rootKey;  // the root's key, kept here while the loop runs
        int blockLeft;     // symbols before the loose keys must settle
    };
    // Decodes the symbols of known entries whose checks do not fire while
    // the window holds 8 bytes past those read ahead, the run has room and
    // the root's key is low enough: -1 then, or the table index where an
    // entry or a check stops it, with that symbol's bits left unread. The
    // window holds kWindowAhead bytes from inPos when it is called.
    template <bool kWhole>
    int fastSymbols(SFastState& state);
    // fastSymbols' body, built once portably and once for BMI2's shifts
    // where the processor has them.
    template <bool kWhole>
    inline int fastSymbolsBody(SFastState& state);
    friend struct SHuffmanFastPaths;
    // A stream's first symbols change the tree's shape every few symbols,
    // so keeping the table up to date costs more than it saves: they are
    // decoded bit by bit with the general steps, the table left to be
    // redone once after. From the window at state.inPos into the run, until
    // the root's key reaches kPlainRootKey, the run is full or the window
    // holds fewer than 8 bytes; false when a code is longer than the bits
    // read at once or breaks off (the general steps take it).
    bool decodePlain(SFastState& state);
    static constexpr uint32_t kPlainSymbols = 2048;
    static constexpr uint32_t kPlainRootKey = 2 * kPlainSymbols;
    bool plainPhase;   // from start until kPlainSymbols are decoded or a code needs the general steps
    bool tableStale;   // decodePlain changed the tree since the table was redone
    // Redoes the whole table after decodePlain, before anything reads it.
    void refreshAfterPlain();
    // Puts the bit word's bits back in front of the window; returns the
    // bits of the window's first byte that are used already.
    int unwindBits();
    // The bytes the window holds from its first for the tight loop to run.
    static constexpr int kWindowAhead = 16;
    // Tops the input window up from the stream; false when fewer than
    // kWindowAhead bytes are held even so.
    bool fillWindow(CInStream& in);
    // The next input byte, the window's first: as getChar.
    int takeByte(CInStream& in);
    // Counts bytes written against a limit.
    void takeFromLimit(int written)
    {
        if (outputLimit > 0)
            outputLimit = written < outputLimit ? outputLimit - written : 0;
    }
    // Brings the lookup table up to date with the logged tree changes.
    void refreshTable();
    // Set for every node within kTableBits of the root, and for some that
    // were and no longer are (cleared when retable finds one deeper):
    // retable skips the climb for a node not set. A node moves nearer the
    // root only below a logged ancestor that stays where it was, and that
    // ancestor's retable sets every node it passes.
    uint8_t inTable[kHuffmanNodes];
    // Redoes the table entries whose path passes through `node`.
    void retable(unsigned short node);
    // A node on retable's walk down, with what its entries need of the
    // path above it, kept up as the walk goes down a level instead of
    // rebuilt for every fill.
    struct SWalkStep {
        uint64_t path[2];      // the entry's `at` levels, without the padding and before a parent is put first
        uint32_t tight;        // the two nearest tight ancestors below the root (byte offsets, nearest low)
        uint16_t node;
        uint8_t depth;
        uint8_t tightCount;    // tight ancestors below the root
        uint8_t parentTight;   // the parent is the nearest of them
        uint8_t code;          // the entries' low `fixed` bits
        uint8_t fixed;         // the depth, or one more for a broken descent's child
    };
    // Sets every entry whose low `step.fixed` bits are `step.code` to
    // `step.node`, reached in `step.depth` bits.
    inline void fillEntries(const SWalkStep& step);
    // The descent from the root over the next kTableBits bits (first bit
    // lowest): the node reached, stopping early at a leaf, the bits used,
    // and whether the node is a symbol's leaf (not the escape) reached in
    // at least one bit. Between logged changes leaves only exchange symbols
    // with leaves, and the escape node stays where it is, so a set flag
    // holds as long as the entry (a node reached at exactly kTableBits is
    // redone with the others). The last free node turning from escape to
    // symbol is not logged: its entry stays unflagged, which only sends it
    // to the general steps.
    //
    // `info` holds the bits used in its low 4 bits with bits 4 to 7 clear
    // (so that a 64-bit shift by the whole of it shifts by them), a known
    // leaf's symbol in bits 8 to 15 (the tight loop writes it from there
    // without a further load; setValNode keeps it up to date as symbols
    // move between leaves), the node from bit 16 and the flags on top.
    // `at` is the descent read upwards without the root, as byte offsets
    // into nodes: at[0] is the node reached (at[1] when it is right below
    // its parent, which then comes first: see fillEntries) and at[used - 1]
    // the root's child. Node numbers keep their place in the tree through
    // exchanges of leaves, so a path changes only with the logged changes
    // that redo its entry. Past `used`, level i holds the spare node
    // kPadNode + 2 * i.
    static constexpr int kTableBits = 8;
    static constexpr int kLeanLevels = 3;
    struct SEntry {
        uint32_t info;
        uint16_t at[kTableBits];
        uint32_t unused[3];
        // The tight loop's: the keys of the levels it updates (see
        // leanPath), as addresses into nodes.
        uint32_t* lean[kLeanLevels];
        void* spare[4 - kLeanLevels];  // to 64 bytes
    };
    static constexpr int kEntryShift = 6;  // an entry is 1 << kEntryShift bytes
    static_assert(sizeof(SEntry) == 1u << kEntryShift, "entries are found by shifting");
    static constexpr int kEntrySymbolShift = 8;
    static constexpr int kEntryNodeShift = 16;
    static constexpr uint32_t kEntryNodeMask = 0x1FF;
    static constexpr uint32_t kEntryUsedMask = 0xF;
    static constexpr uint32_t kEntryKnown = 0x40000000;
    // Known, reached in at most kShortLevels bits.
    static constexpr uint32_t kEntryShort = 0x20000000;
    static constexpr int kShortLevels = 7;
    // Known, with a lean path: the sign bit.
    static constexpr uint32_t kEntryFast = 0x80000000;
    // Not known, reached in kTableBits bits, with a lean path: a deeper
    // code whose climb above the table's reach can take that lean path.
    static constexpr uint32_t kEntryDeepLean = 0x10000000;
    static uint32_t deepLeanFlag(uint32_t info)
    {
        return (info & (kEntryKnown | kEntryUsedMask)) == kTableBits ? kEntryDeepLean : 0;
    }
    static unsigned entryUsed(uint32_t info) { return info & kEntryUsedMask; }
    static unsigned short entryNode(uint32_t info)
    {
        return static_cast<unsigned short>((info >> kEntryNodeShift) & kEntryNodeMask);
    }
    static constexpr int kTableEntries = 1 << kTableBits;
    // The entries start at a cache line whatever the object's alignment
    // (the codec heap gives 16 bytes), so that a look-up touches one line:
    // `table` points into tableStore, set by start.
    static constexpr int kCacheLine = 64;
    uint64_t tableStore[(kTableEntries * sizeof(SEntry) + kCacheLine) / sizeof(uint64_t)];
    SEntry* table;
    static_assert(2 * kTableBits <= kSpareNodes, "a spare pair per table level");
    static_assert((kHuffmanNodes + kSpareNodes) * sizeof(SNode) <= 0xFFFF, "node offsets fit 16 bits");
    static constexpr uint16_t kPadNode = kHuffmanNodes;
    // Below this root key the one-pass update's differences keep their sign.
    static constexpr uint32_t kFastKeyLimit = 1u << 30;
    // The tight loop runs while the root's key is below this.
    static constexpr uint32_t kFastRootLimit = kFastKeyLimit - 64;
    // The first kLevels levels of a path (byte offsets into nodes) take
    // their increment when none outgrows its next node (true); otherwise
    // nothing changes (false). The root's key is not touched.
    template <int kLevels>
    inline bool tryIncrementPath(const uint16_t* at);
    // The same over a lean path, the keys given by address.
    inline bool tryIncrementLean(uint32_t* const* lean);
    // While the tight loop runs, only leaves and the "tight" internal nodes
    // (keys near their next node's) take their increments. The other,
    // "loose", internal nodes are at least blockLeft increments clear of
    // their next node, so no check of theirs can fire before the next
    // settle, which brings their keys back from their children's (an
    // internal count is its children's sum). Checks against a loose node's
    // lagging key can only fire early; the loop then settles and retries.
    // A tight node turns loose at kLooseEnter of room and back at
    // kLooseLeave (rooms in increments), so that classes seldom change.
    static constexpr int32_t kLooseEnter = 1024;
    static constexpr int32_t kLooseLeave = 256;
    // Longest stretch of symbols between two settles.
    static constexpr int kMaxBlock = 4096;
    // Symbols the tight loop takes per read of the input (56 bits).
    static constexpr int kLeanGroup = 56 / kTableBits;
    // The loose nodes' keys from their children's.
    void settleKeys();
    // The class of every internal node, on exact keys, and the symbols
    // that may pass before the next settle; the entries through a node
    // whose class changed get their lean paths again.
    void classifyNodes();
    // Class changes classifyNodes redoes one by one; more redo the table.
    static constexpr int kFlipLogSize = 8;
    // After the general steps changed keys from `from` up: the loose nodes
    // there no longer internal, or no longer clear of their next node,
    // turn tight, and the others bound the symbols before the next settle.
    void reviewLoose(unsigned short from);
    // Every entry's lean path and fast flag from the classes.
    void releanTable();
    // A lean path from an entry's path `at` of `used` levels: the node
    // reached (after its parent when right below it), its tight ancestors
    // upwards, then the spare nodes of the index's group. The levels that
    // take increments, or 0 when there are more than kLeanLevels.
    int leanPath(const uint16_t* at, int used, unsigned index, uint32_t** lean);
    // The entry's lean path and its fast flag.
    void setLean(SEntry& entry, unsigned index);
    static constexpr int kLeanPadGroups = 8;
    static constexpr uint16_t kLeanPadNode = kHuffmanNodes + 2 * kTableBits;
    static_assert(2 * (kTableBits + kLeanPadGroups * kLeanLevels) <= kSpareNodes, "spare pairs for lean paths");
    uint8_t tightNode[kHuffmanNodes];    // 0 for a loose internal node
    uint16_t looseNodes[kHuffmanNodes];  // the loose nodes, in number order
    int looseCount;
    int blockLeft;                       // symbols before the next settle
    bool keysStale;                      // loose keys behind since the last settle
    bool classesStale;                   // the tree changed outside the tight loop
    // The general steps taken since the last classifyNodes, and the root's
    // key then: with more than one general step in kSymbolsPerExit symbols
    // no node is made loose.
    int exitsSinceClassify;
    uint32_t classifiedAt;
    bool looseAllowed;  // as the last classifyNodes found
    static constexpr int kSymbolsPerExit = 32;
    // The symbol at which fastSymbols stopped, taken without leaving the
    // loop where it can be: true when taken.
    bool takeStopped(SFastState& state, int stop);
    // A leaf below the table's reach takes its increment on the lean path
    // found by climbing; false when a check fires (nothing changes then).
    bool climbLean(unsigned short leaf);
    // A code longer than kTableBits whose table entry is `entry`, its first
    // `held` bits in `bits` (the entry's kTableBits lowest): decoded and
    // counted in the tight loop's way, its bits used returned, or 0 for
    // takeStopped with nothing changed.
    template <bool kWhole>
    inline int takeDeep(uint64_t bits, int held, const SEntry& entry, uint8_t& symbol);
    // afterClimb after the general steps in the tight loop's place, or
    // classifyNodes when they come too often.
    void afterGeneralSteps(unsigned short leaf);
    // After a climb from `leaf` on exact keys: the table's refresh and the
    // loose nodes' review for it.
    void afterClimb(unsigned short leaf);
    // A table index that reaches each leaf, checked before use.
    uint16_t leafEntry[kHuffmanNodes];
    // increment for the leaf that table entry `index` reached from the
    // root: the ancestors come from the entry's path instead of one parent
    // field after another, so their keys are fetched together.
    void incrementByEntry(unsigned index);

    CBitStream bits;
    uint16_t currentNode;   // kHuffmanRoot at a symbol's start
    int waitingByte;        // -1 none
    // Symbols the tight loop decoded that the output has not taken yet:
    // run[runDone .. runCount). Each time the run fills, the loop stops to
    // hand it over; a stop costs about as much as a few hundred symbols.
    static constexpr int kRunSize = 8192;
    uint8_t run[kRunSize];
    int runCount;
    int runDone;
    int outputLimit;        // -1 none
    int bitsSinceSymbol;    // bits read since the last symbol was decoded
    int fastBitPos;         // fast path: bits of the first input byte already used
    // Input read ahead by the tight loop, window[windowPos .. windowEnd):
    // it comes before anything still in the stream. A fill reads up to
    // kWindowSize bytes; the 8 more are room for unwindBits.
    static constexpr int kWindowSize = 4096;
    uint8_t window[kWindowSize + 8];
    int windowPos;
    int windowEnd;
};
