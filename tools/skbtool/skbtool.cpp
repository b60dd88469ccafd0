// skbtool: builds and dumps skeleton (".skb") and transition (".atb") files.
//
//   skbtool create OUT.skb SOURCE.txt
//   skbtool create-atb OUT.atb SOURCE.txt
//   skbtool dump FILE.skb|FILE.atb
//
// The skeleton's class table is taken from the engine's registry of
// animation tree node classes, so the file matches the program that reads
// it. Dumping reads the file with the engine's own reader.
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
    "Transition source: 'row NAME A B' opens a row, each 'entry NAME A B'\n"
    "  adds to it; every row has one entry per row.\n"
    "dump: prints what the engine reads from a \".skb\" or \".atb\" file.\n";

int usageError(const HostString& message)
{
    return toolUsageError("skbtool", message);
}

// Parses a skeleton source; false with "LINE: message".
bool parseSkeleton(const HostVector<HostString>& lines, CSkbBuilder& b, HostString& error)
{
    HostVector<std::pair<int, HostString>> mirrors;  // bone, mirror name
    HostVector<std::pair<int, HostString>> special;  // 0 head, 1 eye 1, 2 eye 2
    HostVector<size_t> specialLine;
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
            if (i < w.size() && w[i] != "mirror" && w[i] != "orient") {
                parent = b.findBone(w[i]);
                if (parent < 0)
                    return error = at + "parent '" + w[i] + "' is not a bone defined before", false;
                ++i;
            }
            const int bone = b.addBone(w[1], parent);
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
        } else {
            return error = at + "unknown item '" + lines[n] + "'", false;
        }
    }
    for (const auto& m : mirrors) {
        const int mirror = b.findBone(m.second);
        if (mirror < 0)
            return error = "mirror bone '" + m.second + "' is not a bone", false;
        b.bones[size_t(m.first)].mirror = mirror;
    }
    for (size_t k = 0; k < special.size(); ++k) {
        const int bone = b.findBone(special[k].second);
        if (bone < 0)
            return error = hostNumber(specialLine[k] + 1) + ": '" + special[k].second + "' is not a bone", false;
        (special[k].first == 0 ? b.headBone : special[k].first == 1 ? b.eyeBone1 : b.eyeBone2) = bone;
    }
    return true;
}

bool parseTransitions(const HostVector<HostString>& lines, CAtbBuilder& b, HostString& error)
{
    for (size_t n = 0; n < lines.size(); ++n) {
        const HostVector<HostString> w = sourceWords(lines[n]);
        const HostString at = hostNumber(n + 1) + ": ";
        if (w.empty())
            continue;
        SAtbBuildEntry e;
        if ((w[0] != "row" && w[0] != "entry") || w.size() != 4 || !parseSourceFloat(w[2], &e.a) ||
            !parseSourceFloat(w[3], &e.b))
            return error = at + "expected 'row NAME A B' or 'entry NAME A B'", false;
        e.name = w[1];
        if (w[0] == "row") {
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
        error = ":" + error;
        return false;
    }
    gSkeletalBlendClassTypeRegistry.goLatestFileVersions();
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry.getCount(); ++i) {
        const CEntityClassType* type = gSkeletalBlendClassTypeRegistry.findByIndex(i);
        b.classes.push_back({type->nameHash, type->latestFileVersion});
    }
    bytes = b.build();
    summary = hostNumber(b.bones.size()) + " bones, " + hostNumber(b.ranges.size()) + " ranges, " +
              hostNumber(b.variables.size()) + " variables";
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

int dump(int argc, char** argv)
{
    HostBytes bytes;
    if (const int refused = readDumpInput("skbtool", argc, argv, bytes))
        return refused;
    const HostString path = argv[0];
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
    const size_t slash = path.find_last_of("/\\");
    s.loadStreamBinary(stream, path.substr(slash == HostString::npos ? 0 : slash + 1).c_str());
    std::printf("skeleton %s: %d bones, %d ranges, %d variables\n", s.getName(), s.getBoneCount(),
                s.getRangeDefinitionCount(), s.getVariableDefinitionCount());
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
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"create-atb", createAtb}, {"dump", dump}};
    return runToolCommands(argc, argv, "skbtool", kUsage, kCommands, 3);
}
