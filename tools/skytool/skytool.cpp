// skytool: builds and dumps the sky box block of a level set.
//
//   skytool create OUT.sky SOURCE.txt
//   skytool dump FILE.sky
//
// Dumping reads the block with the engine's own reader and prints it as a
// source that create turns back into the same bytes.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/render/skybox.h"
#include "tests/support/sky_builder.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns a line-based text source into a sky block and prints a block back as such text. When
// creating, makeSky splits each line into words, parseLine gathers them into one SSkyBuild, and
// buildSkyBlock turns that into bytes once the last line has parsed. Parsers return false with a
// message in their error argument, and the first failure ends the run. Dumping loads the block
// into the global gSkyBox, then prints its layers, moon settings and groups with the words and
// value order the parsers accept, so both halves must change together.
const char* kUsage =
    "usage: skytool create OUT.sky SOURCE.txt\n"
    "       skytool dump FILE.sky\n"
    "       skytool --help\n"
    "\n"
    "Source, one item a line ('#' starts a comment):\n"
    "  layer KIND [KEY=VALUE ...]\n"
    "      the next layer slot (at most 50); KIND is dome, billboard,\n"
    "      cloud, stars or model; unset keys keep the kind's defaults\n"
    "      all kinds:  texture=NAME material=NAME opacity=F fog=F\n"
    "      dome:       position=X,Y,Z model=NAME spin=P,H,B,RP,RH,RB\n"
    "      billboard:  spin=... rotation=P,H,B,RP,RH,RB,DISTANCE size=W,H\n"
    "      cloud:      spin=... translation=X,Y,Z,VX,VY,VZ,RANGE fade=F\n"
    "                  size=W,H\n"
    "      stars:      count=N (at most 256)\n"
    "      model:      model=NAME spin=... translation=...\n"
    "      angles in radians, rates in radians per second\n"
    "  moon-direction X Y Z\n"
    "  moon-color R G B\n"
    "  group SLOT N      the draw group of a slot (0-49)\n"
    "dump: prints the block the engine reads as a source.\n";

// Indexed by kind code, so the order must follow the codes. Both directions use it: parseLine
// searches it for a kind, printLayer looks the name up from the loaded layer's type.
const char* const kKindNames[] = {"", "dome", "billboard", "cloud", "stars", "model"};

int usageError(const HostString& message) { return toolUsageError("skytool", message); }

// Keys each kind takes, by kind code (index 0 unused).
bool kindTakes(int kind, const HostString& key)
{
    // These four are accepted before the switch, so they hold for every kind and need no entry in
    // its cases.
    if (key == "texture" || key == "material" || key == "opacity" || key == "fog")
        return true;
    switch (kind) {
    case eSkyBuild_Dome:
        return key == "position" || key == "model" || key == "spin";
    case eSkyBuild_Billboard:
        return key == "spin" || key == "rotation" || key == "size";
    case eSkyBuild_Cloud:
        return key == "spin" || key == "translation" || key == "fade" || key == "size";
    case eSkyBuild_Stars:
        return key == "count";
    case eSkyBuild_Model:
        return key == "model" || key == "spin" || key == "translation";
    }
    return false;
}

// Stores a name if it is shorter than size, so size is one more than the longest accepted length:
// with 256, 255 characters pass and 256 are refused. out stays untouched on refusal.
bool parseName(const HostString& value, size_t size, HostString& out, const HostString& key, HostString& error)
{
    // The comma operator sets the error text first and then yields false as the return value. The
    // other parsers fail in the same way.
    if (value.size() >= size)
        return error = key + " '" + value + "' is longer than " + std::to_string(size - 1).c_str() + " characters",
               false;
    out = value;
    return true;
}

// Applies one KEY=VALUE word to the layer. Each key writes its own field, so keys may come in any
// order, and a repeated key overwrites the earlier value.
bool parseLayerKey(const HostString& word, SSkyBuildLayer& layer, HostString& error)
{
    // Splits at the first '=', so a later one belongs to the value: "texture=a=b" gives the name
    // "a=b".
    const size_t eq = word.find('=');
    if (eq == HostString::npos)
        return error = "expected KEY=VALUE, found '" + word + "'", false;
    const HostString key = word.substr(0, eq), value = word.substr(eq + 1);
    // Refusing foreign keys here lets the chain below ignore the kind. "count=5" on a dome stops
    // with "a dome layer takes no key 'count'".
    if (!kindTakes(layer.type, key))
        return error = HostString("a ") + kKindNames[layer.type] + " layer takes no key '" + key + "'", false;
    // Starts true, so a key that kindTakes allows but no branch below handles would be accepted
    // and dropped. A new key needs an entry in kindTakes, a branch here, and output in printLayer.
    bool ok = true;
    if (key == "texture")
        return parseName(value, 256, layer.texture, key, error);
    if (key == "material")
        return parseName(value, 256, layer.material, key, error);
    if (key == "model") {
        if (value.empty())
            return error = "a model name may not be empty", false;
        return parseName(value, 128, layer.model, key, error);
    }
    if (key == "opacity")
        ok = parseSourceFloat(value, &layer.opacity);
    else if (key == "fog")
        ok = parseSourceFloat(value, &layer.fogAmount);
    else if (key == "position")
        ok = parseSourceFloatList(value, layer.position, 3);
    else if (key == "spin")
        ok = parseSourceFloatList(value, layer.spin, 6);
    else if (key == "rotation")
        ok = parseSourceFloatList(value, layer.rotation, 7);
    else if (key == "translation")
        ok = parseSourceFloatList(value, layer.translation, 7);
    else if (key == "fade")
        ok = parseSourceFloat(value, &layer.fadeDistance);
    else if (key == "size")
        ok = parseSourceFloatList(value, layer.size, 2);
    else if (key == "count") {
        int count = 0;
        ok = parseSourceInt(value, &count) && count >= 0 && count <= SkyBoxLayerStars::kMaxStars;
        // Stored before the check is acted on. A refused count such as 257 goes no further,
        // because the layer is a local of parseLine that is then never added.
        layer.starCount = (uint32_t)count;
        if (!ok)
            return error = "star count '" + value + "' is not a number from 0 to 256", false;
    }
    if (!ok)
        return error = "bad value '" + value + "' for " + key, false;
    return true;
}

// Handles one non-empty line; w[0] must exist, which makeSky ensures by skipping lines without
// words. A failure can leave sky partly changed, which does no harm because makeSky then builds
// nothing.
bool parseLine(const HostVector<HostString>& w, SSkyBuild& sky, HostString& error)
{
    if (w[0] == "layer") {
        if (w.size() < 2)
            return error = "layer needs a kind", false;
        // Zero means no match, which is why the search starts at 1 and skips the empty name at
        // index 0.
        int kind = 0;
        for (int k = 1; k <= 5; ++k)
            if (w[1] == kKindNames[k])
                kind = k;
        if (!kind)
            return error = "unknown layer kind '" + w[1] + "'", false;
        // Tested before adding: with 50 layers stored, the next layer line is refused.
        if ((int)sky.layers.size() >= CSkyBox::kMaxLayers)
            return error = "more than 50 layers", false;
        SSkyBuildLayer layer = skyLayerDefaults(kind);
        for (size_t i = 2; i < w.size(); ++i)
            if (!parseLayerKey(w[i], layer, error))
                return false;
        // Added only after all its keys have parsed. Slots follow the order of layer lines, so the
        // third one is slot 2 for a group line.
        sky.layers.push_back(layer);
        return true;
    }
    if (w[0] == "moon-direction") {
        if (w.size() != 4)
            return error = "moon-direction takes X Y Z", false;
        for (int c = 0; c < 3; ++c)
            if (!parseSourceFloat(w[1 + c], &sky.moonDirection[c]))
                return error = "bad number '" + w[1 + c] + "'", false;
        return true;
    }
    if (w[0] == "moon-color") {
        if (w.size() != 4)
            return error = "moon-color takes R G B", false;
        for (int c = 0; c < 3; ++c) {
            int value = 0;
            if (!parseSourceInt(w[1 + c], &value))
                return error = "bad number '" + w[1 + c] + "'", false;
            sky.moonColor[c] = value;
        }
        return true;
    }
    // The slot is checked against the fixed range, not against the layers read so far, so a group
    // line may come before its layer. A later line for the same slot replaces the earlier group.
    if (w[0] == "group") {
        int slot = -1, group = 0;
        if (w.size() != 3 || !parseSourceInt(w[1], &slot) || !parseSourceInt(w[2], &group))
            return error = "group takes SLOT N", false;
        if (slot < 0 || slot >= SSkyBuild::kGroups)
            return error = "slot " + w[1] + " is not from 0 to 49", false;
        sky.groups[slot] = group;
        return true;
    }
    return error = "unknown item '" + w[0] + "'", false;
}

bool makeSky(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    SSkyBuild sky;
    // Lines without words are skipped but still counted, so the number in a message matches the
    // source: an error on the third line begins ":3: ".
    for (size_t i = 0; i < lines.size(); ++i) {
        const HostVector<HostString> w = sourceWords(lines[i]);
        if (w.empty())
            continue;
        HostString message;
        if (!parseLine(w, sky, message))
            return error = ":" + HostString(std::to_string(i + 1).c_str()) + ": " + message, false;
    }
    bytes = buildSkyBlock(sky);
    summary = HostString(std::to_string(sky.layers.size()).c_str()) + " layers";
    return true;
}

int create(int argc, char** argv)
{
    // The arguments start after the command word, so argv[0] is the output and argv[1] the source.
    if (argc != 2)
        return usageError("create takes OUT.sky SOURCE.txt");
    return createFromSource("skytool", argv[0], argv[1], makeSky);
}

void printFloats(const char* key, const float* values, int count)
{
    std::printf(" %s=", key);
    // Nine significant digits are enough to bring any finite float back unchanged, which the round
    // trip relies on. Commas go between values only, as in " size=2,0.5".
    for (int i = 0; i < count; ++i)
        std::printf("%s%.9g", i ? "," : "", values[i]);
}

void printAngles(const char* key, const CEulerAngles& a, const CEulerAngles& rate)
{
    // Angles first, then rates, in the order of the source's P,H,B,RP,RH,RB.
    const float values[6] = {a.pitch, a.heading, a.bank, rate.pitch, rate.heading, rate.bank};
    printFloats(key, values, 6);
}

void printTranslation(const SkyBoxLayerTranslating& t)
{
    const float values[7] = {t.startPosition.x, t.startPosition.y, t.startPosition.z, t.velocity.x,
                             t.velocity.y,      t.velocity.z,      t.range};
    printFloats("translation", values, 7);
}

// Prints one layer line. Empty texture and material names are left out; the later parts appear
// only when their accessor returns a pointer, so most need no test of the kind.
void printLayer(SkyBoxLayerInfo& layer)
{
    std::printf("layer %s", kKindNames[layer.type]);
    SkyBoxLayerCommon* common = layer.GetCommon();
    std::printf(" opacity=%.9g fog=%.9g", common->opacity, common->fogAmount);
    if (common->texture.name[0])
        std::printf(" texture=%s", common->texture.name);
    if (common->materialName[0])
        std::printf(" material=%s", common->materialName);
    // Passes the address of x and reads three floats from there, so x, y and z must lie next to
    // each other. The size below relies on the same for width and the float after it.
    if (layer.type == eSkyBoxLayer_Dome)
        printFloats("position", &layer.GetPosition()->x, 3);
    if (SkyBoxLayerUsingModel* model = layer.GetModel())
        std::printf(" model=%s", model->model.getModelName());
    if (SkyBoxLayerSpinning* spin = layer.GetSpin())
        printAngles("spin", spin->initialOrientation, spin->spinRate);
    if (SkyBoxLayerWorldRotating* r = layer.GetWorldRotation()) {
        const float values[7] = {r->initialAngles.pitch, r->initialAngles.heading, r->initialAngles.bank,
                                 r->angleRate[0],        r->angleRate[1],          r->angleRate[2],
                                 r->distance};
        printFloats("rotation", values, 7);
    }
    if (SkyBoxLayerTranslating* t = layer.GetTranslation())
        printTranslation(*t);
    if (SkyBoxLayerFading* fade = layer.GetFade())
        std::printf(" fade=%.9g", fade->fadeDistance);
    if (SkyBoxLayerSizable* size = layer.GetSize())
        printFloats("size", &size->width, 2);
    if (SkyBoxLayerStars* stars = layer.GetStars())
        std::printf(" count=%d", stars->starCount);
    std::printf("\n");
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // A nonzero result is the exit code to hand back; zero means bytes holds the input and the
    // dump can go on.
    if (const int refused = readDumpInput("skytool", argc, argv, bytes))
        return refused;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    FastString error;
    CStrList log;
    if (!gSkyBox->LoadBinary(stream, error, log))
        return toolFailure("skytool", toolQuoted(argv[0]) + ": " + (const char*)error);
    // The block must fill the whole file. If the reader stops at 990 of 1000 bytes, the dump fails
    // with "10 bytes follow the block". This comes before printing, so no partial source is
    // written.
    if (stream.tell() != (int)bytes.size())
        return toolFailure("skytool", toolQuoted(argv[0]) + ": " +
                                          std::to_string(bytes.size() - stream.tell()).c_str() +
                                          " bytes follow the block");
    // Slots are walked in ascending order because create numbers layers by the order of their
    // lines.
    for (int i = 0; i < CSkyBox::kMaxLayers; ++i)
        if (gSkyBox->layers[i])
            printLayer(*gSkyBox->layers[i]);
    std::printf("moon-direction %.9g %.9g %.9g\n", gSkyBox->moonDirection.x, gSkyBox->moonDirection.y,
                gSkyBox->moonDirection.z);
    std::printf("moon-color %d %d %d\n", gSkyBox->moonColor[0], gSkyBox->moonColor[1], gSkyBox->moonColor[2]);
    // Zero groups are not printed, so a slot without a group line has to mean group 0 when the
    // text is read back.
    for (int i = 0; i < CSkyBox::kMaxLayers; ++i)
        if (gSkyBox->layerGroup[i])
            std::printf("group %d %d\n", i, gSkyBox->layerGroup[i]);
    // Comes after the last print, since the loops above still read the layers through gSkyBox.
    gSkyBox->freeMemory();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    // The 2 is the number of entries in kCommands and must change along with the table.
    return runToolCommands(argc, argv, "skytool", kUsage, kCommands, 2);
}
