// skbtool: builds and dumps skeleton (".skb") and transition (".atb") files.
//
//   skbtool create OUT.skb SOURCE.txt
//   skbtool create-atb OUT.atb SOURCE.txt
//   skbtool dump FILE.skb|FILE.atb
//
// The skeleton's class table is taken from the engine's registry of
// animation tree node classes, so the file matches the program that reads
// it. Dumping reads the file with the engine's own reader.
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/file/qmstream_memory.h"
#include "tests/support/host_file.h"
#include "tests/support/skb_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Compiles text sources into skeleton and transition files, and prints what the engine's reader
// makes of such files. A skeleton source is read in two stages: the first walks the lines, filling
// the builder with bones, ranges and variables and collecting trees with their references still as
// names; the second turns mirror, head, eye, input, output and next names into indices, once they
// can all be known. Only then does the builder produce bytes. Transitions need a single pass. Node
// classes are looked up in the engine's registry, which main has to fill before a command runs.
const char* kUsage =
    "usage: skbtool create OUT.skb SOURCE.txt\n"
    "       skbtool create-atb OUT.atb SOURCE.txt\n"
    "       skbtool dump FILE.skb|FILE.atb\n"
    "       skbtool --help\n"
    "\n"
    "Skeleton source, one item a line ('#' starts a comment):\n"
    "  bone NAME [PARENT] [mirror BONE] [orient M00 M01 ... M22]\n"
    "      bones in order; a parent must come before its children\n"
    "  range NAME VALUE\n"
    "  variable NAME VALUE MIN MAX\n"
    "  head BONE\n"
    "  eyes BONE BONE\n"
    "  tree NAME [library] [KEY=VALUE ...]\n"
    "      opens an animation tree (a playable output, or a library tree\n"
    "      reached only through instance nodes)\n"
    "  node NAME CLASS [KEY=VALUE ...]\n"
    "      a node of the open tree; CLASS is a node class without its\n"
    "      'CSkeletalAnimation' prefix: Raw, Crossfade, Layer, SingleFrame,\n"
    "      Output, LibraryOutput, Instance, HierarchyInstance; an instance\n"
    "      node's NAME is the tree it plays\n"
    "  output NODE       the open tree's output node\n"
    "  tree-range RANGE START END   a range of the open tree\n"
    "  sound FRAME NAME [probability=P] [bone=BONE] [tag=TAG]\n"
    "      a sound event of the open tree: at BONE's origin, else at TAG,\n"
    "      else without position; P from 0 to 1 (default 1)\n"
    "  effect FRAME NAME [probability=P] [bone=BONE] [tag=TAG]\n"
    "      an effect event, attached to BONE or else TAG\n"
    "  event FRAME VALUE  a generic event carrying VALUE\n"
    "      events are stored in frame order (same frames keep their order)\n"
    "  KEYs of trees and nodes: file=F fps=N frames=N entry=SECONDS\n"
    "      exit=SECONDS enter-frame=N next=loop|stop|TREE flags=N\n"
    "      inputs=NODE,NODE,... variable=VARIABLE layer-type=0|1\n"
    "Transition source: 'row NAME A B' opens a row, each 'entry NAME A B'\n"
    "  adds to it; every row has one entry per row.\n"
    "dump: prints what the engine reads from a \".skb\" or \".atb\" file.\n";

int usageError(const HostString& message)
{
    return toolUsageError("skbtool", message);
}

// A tree being parsed: names of inputs and "next" are resolved at the end.
struct SParsedTree {
    // The record handed to the builder in the end. Its self part holds the tree's own keys, events
    // and ranges; its nodes keep the order of their lines, and that order gives them their
    // indices.
    SSkbBuildTree tree;
    // Decides which builder list the tree goes into, and whether a next= key can name it.
    bool library = false;
    // The text of next=, empty when the key was not given, which finishTrees treats like loop.
    HostString next;
    // Runs parallel to tree.nodes: entry k holds the input names of node k, so the two have to
    // grow together.
    HostVector<HostVector<HostString>> inputs;  // per node
    HostString output;
    // Zero-based line of the tree item, kept because the names are resolved after the line loop
    // has ended; messages add 1.
    size_t line = 0;
};

// Returns the index of the first exact match, or -1. Callers store the result as a reference, so
// the list has to be in the order of the records it stands for.
int findName(const HostVector<HostString>& names, const HostString& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int(i);
    return -1;
}

HostVector<HostString> splitCommas(const HostString& text)
{
    HostVector<HostString> out;
    size_t start = 0;
    // Empty pieces are dropped: 'a,,b,' gives a and b, and an empty text gives an empty list. The
    // last piece has no comma, so its end is the text's size, and start then moves one past that
    // and stops the loop.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const size_t end = comma == HostString::npos ? text.size() : comma;
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// KEY=VALUE words from `first` on, into a node record; "next" and "inputs"
// are kept as text for later.
bool parseNodeKeys(const HostVector<HostString>& w, size_t first, const CSkbBuilder& b, SSkbBuildNode& n,
                   HostString* next, HostVector<HostString>* inputs, HostString& error)
{
    // The two optional pointers decide which keys are allowed. A tree line passes no inputs and a
    // node line passes no next, so the key that does not fit falls through to the unknown-key
    // message. A key given twice keeps its later value.
    for (size_t i = first; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        // The comma operator sets the message and then makes the function return false; the same
        // form is used for errors throughout the parser.
        if (eq == HostString::npos)
            return error = "expected KEY=VALUE, found '" + w[i] + "'", false;
        // Only the first '=' splits the word, so a value may contain further ones.
        const HostString key = w[i].substr(0, eq);
        const HostString value = w[i].substr(eq + 1);
        int number = 0;
        bool ok = true;
        if (key == "file") {
            if (value.size() > 127)
                return error = "file name '" + value + "' is longer than 127 characters", false;
            n.filename = value;
        } else if (key == "fps") {
            ok = parseSourceFloat(value, &n.fps);
        } else if (key == "frames") {
            ok = parseSourceInt(value, &n.frameCount);
        } else if (key == "entry") {
            ok = parseSourceFloat(value, &n.entryTweenTime);
        } else if (key == "exit") {
            ok = parseSourceFloat(value, &n.exitTweenTime);
        } else if (key == "enter-frame") {
            ok = parseSourceFloat(value, &n.entryFrame);
        } else if (key == "flags") {
            ok = parseSourceInt(value, &number);
            // The number is read as signed and then reinterpreted, so flags=-1 sets all 32 bits.
            n.flags = uint32_t(number);
        } else if (key == "layer-type") {
            ok = parseSourceInt(value, &n.layerType) && (n.layerType == 0 || n.layerType == 1);
        } else if (key == "next" && next) {
            *next = value;
        } else if (key == "inputs" && inputs) {
            *inputs = splitCommas(value);
        } else if (key == "variable") {
            // Looked up at once, not at the end, so a variable line has to come before the tree or
            // node line that uses it. The assignment below replaces the list, which leaves one
            // variable in it however often the key is given.
            int index = -1;
            for (size_t v = 0; v < b.variables.size(); ++v)
                if (b.variables[v].name == value)
                    index = int(v);
            if (index < 0)
                return error = "'" + value + "' is not a variable", false;
            n.variables = {index};
        } else {
            return error = "unknown key '" + key + "'", false;
        }
        if (!ok)
            return error = "bad value '" + value + "' for " + key, false;
    }
    return true;
}

// KEY=VALUE words of an event line: probability, bone (a bone name) and
// tag (at most tagSize - 1 characters).
bool parseEventKeys(const HostVector<HostString>& w, const CSkbBuilder& b, size_t tagSize, float& probability,
                    int32_t& bone, HostString& tag, HostString& error)
{
    // Words 0 to 2 are the item, the frame and the name. A word without '=' becomes a key with an
    // empty value, so a bare 'bone' is reported as an unknown bone and a bare 'loud' as an
    // unexpected word.
    for (size_t i = 3; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        const HostString key = eq == HostString::npos ? w[i] : w[i].substr(0, eq);
        const HostString value = eq == HostString::npos ? HostString() : w[i].substr(eq + 1);
        if (key == "probability") {
            // Written as a negated range test so that a NaN, for which both comparisons are false,
            // is refused as well.
            if (!parseSourceFloat(value, &probability) || !(probability >= 0.0f && probability <= 1.0f))
                return error = "probability '" + value + "' is not a number from 0 to 1", false;
        } else if (key == "bone") {
            // Resolved at once, so the bone has to be defined on an earlier line than the event.
            bone = b.findBone(value);
            if (bone < 0)
                return error = "'" + value + "' is not a bone", false;
        } else if (key == "tag") {
            // The size includes the terminating zero: with a tagSize of 24, 23 characters pass and
            // 24 do not.
            if (value.size() >= tagSize)
                return error = "tag '" + value + "' is longer than " + hostNumber(tagSize - 1) + " characters", false;
            tag = value;
        } else {
            return error = "expected probability=P, bone=BONE or tag=TAG, found '" + w[i] + "'", false;
        }
    }
    return true;
}

// The sound or effect record of an event line, appended to its list;
// index is its place there.
template <class Record>
bool addEventRecord(const HostVector<HostString>& w, const CSkbBuilder& b, size_t nameSize, size_t tagSize,
                    HostVector<Record>& list, int32_t& index, HostString& error)
{
    // Filled completely before it joins the list, so a bad line adds no record. Keys that are not
    // given keep the record's defaults.
    Record d;
    if (w[2].size() >= nameSize)
        return error = w[0] + " name '" + w[2] + "' is longer than " + hostNumber(nameSize - 1) + " characters", false;
    d.name = w[2];
    if (!parseEventKeys(w, b, tagSize, d.probability, d.bone, d.tag, error))
        return false;
    // Taken before the push, when the size equals the position the new record is about to get.
    index = int32_t(list.size());
    list.push_back(d);
    return true;
}

// A sound, effect or generic event line into the tree's own record; events
// are kept in frame order, later lines after earlier ones of their frame.
bool parseEventLine(const HostVector<HostString>& w, const CSkbBuilder& b, SSkbBuildNode& n, HostString& error)
{
    SSkbBuildEvent e;
    int frame = 0;
    if (w.size() < 3 || !parseSourceInt(w[1], &frame))
        return error = w[0] + " needs FRAME and " + (w[0] == "event" ? "VALUE" : "NAME"), false;
    // Checked while still an int, because the conversion to 16 bits below would turn 40,000 into a
    // different frame without notice.
    if (frame < -32768 || frame > 32767)
        return error = "frame " + w[1] + " is outside -32768 to 32767", false;
    e.frame = int16_t(frame);
    if (w[0] == "event") {
        if (w.size() != 3 || !parseSourceInt(w[2], &e.value))
            return error = "event needs FRAME VALUE", false;
    } else if (w[0] == "sound") {
        e.type = 1;
        // For sounds and effects the event's value is an index into the matching list of the same
        // tree, set by addEventRecord. The sizes allow sound names of 63 characters and tags of
        // 23; effects below allow 43 and 27.
        if (!addEventRecord(w, b, 64, 24, n.sounds, e.value, error))
            return false;
    } else {
        e.type = 2;
        if (!addEventRecord(w, b, 44, 28, n.effects, e.value, error))
            return false;
    }
    // Walks back from the end past the events with a later frame. The comparison is strict, so
    // equal frames keep their line order: adding frame 10 to 0, 10, 10, 20 moves from position 4
    // to 3 and inserts behind both tens.
    size_t at = n.events.size();
    while (at > 0 && n.events[at - 1].frame > e.frame)
        --at;
    n.events.insert(n.events.begin() + long(at), e);
    return true;
}

// The class a node line names, from the engine's registry.
const CEntityClassType* nodeClass(const HostString& shortName)
{
    // The source gives only the end of the class name: Raw becomes CSkeletalAnimationRaw.
    const HostString full = "CSkeletalAnimation" + shortName;
    const CEntityClassType* type = gSkeletalBlendClassTypeRegistry.findByClassName(full.c_str());
    // Abstract classes cannot be nodes, and the hierarchy output class stands for a whole tree,
    // which a tree line opens. The last comparison demands the exact spelling, whatever the lookup
    // itself accepts.
    if (!type || type->isAbstract() || type == &CSkeletalAnimationHierarchyOutput::registryEntry ||
        HostString(type->name) != full)
        return nullptr;
    return type;
}

// Handles the lines that open or fill a tree. There is no closing item: each line after a tree
// line belongs to the tree opened last, until the next one starts. Messages carry no line number,
// since parseSkeleton adds it.
bool parseTreeLine(const HostVector<HostString>& w, size_t line, CSkbBuilder& b, HostVector<SParsedTree>& trees,
                   HostString& error)
{
    if (w[0] == "tree") {
        if (w.size() < 2)
            return error = "tree needs a name", false;
        SParsedTree t;
        t.tree.self.name = w[1];
        t.line = line;
        size_t first = 2;
        // The word library counts only directly after the name; further on it would be read as a
        // key without '='.
        if (w.size() > 2 && w[2] == "library") {
            t.library = true;
            first = 3;
        }
        if (!parseNodeKeys(w, first, b, t.tree.self, &t.next, nullptr, error))
            return false;
        trees.push_back(t);
        return true;
    }
    if (trees.empty())
        return error = "'" + w[0] + "' before the first tree", false;
    // A reference into the vector stays valid only until the vector grows. The branch above is the
    // only one that adds a tree, and it returns before this point.
    SParsedTree& t = trees.back();
    if (w[0] == "node") {
        if (w.size() < 3)
            return error = "node needs NAME CLASS", false;
        const CEntityClassType* type = nodeClass(w[2]);
        if (!type)
            return error = "'" + w[2] + "' is not a node class", false;
        SSkbBuildNode n;
        n.className = type->name;
        n.name = w[1];
        n.hashOverride = true;
        // Hash and version come from the registry entry, the same source makeSkeleton uses for the
        // class table, so a node's record and the table name the class alike.
        n.hash = type->nameHash;
        n.versionOverride = type->latestFileVersion;
        HostVector<HostString> inputs;
        if (!parseNodeKeys(w, 3, b, n, nullptr, &inputs, error))
            return false;
        // Names have to be unique within a tree because inputs and the output refer to nodes by
        // name, and findName would reach only the first of two. Other trees may use the same name
        // again.
        for (const SSkbBuildNode& other : t.tree.nodes)
            if (other.name == n.name)
                return error = "node '" + n.name + "' is defined twice in tree '" + t.tree.self.name + "'", false;
        t.tree.nodes.push_back(n);
        t.inputs.push_back(inputs);
        return true;
    }
    // Kept as text, so the output line may come before the node it names; a second output line
    // replaces the first.
    if (w[0] == "output" && w.size() == 2) {
        t.output = w[1];
        return true;
    }
    if (w[0] == "sound" || w[0] == "effect" || w[0] == "event")
        return parseEventLine(w, b, t.tree.self, error);
    if (w[0] == "tree-range" && w.size() == 4) {
        SSkbBuildNodeRange r;
        // A word that is not a known range name is tried as a number: after 'range walk 3', both
        // 'tree-range walk 0 10' and 'tree-range 3 0 10' store the value 3. A range has to be
        // defined before a tree uses its name.
        r.value = -1;
        for (const SSkbBuildRange& range : b.ranges)
            if (range.name == w[1])
                r.value = range.value;
        if (r.value < 0 && !parseSourceInt(w[1], &r.value))
            return error = "'" + w[1] + "' is not a range", false;
        if (!parseSourceFloat(w[2], &r.start) || !parseSourceFloat(w[3], &r.end))
            return error = "tree-range needs RANGE START END", false;
        t.tree.self.ranges.push_back(r);
        return true;
    }
    // An output or tree-range line with the wrong number of words ends up here too, because their
    // conditions include the count.
    return error = "unknown item '" + w[0] + "'", false;
}

// Node names into indices, "next" into output indices; the trees go into
// the builder's two lists.
bool finishTrees(HostVector<SParsedTree>& trees, CSkbBuilder& b, HostString& error)
{
    // Collected in a first pass because next may name a tree further down. Library trees are left
    // out, so an index here equals the tree's later place in b.outputs: with trees A, library L
    // and B, next=B becomes 1.
    HostVector<HostString> outputNames;
    for (const SParsedTree& t : trees)
        if (!t.library)
            outputNames.push_back(t.tree.self.name);
    for (SParsedTree& t : trees) {
        const HostString at = hostNumber(t.line + 1) + ": tree '" + t.tree.self.name + "': ";
        HostVector<HostString> names;
        for (const SSkbBuildNode& n : t.tree.nodes)
            names.push_back(n.name);
        // Each input name becomes the node's position in this tree. Inputs may point to nodes
        // defined later, as the whole tree is known by now.
        for (size_t k = 0; k < t.tree.nodes.size(); ++k)
            for (const HostString& input : t.inputs[k]) {
                const int index = findName(names, input);
                if (index < 0)
                    return error = at + "input '" + input + "' is not a node of the tree", false;
                t.tree.nodes[k].inputs.push_back(index);
            }
        // Without an output line, outputNode keeps the value the tree record started with.
        if (!t.output.empty()) {
            t.tree.outputNode = findName(names, t.output);
            if (t.tree.outputNode < 0)
                return error = at + "output '" + t.output + "' is not a node of the tree", false;
        }
        // The negative values are codes, apart from the indices that start at 0: -3 repeats the
        // tree and -2 stops. Both words are tested first, so a tree that is itself called loop or
        // stop cannot be reached through next.
        if (t.next == "loop" || t.next.empty()) {
            t.tree.self.nextAnimation = -3;
        } else if (t.next == "stop") {
            t.tree.self.nextAnimation = -2;
        } else {
            t.tree.self.nextAnimation = findName(outputNames, t.next);
            if (t.tree.self.nextAnimation < 0)
                return error = at + "next '" + t.next + "' is not a playable tree", false;
        }
        (t.library ? b.library : b.outputs).push_back(t.tree);
    }
    return true;
}

// Parses a skeleton source; false with "LINE: message".
bool parseSkeleton(const HostVector<HostString>& lines, CSkbBuilder& b, HostString& error)
{
    // A mirror may name a bone defined later, often one whose own line points back, so the names
    // wait here until the lines are read.
    HostVector<std::pair<int, HostString>> mirrors;  // bone, mirror name
    HostVector<std::pair<int, HostString>> special;  // 0 head, 1 eye 1, 2 eye 2
    // Runs parallel to special, which is why an eyes line pushes its line number twice.
    HostVector<size_t> specialLine;
    HostVector<SParsedTree> trees;
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        const HostString at = hostNumber(n + 1) + ": ";
        if (w.empty())
            continue;
        if (w[0] == "bone") {
            if (w.size() < 2)
                return error = at + "bone needs a name", false;
            if (w[1].size() > 23)
                return error = at + "bone name '" + w[1] + "' is longer than 23 characters", false;
            if (b.findBone(w[1]) >= 0)
                return error = at + "bone '" + w[1] + "' is defined twice", false;
            size_t i = 2;
            int parent = -1;
            // The parent is optional and has no keyword, so the word after the name is taken as
            // one unless it is mirror or orient. A bone without a parent gets -1.
            if (i < w.size() && w[i] != "mirror" && w[i] != "orient") {
                parent = b.findBone(w[i]);
                if (parent < 0)
                    return error = at + "parent '" + w[i] + "' is not a bone defined before", false;
                ++i;
            }
            const int bone = b.addBone(w[1], parent);
            // mirror and orient may follow in either order. orient needs nine words behind it,
            // which go into orientation[0] to [8] in the order given, M00 first; if one is
            // missing, the line is refused here.
            while (i < w.size()) {
                if (w[i] == "mirror" && i + 1 < w.size()) {
                    mirrors.push_back({bone, w[i + 1]});
                    i += 2;
                } else if (w[i] == "orient" && i + 9 < w.size()) {
                    for (int k = 0; k < 9; ++k)
                        if (!parseSourceFloat(w[i + 1 + size_t(k)], &b.bones[size_t(bone)].orientation[k]))
                            return error = at + "orientation value '" + w[i + 1 + size_t(k)] + "' is not a number",
                                   false;
                    i += 10;
                } else {
                    return error = at + "unexpected '" + w[i] + "' (mirror BONE or orient with 9 numbers)", false;
                }
            }
            // Tested after the bone has been added, so exactly MAX_BONES bones still pass.
            if (b.bones.size() > size_t(MAX_BONES))
                return error = at + "more than " + hostNumber(MAX_BONES) + " bones", false;
        } else if (w[0] == "range") {
            SSkbBuildRange r;
            if (w.size() != 3 || !parseSourceInt(w[2], &r.value))
                return error = at + "range needs NAME VALUE", false;
            if (w[1].size() > 31)
                return error = at + "range name '" + w[1] + "' is longer than 31 characters", false;
            r.name = w[1];
            b.ranges.push_back(r);
        } else if (w[0] == "variable") {
            SSkbBuildVariable v;
            if (w.size() != 5 || !parseSourceFloat(w[2], &v.value) || !parseSourceFloat(w[3], &v.minimum) ||
                !parseSourceFloat(w[4], &v.maximum))
                return error = at + "variable needs NAME VALUE MIN MAX", false;
            if (w[1].size() > 23)
                return error = at + "variable name '" + w[1] + "' is longer than 23 characters", false;
            v.name = w[1];
            b.variables.push_back(v);
        } else if (w[0] == "head" && w.size() == 2) {
            special.push_back({0, w[1]});
            specialLine.push_back(n);
        } else if (w[0] == "eyes" && w.size() == 3) {
            special.push_back({1, w[1]});
            special.push_back({2, w[2]});
            specialLine.push_back(n);
            specialLine.push_back(n);
        } else if (w[0] == "tree" || w[0] == "node" || w[0] == "output" || w[0] == "tree-range" ||
                   w[0] == "sound" || w[0] == "effect" || w[0] == "event") {
            if (!parseTreeLine(w, n, b, trees, error))
                return error = at + error, false;
        } else {
            return error = at + "unknown item '" + lines[n] + "'", false;
        }
    }
    // Sets the mirror on the named line's bone only; the other bone of a pair needs a mirror word
    // of its own.
    for (const auto& m : mirrors) {
        const int mirror = b.findBone(m.second);
        if (mirror < 0)
            return error = "mirror bone '" + m.second + "' is not a bone", false;
        b.bones[size_t(m.first)].mirror = mirror;
    }
    // Applied in line order, so a second head or eyes line overrides the first.
    for (size_t k = 0; k < special.size(); ++k) {
        const int bone = b.findBone(special[k].second);
        if (bone < 0)
            return error = hostNumber(specialLine[k] + 1) + ": '" + special[k].second + "' is not a bone", false;
        (special[k].first == 0 ? b.headBone : special[k].first == 1 ? b.eyeBone1 : b.eyeBone2) = bone;
    }
    return finishTrees(trees, b, error);
}

bool parseTransitions(const HostVector<HostString>& lines, CAtbBuilder& b, HostString& error)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        const HostString at = hostNumber(n + 1) + ": ";
        if (w.empty())
            continue;
        SAtbBuildEntry e;
        // Rows and entries have the same four words, so one test covers both and only the first
        // word tells them apart below.
        if ((w[0] != "row" && w[0] != "entry") || w.size() != 4 || !parseSourceFloat(w[2], &e.a) ||
            !parseSourceFloat(w[3], &e.b))
            return error = at + "expected 'row NAME A B' or 'entry NAME A B'", false;
        e.name = w[1];
        if (w[0] == "row") {
            // A row starts without entries, and the entry lines that follow are added to the last
            // row. Whether each row has as many entries as there are rows is not looked at while
            // parsing.
            b.rows.push_back({e, {}});
        } else {
            if (b.rows.empty())
                return error = at + "entry before the first row", false;
            b.rows.back().children.push_back(e);
        }
    }
    return true;
}

bool makeSkeleton(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary,
                  HostString& error)
{
    CSkbBuilder b;
    if (!parseSkeleton(lines, b, error)) {
        // The leading colon lets a path be put directly in front, giving the form PATH:LINE:
        // message.
        error = ":" + error;
        return false;
    }
    gSkeletalBlendClassTypeRegistry.goLatestFileVersions();
    // The class table gets one entry for each registered class, in registry order and whether or
    // not a tree uses it, in place of what the builder held before.
    b.classes.clear();
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry.getCount(); ++i) {
        const CEntityClassType* type = gSkeletalBlendClassTypeRegistry.findByIndex(i);
        b.classes.push_back({type->nameHash, type->latestFileVersion});
    }
    bytes = b.build();
    summary = hostNumber(b.bones.size()) + " bones, " + hostNumber(b.ranges.size()) + " ranges, " +
              hostNumber(b.variables.size()) + " variables, " + hostNumber(b.library.size()) + " library trees, " +
              hostNumber(b.outputs.size()) + " animations";
    return true;
}

bool makeTransitions(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary,
                     HostString& error)
{
    CAtbBuilder b;
    if (!parseTransitions(lines, b, error)) {
        error = ":" + error;
        return false;
    }
    // Unlike the skeleton builder, this one can refuse its input. Its message is not tied to a
    // line, so it gets a colon and a space instead of the colon alone.
    if (!b.build(bytes, error)) {
        error = ": " + error;
        return false;
    }
    summary = hostNumber(b.rows.size()) + " rows";
    return true;
}

int create(int argc, char** argv)
{
    if (argc != 2)
        return usageError("create takes OUT.skb and SOURCE.txt");
    return createFromSource("skbtool", argv[0], argv[1], makeSkeleton);
}

int createAtb(int argc, char** argv)
{
    if (argc != 2)
        return usageError("create-atb takes OUT.atb and SOURCE.txt");
    return createFromSource("skbtool", argv[0], argv[1], makeTransitions);
}

// Prints one loaded tree: its own values, then its nodes with their connections, then its events.
// Connections are shown by node name, but next and the events' bones as plain indices.
void dumpTree(const char* kind, const CSkeletalAnimationHierarchyOutput* tree)
{
    // The casts are needed because printf takes variable arguments, which are not converted to
    // const char* by themselves. A tree without an output node shows '-'.
    std::printf("%s %s: %d nodes, output %s, entry %g exit %g next %d flags %u\n", kind,
                static_cast<const char*>(tree->name), tree->nodes.n(),
                tree->outputNode ? static_cast<const char*>(tree->outputNode->name) : "-", tree->entryTweenTime,
                tree->exitTweenTime, tree->nextAnimation, tree->flags);
    for (int i = 0; i < tree->nodes.n(); ++i) {
        const CSkeletalAnimation* n = tree->nodes[i];
        std::printf("  node %s %s", static_cast<const char*>(n->name), n->getClassName());
        if (!n->filename.isEmpty())
            std::printf(" file %s", static_cast<const char*>(n->filename));
        // Empty input slots are skipped, so the printed order shows the inputs in use and not
        // their slot numbers.
        for (int k = 0; k < n->getAnimationInputCount(); ++k)
            if (n->getAnimationInput(k))
                std::printf(" input %s", static_cast<const char*>(n->getAnimationInput(k)->name));
        if (n->getVariableInput(0))
            std::printf(" variable %s", n->getVariableInput(0)->name);
        std::printf("\n");
    }
    for (int i = 0; i < tree->getEventCount(); ++i) {
        const SAnimationEvent& e = tree->getEvent(i);
        // The type decides which member may be read: a sound or effect event is printed through
        // the pointer to its record, another one through its plain value.
        if (e.type == eAnimationEvent_Sound)
            std::printf("  sound %d %s probability %g bone %d tag '%s'\n", e.frame, e.sound->soundName,
                        e.sound->probability, e.sound->bone, e.sound->tag);
        else if (e.type == eAnimationEvent_Effect)
            std::printf("  effect %d %s probability %g bone %d tag '%s'\n", e.frame, e.effect->effectName,
                        e.effect->probability, e.effect->bone, e.effect->tag);
        else
            std::printf("  event %d type %d value %d\n", e.frame, e.type, e.value);
    }
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    if (const int refused = readDumpInput("skbtool", argc, argv, bytes))
        return refused;
    const HostString path = argv[0];
    // The last four characters choose the reader, in all lower or all upper case only; another
    // spelling such as '.Atb' is read as a skeleton. The length test comes first because size() -
    // 4 is unsigned and would wrap for a shorter path.
    const bool atb = path.size() > 4 && (path.substr(path.size() - 4) == ".atb" || path.substr(path.size() - 4) == ".ATB");
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CSkeleton s;
    if (atb) {
        // Bad files end in the engine's fatal report, as in the game.
        s.loadStreamBinary_ATB(stream, argv[0]);
        std::printf("transitions: %d rows\n", s.getTransitionCount());
        for (int r = 0; r < s.getTransitionCount(); ++r) {
            const CAnimTransitionNode& row = s.getTransition(r);
            std::printf("row %s %g %g\n", static_cast<const char*>(row.name), row.values[0], row.values[1]);
            for (int c = 0; c < row.children.n(); ++c)
                std::printf("  entry %s %g %g\n", static_cast<const char*>(row.children[c].name),
                            row.children[c].values[0], row.children[c].values[1]);
        }
        return 0;
    }
    // The skeleton is given the file's name without its directories, for either kind of slash:
    // 'data/hero.skb' becomes 'hero.skb'. Without a slash the whole path is used.
    const size_t slash = path.find_last_of("/\\");
    s.loadStreamBinary(stream, path.substr(slash == HostString::npos ? 0 : slash + 1).c_str());
    std::printf("skeleton %s: %d bones, %d ranges, %d variables\n", s.getName(), s.getBoneCount(),
                s.getRangeDefinitionCount(), s.getVariableDefinitionCount());
    // The listing shows resolved indices in place of the source's names, so it is meant for
    // reading and not for feeding back to create.
    for (int i = 0; i < s.getBoneCount(); ++i) {
        const SSkeletonBone& b = s.getBone(i);
        std::printf("bone %d %s parent %d mirror %d last %d hash %08x\n", i, b.name, b.parent, b.mirrorBone,
                    b.lastDescendant, uint32_t(b.nameHash));
    }
    for (int i = 0; i < s.getRangeDefinitionCount(); ++i)
        std::printf("range %s %d\n", static_cast<const char*>(s.getRangeDef(i).name), s.getRangeDef(i).value);
    for (int i = 0; i < s.getVariableDefinitionCount(); ++i) {
        const SAnimationVarDef* v = s.getVariableDefByIndex(i);
        std::printf("variable %s %g %g %g\n", v->name, v->value, v->minimum, v->maximum);
    }
    std::printf("head %d eyes %d %d\n", s.headBone, s.eyeBone1, s.eyeBone2);
    for (int i = 0; i < s.getLibraryCount(); ++i)
        dumpTree("library", s.getLibraryTree(i));
    // Animations are printed in index order from 0, so the next value of a tree can be looked up
    // by counting these lines.
    for (int i = 0; i < s.getAnimationCount(); ++i)
        dumpTree("animation", s.getAnimation(i));
    return 0;
}

}  // namespace

// The class setup comes before the dispatch because both directions depend on it: create looks up
// node classes by name, and dump lets the engine's reader work with them.
int main(int argc, char** argv)
{
    // Skeleton files name their tree nodes through these classes.
    initAnimationSystemClasses();
    static const SToolCommand kCommands[] = {{"create", create}, {"create-atb", createAtb}, {"dump", dump}};
    return runToolCommands(argc, argv, "skbtool", kUsage, kCommands, 3);
}
