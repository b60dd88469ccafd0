// Writes the fuzz seeds: small valid inputs for every harness, made with the
// project's own builders, into DIR/<harness>/. The tree keeps its output
// under fuzz/seeds; run it again when a format changes:
//     build/bin/fuzz_make_seeds fuzz/seeds
#include "engine/anim/skeletal_animation.h"
#include "engine/anim/skeleton.h"
#include "engine/core/codec/codec.h"
#include "engine/entity/entity_class_type.h"
#include "engine/entity/entity_registry.h"
#include "engine/render/texture_format.h"
#include "engine/script/vesko_opcodes.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/texel_input.h"
#include "game/actors/character_net.h"
#include "sdk/gx/control.h"
#include "sdk/gx/gx.h"
#include "sdk/gx/rast/rast_copy.h"
#include "tests/support/ani_builder.h"
#include "tests/support/bfm_builder.h"
#include "tests/support/bank_builder.h"
#include "sound/snd_reverb_fx.h"
#include "tests/support/gain_fx_plugin.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/bst_writer.h"
#include "tests/support/nav_builder.h"
#include "tests/support/bvt_builder.h"
#include "tests/support/bvt_writer.h"
#include "tests/support/cib_builder.h"
#include "tests/support/cinemat_builder.h"
#include "tests/support/flash_movie_builder.h"
#include "tests/support/color_curves_builder.h"
#include "tests/support/song_chart_builder.h"
#include "tests/support/subtitle_builder.h"
#include "tests/support/byte_view.h"
#include "tests/support/host_file.h"
#include "tests/support/level_builder.h"
#include "tests/support/pkg_builder.h"
#include "tests/support/phys2b_builder.h"
#include "tests/support/physobj_state_builder.h"
#include "tests/support/pod_builder.h"
#include "tests/support/portal_light_builder.h"
#include "tests/support/qmz_builder.h"
#include "tests/support/qnb_builder.h"
#include "tests/support/qnb_source.h"
#include "tests/support/rendpkt_builder.h"
#include "tests/support/save_builder.h"
#include "tests/support/material_builder.h"
#include "tests/support/sbs_builder.h"
#include "tests/support/jug_builder.h"
#include "tests/support/skb_builder.h"
#include "tests/support/sky_builder.h"
#include "tests/support/wdf_builder.h"
#include "tests/support/smb_builder.h"
#include "tests/support/font_builder.h"
#include "tests/support/tex_builder.h"
#include "tests/support/ui_text_builder.h"
#include "tests/support/video_builder.h"
#include "tests/support/rifx_writer.h"
#include "tests/support/vesko_builder.h"
#include "tests/support/wave_builder.h"
#include "tests/support/input_move_builder.h"
#include "tests/support/song_description.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Folder that all seeds go under. main sets it once from its only argument, before the first
// builder runs, and seed() puts it in front of each path, so a builder called before that
// assignment would write below "/".
HostString gRoot;

// Joins a name prefix and a number: "type" and 11 give "type11". The text is built in 32 bytes, so
// snprintf would cut a longer name short instead of overrunning the array; the return copies it
// into a HostString, so the local array may go.
HostString numbered(const char* prefix, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", prefix, n);
    return text;
}

// Writes one input to gRoot/harness/name. fuzzWriteFile makes the folders on the way and opens the
// file with "wb", so a second seed with the same harness and name replaces the first: names must
// differ within a harness. A file that can't be opened is skipped without a message, and main
// still returns 0.
void seed(const HostString& harness, const HostString& name, SBytesIn bytes)
{
    fuzzWriteFile(gRoot + "/" + harness + "/" + name, bytes.data, bytes.size);
}

// Encodes with a codec kind (not a compression type).
HostBytes encodeWithCodec(int kind, SBytesIn plain)
{
    // The second argument picks the encoding side; makeDecoder in fuzz_support.cpp passes false to
    // the same function for decoding.
    CCodec* codec = getCodec((ECodec)kind, true);
    // Room for output that grows: four times the input plus 1024 bytes, so 100 plain bytes get
    // 1424. The fixed part matters for tiny inputs, where a header or trailer can outweigh the
    // data.
    HostBytes out(plain.size * 4 + 1024);
    int inSize = (int)plain.size;
    int outSize = (int)out.size();
    codec->start();
    // Both sizes go in as what is available and come back as what is left over, the same
    // convention fuzzDecode relies on. The last argument is true because the whole input is given
    // in this one call.
    int result = codec->convertBufferToBuffer(plain.data, inSize, out.data(), outSize, true);
    // Released before the result is looked at, so the failing path gives the codec back too.
    releaseCodec(codec);
    // Only the result 1 is accepted as a finished encoding. Other results give an empty vector,
    // which codecs() takes as "write no seed for this kind".
    if (result != 1)
        return {};
    // outSize now holds the unused room, so the difference is the number of bytes written: with
    // 1424 offered and 1400 left, 24 bytes are kept.
    out.resize(out.size() - outSize);
    return out;
}

// Plain text shared by the archive, package and codec seeds. It holds a repeated phrase, which
// dictionary methods can refer back to, and long runs of one letter, which run-length methods can
// shorten, so different encoders all have something to do.
const HostString kPlain = "Dance, dance, dance! The floor lights up: 1 2 3 4, 1 2 3 4.\n"
                           "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbcccccccc\n";

// Builds one archive for each of the versions 3, 4 and 5, adding what each seed is meant to show:
// plain entries with a folder in the name, then compressed entries, then a comment, a link to a
// next archive and an empty entry.
void pods()
{
    CPodBuilder v3;
    v3.header.version = 3;
    v3.addEntry("a.txt", "alpha");
    v3.addEntry("dir\\b.txt", "bravo bravo");
    seed("pod", "pod3", v3.build());
    CPodBuilder v4;
    v4.header.version = 4;
    // The same text is stored once plain and then under the compression types 1, 2 and 8 as
    // "c1.txt", "c2.txt" and "c8.txt", so one archive reaches the stored path and three decoders.
    v4.addEntry("plain.txt", kPlain);
    for (int type : {1, 2, 8})
        v4.addCompressedEntry(numbered("c", type) + ".txt", kPlain, type);
    seed("pod", "pod4", v4.build());
    CPodBuilder v5;
    v5.header.version = 5;
    v5.header.comment = "fuzz";
    v5.header.nextArchive = "TEST.POD";  // a chain back to itself
    v5.addEntry("c", "");
    seed("pod", "pod5", v5.build());
}

void packages()
{
    // Three chunks that differ in shape: ordinary text, a chunk of 40 equal bytes, and one with an
    // 83-character name and no data at all. The long name and the empty body are the edge cases
    // here.
    CPkgBuilder package;
    package.addChunk("Fuzz", "first", kPlain);
    package.addChunk("1tex", "texture", HostString(40, 't'));
    package.addChunk("Othr", HostString(83, 'n'), "");
    // One builder is written twice; only the argument of build differs, so the two files hold the
    // same three chunks.
    seed("package", "three", package.build());
    seed("package", "noend", package.build(false));
}

// Runs kPlain through the compression types and then the codec kinds. Seeds for the "codec"
// harness start with a selector byte: the number less one, with bit 7 set for a codec kind. Type 3
// gives 0x02 and kind 3 gives 0x82, so both families share one harness without clashing.
void codecs()
{
    for (int type = 1; type < eCompressionType_Count; ++type) {
        HostBytes packed;
        // A type that can't compress the text is passed over, and with it its "qmz" seed, since
        // the continue skips the rest of the round.
        if (!compressWithEngineCodec(type, kPlain, packed))
            continue;
        // The selector is put in front only after compressing, so it isn't part of the compressed
        // data.
        packed.insert(packed.begin(), uint8_t(type - 1));
        seed("codec", numbered("type", type), packed);
        // Built from kPlain again and not from packed, which by now carries the selector byte of
        // the other harness.
        HostBytes qmz;
        if (buildQmz(type, kPlain, qmz))
            seed("qmz", numbered("type", type), qmz);
    }
    for (int kind = 1; kind < eCodec_Count; ++kind) {
        if (kind == eCodec_Pipe)
            continue;  // a pipe needs its parts
        // An empty result means the encoder didn't finish in one call; such a kind gets no seed.
        HostBytes packed = encodeWithCodec(kind, kPlain);
        if (packed.empty())
            continue;
        // This seed has to be written before the insert below: the "armor" harness is given the
        // encoded text alone, without a selector byte.
        if (kind == eCodec_AsciiArmor)
            seed("armor", "text", packed);
        packed.insert(packed.begin(), uint8_t(0x80 | (kind - 1)));
        seed("codec", numbered("kind", kind), packed);
    }
}

// Hand-written text inputs for the text parsers. Several harnesses take two texts in one input, a
// main one and the one it includes, with a zero byte between them; those are put together as
// HostString plus '\0', because a zero inside a plain literal would end it when it is converted
// from a C string.
void texts()
{
    // The first byte, 3, stands before the property text. The text itself mixes nested blocks, a
    // quoted value with escaped quotes and outer blanks, number lists, a multi-line value between
    // angle brackets with backslash escapes, and an empty element followed by a line and a closing
    // tag of the same name.
    seed("property_text", "level",
         HostString("\x03") + "<Level>\n\tversion = 3\n\tname = \"  Disco \\\"Floor\\\" \"\n\t<Actors>\n"
                               "\t\t<Actor0>\n\t\t\tpos = 1.5, -2, 3\n\t\t\tangles = 90, 0, -45\n"
                               "\t\t\tnote = <\n\t\t\t\tfirst line\n\t\t\t\tsays a\\=b\\t\\<\\>\n\t\t\t>\n"
                               "\t\t</Actor0>\n\t\t<Actor1/>\n\t\t\tflag = 1\n\t\t</Actor1>\n\t</Actors>\n</Level>\n");
    // Tags in upper and lower case, one directly after a word, and a last tag that the end of the
    // text cuts off before its closing bracket.
    seed("button_glyphs", "help", "<WII_A> Select\n  <wii_dpad>Move<WII_B>\n<WII_Q> <MENU_SELECT> Edit <WII_");
    // The leading byte is a literal of its own because the text begins with "a": written as one
    // literal, "\x01a" would be read as the single byte 0x1A. The text itself uses CRLF ends,
    // uneven blanks around "=" and a value left out.
    seed("property_text", "crlf", HostString("\x01") + "a=1\r\nb   =   2.5\r\n<B>\r\nd =\r\n\r\n  \"\"\r\n</B>\r\n");
    // The part after the zero byte is what "f.xml" stands for. It names the same file again, so
    // the fragment includes itself and the reader's handling of endless inclusion is reached.
    seed("xml", "fragment",
         HostString("<root><a x=\"1\">text</a><FRAGFILE name=\"f.xml\"/><b/></root>") + '\0' +
             "<included y=\"2\"><c>more</c></included><FRAGFILE name=\"f.xml\"/>");
    seed("xml", "plain", "<?xml version=\"1.0\"?>\r\n<!-- c --><a><b z='&amp;'>t</b><c/></a>");
    // Kept apart from the messages so that the header lines can be read on their own; the seed
    // below is this header followed by three quoted pairs, the last of them full of escapes.
    const HostString header = "Message list\n0\nDouble byte\n1\nFont\n\"Kanji Font\"\n";
    seed("msglist", "messages",
         header + "\"NO_DISC\", \"Please insert the disc.\"\n\"ERR\", \"Error %d\"\n\"esc\", \"a\\tb\\nc\\'d\\\\e\\\"f\"\n");
    // HELLO is defined in the main text and again in the included one, which brings up the
    // duplicate case. The BYE line ends in a backslash before the line break, so its text goes on
    // in the next line.
    seed("dialog", "include",
         HostString("HELLO, Hello there\n// a comment\n#include \"inc\"\nBYE, bye \\\\\\\ncontinued\n") + '\0' +
             "INC1, included\nHELLO, again\n");
    // Entries first, then the strings to look up: a known key, a missing one, a lone "$" with no
    // key after it, and plain text. The accented strings use single bytes above 0x7F (0xE9, 0x9C),
    // which are not valid UTF-8 on their own.
    seed("ui_text", "menus",
         CUITextBuilder()
             .comment("help texts")
             .entry("ui_helptext_1", "<WII_A> Select")
             .entry("Panel_MainMenu_1", "Main Menu")
             .entry("accented", "caf\xE9 \x9C")
             .shown("$ui_helptext_1")
             .shown("$missing")
             .shown("$")
             .shown("Plain text")
             .shown("caf\xE9")
             .buildFuzzInput());
    // Section names with blanks inside and outside the brackets, text after a closing bracket,
    // indented keys and one CRLF line among LF lines, all in one short file.
    seed("tweak", "tweaks", "[gameplay]\nSpeed = 2.5\nCount = 4\n\n  [ Render ]  trailing\r\n  scale=4.5\r\n[Debug]\nFlag = 1\n");
    // Buttons are given once by name ("A+B") and once as a number (0x10), so both spellings are
    // parsed; the last line jumps ahead from 4 to 120 in its first column.
    seed("wpad_script", "script",
         "# remote\nWPADSCRIPT 1\n0 0 connect core\n1 0 sample buttons=A+B acc=0,1,0 pos=0.5,-0.5 dist=1\n"
         "2 0 extension nunchuk\n3 0 sample stick=0.5,0.5 nacc=0,0,1 buttons=0x10\n4 1 connect classic\n"
         "120 0 disconnect\n");
}

// Builds level texts with CLevelBuilder for the level harnesses. Actors refer to one another by
// name, so a name used in a property, group, hero slot or event has to match an actor of the same
// level if the link is to be found.
void levels()
{
    // The plain level: two actors, a dependency list of two files in one string split by a line
    // break, a hero slot and a group that both name Dancer0, and a cinematic.
    CLevelBuilder level;
    level.version(19)
        .setFilename("stage")
        .dependencies("a.smf\nb.smf")
        .actorVersion("CActorBase", 1)
        .actor("Lamp", "CActorBase", {{"pos", "1, 2, 3"}})
        .actor("Dancer0", "CActorBase", {}, true)
        .hero(0, "Dancer0")
        .group("Lights", {"Lamp", "Dancer0"})
        .cinemat("intro", {{"length", "3"}});
    seed("level", "level", level.build());

    // Two light classes with their own version lines. Just one entry of the goboList array is
    // given, number 3 while goboCount is 4, so it is the last one of the list and the three before
    // it keep their defaults.
    CLevelBuilder bulbs;
    bulbs.version(19)
        .actorVersion("CLiteBulb", 22)
        .actorVersion("CLiteBulbFast", 1)
        .actor("Bulb", "CLiteBulb",
               {{"goboCount", "4"}, {"goboList_3", "gobo3.tga"}, {"goboFPS", "10"}, {"useFlicker", "1"},
                {"interpolateFlicker", "1"}, {"lightInfo.lightMode", "0"}, {"lightInfo.fallOff", "12"}})
        .actor("Fast", "CLiteBulbFast",
               {{"lightInfo.lightType", "6"}, {"size", "32"}, {"spotSize", "32"}, {"attenX1", "0.5"},
                {"connectToLightning", "1"}, {"lightInfo.nearClip", "0.5"}});
    seed("litebulb_text", "bulbs", bulbs.build());

    CLevelBuilder paths;
    paths.version(19)
        .actorVersion("CCameraPathActor", 9)
        .actor("Path", "CCameraPathActor", {{"loopType", "2"}, {"orientInterpolation", "3"}});
    // The spline keys are no property of the actor() call. The finished level text goes through
    // withActorBlockText, which takes the actor's name and the extra lines; a name that is in no
    // actor() call would have no block to go into.
    seed("spline_path_text", "path",
         withActorBlockText(paths.build(), "Path",
                            splineKeysText({{"Start", "0, 0, 0", "2", "20"},
                                            {"Bend", "4, 1, 3", "1.5", "35"},
                                            {"End", "9, 0, -2", "1", "80"}})));

    CLevelBuilder actors;
    // One actor of each of several simple classes. Mark's waypoint link names Post, the actor
    // before it, and Post is the hero as well.
    actors.version(19)
        .actor("Post", "CPathPoint", {{"size", "4, 2, 6"}, {"restOnActorValid", "1"}, {"type", "6"}})
        .actor("Lane", "CAiSplinePath", {})
        .actor("Mark", "CWayPoint", {{"m_hAutojumpToWaypoint", "Post"}})
        .actor("Gust", "CWindActor", {{"heading", "90"}, {"magMax", "4"}, {"magMin", "1"}})
        .actor("Track", "CCameraPathActor", {{"loopType", "1"}})
        .hero(0, "Post");
    // The calls nest because each takes a whole level text and gives back a new one: the inner
    // call adds Lane's keys, and the outer one adds Track's to that result. Some keys have empty
    // fields, so values that are left out are covered too.
    const std::string actorText =
        withActorBlockText(withActorBlockText(actors.build(), "Lane",
                                              splineKeysText({{"A", "0, 0, 0", "5", ""}, {"B", "12, 0, 0", "", ""}})),
                           "Track", splineKeysText({{"Near", "0, 0, 0", "2", "20"}, {"Far", "0, 0, 8", "", "80"}}));
    seed("actor_level_text", "actors", actorText);
    // actor_sim: the same level as its source, and two command lines.
    seed("actor_sim", "source", actorText);
    seed("actor_sim", "help", "--help");
    // In these command-line seeds each line is one argument, so this one stands for
    // "--list-classes --frames 2".
    seed("actor_sim", "classes", "--list-classes\n--frames\n2");
    // Animated models, effect emitters (the older sound key) and sound emitters.
    CLevelBuilder emitters;
    // Sparks names the actor Hum in its wavName, while Hum itself is a CSoundEmitter that carries
    // a sound of the same name.
    emitters.version(19)
        .actor("Sparks", "CEmitter",
               {{"emitterActiveType", "1"}, {"maxEmitTime", "0.05"}, {"maxWaitTime", "0.05"}, {"addGlow", "1"},
                {"shouldFlicker", "1"}, {"startColor", "1056816"}, {"wavName", "Hum"}})
        .actor("Hum", "CSoundEmitter", {{"soundName", "Hum"}, {"overrideSoundVolume", "1"}})
        .actor("Door", "CAnimatedModel", {{"playing", "1"}, {"playPattern", "3"}, {"speed", "2"}});
    seed("actor_level_text", "emitters", emitters.build());
    // A looping platform on a camera path, a spinner with a zero axis and a
    // turned belt.
    CLevelBuilder movers;
    // Lift follows Rail through hPathActor. Rail is created with no properties here; its two keys
    // are added when the seed is written below, and without them the platform would have a path
    // without points.
    movers.version(19)
        .actor("Rail", "CCameraPathActor", {})
        .actor("Lift", "CPlatform",
               {{"hPathActor", "Rail"}, {"geomType", "0"}, {"loop", "1"}, {"toEndCondition", "true"},
                {"oneShot", "1"}, {"param", "0.5"}})
        .actor("Fan", "CSpinner", {{"modelType", "2"}, {"rpm", "60"}, {"axisOfRotation", "0, 0, 0"},
                                   {"axisOfRotationType", "1"}, {"spinUpTime", "2"}})
        .actor("Belt", "CConbelt", {{"orient", "90, 0, 0"}, {"size", "2, 1, 12"}, {"currentDirection", "3"}});
    seed("actor_level_text", "movers",
         withActorBlockText(movers.build(), "Rail",
                            splineKeysText({{"A", "0, 0, 0", "2", ""}, {"B", "10, 0, 0", "", ""}})));
    // A round water patch of 10 x 9 cells (rounded up at set-up) with its
    // shade, an older colour key and a raise condition.
    std::string pondShade;
    // Makes 10 x 9 = 90 values, one for each cell. They repeat every seven: i = 8 gives 0.5 +
    // 1/10, written as "0.600000". The line break goes in front of each value but the first, so
    // the text doesn't end in an empty line.
    for (int i = 0; i < 90; ++i)
        pondShade += (i ? "\n" : "") + std::to_string(0.5 + (i % 7) / 10.0);
    CLevelBuilder water;
    // maxWaterX and maxWaterZ must multiply to the 90 shade values made above; change one and the
    // other has to follow.
    water.version(19).actor("Pond", "CWaterActor",
                            {{"size", "6, 2, 6"}, {"maxWaterX", "10"}, {"maxWaterZ", "9"}, {"circleFlag", "1"},
                             {"isReflective", "0"}, {"waterG", "300"}, {"state", "1"}, {"heightDelta", "2"},
                             {"moveDownCondition", "true"}, {"waterShadow", pondShade}});
    seed("actor_level_text", "water", water.build());
    // A sound environment zone: an elliptic cylinder with two of its four
    // settings named.
    CLevelBuilder zone;
    // Settings 1 and 3 are named and 2 is left out, so the names have a gap; setting 3 has a name
    // but no value.
    zone.version(19).actor("Hall", "CSndEnvironment",
                           {{"shape", "1"}, {"size", "8, 3, 6"}, {"setting1Name", "Hall"}, {"setting1Value", "0.25"},
                            {"setting3Name", "Cave"}});
    seed("actor_level_text", "sound_zone", zone.build());
    // A flying camera hero and an AI node with its block of animation names.
    CLevelBuilder heroNode;
    heroNode.version(19)
        .actor("Cam", "CFlyingCameraHero", {{"pos", "0, 6, 0"}})
        .actor("Lever", "CAINode",
               {{"idleTime", "3"}, {"allowedClasses", "CCharacter|CProp"}, {"filterBaseName", "walk*"},
                {"heroCanUseMeFlag", "1"}, {"contextDisplayTag", "use_lever"}})
        .hero(0, "Cam");
    // numAnis says two, and the loop below fills exactly the first two of the 28 names.
    std::string animationNames = "<Animation_list>\nnumAnis = 2\n";
    // Writes the names as a table of seven rows by four: n = 5 gives "animationNames_1_1". Only n
    // = 0 and n = 1 hold "reach"; the other 26 are written as empty strings so that the whole
    // table is in the text. The closing tag is added when the seed is written.
    for (int n = 0; n < 28; ++n)
        animationNames += "animationNames_" + std::to_string(n / 4) + "_" + std::to_string(n % 4) + " = \"" +
                          (n < 2 ? "reach" : "") + "\"\n";
    seed("actor_level_text", "hero_node",
         withActorBlockText(heroNode.build(), "Lever", animationNames + "</Animation_list>\n"));
    // A walking character with its AI between two nodes (no model).
    CLevelBuilder crowd;
    // The nodeNames list must match the names of the two CAINode actors. They lie at z = 4 and z =
    // -4 with the walker starting beside the line between them, so it has a way to go in either
    // direction.
    crowd.version(19)
        .actor("Front", "CAINode", {{"pos", "0, 0, 4"}})
        .actor("Back", "CAINode", {{"pos", "0, 0, -4"}})
        .actor("Walker", "CCrowdWalker",
               {{"pos", "2, 0, 0"}, {"aiType", "1"}, {"nodeNames", "Front,Back"}, {"walkSpeed", "1.5"},
                {"dwellTime", "0.1"}, {"radius", "0.3"}, {"height", "1.8"}, {"avoidance", "4"}});
    seed("actor_level_text", "crowd_walker", crowd.build());

    CLevelBuilder cinematics;
    // The numEvents values, 6 and 2, equal the number of events listed for each cinematic and must
    // be changed with them. rightEventIndex 5 counts from zero and so means the last of the six,
    // the look-at event. Only the fade event has a version line; the others go without.
    cinematics.version(19)
        .actorVersion("CActor", 1)
        .actor("Lamp", "CActor", {{"pos", "1, 2, 3"}})
        .cinematVersion("CCinematEventFade", 1)
        .cinemat("intro", {{"duration", "3"}, {"skipSubroutine", "void skip()"}, {"numEvents", "6"}},
                 {{"CCinematEventFade", {{"startTime", "0"}, {"duration", "1"}, {"fadeType", "1"}}},
                  {"CCinematEventDOF", {{"startTime", "0.5"}, {"duration", "1"}, {"farEndDepthEnd", "80"}}},
                  {"CCinematEventQuintaraEffect",
                   {{"effectFileName", "sparks"}, {"hActor", "Lamp"}, {"boneName", "head"}, {"duration", "1"}}},
                  {"CCinematEventScript", {{"command", "void cue()"}}},
                  {"CCinematEventAnimation", {{"actor", "Lamp"}, {"animationName", "idle"}, {"rightEventIndex", "5"}}},
                  {"CCinematEventLookat", {{"me", "Lamp"}, {"actor", "Lamp"}, {"duration", "2"}}}})
        .cinemat("outro", {{"numEvents", "2"}},
                 {{"CCinematEventCameraPath", {{"actor", "Lamp"}, {"transitionOut", "1"}}},
                  {"CCinematEventPlaySound", {{"soundFileName", "Play_Door"}, {"actor", "Lamp"}}}});
    seed("level_cinemat", "cinematics", cinematics.build());
}

// Assembles a small script program: an init function that does nothing, and a main that adds 1 to
// a stack operand. Each function's position is taken with here() before its first instruction is
// emitted, because the exports need the place where the function begins.
void scripts()
{
    VeskoAssembler code;
    const int init = code.here();
    code.emit(eOp_ENTER, vImm(0));
    code.emit(eOp_RET);
    // Read after init's two instructions, so this is where main starts; taking it any later would
    // make the export point into the body.
    const int mainAt = code.here();
    code.emit(eOp_ENTER, vImm(0));
    // Destination and first source are the same operand, so this adds 1 in place.
    code.emit(eOp_ADDI, vStack(4), vStack(4), vImm(1));
    code.emit(eOp_RET);
    VeskoProgramText text;
    text.dataSize = 16;
    text.addString("hello");
    // The 'C' exports carry the two code positions recorded above, together with the full
    // declaration of the function; the 'D' export describes the variable gCount in the 16 bytes of
    // data.
    text.addExport('C', (uint32_t)init, "void __fz_init()");
    text.addExport('C', (uint32_t)mainAt, "void main()");
    text.addExport('D', 4, "int gCount");
    text.setCode(code);
    seed("vesko", "program", text.build());
}

void saves()
{
    SSaveHeaderFields fields;
    fields.title = "Tamblor Vadiv";
    fields.subtitle = "fuzz";
    fields.description = "a save";
    // Has to equal the number of data bytes passed below, 644 in both places, or header and
    // contents would disagree.
    fields.length = 644;
    seed("save", "save", buildSaveFile(fields, std::vector<uint8_t>(644, 0x5A)));
    // The game's save image: a new game, one with progress and one damaged.
    const char* const images[3][3] = {
        {"", "", ""},
        {"progress.m_anBestStars[4] 3", "progress.m_fPlayTime 90.5", "options.m_bCoachingEnabled 0"},
        {"progress.m_anBestStars[4] 3", "damage crc", ""},
    };
    const char* const imageNames[3] = {"new_game", "progress", "damaged_crc"};
    // Turns the three listings into images. Unused places in the table are empty strings and are
    // passed on as empty lines, so the new game is a listing of three blank lines that changes
    // nothing.
    for (int i = 0; i < 3; ++i) {
        HostVector<HostString> lines;
        for (const char* line : images[i])
            lines.push_back(line);
        HostBytes image;
        HostString error;
        // A listing that doesn't parse writes no seed, and the error text is dropped, so a renamed
        // field shows only as a missing file.
        if (parseSaveListing(lines, image, error))
            seed("save_image", imageNames[i], image);
    }
    seed("savetool", "help", "--help");
    seed("savetool", "dump", "dump\nout.sav");
    // The listing as text, for the tool's own parser. The loop above puts similar lines through
    // parseSaveListing and keeps the finished image instead.
    seed("savetool", "listing", "progress.m_anBestStars[2] 3\noptions.m_bCoachingEnabled 0\ndamage options\n");
    seed("banner_image", "tga",
         buildTgaTexture({{"nw4r_xyz", std::vector<uint8_t>(20, 7)}, {"nw4r_txd", std::vector<uint8_t>(64, 9)}}, 6));
}

// What the rasteriser draws: a lit, textured quad through two TEV stages
// with fog and blending, a line, points, a texture copy read back as a
// texture, and two displayed frames.
void rasterStream()
{
    // The recording starts from a reset state and is reset again at the end, so that what was
    // drawn before has no part in the saved stream and nothing set here stays for later callers.
    GXControlReset();
    // Maps the 64 x 64 drawing area to clip space with y pointing down: x = 0 gives -1, x = 32
    // gives 0 and x = 64 gives 1, while y = 0 gives 1 and y = 64 gives -1. The depth 0.5 used
    // below becomes 0.5 - 1 = -0.5, inside GX's range of -1 to 0.
    Mtx44 ortho = {{2.0f / 64, 0, 0, -1}, {0, -2.0f / 64, 0, 1}, {0, 0, 1, -1}, {0, 0, 0, 1}};
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    GXSetViewport(0, 0, 64, 64, 0, 1);
    GXSetScissor(0, 0, 64, 64);
    // One 8 x 8 tile of 4-bit indices takes 32 bytes, and GX wants texture data aligned to 32. The
    // eight bytes given hold the first 16 texels, with the indices 1, 2, 3 and so on; the others
    // are index 0.
    alignas(32) static u8 texels[32] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    // Sixteen big-endian RGB5A3 entries of two bytes. 0xFFFF and 0x8000 have the top bit set and
    // are opaque white and black; 0x001F has it clear, so its alpha bits count and are zero. The
    // remaining entries are zero and transparent as well.
    alignas(32) static u8 lut[32] = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x1F};
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, lut, GX_TL_RGB5A3, 16);
    GXLoadTlut(&tlut, 0);
    GXTexObj texture;
    // The last argument names the palette slot and must be the one GXLoadTlut filled above, slot
    // 0. Repeat in one direction and mirror in the other give both wrap modes work, since the
    // coordinates drawn below run up to 2.
    GXInitTexObjCI(&texture, texels, 8, 8, GX_TF_C4, GX_REPEAT, GX_MIRROR, GX_FALSE, 0);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumChans(1);
    // The light mask 1 selects the first light, the same identifier that GXLoadLightObjImm is
    // given below. The vertex colour acts as the material colour, so both the light and the
    // vertices shape the result.
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, 1, GX_DF_CLAMP, GX_AF_SPOT);
    GXLightObj light;
    GXInitLightColor(&light, GXColor{200, 180, 160, 255});
    GXInitLightPos(&light, 32, 32, 100);
    GXInitLightDir(&light, 0, 0, -1);
    // The first three numbers make the brightness depend on the angle as 0.5 + 0.5 cos, the last
    // three on the distance as 1 / (1 + 0.001 d): at a distance of 100 that is 1 / 1.1, about
    // 0.91.
    GXInitLightAttn(&light, 0.5f, 0.5f, 0, 1, 0.001f, 0);
    GXLoadLightObjImm(&light, 1);
    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    // The second stage uses no texture coordinate, texture or vertex colour; it works only on the
    // first stage's result and the constant colour K0 set below.
    GXSetTevOrder((GXTevStageID)1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
    GXSetTevKColor(0, GXColor{10, 20, 30, 40});
    GXSetTevKColorSel((GXTevStageID)1, GX_TEV_KCSEL_K0);
    // The third input, one half, blends the previous colour and the constant evenly. The operation
    // below adds a half and doubles: previous 100 and constant 10 give 55, then 55 + 128 = 183,
    // then 366. That is above 255 and stays so within the stage, as clamping is off.
    GXSetTevColorIn((GXTevStageID)1, GX_CC_CPREV, GX_CC_KONST, GX_CC_HALF, GX_CC_ZERO);
    GXSetTevColorOp((GXTevStageID)1, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_2, GX_FALSE, GX_TEVPREV);
    GXSetFog(GX_FOG_LIN, 0, 1, 0.1f, 10, GXColor{90, 90, 90, 255});
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_COPY);
    // The two tests are joined by AND and the second is true for any alpha, so the first decides
    // alone: a pixel with alpha 8 is dropped and one with 9 is kept.
    GXSetAlphaCompare(GX_GREATER, 8, GX_AOP_AND, GX_ALWAYS, 0);
    // Clears the attributes left enabled before, then turns on position, normal, colour and one
    // texture coordinate. The hardware takes them in this fixed order, so the calls inside shape
    // must send exactly these four, in the same order, for each vertex.
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    // Sends count vertices that run around a square: i = 0 to 3 gives (4, 4), (54, 4), (54, 54)
    // and (4, 54). The same points serve as quad, strip, line strip and points. GXBegin is told
    // the count beforehand, so the loop must send just as many.
    auto shape = [](GXPrimitive primitive, int count) {
        GXBegin(primitive, GX_VTXFMT0, (u16)count);
        for (int i = 0; i < count; ++i) {
            // (i + 1) / 2 % 2 in whole numbers gives 0, 1, 1, 0 and i / 2 gives 0, 0, 1, 1, which
            // keeps the corners in order around the edge.
            GXPosition3f32((float)(4 + 50 * ((i + 1) / 2 % 2)), (float)(4 + 50 * (i / 2)), 0.5f);
            GXNormal3f32(0, 0, 1);
            GXColor1u32(0xFF8040C0u);
            // Coordinates reach 2, twice the texture's size, so that the repeat and mirror modes
            // take part.
            GXTexCoord2f32((float)(i & 1) * 2, (float)(i / 2) * 2);
        }
        GXEnd();
    };
    shape(GX_QUADS, 4);
    alignas(32) static u8 copy[16 * 16 * 2];
    // Copies a 32 x 32 area into a 16 x 16 texture; the GX_TRUE in the next call asks for the
    // half-size filtered copy that makes those sizes fit. RGB565 takes two bytes a texel, hence 16
    // * 16 * 2 bytes for the buffer.
    GXSetTexCopySrc(0, 0, 32, 32);
    GXSetTexCopyDst(16, 16, GX_TF_RGB565, GX_TRUE);
    // GX_FALSE leaves the drawn picture in the frame buffer, so that the display copy after it
    // still shows the quad. That one passes GX_TRUE and clears, so the second frame starts empty.
    GXCopyTex(copy, GX_FALSE);
    GXCopyDisp(copy, GX_TRUE);
    GXTexObj copied;
    GXInitTexObj(&copied, copy, 16, 16, GX_TF_RGB565, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&copied, GX_TEXMAP0);
    // GX counts line widths and point sizes in sixths of a pixel: 18 is a line of three pixels,
    // and the 12 below a point of two.
    GXSetLineWidth(18, 0);
    GXSetPointSize(12, 0);
    shape(GX_TRIANGLESTRIP, 4);
    shape(GX_LINESTRIP, 3);
    shape(GX_POINTS, 2);
    GXCopyDisp(copy, GX_TRUE);
    // The recorder writes only to a file, so the stream goes through the process's scratch folder
    // and is read back to become a seed. If saving or reading fails, the seed is left out.
    const HostString path = fuzzScratchFolder() + "/raster.gxs";
    HostBytes bytes;
    HostString error;
    if (GXControlSaveStream(path.c_str()) && readHostFile(path.c_str(), bytes, error))
        seed("gx_rast", "scene", bytes);
    GXControlReset();
}

// A textured triangle, a display list that draws one and a display copy,
// saved by the graphics stand-in's own writer.
void graphicsStream()
{
    // Records a small scene and gives the same bytes to two harnesses, the stream reader and the
    // rasteriser, then calls rasterStream for the richer one. That call comes after the closing
    // reset here, so the two recordings stay apart.
    GXControlReset();
    alignas(32) static u8 texels[32] = {1, 2, 3, 4};
    GXTexObj texture;
    GXInitTexObj(&texture, texels, 8, 8, GX_TF_I4, GX_REPEAT, GX_CLAMP, GX_FALSE);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_NOOP);
    // Sets the whole vertex layout itself rather than leaning on what is current, so the same code
    // works both drawn directly and recorded into a display list.
    auto triangle = [](float z) {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        for (int i = 0; i < 3; ++i) {
            GXPosition3f32((float)i, (float)(2 * i), z);
            GXColor1u32(0x10203000u + (u32)i);
        }
        GXEnd();
    };
    triangle(1);
    // Display lists must be aligned to 32 bytes. The vertices take 3 * (12 + 4) = 48 bytes, and
    // the layout commands, the begin command and the padding to a multiple of 32 need room as
    // well, which 128 bytes leave.
    alignas(32) static u8 list[128];
    GXBeginDisplayList(list, sizeof list);
    // Between GXBeginDisplayList and GXEndDisplayList the calls go into the list and not to the
    // screen; the depth 2 tells this triangle from the one drawn directly.
    triangle(2);
    // GXEndDisplayList closes the list and returns its size. As an argument it is evaluated before
    // the call, so the list is complete by the time it is played.
    GXCallDisplayList(list, GXEndDisplayList());
    GXCopyDisp(list, GX_TRUE);
    const HostString path = fuzzScratchFolder() + "/seed.gxs";
    HostBytes bytes;
    HostString error;
    if (GXControlSaveStream(path.c_str()) && readHostFile(path.c_str(), bytes, error)) {
        seed("gx_stream", "triangles", bytes);
        seed("gx_rast", "triangles", bytes);
    }
    GXControlReset();
    rasterStream();
}

// Every node class in a small set of trees: a library tree played by an
// instance, a crossfade, a layer, a single frame and a tree replayed by name.
CSkbBuilder skeletonWithTrees(CSkbBuilder rig)
{
    // Makes one tree node. The inputs are positions in the node list of the same tree and the
    // variables positions in the skeleton's variable list, so moving a node means renumbering the
    // inputs that point to it. Only the raw animation class gets a file name.
    auto node = [](const char* cls, const char* name, HostVector<int32_t> inputs, HostVector<int32_t> vars = {}) {
        SSkbBuildNode n;
        n.className = cls;
        n.name = name;
        n.filename = HostString(cls) == "CSkeletalAnimationRaw" ? "walk.ani" : "";
        n.inputs = inputs;
        n.variables = vars;
        return n;
    };
    SSkbBuildTree library;
    library.self.name = "base";
    // The output node reads input 0, the walk before it, and outputNode below is its own position,
    // 1.
    library.nodes = {node("CSkeletalAnimationRaw", "walk", {}),
                     node("CSkeletalAnimationLibraryOutput", "out", {0})};
    library.outputNode = 1;
    rig.library.push_back(library);
    SSkbBuildTree blend;
    blend.self.name = "blend";
    blend.self.ranges.push_back({3, 1.0f, 4.0f});
    SSkbBuildSoundEvent clap;
    clap.name = "Clap";
    clap.bone = 1;
    SSkbBuildEffectEvent sparks;
    sparks.name = "Sparks.qnt";
    sparks.probability = 0.5f;
    sparks.tag = "hand";
    // The sound and effect descriptions go into lists of their own; the events added further down
    // only say at which frame something happens and of which type it is, 1 for the sound and 2 for
    // the effect.
    blend.self.sounds = {clap};
    blend.self.effects = {sparks};
    SSkbBuildEvent generic;
    generic.frame = 2;
    generic.value = 7;
    SSkbBuildEvent sound;
    sound.frame = 5;
    sound.type = 1;
    SSkbBuildEvent effect;
    effect.frame = 6;
    effect.type = 2;
    blend.self.events = {generic, sound, effect};
    // Positions count from 0: mix takes walk, base and add (1, 2, 3), add takes walk and base
    // again (1, 2), hold takes mix, and out takes hold. So two nodes are shared by two parents,
    // and mix refers to nodes that come later in the list.
    blend.nodes = {node("CSkeletalAnimationCrossfade", "mix", {1, 2, 3}, {0}),
                   node("CSkeletalAnimationRaw", "walk", {}),
                   node("CSkeletalAnimationInstance", "base", {}),
                   node("CSkeletalAnimationLayer", "add", {1, 2}),
                   node("CSkeletalAnimationSingleFrame", "hold", {0}, {0}),
                   node("CSkeletalAnimationOutput", "out", {4})};
    blend.outputNode = 5;
    rig.outputs.push_back(blend);
    SSkbBuildTree again;
    again.self.name = "again";
    // Position 0 in rig.outputs is blend, pushed just before, so this tree goes on to it
    // afterwards and also plays it by name through its single node.
    again.self.nextAnimation = 0;
    again.nodes = {node("CSkeletalAnimationHierarchyInstance", "blend", {})};
    again.outputNode = 0;
    rig.outputs.push_back(again);
    return rig;
}

void skeletons()
{
    // Registers the animation classes first: the loop below goes through the registry, and would
    // write a skeleton without a class table if nothing were in it yet.
    initAnimationSystemClasses();
    CSkbBuilder skeleton;
    // Drops the builder's own class list in favour of the registry's, with the latest file version
    // of each class. The seeds therefore follow the versions the engine has at the time, and need
    // writing again when one changes.
    skeleton.classes.clear();
    gSkeletalBlendClassTypeRegistry.goLatestFileVersions();
    for (int i = 0; i < gSkeletalBlendClassTypeRegistry.getCount(); ++i) {
        const CEntityClassType* type = gSkeletalBlendClassTypeRegistry.findByIndex(i);
        skeleton.classes.push_back({type->nameHash, type->latestFileVersion});
    }
    // The second argument is the parent's position, -1 for none. legL and legR get the positions 3
    // and 4, and each names the other in its third argument, so a bone inserted before them would
    // mean changing both.
    skeleton.addBone("root", -1);
    skeleton.addBone("hips", 0);
    skeleton.addBone("head", 1);
    skeleton.addBone("legL", 1, 4);
    skeleton.addBone("legR", 1, 3);
    skeleton.bones[2].orientation[0] = -1;
    skeleton.ranges.push_back({"walk", 3});
    skeleton.variables.push_back({"speed", 0.5f, 0.0f, 2.0f});
    // Head and eyes all point to bone 2, the one named "head" above.
    skeleton.headBone = 2;
    skeleton.eyeBone1 = skeleton.eyeBone2 = 2;
    seed("skb", "rig", skeleton.build());
    // skeletonWithTrees takes the builder by value, so the trees go into a copy and the skeleton
    // here stays as it was for the seed above.
    seed("skb", "trees", skeletonWithTrees(skeleton).build());
    CAtbBuilder transitions;
    // A square table: each row starts with its own animation and then has an entry for every
    // animation, itself included. Going from idle to idle takes 0, 0, while idle to step has times
    // of its own.
    transitions.rows.push_back({{"idle", 0.2f, 0.2f}, {{"idle", 0, 0}, {"step", 0.25f, 0.2f}}});
    transitions.rows.push_back({{"step", 0.2f, 0.2f}, {{"idle", 0.3f, 0.2f}, {"step", 0, 0}}});
    HostBytes bytes;
    HostString error;
    if (transitions.build(bytes, error))
        seed("atb", "two", bytes);
}

// Every key encoding in one file, root motion and tags; and an old version.
void animations()
{
    CAniBuilder current;
    current.frameCount = 21;
    // One track for each key encoding from 0 to 10, all with two keys, so that a single file
    // passes through every decoder.
    for (int type = 0; type <= 10; ++type) {
        SAniBuildTrack track;
        track.bone = numbered("bone", type);
        track.list.type = type;
        SAniBuildKey first, last;
        // The types 9 and 10 get values of unit length, as rotations need: 1 at first, then 0.7071
        // twice, whose squares add up to about 1. The other types start from zero and end at 0.5
        // and 0.25.
        first.v[0] = type >= 9 ? 1.0f : 0.0f;
        // The last frame of the file, as frameCount is 21 and frames count from 0; moved uses 20
        // as well.
        last.frame = 20;
        last.v[0] = type >= 9 ? 0.7071f : 0.5f;
        last.v[1] = type >= 9 ? 0.7071f : 0.25f;
        track.list.keys = {first, last};
        current.tracks.push_back(track);
    }
    SAniBuildKey moved;
    moved.frame = 20;
    moved.v[2] = 2.0f;
    current.rootTranslation.keys = {SAniBuildKey(), moved};
    SAniBuildTag tag;
    tag.name = "floor";
    tag.translation.keys = {SAniBuildKey(), moved};
    current.tags.push_back(tag);
    // The tag is changed and pushed a second time. The list holds a copy of the first, so only the
    // second has the name "hand" and a bone; both keep the same translation keys.
    tag.name = "hand";
    tag.bone = "bone1";
    current.tags.push_back(tag);
    HostBytes bytes;
    HostString error;
    if (current.build(bytes, error))
        seed("ani", "v7", bytes);
    CAniBuilder old;
    old.version = 3;
    old.frameCount = 5;
    // Position 8 in the list is the track of type 8, because the loop above pushed the types in
    // order from 0.
    old.tracks.push_back(current.tracks[8]);
    if (old.build(bytes, error))
        seed("ani", "v3", bytes);
}

// Bounding-volume tree blocks: one leaf, a small tree, an empty tree.
void bvtBlocks()
{
    // Six triangles in a row along x. Every second one has its third corner at z = 1 rather than
    // 0, so that not all lie in one plane, and the surface flags count up so that each can be told
    // apart.
    std::vector<SCollisionTri> tris;
    for (int i = 0; i < 6; ++i) {
        SCollisionTri t{};
        t.setVertex(0, CVector(float(i), 0, 0));
        t.setVertex(1, CVector(float(i) + 1, 0, 0));
        t.setVertex(2, CVector(float(i), 1, float(i & 1)));
        t.surfaceFlags = (unsigned)i;
        tris.push_back(t);
    }
    bvt_test::STestTree leaf, tree, empty;
    // The second argument is how many triangles a leaf may hold: two triangles with room for four
    // stay in one leaf, while six with room for two have to be split. The tree named empty isn't
    // built at all.
    leaf.build(std::vector<SCollisionTri>(tris.begin(), tris.begin() + 2), 4);
    tree.build(tris, 2);
    seed("bvt", "one_leaf", bvt_test::buildBvtBlock(leaf));
    seed("bvt", "tree", bvt_test::buildBvtBlock(tree));
    seed("bvt", "empty", bvt_test::buildBvtBlock(empty));
    HostVector<bvt_write::STriangle> grid;
    // Lays 24 triangles out in four rows of six: i = 7 starts at x = 7 % 6 = 1 and z = 7 / 6 = 1.
    // The part number is the index itself, which lets a reader check that sorting the triangles
    // into nodes lost none.
    for (int i = 0; i < 24; ++i) {
        bvt_write::STriangle t;
        t.v[0] = CVector(float(i % 6), 0, float(i / 6));
        t.v[1] = t.v[0] + CVector(1, 0, 0);
        t.v[2] = t.v[0] + CVector(0, 0, 1);
        t.flags = uint32_t(i & 0x3F);
        t.part = uint32_t(i);
        grid.push_back(t);
    }
    seed("bvt", "written", bvt_write::writeBvtBlock(bvt_write::buildBvtNodes(grid, 4)));
}

// Room BSP blocks: five rooms in a row, two rooms, none.
void bspBlocks()
{
    // Rooms of width 20 that touch: room 0 reaches from x = -40 to -20, room 1 from -20 to 0, up
    // to room 4 from 40 to 60. The shared walls are where a tree can divide them without cutting a
    // room.
    HostVector<CBoundingBox3D> rooms;
    for (int i = 0; i < 5; ++i)
        rooms.push_back(CBoundingBox3D(CVector(20.0f * float(i) - 40, -10, -20), CVector(20.0f * float(i) - 20, 10, 20)));
    seed("bsp", "five_rooms", bsp_write::writeBspBlock(bsp_write::buildRoomBsp(rooms)));
    // Keeps the first two rooms of the row, which still share the wall at x = -20.
    rooms.resize(2);
    seed("bsp", "two_rooms", bsp_write::writeBspBlock(bsp_write::buildRoomBsp(rooms)));
    seed("bsp", "empty", bsp_write::writeBspBlock(bsp_write::SBsp()));
}

// Light records: a default omni light and a textured spot.
void portalLights()
{
    seed("portal_light", "omni", buildPortalLightRecord(SPortalLightBuild()));
    // Begins from the same defaults as the omni light and changes the type, the size and the three
    // texture names, so all the name fields of the record are filled.
    SPortalLightBuild spot;
    spot.lightType = 0;
    spot.size[0] = spot.size[1] = 16;
    spot.values = {1, 2, 3};
    spot.falloffTexture = "lights\\falloff.tga";
    spot.goboTexture = "lights\\gobo.tga";
    spot.ownTexture = "own.tga";
    seed("portal_light", "spot", buildPortalLightRecord(spot));
}

// Mesh blocks (first byte 0) and bare packet blocks (first byte 1).
void renderPackets()
{
    // Each vertex is moved by two bones in equal parts; the weights 0.5 and 0.5 add up to 1, as
    // skinning expects.
    auto vertex = [](float x, float y, float u) {
        SPacketBuildVertex v;
        v.pos[0] = x;
        v.pos[1] = y;
        v.uv[0] = u;
        v.bones[1] = 1;
        v.weights[0] = v.weights[1] = 0.5f;
        v.influences = 2;
        return v;
    };
    SPacketBuild square;
    square.vertices = {vertex(0, 0, 0), vertex(1, 0, 1), vertex(1, 1, 1), vertex(0, 1, 0)};
    // Two triangles share the diagonal from vertex 0 to vertex 2, so four vertices make a square.
    square.indices = {0, 1, 2, 0, 2, 3};
    // Puts the kind byte in front of the block: 0 for a mesh block and 1 for a bare packet. It has
    // to match the function that built the block, as the harness picks its reader by it.
    auto write = [](const char* name, int kind, const HostBytes& block) {
        HostBytes input(1, (uint8_t)kind);
        input.insert(input.end(), block.begin(), block.end());
        seed("rendpkt", name, input);
    };
    write("mesh_static", 0, buildMeshBlock(square));
    // Copies the square and changes only the copy, so the skinned variant below starts again from
    // the plain one without colours or morphs.
    SPacketBuild coloured = square;
    coloured.extraFlags = 0x60000;
    coloured.positionFrac = 6;
    coloured.tex0Frac = 10;
    SMorphBuildTarget morph;
    // Sets two records of 28 bytes each, filled with ones.
    morph.vertices.resize(2 * 28, 1);
    coloured.morphs = {morph};
    write("packet_coloured", 1, buildRenderPacketBlock(coloured));
    SPacketBuild skinned = square;
    skinned.skinned = true;
    skinned.positionFrac = 8;
    skinned.skinBlockEntries = 1;
    skinned.extraFlags = 0x40000;
    write("mesh_skinned", 0, buildMeshBlock(skinned));
}

void skinnedModels()
{
    seed("bfm", "small", smallBfm().build());
    CBfmBuilder b = smallBfm();
    b.morphNames.push_back("smile");
    b.partFlags[1] = 0;
    // A copy is taken, changed and then added, so the packet it comes from keeps showing all parts
    // while the second one hides part 1.
    SBfmBuildPacket hidden = b.levels[0].packets[0];
    hidden.hideParts = {1};
    b.levels[0].packets.push_back(hidden);
    b.materials[0].blendMode = 2;
    seed("bfm", "two_packets", b.build());
    // The same sort of model as text for the tool: records refer to each other by position or by
    // name, so "show body hide hat" needs the two part lines above it.
    seed("bfmtool", "model",
         "skeleton rig.skb\nbone 0 0 0 child 1\nbone 0 1 0 value 4\npart body 1 -1 -1 -1 1 1 1\n"
         "part hat 0 -2 -2 -2 2 2 2 flags 0\ntag hand 1\nmaterial blend 2 diffuse skin\npalette 0 1\n"
         "morph smile\nlevel 100 0\npacket 0 0 show body hide hat\nvertex 0 0 0 1\nvertex 1 0 0 1\n"
         "vertex 0 1 0 1\ntriangle 0 1 2\n");
}

void toolSources()
{
    // Close to the rig that skeletons() builds, but as text. Names may be used before their own
    // line: mix lists walk, base and add, which follow it, legL names legR, and blend names the
    // later tree again. So the parser has to find names only after reading everything.
    seed("skbtool", "skeleton",
         "# rig\nbone root\nbone hips root\nbone head hips orient 1 0 0 0 1 0 0 0 1\n"
         "bone legL hips mirror legR\nbone legR hips mirror legL\nrange walk 3\n"
         "variable speed 0.5 0 2\nhead head\neyes head head\n"
         "tree base library\nnode walk Raw file=walk.ani\nnode out LibraryOutput inputs=walk\noutput out\n"
         "tree blend exit=0.2 next=again\ntree-range walk 1 4\nnode mix Crossfade inputs=walk,base,add "
         "variable=speed\nsound 5 Clap bone=hips\neffect 6 Sparks.qnt probability=0.5 tag=hand\nevent 2 7\n"
         "node walk Raw file=walk.ani\nnode base Instance\nnode add Layer inputs=walk,base "
         "layer-type=0\nnode hold SingleFrame inputs=mix variable=speed\nnode out Output inputs=hold\noutput out\n"
         "tree again flags=32\nnode blend HierarchyInstance\n");
    seed("skbtool", "transitions", "row idle 0.2 0.2\nentry idle 0 0\nentry step 0.25 0.2\n"
                                   "row step 0.2 0.2\nentry idle 0.3 0.2\nentry step 0 0\n");
    // Tracks of three encodings with different numbers of values per key, then root and tag
    // sections. The key lines after a section heading belong to that heading, so their order
    // matters.
    seed("anitool", "animation",
         "version 7\nframes 21\ntrack hips 8\nkey 0 0 0 0\nkey 20 90 0 10\ntrack legL 10\n"
         "key 0 1 0 0 0\nkey 20 0.7071 0.7071 0 0\ntrack legR 0\nkey 0 0 0 0\nkey 5 1 2 3\n"
         "root-translation\nkey 0 0 0 0\nkey 20 0 0 2\nroot-rotation\nkey 0 0 0 0\n"
         "tag floor\ntag-translation\nkey 0 0 0 0\ntag hand hips\ntag-scale\nkey 3 1 1 1\n");
    // Every record kind in one listing, with numbers in decimal and in hexadecimal, blocks of raw
    // bytes as hex text, and long option lists behind a node.
    seed("bnktool", "bank",
         "bank Song\nbus Master\nsound Tone 7 bus Master\nnode 7 Mixer bus Master\nstate 2 -3 0 0 0\n"
         "action 3 0x4011 Tone delay 10 5 15 bank Song\naction 4 0x1010 Tone transition 100 0 0 1 except 6,7\n"
         "action 5 0xA010 Tone value 1 -6 0 0\naction 6 0xB0010 Tone value 2 0.5 0 0 seek 1 1\n"
         "action 8 0x70010 Tone bypass 1 3\naction 9 0x12000 0 group 16 17\nevent Play 3 4\n"
         "item 12 0000000901\nname 85 Song\nsettings -40 32\nstategroup 16 500 1 2 300\n"
         "node 7 0x700 bus Master fx 1 17 effect 0 0x55 1 0 priority 80 1 1 -20 volume -3.05 -1 1 "
         "position3d 40 -25 10 2 0xA7 1 0 path 1 1 250 0 vertex 1 2 3 100 pathitem 0 1 1.5 2.5 "
         "advanced 2 1 0 7 0 2 0 1 states 16 3 1:2 rtpc 48 0 1 0 0:0:4,1:-6:4 children Tone\n"
         "switchgroup 32 33 1 34 4\ngameparam 48 1\ncurve 1 1 2 0 1 4 100 0 4\nchunk ABCD 0102\n");
    seed("anitool", "old", "version 3\nframes 4\ntrack a 2\nkey 0 10\nkey 3 -10\ntrack b 4\nkey 1 5\n");
    seed("mtbtool", "material",
         "dependency src.mat\ndiffuse1 white.tga\nspecular1 shiny.tga\nglow -\nsphere env.tga\nblendMode 1\n"
         "flags 0x400001\nflags2 0xB\nmaxSpecularPower 32.5\nuvChannels 0x29500\nselfIlluminationColor -1\n"
         "cachedFlag 1\ntransformFlags 0x16\nanimation Saw 0 1 0.5 0\nuTrans Sine 0 1 0.25 0.5\n"
         "grid 2 2\nframe 0 0.5\nframe 3 1\n");
}

// Level set files: no room, two rooms (one outdoor) with parts, collision
// triangles, a doorway, a light and a probe, and the same rooms streaming
// packets, lightmaps, a streaming texture and the probe's textures from
// their blocks; and bsttool's source and command lines.
void levelSets()
{
    // Builds one set step by step and writes it out at several stages, so the order counts: what
    // is added after a writeSet call is missing from that seed and is part of the later ones.
    seed("bst", "empty", bst_write::writeSet(bst_write::SSet()));
    bst_write::SSet set;
    // Makes the hall at x = 0 to 10 and the yard at 10 to 20. They touch at x = 10, where the
    // doorway is placed. With i either 0 or 1, "1 - i" is the other room.
    for (int i = 0; i < 2; ++i) {
        bst_write::SRoom room;
        room.name = i ? "yard" : "hall";
        room.isOutdoor = i;
        room.bounds = CBoundingBox3D(CVector(10.0f * i, 0, 0), CVector(10.0f * i + 10, 10, 10));
        bst_write::SCollisionPart part;
        part.name = "floor";
        part.flags = 0x100000;
        part.bounds = room.bounds;
        room.collisionParts.push_back(part);
        // One floor triangle across the room, from its low corner along z and along x, all at
        // height 0.
        bvt_write::STriangle floor;
        floor.v[0] = room.bounds.min;
        floor.v[1] = CVector(room.bounds.min.x, 0, 10);
        floor.v[2] = CVector(room.bounds.max.x, 0, 0);
        room.triangles.push_back(floor);
        room.adjacentRooms = {1 - i};
        // The first entry is the other room; the second has only its top bit set. The cast is
        // needed because 0x80000000 doesn't fit into a signed 32-bit number as it stands.
        room.pvs = {1 - i, (int32_t)0x80000000};
        set.rooms.push_back(room);
    }
    // Positions in set.lights and set.probes, which get their first entries just below; nothing
    // reads them before writeSet, so the order is free here.
    set.rooms[0].lights = {0};
    set.rooms[0].probes = {0};
    set.lights.push_back(SPortalLightBuild());
    bst_write::SProbe probe;
    probe.ambient.name = "a.tga";
    probe.second.name = "b.tga";
    set.probes.push_back(probe);
    bst_write::SDoorway door;
    door.rooms[1] = 1;
    // The opening lies in the wall shared by both rooms, at x = 10: two units wide in z and six
    // high. All four corners need the same x for the outline to be flat.
    door.outline = {CVector(10, 0, 4), CVector(10, 0, 6), CVector(10, 6, 6), CVector(10, 6, 4)};
    set.doorways.push_back(door);
    // Written before the loop below adds render parts and streamed data, so this seed is the set
    // without them.
    seed("bst", "two_rooms", bst_write::writeSet(set));
    for (size_t i = 0; i < set.rooms.size(); ++i) {
        bst_write::SRoom& room = set.rooms[i];
        bst_write::SRenderPart part;
        // Both corners have y = 0, so the packet is a flat box covering the room's floor, and
        // meshBounds is given the same extent.
        const float min[3] = {room.bounds.min.x, 0, room.bounds.min.z};
        const float max[3] = {room.bounds.max.x, 0, room.bounds.max.z};
        part.meshBounds = CBoundingBox3D(room.bounds.min, CVector(room.bounds.max.x, 0, room.bounds.max.z));
        part.streamsPacket = true;
        part.packet = buildBoxPacket(min, max);
        room.renderParts.push_back(part);
        room.lightmap.name = i ? "yard_lm.tga" : "hall_lm.tga";
        // The three numbers are type, width and height. A 4 x 4 picture of type 17, which
        // texelInputs below treats as RGBA8, takes 4 * 4 * 4 = 64 bytes, the size of the data
        // given.
        room.lightmap.format[0] = 17;
        room.lightmap.format[1] = room.lightmap.format[2] = 4;
        room.lightmap.data = HostBytes(64, 0x80);
        room.writeStream = true;
    }
    bst_write::STexture detail;
    detail.name = "detail.tga";
    // Type 11 is the compressed format at half a byte a texel, so 8 x 8 texels take the 32 bytes
    // given below.
    detail.format[0] = 11;
    detail.format[1] = detail.format[2] = 8;
    detail.data = HostBytes(32, 0x80);
    set.rooms[0].streamingTextures.push_back(detail);
    set.probes[0].ambient.format[0] = 53;
    set.probes[0].ambient.format[1] = set.probes[0].ambient.format[2] = 4;
    // Six pictures of 4 x 4 texels at four bytes each, 384 bytes in all. The count has to follow
    // the width and height set above.
    set.probes[0].ambient.data = HostBytes(6 * 4 * 4 * 4, 0x40);
    seed("bst", "streamed_rooms", bst_write::writeSet(set));
    {
        // The hall's floor part as a crate: whole, a damage stage, a wreck,
        // a piece and a loose piece, with events, sounds and an effect; and
        // a breaker of pieces alone in the yard.
        bst_write::SSet withBreakers = set;
        withBreakers.materials.push_back(bst_write::materialNameRecord("stock\\white_diffuse"));
        // Adds three more copies of the first render part to each room, which then has four,
        // numbered 0 to 3. The breaker references further down use these numbers.
        for (bst_write::SRoom& room : withBreakers.rooms)
            for (int k = 0; k < 3; ++k)
                room.renderParts.push_back(room.renderParts[0]);
        bst_write::SBreaker crate;
        crate.name = "crate";
        crate.bounds = CBoundingBox3D(CVector(1, 0, 1), CVector(3, 2, 3));
        crate.getHurtEvent = "void crate_onGetHurt(CBreaker@,SDamageInfo@)";
        crate.brokenEvent = "void crate_onBroken(CBreaker@)";
        crate.breakSound = "Crash";
        crate.breakEffect = "dust";
        crate.pieceSound = "Clink";
        const int kinds[5] = {1, 2, 3, 4, 5};
        // One part for each of the kinds 1 to 5, each with one reference to a render part. Only
        // the second has level 1. There are just four render parts in the room, so the fifth
        // reference goes back to number 0.
        for (int k = 0; k < 5; ++k) {
            bst_write::SBreakerPart part;
            part.kind = kinds[k];
            part.level = k == 1 ? 1 : 0;
            part.centre = CVector(2, 1, 2);
            part.size = k == 3 ? CVector(2, 1, 2) : CVector(1, 1, 1);
            crate.parts.push_back(part);
            bst_write::SBreakerPartRef ref;
            ref.logicalPart = int16_t(k);
            ref.part = int16_t(k < 4 ? k : 0);
            crate.refs.push_back(ref);
        }
        bst_write::SBreakerPartRef face;
        // A reference to a collision part rather than to a render part, so both kinds are in the
        // list.
        face.collision = true;
        crate.refs.push_back(face);
        withBreakers.breakers.push_back(crate);
        bst_write::SBreaker pieces;
        pieces.name = "pile";
        pieces.bounds = CBoundingBox3D(CVector(12, 0, 1), CVector(16, 1, 3));
        // Three pieces centred at x = 12.5, 14 and 15.5, inside the pile's bounds of 12 to 16. The
        // references name room 1, the yard, because the pile stands there.
        for (int k = 0; k < 3; ++k) {
            bst_write::SBreakerPart part;
            part.kind = 4;
            part.centre = CVector(12.5f + 1.5f * k, 0.5f, 2);
            pieces.parts.push_back(part);
            bst_write::SBreakerPartRef ref;
            ref.logicalPart = int16_t(k);
            ref.room = 1;
            ref.part = int16_t(k);
            pieces.refs.push_back(ref);
        }
        withBreakers.breakers.push_back(pieces);
        // withBreakers is a copy, so the set itself goes on without breakers to the navigation
        // seed below.
        seed("bst", "breakers", bst_write::writeSet(withBreakers));
    }
    seed("bsttool", "streamed_source",
         "material stock\\white_diffuse\nroom hall bounds=0,0,0,10,10,10 streamed\n"
         "  render-part floor material=0 bounds=0,0,0,10,0,10 packet\n  lightmap lm.tga format=17,8,8\n"
         "  streaming-texture t.tga format=11,8,8,1\n  probe 0\n"
         "probe position=5,1,5 ambient=a.tga ambient-format=53,4,4 second=b.tga second-format=17,4,4\n");
    seed("bsttool", "source",
         "fog on 10 20 30 5 500 0.5\nvolumetric-fog on 300 12 40 0.5,0,-1\nroom hall bounds=0,0,0,10,10,10\n"
         "  collision-part floor bounds=0,0,0,10,0,10 ground=4 flags=1048576\n"
         "  triangle 0,0,0 0,0,10 10,0,0 part=0\n  light 0\n  probe 0\n  pvs-doorway 0\n  adjacent 1\n"
         "room yard bounds=10,0,0,30,10,10 outdoor\nlight lamp position=5,8,5\n"
         "probe position=5,1,5 ambient=a.tga second=b.tga\ndoorway 0 1 10,0,4 10,0,6 10,6,6 10,6,4\n");
    // References here are written as room:part, and the numbers count the render-part and
    // collision-part lines of the room above, starting at 0: "render=0:1" is the line called
    // piece.
    seed("bsttool", "breaker_source",
         "material stock\\white_diffuse\nroom hall bounds=0,0,0,10,10,10\n"
         "  render-part whole material=0 bounds=1,0,1,3,2,3\n  render-part piece material=0 bounds=1,0,1,2,1,2\n"
         "  collision-part crate bounds=1,0,1,3,2,3\n"
         "breaker crate bounds=1,0,1,3,2,3 hit-points=80 threshold=5 weight=20 orient=0,1,0 break-sound=Crash "
         "break-effect=dust piece-sound=Clink\n"
         "  breaker-part intact centre=2,1,2 size=2,2,2 render=0:0 collision=0:0\n"
         "  breaker-part stage level=1 centre=2,1,2 size=2,2,2 orient=0,0.5,0 render=0:0\n"
         "  breaker-part piece centre=1.5,0.5,1.5 size=1,1,1 render=0:1\n"
         "  breaker-part loose-piece centre=1.5,0.5,1.5 size=1,1,1 render=0:1\n"
         "  breaker-part wreck centre=2,0.2,2 size=2,0.4,2\n  breaker-part fixed centre=2,0,2 size=2,0,2\n");
    seed("bsttool", "dump", "dump\na.bst");
    seed("bsttool", "help", "--help");
    // The two outlines share the edge from (10, 0, 4) to (10, 0, 6), so the polygons of hall and
    // yard can be joined there although they belong to different parts.
    seed("bsttool", "nav_source",
         "room hall bounds=0,0,0,10,10,10\nroom yard bounds=10,0,0,30,10,10\nnav-part hall\n"
         "nav-poly 0,0,0 0,0,10 10,0,6 10,0,4\nnav-part yard terrain=7 cost=2\n"
         "nav-poly 10,0,4 10,0,6 30,0,10 30,0,0\n");

    // The navigation block: empty, two rooms' floors in two parts joined at
    // a doorway, and a strip with altitude bands and part links.
    seed("nav", "empty", nav_write::writeNavBlock(nav_write::SMesh()));
    nav_write::SMesh mesh;
    HostString error;
    // A flat floor of depth 10 between x0 and x1. Outlines built with one's x1 equal to the next
    // one's x0 share a full edge, which is what lets the mesh builder join them.
    auto quad = [](float x0, float x1, int part) {
        nav_write::SOutline o;
        o.corners = {CVector(x0, 0, 0), CVector(x0, 0, 10), CVector(x1, 0, 10), CVector(x1, 0, 0)};
        o.part = part;
        return o;
    };
    nav_write::buildMesh({quad(0, 10, 0), quad(10, 20, 1)}, {nav_write::namedPart("hall"), nav_write::namedPart("yard")},
                         &mesh, error, 3.0f);
    seed("nav", "two_parts", nav_write::writeNavBlock(mesh));
    // Taken while the mesh still holds the two rooms; the same variable is used again for the air
    // strip below. The two parts lie side by side along x, like the rooms of the set.
    set.navBlock = nav_write::writeNavBlock(mesh);
    seed("bst", "navigation", bst_write::writeSet(set));
    nav_write::SPart air = nav_write::namedPart("air", 0x12, 1.5f);
    // Gives the part a link of its own, beyond the joins that come from shared edges.
    air.links.push_back({1, 2, 3, 4});
    nav_write::buildMesh({quad(0, 10, 0), quad(10, 20, 0), quad(20, 30, 0)}, {air}, &mesh, error);
    // Set after building, because the outlines given to buildMesh carry no heights: each polygon
    // gets a band from 1 to 6 and a slightly tilted upper normal.
    for (nav_write::SPoly& poly : mesh.polys) {
        poly.altMin = 1.0f;
        poly.altMax = 6.0f;
        poly.upperNormal = CVector(0.1f, 0.99f, 0);
    }
    seed("nav", "air_strip", nav_write::writeNavBlock(mesh));
}

// Sky box blocks: one layer of each kind with its own values, the empty sky
// and a sky with every slot grouped; and skytool's source and command
// lines.
void skies()
{
    SSkyBuild every;
    // Goes through all layer kinds from dome to model, begins with the defaults of that kind and
    // overrides the same fields in each, so that fields which matter to one kind only are also
    // present in the others.
    for (int32_t type = eSkyBuild_Dome; type <= eSkyBuild_Model; ++type) {
        SSkyBuildLayer layer = skyLayerDefaults(type);
        layer.texture = "white.tga";
        layer.opacity = 0.5f;
        layer.fogAmount = 0.25f;
        layer.spin[4] = 1;
        layer.translation[3] = 50;
        layer.translation[6] = 100;
        layer.starCount = 8;
        every.layers.push_back(layer);
    }
    every.groups[1] = 1;
    seed("sky", "every_kind", buildSkyBlock(every));
    seed("sky", "empty", buildSkyBlock(SSkyBuild()));
    SSkyBuild stars;
    stars.layers = {skyLayerDefaults(eSkyBuild_Stars), skyLayerDefaults(eSkyBuild_Cloud)};
    stars.layers[0].starCount = 256;
    // Puts the groups alternately at 0 and 1, so every slot has a value and the two layers above
    // are both referred to.
    for (int g = 0; g < SSkyBuild::kGroups; ++g)
        stars.groups[g] = g % 2;
    seed("sky", "stars", buildSkyBlock(stars));
    seed("skytool", "source",
         "# sky\nlayer dome texture=sky.tga spin=0,0,0,0,0.01,0 position=0,-2,0\n"
         "layer billboard material=sun.mtb rotation=-0.5,1,0,0,0.02,0,500 size=40,30\n"
         "layer cloud opacity=0.5 fog=0.25 translation=0,200,0,5,0,2,1500 fade=1200 size=300,300\n"
         "layer stars count=17\nlayer model model=bird.smf translation=1,2,3,4,5,6,700\n"
         "moon-direction 0.25 -1 0.5\nmoon-color 200 190 170\ngroup 1 3\n");
    seed("skytool", "dump", "dump\na.txt");
    seed("skytool", "help", "--help");
}

// Water files: waves of the demo's shape, a single sample, and a grid that
// does not tile (not a power of two); and wdftool's command lines.
void waters()
{
    // A grid of 8 by 8 samples in three frames; 8 is a power of two and so can repeat by masking
    // the position, which the grid of 3 further down can't.
    SWdfWaveParameters p;
    p.gridSize = 8;
    p.frameCount = 3;
    p.wavelengthX = 4;
    SWdfBuild waves;
    HostString error;
    if (buildWdfWaves(p, waves, error))
        seed("wdf", "waves", buildWdf(waves));
    SWdfBuild one;
    // One single height, the smallest file with any content, and a negative one.
    one.heights = {-5};
    seed("wdf", "single", buildWdf(one));
    SWdfBuild odd;
    odd.gridSize = 3;
    odd.frameCount = 2;
    // Needs gridSize * gridSize * frameCount heights: 3 * 3 * 2 = 18. The array isn't resized by
    // the builder fields above, so all three numbers must be changed together.
    odd.heights.assign(18, 7);
    seed("wdf", "odd_grid", buildWdf(odd));
    seed("wdftool", "waves", "waves\nout.wdf\nsize=4\nframes=2\namplitude=3\nwavelength-x=2");
    seed("wdftool", "dump", "dump\nout.wdf");
    seed("wdftool", "help", "--help");
}

// Material records: a file, embedded records (by name and inline) and one
// whose frame list is too long.
void materials()
{
    // Fills two of the texture slots and leaves the rest empty, with a frame list of two entries
    // in front of it all being written by buildMaterial.
    SMaterialBuild m;
    m.dependencies.push_back("src.mat");
    m.textures[eMatTex_Diffuse1] = "white.tga";
    m.textures[eMatTex_Sphere] = "env.tga";
    m.flags = 0x80001;
    m.transform.flags = 0x16;
    m.transform.columns = 2;
    m.transform.frames = {{1, 0.5f}, {0, 1.0f}};
    seed("mtb", "file", buildMaterial(m));
    // Twelve bytes made by hand, the name "brick" with its closing zero and six more zeros;
    // appendMaterial then puts a whole default record behind them, so one input has both forms.
    // The trailing underscore in the variable name avoids the keyword inline.
    HostBytes embedded = {'b', 'r', 'i', 'c', 'k', 0, 0, 0, 0, 0, 0, 0};
    SMaterialBuild inline_;
    appendMaterial(embedded, inline_);
    seed("mtb", "embedded", embedded);
    SMaterialBuild frames;
    // Seventeen equal entries; the number is what matters here, and the seed is named after it.
    frames.transform.frames.assign(17, {0, 1.0f});
    seed("mtb", "frames17", buildMaterial(frames));
}

// Rigid models: one mesh part; and mesh, collision and tag parts over two
// frames.
void rigidModels()
{
    // The plain model is written first and then copied, so that the animated one is the same model
    // with more: a second material, another mesh part, a collision part, a tag and a second frame.
    SSmbBuild plain;
    plain.materials.push_back(smbPlainMaterial());
    plain.meshParts.push_back(smbTrianglePart("body", 0));
    seed("smb", "plain", buildSmb(plain));
    SSmbBuild animated = plain;
    animated.materials.push_back(smbPlainMaterial(8));
    // The 1 is a position in the material list and means the material pushed just before.
    animated.meshParts.push_back(smbTrianglePart("glass", 1));
    SSmbCollisionPart hull;
    hull.name = "hull";
    hull.groundType = 2;
    // Nine numbers are three corners of x, y and z, which the three indices below make into one
    // triangle.
    hull.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    hull.indices = {0, 1, 2};
    animated.collisionParts.push_back(hull);
    animated.tagParts.push_back("muzzle");
    animated.frameCount = 2;
    seed("smb", "animated", buildSmb(animated));
    seed("smbtool", "model",
         "material 0\nmaterial 8\nframes 2 15\nbox 0 0 0 1 2 1\nmesh post 0\ntri 0 0 0 1 0 0 0 2 0\n"
         "mesh bulb 1\ntri 0 2 0 1 2 0 0 2 1\ncollision base 4\ntri 0 0 0 1 0 0 0 0 1\ntag socket\n"
         "key 1 3 1 0 0 0 0 2 0\n");
}

void textures()
{
    // A 16 x 16 picture with the colours packed as red, green, blue, alpha from the top byte down.
    // Red changes along the row, green by row, blue stays at 0x80, and every third texel is partly
    // transparent: i = 17 gives 0x661180FF.
    STexImage picture;
    picture.width = picture.height = 16;
    for (uint32_t i = 0; i < 256; ++i)
        picture.rgba.push_back((i % 5) * 0x33000000u | (i / 16) * 0x00110000u | 0x8000u | (i % 3 ? 0xFF : 0x40));
    // Encodes the picture to each of the console types; a type the encoder refuses gets no seed.
    for (int type : {11, 17, 18, 19, 42, 56, 59}) {
        CTexBuilder b;
        HostString error;
        char name[16];
        std::snprintf(name, sizeof name, "type%d", type);
        if (encodeConsoleTexture(picture, type, 1, b, error))
            seed("tex", name, b.build());
    }
    CTexBuilder words;
    words.type = 3;
    words.width = words.height = 4;
    words.dependencies.push_back("art\\source.tga");
    // A 4 x 4 picture with four bytes a texel, 64 in all. The payload is set by hand, as no
    // encoder is called for this type.
    words.payload.assign(64, 0x5A);
    seed("tex", "words", words.build());
    // The same picture and dependency with an older version number, so the two files differ only
    // in what the version changes.
    CTexBuilder old = words;
    old.version = 6;
    seed("tex", "version6", old.build());
}

// Texel inputs of the rasteriser's decoder: the texture builder's console
// types (palette split off as the TLUT) and copies of a picture in the
// other formats.
void texelInputs()
{
    STexImage picture;
    picture.width = picture.height = 16;
    for (uint32_t i = 0; i < 256; ++i)
        picture.rgba.push_back((i % 7) * 0x25000000u | (i / 16) * 0x00110000u | (i % 5) * 0x3300u | (i % 3 ? 0xFF : 0x60));
    // Pairs each texture type with the GX format of its texels and, for the types with a palette,
    // the palette's format and number of entries. The columns have to agree with what
    // encodeConsoleTexture writes for the type.
    struct SType {
        int type;
        u32 format, tlutFormat, tlutEntries;
    } types[] = {{11, GX_TF_CMPR, 0, 0}, {17, GX_TF_RGBA8, 0, 0}, {18, GX_TF_C8, GX_TL_RGB565, 256},
                 {19, GX_TF_C8, GX_TL_RGB5A3, 256}, {42, GX_TF_C4, GX_TL_RGB5A3, 16},
                 {56, GX_TF_I8, 0, 0}, {59, GX_TF_IA8, 0, 0}};
    for (const SType& t : types) {
        CTexBuilder b;
        HostString error;
        if (!encodeConsoleTexture(picture, t.type, 1, b, error))
            continue;
        // The encoder puts the palette in front of the texels in one payload, while the rasteriser
        // takes them apart. The first palette bytes go to tlut and the rest to texels; for types
        // without a palette the split is at 0.
        size_t palette = size_t(getConsolePaletteBytes(t.type));
        STexelInput in;
        in.format = t.format;
        in.levels = 3;
        in.width = in.height = 16;
        in.tlutFormat = t.tlutFormat;
        in.tlutEntries = t.tlutEntries;
        in.tlut.assign(b.payload.begin(), b.payload.begin() + palette);
        in.texels.assign(b.payload.begin() + palette, b.payload.end());
        seed("rast_texture", numbered("type", t.type), writeTexelInput(in));
    }
    SRastFrame frame;
    // Only a pointer to the picture's colours is stored, so the picture must stay alive and
    // unchanged while frame is used.
    frame.colour = picture.rgba.data();
    frame.width = frame.height = 16;
    for (u32 format : {GX_TF_I4, GX_TF_IA4, GX_TF_RGB565, GX_TF_RGB5A3}) {
        STexelInput in;
        in.format = format;
        in.width = 16;
        in.height = 12;
        // The size comes from GX because texels are stored in whole tiles: 16 x 12 in I4 has tiles
        // of 8 x 8, so the height counts as 16 and the buffer is 128 bytes, while RGB565 with 4 x
        // 4 tiles needs 384.
        in.texels.resize(GXGetTexBufferSize(16, 12, format, GX_FALSE, 0));
        if (rastEncodeCopy(frame, 0, 0, 16, 12, format, false, in.texels.data(), (u32)in.texels.size()))
            seed("rast_texture", numbered("format", (int)format), writeTexelInput(in));
    }
    // C14X2: 14-bit indices into an IA8 TLUT of 4 entries, some past it.
    STexelInput c14;
    c14.format = GX_TF_C14X2;
    c14.width = c14.height = 4;
    c14.tlutFormat = GX_TL_IA8;
    c14.tlutEntries = 4;
    c14.tlut = {0x00, 0x00, 0x80, 0x40, 0xFF, 0xFF, 0x20, 0x10};
    // Sixteen big-endian indices of two bytes fill one 4 x 4 tile. From i = 8 on the top two bits
    // are set, which a 14-bit index leaves out: the bytes C0 09 still mean 9. The palette has four
    // entries, so only the indices 0 to 3 fall inside it.
    for (u32 i = 0; i < 16; ++i) {
        c14.texels.push_back(uint8_t(i & 8 ? 0xC0 : 0x00));
        c14.texels.push_back(uint8_t(i));
    }
    seed("rast_texture", "c14x2", writeTexelInput(c14));
}

void fonts()
{
    // Builds one font and writes it as text, with and without kerning, followed by the two older
    // text forms and the tool's command lines.
    CFontBuilder b;
    b.header.spaceWidth = 4;
    b.header.padLeft = 1;
    // Characters of one, two and three UTF-8 bytes, so the code conversion is covered for each
    // length. T alone gets a 1 in the last place, as the letters are otherwise equal.
    for (const char* c : {"A", "V", "T", "\xC3\xA9", "\xE2\x82\xAC"})
        b.add(fontCode(c), 0, 0, 6, 9, c[0] == 'T' ? 1 : 0);
    b.kerning.push_back({fontCode("A"), fontCode("V"), -0.5f});
    b.kerning.push_back({fontCode("T"), fontCode("\xC3\xA9"), 0.25f});
    const HostString fnt = b.buildFnt();
    seed("fnt", "v3", fnt);
    // The kerning table follows the font text after a zero byte, so one input carries both files.
    seed("fnt", "v3_kern", fnt + HostString(1, '\0') + b.buildKern());
    seed("fnt", "v1", "; f\n1\n; h\n1,12,2,2,1\n; r\n65,66\n0,0, 8,10, 1, 0.0,0.0, 0.5,0.5\n"
                      "8,0, 6,11, 0, 0.5,0.0, 1.0,0.5\n");
    seed("fnt", "v2", "; f\n2\n; h\n1,12,2,2,1\nB 8, 0, 6, 11, 0\nA 0, 0, 8, 10, 1\n");
    seed("fonttool", "rom", "create\n--rom\nout.fnt");
    seed("fonttool", "grid", "create\n--grid\na.png\n--cell\n4x4\n--first\n48\nout.fnt");
    seed("fonttool", "dump", "dump\na.fnt");
    // The first byte of these inputs stands apart from the text and differs from seed to seed:
    // 0x50, 0x20, 0x80 and 0x40.
    seed("tagged_text", "colours", "\x50Press <color=ff00ff00>GO<color=restore> now, or-else wait.");
    seed("tagged_text", "lines", "\x20One<nl>two<doubleNewLine>three-four five \xC3\xA9t\xC3\xA9 !");
    seed("tagged_text", "icons", "\x80Use <startButtonName> and <BigArrowLeft><BigArrowRight> <selectButtonName>");
    // The literal is split after \x40 because "bad" consists of hex digits and would otherwise be
    // taken into the escape. The text ends within a colour tag.
    seed("tagged_text", "unknown", "\x40" "bad <Nothing> <color=ff");
}

void banks()
{
    // Builds sound banks for the "bnk" harness and media files for the others. Objects refer to
    // each other by number, so an ID has to be the same where it is defined and where it is used;
    // the same few samples serve as media in many of the banks.
    HostVector<int16_t> samples = {0, 1000, -1000, 2000, -2000, 0};
    CHircBuilder items;
    SBankSource source;
    // The media table of the bank is given the same number, 7, and that is how the sound finds its
    // samples.
    source.sourceID = 7;
    SBankAction play;
    play.id = 3;
    play.target = 5;
    play.delay[0] = 10;
    SBankAction stop;
    stop.id = 4;
    stop.type = 0x1010;
    stop.target = 5;
    stop.exceptions = {6};
    // Chains the objects from the bottom up: bus 1, sound 5 on it, the actions 3 and 4 that aim at
    // sound 5, and event 9 that lists both actions. Item 12 is given as raw bytes, without a
    // builder of its own.
    items.bus(1).sound(5, source, 1).node(7, 6, 1, 0).state(2, -3.0f, 0, 0, 0).action(play).action(stop)
        .event(9, {3, 4}).item(12, HostBytes{0, 0, 0, 8, 1});
    seed("bnk", "sound", CBankBuilder(0x100).media({{7, bankRifxWave(samples)}}).hirc(items).bytes());
    // A sound of every source kind, with loops.
    CHircBuilder kinds;
    kinds.bus(1);
    const uint32_t plugins[] = {0x10001, 0x10001, 0x50001, 0x20002, 0x30005};
    const uint32_t streams[] = {0, 1, 2, 0, 1};
    // Runs through the two tables in step. Where the stream type is 1, offset and size are 0, and
    // otherwise 0x40 and 12. The flags go 0, 1, 2, 3, 0, and the last round adds a parameter block
    // of one byte.
    for (uint32_t i = 0; i < 5; ++i) {
        SBankSource kind;
        kind.pluginID = plugins[i];
        kind.streamType = streams[i];
        kind.sourceID = 7;
        kind.fileID = 0x20 + i;
        kind.fileOffset = streams[i] == 1 ? 0 : 0x40;
        kind.mediaSize = streams[i] == 1 ? 0 : 12;
        kind.flags = uint8_t(i & 3);
        if (i >= 3)
            kind.params = HostBytes(i - 3, 0x11);
        SBankNode node;
        node.bus = 1;
        kinds.sound(0x50 + i, kind, node, SBankLoop{int16_t(i), int16_t(-1), int16_t(i)});
    }
    seed("bnk", "sources", CBankBuilder(0x104).media({{7, bankRifxWave(samples)}}).hirc(kinds).bytes());
    SBankSettings settings;
    settings.stateGroups = {{0x10, 500, {1, 2, 300}}};
    settings.switchGroups = {{0x20, 0x21, {{1.0f, 0x22, 4}}}};
    settings.gameParameters = {{0x30, 100.0f}};
    // Four curves are passed on, of which only the first is enabled and has points; the others
    // stay at their defaults.
    SBankCurve curves[4];
    curves[0].enabled = 1;
    curves[0].points = {{0, 0, 4}, {100, -12, 4}};
    seed("bnk", "settings", CBankBuilder(0x101).stmg(settings).envs(curves).stid({{0x55, "Song"}}).bytes());
    seed("bnk", "header", CBankBuilder(0x102).bytes());
    // The node tree with every part of the node block, in a bank with the
    // motion flag: a bus, a motion bus, a state, a container under an
    // actor-mixer that holds it, and a sound on a path.
    CHircBuilder tree;
    // The motion flag changes the layout of the items, so it must agree in three places: here, in
    // the true given to busBody, and in the last argument of the bank's constructor below.
    tree.motion = true;
    SBankNode mixer;
    mixer.fxOverride = 1;
    mixer.fxBypass = 0x11;
    mixer.effects = {{0, 0x55, 1, 0}};
    // The bus 0x800 and the motion bus 0x1600 are the two objects defined further down as mixing
    // and motionBus.
    mixer.bus = 0x800;
    mixer.priority = 80;
    mixer.priorityOverride = 1;
    mixer.priorityApplyDist = 1;
    mixer.priorityDistOffset = -20;
    mixer.volume = {-3.05f, -1, 1};
    mixer.positioning.overrideParent = 1;
    mixer.positioning.is3D = 1;
    mixer.positioning.type = 3;
    mixer.positioning.dynamic = 1;
    mixer.maxInstances = 4;
    mixer.stateGroups = {{0x10, 3, {{1, 0x100}}}};
    mixer.curves = {{0x30, 0, 1, 2, {{0, 0, 4}, {100, -12, 4}}}};
    mixer.motionBus = 0x1600;
    mixer.motionVolume = {-6, 0, 0};
    SBankNode onPath;
    onPath.parent = 0x700;
    onPath.positioning.overrideParent = 1;
    onPath.positioning.is3D = 1;
    onPath.positioning.type = 2;
    onPath.positioning.vertices = {{1, 2, 3, 100}, {4, 5, 6, 0}};
    onPath.positioning.items = {{0, 2, 1, 1}};
    SBankBus mixing;
    mixing.id = 0x800;
    SBankBus motionBus;
    motionBus.id = 0x1600;
    // Buses go in first, then the state, the container and the mixer that uses them. The sound
    // 0x502 names the mixer 0x700 as its parent, while the mixer's own list holds only 0x501, so
    // parent and child lists are not the same here.
    tree.item(8, CHircBuilder::busBody(mixing, true)).item(16, CHircBuilder::busBody(motionBus, true));
    tree.state(0x100, -2, 0, 0, 0).node(5, 0x501).actorMixer(0x700, mixer, {0x501}).sound(0x502, source, onPath);
    seed("bnk", "tree", CBankBuilder(0x103, 56, 1).stmg(settings).hirc(tree).bytes());
    // Motion items: a motion bus under another, and a motion source of two
    // devices (one media ID named twice) sending to it, with its loop.
    CHircBuilder motion;
    motion.motion = true;
    SBankBus motionChild;
    motionChild.id = 0x1601;
    motionChild.parent = 0x1600;
    motionChild.volume = -3;
    SBankMotionNode motionSource;
    motionSource.id = 0x1700;
    SBankMotionSource first;
    first.company = 1;
    first.device = 2;
    first.volumeOffset = -1;
    first.source.pluginID = 0x10005;
    first.source.sourceID = 7;
    first.source.params = {1, 2};
    // Copies first, so only the device and the media ID differ. The third source, again, is a copy
    // as well and keeps device 2 and media 7, which makes it the repeated one.
    SBankMotionSource second = first;
    second.device = 3;
    second.source.sourceID = 8;
    SBankMotionSource again = first;
    again.volumeOffset = 2;
    motionSource.sources = {first, second, again};
    motionSource.node.bus = 0x800;
    motionSource.node.motionBus = 0x1601;
    motionSource.node.motionVolume = {-6, -1, 1};
    motionSource.loop = {2, -1, 1};
    // The parent motion bus 0x1600 goes in before its child 0x1601, and the source that sends to
    // the child comes last.
    motion.item(8, CHircBuilder::busBody(mixing, true)).item(16, CHircBuilder::busBody(motionBus, true));
    motion.item(16, CHircBuilder::busBody(motionChild, true)).item(17, bankMotionNodeBody(motionSource, true));
    seed("bnk", "motion", CBankBuilder(0x107, 56, 1).hirc(motion).bytes());
    // Random/sequence containers: a weighted random one with its children
    // and a continuous sequence that lists a child twice.
    CHircBuilder containers;
    containers.bus(1).sound(0x51, source, 1).sound(0x52, source, 1);
    SBankRanSeq random;
    random.id = 0x510;
    random.mode = 0;
    random.avoidRepeat = 1;
    random.randomMode = 1;
    random.children = {0x51, 0x52};
    // The weights 50 and 150 add up to 200, so the first sound stands for a quarter of the draws
    // and the second for three quarters.
    random.playlist = {{0x51, 50}, {0x52, 150}};
    SBankRanSeq sequence;
    sequence.id = 0x511;
    sequence.continuous = 1;
    sequence.loopCount = 2;
    sequence.transitionMode = 3;
    sequence.transitionMs = 250.0f;
    sequence.transitionMinMs = -50.0f;
    sequence.transitionMaxMs = 50.0f;
    // The sequence lists 0x51 twice and then the random container 0x510, so containers nest;
    // random is therefore added to the bank before it.
    sequence.playlist = {{0x51, 50}, {0x51, 50}, {0x510, 50}};
    containers.ranSeq(random).ranSeq(sequence);
    seed("bnk", "ranseq", CBankBuilder(0x105).media({{7, bankRifxWave(samples)}}).hirc(containers).bytes());
    seed("bnk", "wave", bankRifxWave(samples));
    // A switch container following a state group in continuous-validation
    // mode, two values sharing a continue-to-play node.
    CHircBuilder switches;
    switches.bus(1).sound(0x51, source, 1).sound(0x52, source, 1);
    SBankSwitchCntr sw;
    sw.id = 0x520;
    sw.groupType = 1;
    sw.group = 0x530;
    sw.defaultSwitch = 0x531;
    sw.continuousValidation = 1;
    sw.children = {0x51, 0x52};
    // Value 0x531 plays both sounds and 0x532 only 0x52. So 0x52 belongs to both, and the
    // continue-to-play setting below, which is given for this sound, takes effect when the value
    // changes.
    sw.switches = {{0x531, {0x51, 0x52}}, {0x532, {0x52}}};
    SBankSwitchNodeParams shared;
    shared.nodeID = 0x52;
    shared.continueToPlay = 1;
    shared.onSwitchMode = 1;
    shared.fadeOutMs = 100;
    sw.nodeParams = {shared};
    switches.switchCntr(sw);
    seed("bnk", "switch", CBankBuilder(0x106).media({{7, bankRifxWave(samples)}}).hirc(switches).bytes());
    // A layer container with a curve and a crossfade over two children (one
    // named before the container holds it), and two dialogue events.
    CHircBuilder layered;
    layered.bus(1).sound(0x61, source, 1).sound(0x62, source, 1);
    SBankLayer layer;
    layer.id = 0x630;
    layer.curves = {{0x640, 0, 1, 2, {{0, 0, 4}, {10, -6, 4}}}};
    layer.crossfadeRTPC = 0x641;
    layer.crossfadeDefault = 25.0f;
    // One curve per child over 0 to 100: 0x61 falls from 0 to -96.3, 0x62 has a single point, and
    // 0x63 has none and isn't in the container's own list below.
    layer.children = {{0x61, {{0, 0, 4}, {100, -96.3f, 4}}}, {0x62, {{0, -96.3f, 9}}}, {0x63, {}}};
    SBankLayerCntr layers;
    layers.id = 0x620;
    layers.children = {0x61, 0x62};
    layers.layers = {layer};
    layered.layerCntr(layers);
    SBankDialogueEvent dialogue;
    dialogue.id = 0x650;
    dialogue.ids = {1, 2};
    dialogue.first = 1;
    dialogue.tree = {1, 2, 3, 4};
    layered.dialogueEvent(dialogue);
    // The same object is changed and added once more, this time with no IDs and an empty tree; the
    // first was already written to the builder.
    dialogue.id = 0x651;
    dialogue.ids = {};
    dialogue.tree = {};
    layered.dialogueEvent(dialogue);
    seed("bnk", "layers", CBankBuilder(0x107).media({{7, bankRifxWave(samples)}}).hirc(layered).bytes());
    // Music: streamed and plug-in tracks with clips and sub-tracks, a
    // segment with a meter, cues and a stinger, one without a meter, and a
    // rule list after a music block (as music containers carry).
    CHircBuilder music;
    SBankMusicTrack musicTrack;
    musicTrack.id = 0x701;
    SBankSource musicSource;
    musicSource.streamType = 1;
    musicSource.sourceID = 0x710;
    musicSource.fileID = 0x710;
    SBankSource musicPlugin;
    musicPlugin.pluginID = 0x20002;
    musicPlugin.sourceID = 0x711;
    musicPlugin.params = {1, 2};
    musicTrack.sources = {musicSource, musicPlugin};
    // The clips choose their source by number: 0x710 is the streamed one and 0x711 the plug-in,
    // both in the list above.
    musicTrack.clips = {{0, 0x710, 0.0, 250.0, -750.0, 4000.0}, {1, 0x711, 500.0, -250.0, 0.0, 0.0}};
    musicTrack.subTracks = 2;
    musicTrack.selection = 2;
    musicTrack.lookAheadMs = 100;
    music.item(11, bankMusicTrackBody(musicTrack));
    SBankMusicSegment musicSegment;
    musicSegment.music.id = 0x702;
    musicSegment.music.children = {0x701};
    // One bar in milliseconds: at 120 beats a minute a beat lasts 500, and four beats make 2000.
    // Tempo, beats and this value have to be changed together.
    musicSegment.music.gridPeriodMs = 2000.0;
    musicSegment.music.tempo = 120.0f;
    musicSegment.music.beatsPerBar = 4;
    musicSegment.music.beatValue = 4;
    musicSegment.music.ownMeter = 1;
    musicSegment.music.stingers = {{0x720, 0x703, 3, 1000, 0}, {0x721, 0, 2, 0, 1}};
    musicSegment.durationMs = 4500.0;
    // The middle cue lies one bar after the first and the last one bar later, at 250, 2250 and
    // 4250. The segment of 4500 thus has 250 before the first cue and 250 after the last.
    musicSegment.cues = {{0, 250.0}, {0x730, 2250.0}, {0, 4250.0}};
    music.item(10, bankMusicSegmentBody(musicSegment));
    SBankMusicSegment plainSegment;
    plainSegment.music.id = 0x703;
    plainSegment.durationMs = 1000.0;
    plainSegment.cues = {{0, 0.0}};
    music.item(10, bankMusicSegmentBody(plainSegment));
    // Puts a music block and a rule list together by hand as the body of item 12; one rule is all
    // defaults and the other goes through segment 0x703.
    HostBytes musicRules;
    bankMusicNodeBlock(musicRules, plainSegment.music);
    SBankMusicRule musicRule;
    musicRule.hasTransSegment = 1;
    musicRule.transSegment = 0x703;
    bankMusicRules(musicRules, {SBankMusicRule(), musicRule});
    music.item(12, musicRules);
    seed("bnk", "music", CBankBuilder(0x108).hirc(music).bytes());
    // A music playlist over the segments: nested sequence, step and
    // weighted random groups, a rule with a transition segment, and a
    // playlist whose item count runs past its records.
    CHircBuilder playlists = music;
    // Starts from a copy of the music items, so the segments 0x702 and 0x703 named below are in
    // this bank too.
    SBankMusicPlaylist playlist;
    playlist.music.id = 0x704;
    playlist.music.children = {0x702, 0x703};
    playlist.rules = {SBankMusicRule(), musicRule};
    SBankPlaylistItem plRoot;
    plRoot.itemID = 1;
    plRoot.children = 3;
    plRoot.loop = 2;
    SBankPlaylistItem plLeaf;
    plLeaf.segment = 0x702;
    plLeaf.itemID = 2;
    SBankPlaylistItem plStep;
    plStep.itemID = 3;
    plStep.children = 2;
    plStep.groupType = 3;
    plStep.loop = 0;
    plStep.avoidRepeat = 1;
    plStep.shuffle = 1;
    SBankPlaylistItem plWeighted = plLeaf;
    plWeighted.segment = 0x703;
    plWeighted.itemID = 4;
    plWeighted.weight = 30;
    SBankPlaylistItem plEmpty;
    plEmpty.itemID = 5;
    plEmpty.groupType = 2;
    // The tree is written flat, each group directly followed by its children. The root has three:
    // the leaf, the step group and the empty group. The step group's own two, a leaf and the
    // weighted one, stand between. The child counts must match this order exactly for a reader to
    // find the ends.
    playlist.items = {plRoot, plLeaf, plStep, plLeaf, plWeighted, plEmpty};
    playlists.item(13, bankMusicPlaylistBody(playlist));
    SBankMusicPlaylist cutPlaylist = playlist;
    cutPlaylist.music.id = 0x705;
    // The root now claims nine children while only five records follow it, so a reader that trusts
    // the count would run past the list.
    cutPlaylist.items[0].children = 9;
    playlists.item(13, bankMusicPlaylistBody(cutPlaylist));
    seed("bnk", "music_playlist", CBankBuilder(0x109).hirc(playlists).bytes());
    // Music switches over the segments: a state-driven one with a
    // transition-segment rule, a silent value and a later entry replacing
    // an earlier one; a switch group one nesting the first; and one whose
    // entry count runs past its entries.
    CHircBuilder musicSwitches = music;
    SBankMusicSwitch stateSwitch;
    stateSwitch.music.id = 0x706;
    stateSwitch.music.children = {0x702, 0x703};
    stateSwitch.rules = {SBankMusicRule(), musicRule};
    stateSwitch.groupType = 1;
    stateSwitch.group = 0x720;
    stateSwitch.defaultSwitch = 0x721;
    // The value 0x721 appears twice, with 0x702 and later with 0x703, and 0x723 leads to 0, which
    // stands for silence.
    stateSwitch.entries = {{0x721, 0x702}, {0x722, 0x703}, {0x723, 0}, {0x721, 0x703}};
    musicSwitches.item(12, bankMusicSwitchBody(stateSwitch));
    SBankMusicSwitch nesting;
    nesting.music.id = 0x707;
    // The child is the switch defined just before, so one switch plays another. The second entry
    // leads straight to the segment 0x702.
    nesting.music.children = {0x706};
    nesting.rules = {SBankMusicRule()};
    nesting.group = 0x730;
    nesting.continuePlayback = 0;
    nesting.entries = {{0x731, 0x706}, {0x732, 0x702}};
    musicSwitches.item(12, bankMusicSwitchBody(nesting));
    SBankMusicSwitch cutSwitch = nesting;
    cutSwitch.music.id = 0x708;
    HostBytes cutSwitchBody = bankMusicSwitchBody(cutSwitch);
    // The body ends with the entries, two of eight bytes, and the big-endian count stands right
    // before them. The byte at size - 17 is thus the last byte of the count, and the 2 there
    // becomes 9.
    cutSwitchBody[cutSwitchBody.size() - 17] = 9;  // nine entries, two there
    musicSwitches.item(12, cutSwitchBody);
    seed("bnk", "music_switch", CBankBuilder(0x10A).hirc(musicSwitches).bytes());
    // In-memory media: PCM with cues, labels and a loop; stereo DSP-ADPCM.
    SRifxMedia media;
    media.samples = samples;
    // Two cues share position 3, so sorting and looking up by position meet equal values. Only the
    // cues 1 and 3 have labels.
    media.cues = {{1, 0}, {2, 3}, {3, 3}};
    media.labels = {{1, "Start"}, {3, "Both"}};
    media.loop = true;
    media.loopEnd = 3;
    seed("rifx", "pcm", writeRifx(media));
    seed("rifxtool", "media", writeRifx(media));
    media.codec = SRifxMedia::eCodec_ADPCM;
    media.channels = 2;
    // Adds the six samples a second time, as stereo needs twice as many: 12 samples are six for
    // each channel, and the loop end of 3 still lies inside.
    media.samples.insert(media.samples.end(), samples.begin(), samples.end());
    seed("rifx", "adpcm", writeRifx(media));
    // Streamed files: the channels interleaved, long enough to span buffers
    // and loop.
    SRifxMedia streamed;
    streamed.streamed = true;
    streamed.samples = HostVector<int16_t>(9000);
    // Fills in a square wave: eight samples of -5000, then eight of 5000, and so on, which is easy
    // to recognise when it is played across buffer ends.
    for (size_t i = 0; i < streamed.samples.size(); ++i)
        streamed.samples[i] = int16_t((i / 8) % 2 ? 5000 : -5000);
    streamed.cues = {{1, 0}, {2, 4000}};
    streamed.labels = {{2, "Middle"}};
    streamed.loop = true;
    streamed.loopStart = 1000;
    streamed.loopEnd = 7999;
    seed("stream_media", "pcm", writeRifx(streamed));
    streamed.codec = SRifxMedia::eCodec_ADPCM;
    streamed.channels = 2;
    streamed.loopStart = 0;
    // In stereo the 9000 samples are only 4500 for each channel, so the loop has to end sooner
    // than before. DSP-ADPCM packs 14 samples to a frame, and 4479 is the last sample of the 320th
    // frame.
    streamed.loopEnd = 4479;
    seed("stream_media", "adpcm", writeRifx(streamed));
    HostBytes odd;
    rifxAppendChunk(odd, "fmt ", rifxPcmFormat(32000, 1));
    // A chunk of unknown type with three bytes, an odd length, where RIFF files otherwise pad to
    // an even one. It stands between the format and the data, so a reader has to step over it
    // correctly.
    rifxAppendChunk(odd, "junk", HostBytes{1, 2, 3}, false);
    rifxAppendChunk(odd, "LIST", HostBytes{'a', 'd', 't', 'l'});
    rifxAppendChunk(odd, "seek", HostBytes{0, 0, 0, 1});
    rifxAppendChunk(odd, "data", HostBytes{0, 1, 0, 2});
    seed("rifx", "chunks", rifxForm(odd));
    seed("rifxtool", "markers", "cue 1 0\ncue 2 0x10\nlabel 1 The start\nlabel 2 B\nloop 4 300\n");
    seed("rifxtool", "create", "create\nout.rifx\na.wav");
    seed("rifxtool", "help", "--help");
    // Buses: a master bus, one that ducks another with a recovery delay and
    // has an effect, curves and states, an environmental one.
    SBankBus ducker;
    ducker.id = 0x21;
    ducker.parent = 0x20;
    ducker.volume = -3.05f;
    ducker.recoveryMs = 30;
    ducker.maxDuckVolume = -12.0f;
    // Lowers two buses by different amounts. 0x22 is defined below, while 0x23 isn't in this bank,
    // so one of the two targets can't be found.
    ducker.ducks = {{0x22, -6.0f, 30, 60, 4}, {0x23, -10.0f, 0, 0, 1}};
    ducker.effects = {{0, 0x30, 1, 0}};
    ducker.curves = {{0x40, 0, 0x41, 2, {{0.0f, -6.0f, 4}, {100.0f, 0.0f, 4}}}};
    ducker.stateGroups = {{0x10, 3, {{1, 2}}}};
    SBankBus ducked;
    ducked.id = 0x22;
    ducked.parent = 0x20;
    ducked.environmental = 1;
    ducked.bypass = 0x11;
    CHircBuilder buses;
    // The state and the effect that the ducking bus refers to go in first, then the master bus
    // 0x20 and the two that have it as parent.
    buses.state(2, -3.0f, 0, 0, 0).item(18, bankFxBody(0x30)).bus(0x20).bus(ducker).bus(ducked);
    seed("bnk", "buses", CBankBuilder(0x103).stmg(settings).hirc(buses).bytes());
    SBankAttenuation set;
    set.id = 0xA7;
    set.coneEnabled = 1;
    set.coneInside = 90.0f;
    set.coneOutside = 180.0f;
    set.coneVolume = -12.0f;
    set.coneLPF = 40.0f;
    // The slots hold positions in the curve list: the first two share curve 0 and the fifth uses
    // curve 1. The others keep their defaults.
    set.slots[0] = set.slots[1] = 0;
    set.slots[4] = 1;
    set.curves = {{0, {{0.0f, 0.0f, 4}, {100.0f, -20.0f, 4}}}, {0, {{0.0f, 0.0f, 9}, {50.0f, 100.0f, 4}}}};
    set.rtpcs = {{0x40, 13, 0x41, {0, {{0.0f, -6.0f, 4}, {1.0f, 0.0f, 4}}}}};
    CHircBuilder attenuated;
    attenuated.attenuation(set);
    seed("bnk", "attenuation", CBankBuilder(0x105).hirc(attenuated).bytes());
    // Effect sets: the gain plug-in (the harness registers it) with its
    // block, media and a curve, on an environmental bus and a mixing bus.
    SBankFx gain;
    gain.id = 0x50;
    gain.pluginID = kGainFxKey;
    gain.params = gainFxBlock(0.5f, 30);
    // Two media numbers are named, but the bank below holds only 7, so the second is missing at
    // load time.
    gain.media = {{0, 7}, {1, 8}};
    gain.curves = {{0x40, kGainFxParamGain, 1, {0, {{0.0f, 0.0f, 4}, {1.0f, 1.0f, 4}}}}};
    SBankFx custom = gain;
    custom.id = 0x51;
    custom.params = HostBytes(12, 0);  // refused by the plug-in
    SBankBus insert;
    insert.id = 0x21;
    insert.parent = 0x20;
    insert.effects = {{0, 0x50, 1, 0}};
    CHircBuilder effects;
    effects.item(18, bankFxBody(gain)).item(19, bankFxBody(0x52)).item(19, bankFxBody(custom)).bus(0x20)
        .bus(insert);
    seed("bnk", "effects", CBankBuilder(0x107).media({{7, bankRifxWave(samples)}}).hirc(effects).bytes());
    // The game's reverb as an environment's share set, with its block.
    SBankFx reverb;
    // The settings are written to a byte block of fixed size first, because the bank's effect
    // record holds parameters as plain bytes.
    reverb.id = 0x53;
    reverb.pluginID = kReverbFxKey;
    uint8_t reverbBlock[kReverbFxBlockSize];
    reverbFxWriteBlock(SReverbFxSettings(), reverbBlock);
    reverb.params.assign(reverbBlock, reverbBlock + kReverbFxBlockSize);
    SBankBus stage;
    stage.id = 0x22;
    stage.parent = 0x20;
    stage.environmental = 1;
    CHircBuilder reverbs;
    reverbs.bus(0x20).bus(stage).item(18, bankFxBody(reverb));
    seed("bnk", "reverb", CBankBuilder(0x108).hirc(reverbs).bytes());
}

// Action and event bodies for snd_action: the reader byte (0 action, 1
// event), then the body the bank builder writes inside its item.
void actionBodies()
{
    // Takes the body out of a builder that holds exactly one item. The builder's output starts
    // with a count of four bytes, a type of one and a size of four; skipping these 9 leaves the
    // body, and the reader byte goes in front. With a second item in the builder, that one's
    // header would be in the result too.
    auto itemBody = [](uint8_t reader, const CHircBuilder& items) {
        HostBytes all = items.body();
        HostBytes out{reader};
        out.insert(out.end(), all.begin() + 9, all.end());  // after the count, type and size
        return out;
    };
    const uint32_t types[] = {0x1040, 0x2010, 0x3011, 0x4011, 0x6010, 0xA011, 0xB0010, 0x12010, 0x70010, 0x90011};
    // Fills in the same fields for each of the ten types, so that the types differ only in which
    // of them the builder writes. The ID lists and the delays are all non-zero, which shows a
    // field read at the wrong place.
    for (uint32_t type : types) {
        SBankAction a;
        a.id = 3;
        a.type = type;
        a.target = 5;
        a.delay[0] = 10;
        a.delay[1] = 5;
        a.delay[2] = 15;
        a.transition[0] = 100;
        a.flag = 1;
        a.value[0] = -6.0f;
        a.exceptions = {6, 7};
        char name[32];
        // Five hex digits with leading zeros, so that names have equal length: 0x1040 gives
        // "action01040" and 0xB0010 gives "actionb0010".
        std::snprintf(name, sizeof name, "action%05x", type);
        seed("snd_action", name, itemBody(0, CHircBuilder().action(a)));
    }
    SBankAction bare;
    // An action without its parameter part, where a reader must not expect one.
    bare.hasParams = false;
    seed("snd_action", "bare", itemBody(0, CHircBuilder().action(bare)));
    seed("snd_action", "event", itemBody(1, CHircBuilder().event(9, {1, 2, 3, 4})));
}

void toolLines()
{
    // Command lines and listings for the tools. In a command line each line is one argument, so a
    // space inside a name needs no quoting; the listings are what such a tool reads from its
    // source file.
    seed("textool", "list", "list\na.tex");
    seed("textool", "create", "create\n--type\n11\n--mips\n0\nout.tex\na.png");
    seed("textool", "palette", "create\n--type\n19\nout.tex\na.png");
    seed("podtool", "list", "list\na.pod");
    seed("podtool", "create", "create\n--version\n5\n--compress\n2\n--next\nb.pod\nout.pod\na.txt=x\\y\nd/c.txt");
    seed("podtool", "help", "--help");
    seed("pkgtool", "list", "list\na.pkg");
    seed("pkgtool", "build", "build\nout.pkg\nTest:a.txt=name\n1tex:d/c.txt");
    seed("qmztool", "list", "list\na.qmz");
    seed("qmztool", "make", "make\n--type\n8\na.txt\nout.qmz");
    seed("qmztool", "extract", "extract\na.qmz\nout.txt");
    // Voice is named by Music's duck option before its own line comes, so names must be looked up
    // after the whole listing has been read.
    seed("bnktool", "buses",
         "bank Buses feedback\nbus Master compressor motion 0 0 0 0 0 0 0\n"
         "bus Music parent Master volume -3 recovery 250 maxduck -12 duck Voice -6 100 200 4 effect 0 0x30 1 "
         "bypass 1 rtpc 0x40 0 0x41 2 0:-6:4,100:0:4 states 0x10 3 1:2\nbus Voice parent Master environmental\n");
    seed("bnktool", "sounds",
         "bank Sources\nbus Master\nsound A 7 source 0x10001 0 0x20 64 12 1 loop 3 -1 2 bus Master\n"
         "sound B 8 source 0x10001 1 0x21 0 0 2 loop 0 0 0\nsound C 9 source 0x50001 2 0x22 16 8 0\n"
         "sound D 10 source 0x20002 0 0xFFFFFFFF 0 0 0 params 0a0b\nsound E 11 source 0x10005 1 0 0 0 0\n");
    seed("bnktool", "attenuation",
         "bank Sets\nattenuation Far cone 90 180 -12 40 slots 0 0 255 1 255 curve 0 0:0:4,100:-20:4 "
         "curve 2 0:0:9 rtpc 0x30 13 0x31 0 0:-6:4,1:0:4\n");
    seed("bnktool", "ranseq",
         "bank Containers\nbus Master\nsound A 7 bus Master\nsound B 8 bus Master\n"
         "ranseq Shuffle random avoid 1 shuffle children A,B playlist A,B:150 bus Master\n"
         "ranseq Run loop 0 transition 1 2000 0 0 pingpong continuous noreset playlist A,Shuffle\n");
    seed("bnktool", "motion",
         "bank Motion feedback\nmotionbus Rumble volume -3\nmotionbus Pad parent Rumble\n"
         "motionsource Kick device 1 2 -1.5 7 source 0x10005 0 0 0 0 0 params 0102 device 1 3 0 8 "
         "loop 2 -1 1 motion Pad -6 0 0 0 0 0\n");
    seed("bnktool", "effects",
         "bank Effects\nfxshareset Hall plugin 0x6A10403 params 3f0000000000001e media 0:7,1:8 "
         "rtpc 0x40 0 1 0 0:0:4,1:1:4\nfxcustom 0x52\n");
    seed("bnktool", "containers",
         "bank Containers\nbus Master\nsound A 7 bus Master\nsound B 8 bus Master\n"
         "switch Sw state group G default V1 validation children A list V1 A nodeparams A 0 1 1 100 0 bus Master\n"
         "layers L children B layer X curve P 0 1 2 0:0:4,1:-6:4 crossfade F 50 assoc B 0:0:4,100:-96.3:4\n"
         "dialogue D ids 1,2 settings 3 4 tree 0a0b\n");
    seed("bnktool", "music",
         "bank Music\nbus Master\ntrack T media 7 source 0x10001 1 7 0 0 0 media 8 source 0x20002 0 8 0 0 0 "
         "params 0a0b clip 0 7 0 250 -750 4000 clip 1 8 0.5 -0.25 0 1000 subtracks 2 select 2 lookahead 100\n"
         "segment S children T meter 2000 0 120 4 4 stinger Hit S 3 1000 0 duration 4500 cue 0 250 cue 1 2250 "
         "cue 0 4250 bus Master\n");
    seed("bnktool", "playlist",
         "bank Music\nsegment A duration 1000 cue 0 0 cue 0 1000\nsegment B duration 1000 cue 0 0 cue 0 1000\n"
         "playlist P children A,B rule any any 7 1 0 0 0 0 0 0 0 0 0 1 rule A B 2 0 500 4 0 0 0 0 0 0 0 0 via A 0 0 0 "
         "0 0 0 1 1 item 0 1 2 0 2 50 0 0 0 item A 2 0 0 1 30 0 0 0 item 0 3 1 3 0 50 1 0 1 item B 4 0 0 1 50 0 0 0\n");
    seed("bnktool", "musicswitch",
         "bank Music\nsegment A duration 1000 cue 0 0 cue 0 1000\nsegment B duration 1000 cue 0 0 cue 0 1000\n"
         "musicswitch M children A,B rule any any 3 0 100 4 0 0 0 0 0 0 0 0 rule any B 2 0 0 0 0 0 0 0 0 0 0 0 via A "
         "0 0 0 0 0 0 0 0 group 1 Scene default Calm continue 0 entry Calm A entry Action B entry Quiet 0\n");
    seed("bnktool", "dump", "dump\na.txt");
    seed("bnktool", "help", "--help");
    seed("videotool", "dump", "dump\na.bik");
    seed("videotool", "create", "create\n--rate\n25\n--div\n2\n--tracks\n2\n--rle\nout.bik\na.png\na.png");
}

// Movies: raw and run-length frames, an odd size, several tracks, sound.
void videos()
{
    // The same two pictures are written raw and run-length coded. An odd size of 5 x 3 is used, so
    // rows and blocks don't come out even.
    for (bool rle : {false, true}) {
        CVideoBuilder b;
        b.width = 5;
        b.height = 3;
        b.trackCount = 2;
        HostVector<uint32_t> rgba;
        // Fifteen texels for 5 x 3, with red, green, blue and alpha from the top byte down; i = 2
        // gives 0x224466FF. Neighbours all differ, so there are no runs, while the second frame of
        // a single grey is nothing but one run.
        for (uint32_t i = 0; i < 15; ++i)
            rgba.push_back(i * 0x11223300u | 0xFF);
        b.addRgbaFrame(rgba, rle);
        b.addRgbaFrame(HostVector<uint32_t>(15, 0x808080FFu), rle);
        seed("video", rle ? "runlength" : "raw", b.build());
        // The builder gets its sound only after the "runlength" seed has been written, so that one
        // stays silent and just the third file has sound.
        if (rle) {
            b.sampleRate = 16000;
            b.sound.push_back({1, -2, 300, -400});
            seed("video", "sound", b.build());
        }
    }
}

// Colour tracks and texture transforms, behind the harness's selector byte.
void waves()
{
    // Inputs start with a selector byte: 0 for a texture transform, 1 for a binary colour track
    // and 2 for the text form.
    STransformBuild grid;
    grid.flags = 0x1F;
    grid.controllers[0] = SWaveBuild{1, 1, 0.0f, 1.0f, 0.5f, 0.0f};
    grid.controllers[1] = SWaveBuild{1, 3, 0.0f, 30.0f, 1.0f, 0.0f};
    grid.controllers[2] = SWaveBuild{1, 4, 1.0f, 0.5f, 2.0f, 0.0f};
    grid.controllers[4] = SWaveBuild{1, 5, 0.0f, 0.25f, 1.0f, 0.5f};
    // Four columns and two rows make eight cells, numbered 0 to 7. The frame list added later uses
    // 1, 6 and 3, all inside; without a list, the first seed leaves the order to the grid itself.
    grid.columns = 4;
    grid.rows = 2;
    HostBytes plain = {0};
    appendTransform(plain, grid);
    seed("wave", "grid", plain);
    grid.frames = {{1, 0.25f}, {6, 0.5f}, {3, 2.0f}};
    HostBytes listed = {0};
    appendTransform(listed, grid);
    seed("wave", "framelist", listed);
    SColourTrackBuild track;
    track.type = 2;
    // Each key is a time and four colour values. The times rise, unevenly spaced, so that blending
    // between keys is seen with two different lengths.
    track.keys = {{0.0f, 1, 0, 0, 0}, {0.5f, 0, 1, 0, 0}, {2.0f, 1, 1, 1, 1}};
    HostBytes binary = {1};
    appendColourTrack(binary, track);
    seed("wave", "track", binary);
    seed("wave", "text", "\x02// CKeyFramedARGB version\n1\nType\n1\nCount\n2\nData {\n0, 1, 0, 0, 0\n"
                         "1, 0, 1, 1, 1\n} Data\n");
}

// Colour-curve chunks behind the harness's name-length byte (a look, an HDR
// look, an over-long name), and curvetool's command lines and a table.
void colorCurves()
{
    // The argument tells the two forms apart: false for the standard table and true for the HDR
    // one, which is longer, as the position 1000 set below shows. One value is changed in each, so
    // that they aren't plain identity tables.
    CColorCurvesBuilder warm(false), soft(true);
    warm.at(0, 0, 100) = 112;
    soft.at(1, 1, 1000) = 942;
    // The first byte is the length of the name and must equal the number of letters after it, four
    // here; the table's bytes follow directly.
    HostBytes standard = {4, 'w', 'a', 'r', 'm'};
    const HostBytes warmBytes = warm.build(), softBytes = soft.build();
    standard.insert(standard.end(), warmBytes.begin(), warmBytes.end());
    seed("color_curves", "standard", standard);
    HostBytes hdr = {4, 's', 'o', 'f', 't'};
    hdr.insert(hdr.end(), softBytes.begin(), softBytes.end());
    seed("color_curves", "hdr", hdr);
    // Length and name agree at 70 bytes, so the input is well formed and only the name is longer
    // than usual.
    HostBytes longName = {70};
    longName.insert(longName.end(), 70, 'n');
    longName.insert(longName.end(), warmBytes.begin(), warmBytes.end());
    seed("color_curves", "longname", longName);
    seed("curvetool", "help", "--help");
    seed("curvetool", "ccf", "ccf\nout.ccf\na.txt");
    seed("curvetool", "table", "# a look\nred red 0 10 20 30\nblue green 255 7\ngreen green 1022 1000 1001\n");
    seed("pictool", "help", "--help");
    seed("pictool", "create", "create\nout.png\na.txt");
    seed("pictool", "sheet", "sheet\nout.png\n2\na.png\nthe first\na.png\nthe second\na.png\n3");
    seed("pictool", "picture",
         "size 48 32\nframes 3\nfade 1\nbackground 0x102030 0x405060\nrect 2 2 8 4 0xFF0000\n"
         "disc 20 10 5 0x8000FF00\nring 30 10 6 2 0x0000FF\nstar 10 20 6 0xFFD84A\nglow 40 20 6 0xFFFFFF\n"
         "text centre 4 1 0xFFFFFF Ab\xc3\xa9\nspin 24 24 5 0xFFFFFF\nsweep 0 32 0x60FFFFFF\n");
}

// Character infos: two looks with parts, swaps and every rule type, one
// without variants, a truncated one; and cibtool's command line and a source.
void characterInfos()
{
    CCibBuilder looks;
    looks.name = "dancer";
    SCibBuildVariant plain;
    plain.name = "plain";
    plain.model = "dancer";
    plain.parts = {{2, "body"}, {0, "hat"}, {2, "scarf"}};
    // Copies the plain look, so both have the same model and parts; voice, lipsync, cloth,
    // materials and rules are what the second has more.
    SCibBuildVariant show = plain;
    show.name = "show";
    show.voice = "vo";
    show.voiceBone = "head";
    show.lipsync = "lips";
    show.cloth = 1;
    show.materials = {{"gold", "cloth"}};
    // One rule for each type from 1 to 5, all with the same targets. The second condition is part
    // 2, and only type 4 gets -1 there instead.
    for (int type = 1; type <= 5; ++type) {
        SCibBuildRule rule;
        rule.type = type;
        rule.targets = {1, 2};
        rule.conditions = {0, int16_t(type == 4 ? -1 : 2)};
        show.rules.push_back(rule);
    }
    looks.variants = {plain, show};
    const HostBytes bytes = looks.build();
    seed("cib", "looks", bytes);
    CCibBuilder empty;
    empty.name = "empty";
    seed("cib", "empty", empty.build());
    // The first half of the finished file, so the header and the counts promise more than there
    // is.
    seed("cib", "truncated", HostBytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
    seed("cibtool", "help", "--help");
    seed("cibtool", "create", "create\nout.cib\na.txt");
    seed("cibtool", "source", "name dancer\nvariant show\nmodel dancer\nvoice vo\nvoicebone head\n"
                              "part shown body\npart hidden hat\nmaterial gold cloth\nrule 2 1 2 if 0\n");
}

// Effect files: an empty effect, one with a variable of each family, frames
// that name variables and each other, a start delay and a pre-run, and one
// cut short.
void effects()
{
    // Builds effect files field by field with the raw builder first, then for qnbtool from a
    // source text, which reaches kinds of variables that the raw part doesn't.
    CQnbBuilder empty;
    empty.fileHeader(35).u32(0).frameTypes({}).u32(0).moduleBase(-3, -1, -1, true, 1, {});
    seed("qnb", "empty", empty.data());
    CQnbBuilder full;
    full.fileHeader(35, 2.0f, 0.5f, 0.1f, 0.1f);
    // Variables: float range, vector constant, orientation constant, colour
    // code input.
    full.u32(4).u32(3).u32(13).u32(23).u32(31);
    // The values come in the order of the four type numbers above: two floats for the range, a
    // vector, angles, and a name with a colour. Nothing marks where one ends, so order and size
    // have to match the types.
    full.f32(0.5f).f32(2.0f).vec(1, 2, 3).angles(0.1f, 0.2f, 0.3f).str("tint").u32(0xFF808080u);
    full.frameTypes({3, 4, 5}).childFrame(0, 2, 1, 2).orientFrame(0, -5, 1);
    full.u32(0).moduleBase(0, -1, -1, true, 1, {});
    seed("qnb", "variables_and_frames", full.data());
    // Only a reference to the builder's bytes, so the builder must not be added to before the
    // truncated copy below is made.
    const HostBytes& bytes = full.data();
    seed("qnb", "truncated", HostBytes(bytes.begin(), bytes.begin() + bytes.size() / 2));
    // qnbtool: its command lines, a source of every field kind, and a file
    // for dump.
    seed("qnbtool", "help", "--help");
    seed("qnbtool", "create", "create\nout.qnb\na.txt");
    const char* const source = "duration 2\nprerun 0.1\n"
                               "variable float-distribution 2 7:1 8:0.5\n"
                               "variable float-code-input \"speed\" 4 0 9\n"
                               "variable float-range-curve track once 2 0:0 1:10 scaled wave sine 1 4 0.5 0.25\n"
                               "variable vector-orient-and-length 4 one-float\n"
                               "variable orient-random-direction 0,0,0 zero-float\n"
                               "variable color-constant-curve 1 2 0:1,0,0,0 2:1,1,1,1\n"
                               "variable color-range 0xFF000000 0xFFFFFFFF\n"
                               "frame effect\nframe child 0 world zero-vector 4\nframe orient 1 4 1\n"
                               "effect frame 0 order 2 children\n";
    seed("qnbtool", "source", source);
    HostVector<HostString> lines;
    // Cuts the source into lines without their line breaks. The text has to end in a line break,
    // because strchr gives null when none is left and the next step would start from there.
    for (const char* line = source; *line;) {
        const char* end = std::strchr(line, '\n');
        lines.push_back(HostString(line, end));
        line = end + 1;
    }
    SQnbEffect effect;
    HostString error;
    if (parseQnbSource(lines, effect, error))
        seed("qnbtool", "effect", writeQnbEffect(effect));
}

// An effect from the lines of a qnbtool source; false (said on stderr)
// when the source does not parse.
bool effectFromSource(const HostString& text, const char* name, SQnbEffect& effect)
{
    // Splits the text at line breaks as effects() does and parses the lines. The text must end in
    // a line break: otherwise find returns npos for the last line, end + 1 wraps round to 0, and
    // the loop starts again from the beginning.
    HostVector<HostString> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    HostString error;
    if (parseQnbSource(lines, effect, error))
        return true;
    // A source that doesn't parse would otherwise only be noticed as a missing file, so name and
    // reason are printed; the caller then goes on with the next source.
    std::fprintf(stderr, "effect seed %s: %s\n", name, error.c_str());
    return false;
}

// Particle effects, from sources in qnbtool's form: a rate emitter on a
// sphere with every simulation module, a burst whose particles carry
// child effects (the effect itself) and bounce off a plane with contact
// effects, and a system of regions, world collision and a skeletal
// emitter.
void particleEffects()
{
    // Put in front of each source. The modules refer to these variables by position, from 0:
    // "lifetime 1" uses the range 0.2 to 0.6, "initial-velocity 2" the vector range and
    // "initial-color 4" the colours. A new variable has to go at the end to leave these numbers as
    // they are.
    const char* const head = "variable float-constant 20\nvariable float-range 0.2 0.6\n"
                             "variable vector-range -1,2,-1 1,4,1\nvariable orient-constant 0.1,0.2,0.3\n"
                             "variable color-range 0xFF000000 0xFFFFFFFF\nframe effect\n";
    // Modules count from 0 in the order of their lines, and the system lists its parts by these
    // numbers: in the first source the emitter is 1 and rotational-drag is 15. In the third,
    // "linked 7" means the region, which in turn holds the shapes 8 to 11.
    const char* const sources[][2] = {
        {"rate_and_simulation",
         "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
         "module emitter 1 one-float 0 0 one-float one-float 4 2 frame 0 shape sphere 1 0.1 1 1 2 1 1\n"
         "module lifetime 1 frame 0\nmodule initial-velocity 2 frame 0\nmodule initial-size 1 one-float 1 0 0 frame 0\n"
         "module initial-orientation 3 2 frame 0\nmodule initial-rotation-rate 3 frame 0\n"
         "module initial-color 4 frame 0\nmodule acceleration 2 frame 0\nmodule drag 1 1 frame 0\n"
         "module attraction 0 2 frame 0\nmodule size-multiplier 1 0 one-float frame 0\n"
         "module color 2 2 0:1,1,1,1 1:0,1,0,0 1 frame 0\nmodule animated-texture 2 8 4 0 zero-float frame 0\n"
         "module rotational-acceleration 3 frame 0\nmodule rotational-drag 1 frame 0\n"
         "effect frame 0 children 0\n"},
        {"burst_child_and_plane",
         "module particle-system 0 0 1 60 0 1 frame 0 children 1 2 3 4 5\n"
         "module emitter 0 one-float one-float 1 0 1 0 0 frame 0 shape cone 0 0 1 2 1\n"
         "module lifetime 1 frame 0\nmodule initial-velocity 2 frame 0\n"
         "module meta-effect \"fuzzfx\" 1 1 frame 0\n"
         "module collision-plane 0 0.2 1 0 0 0 1 one-float 1 one-float 40 \"fuzzfx\" frame 0\n"
         "effect frame 0 children 0\n"},
        {"regions_collision_skeletal",
         "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3 4 5 6\n"
         "module emitter 0 one-float 0 0 one-float one-float 0 0 frame 0 shape box 1 0.5 1,2,3 0\n"
         "module acceleration 2 frame 0 linked 7\nmodule collision \"c\" 1 1 1 0 0 one-float one-float one-float \"\" frame 0\n"
         "module skeletal-emitter - 2 1,1,10 1,-1,-5 frame 0\n"
         "module collision-plane 1 1 1 1 0 1 0 one-float one-float one-float 0 \"\" frame 0\n"
         "module ordered-mesh-emitter 1 one-float 0 0 one-float one-float \"\" 0 0 0 0 2 0 0 0 one-float one-float frame 0 shape disk 1 0.1 0 1 1 1 1\n"
         "module region frame 0 children 8 9 10 11\nmodule sphere-shape 0 0 0 1 1 1 1 frame 0\n"
         "module box-shape 0 0 1,1,1 0 frame 0\nmodule cylinder-shape 0 0 1 1 2 1 frame 0\n"
         "module cone-shape 0 0 1 2 1 frame 0\neffect frame 0 children 0 7\n"},
    };
    for (const auto& s : sources) {
        SQnbEffect effect;
        if (!effectFromSource(HostString(head) + s[1], s[0], effect))
            continue;
        seed("particles", s[0], writeQnbEffect(effect));
        // The same file also goes to the general effect reader; the prefix keeps its name apart
        // from the other "qnb" seeds.
        seed("qnb", HostString("particles_") + s[0], writeQnbEffect(effect));
    }
}

// Effects with quad renderers: a textured, flipped, sorted and near-faded
// system with level of detail; an animated texture blended over two passes
// with a pivot that each particle draws at birth; and material quads with
// per-particle inputs, rounded normals and the mirrored corner order.
void quadRendererEffects()
{
    // Five variables, numbered 0 to 4. The fourth, a small range around zero, is the pivot that
    // the second effect's renderer names by its number, 3.
    const char* const head =
        "variable float-constant 40\nvariable float-range 0.3 0.8\n"
        "variable vector-range -1,2,-1 1,4,1\nvariable vector-range -0.5,-0.5,0 0.5,0.5,0\n"
        "variable float-constant 0.2\nframe effect\n";
    // Four groups of five values, split by blanks, as the quad renderer takes them; each renderer
    // line needs two such sets. The other string has the same form, but reads its values from
    // particle inputs.
    const char* const params = "0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0";
    const char* const inputs = "0,1,2,-1,0 0,2,none,4,1 0,2,none,5,0 0,1,4,-1,1";
    // The sources are put together at run time because the value sets are used several times. They
    // are HostStrings, and each has a trailing line break, which effectFromSource needs to find
    // the end.
    struct SQuadSeed {
        const char* name;
        HostString modules;
    } seeds[] = {
        {"texture_flip_sort_fade",
         HostString("module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3 4 5\n"
                    "module emitter 0 0 0 0 one-float one-float 10 20 frame 0 shape sphere 0 0 0 1 1 1 0\n"
                    "module lifetime 1 frame 0\nmodule initial-velocity 2 frame 0\n"
                    "module initial-size 1 one-float 4 4 zero-float frame 0\n"
                    "module quad-renderer 1 1 0 1 1 1 \"fx_spark.tga\" 0 \"\" 0 0.5 0 ") +
             params + " 0 " + params +
             " 50 30 zero-vector 0 1 0 4 1 128 0 0 frame screen\neffect frame 0 children 0\n"},
        {"animated_two_pass_pivot",
         HostString("module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3 4 5\n"
                    "module emitter 0 0 0 0 one-float one-float 0 0 frame 0 shape point 0 0\n"
                    "module lifetime 1 frame 0\nmodule animated-texture 1 8 4 1 zero-float frame 0\n"
                    "module initial-velocity 2 frame 0\n"
                    "module quad-renderer 2 1 5 0 0 1 \"fx_burst.tga\" 0 \"\" 0 0.5 0 ") +
             params + " 0 " + params +
             " 100 0 3 0 0 1 0 0 255 0 0 frame face-camera\neffect frame 0 children 0\n"},
        {"material_inputs_round_facing",
         HostString("module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3\n"
                    "module emitter 0 0 0 0 one-float one-float 0 0 frame 0 shape point 0 0\n"
                    "module lifetime 1 frame 0\n"
                    "module quad-renderer 0 0 0 2 1 0 \"\" 1 \"fx_default\" 1 0.6 1 ") +
             inputs + " 0 " + inputs + " 0 0 3 1 0 0 0 0 255 1 1 frame velocity\neffect frame 0 children 0\n"},
    };
    for (const SQuadSeed& s : seeds) {
        SQnbEffect effect;
        if (!effectFromSource(HostString(head) + s.modules, s.name, effect))
            continue;
        seed("quad_render", s.name, writeQnbEffect(effect));
        seed("qnb", HostString("quad_") + s.name, writeQnbEffect(effect));
    }
}

// Effects with strip, model and skinned-model renderers, sounds and
// shakes: a textured ribbon of four spline steps facing the view; a
// material ribbon whose width varies per particle, extended past its
// newest particle; model particles picking among three models (one past
// the disc) with a pivot; skinned particles whose animation is missing; and
// an effect that plays sounds and shakes the views.
void drawnEffects()
{
    const char* const head =
        "variable float-constant 30\nvariable float-range 0.3 0.8\n"
        "variable vector-range -1,2,-1 1,4,1\nvariable float-range 0.5 2\n"
        "variable vector-constant 0.1,0.2,0\nframe effect\n";
    // Shared front of the first four sources. The system lists five children while only modules 1
    // to 4 are here, so each source must add exactly one module, its renderer, as number 5, before
    // the effect line.
    const char* const system =
        "module particle-system 0 0 0 30 0 0 frame 0 children 1 2 3 4 5\n"
        "module emitter 0 0 0 0 one-float one-float 0 0 frame 0 shape sphere 0 0 0 1 1 1 0\n"
        "module lifetime 1 frame 0\nmodule initial-velocity 2 frame 0\n"
        "module initial-size 1 one-float 3 3 zero-float frame 0\n";
    const char* const params = "0,3,none,-1,0 0,1,none,-1,0 0,1,none,-1,0 0,1,none,-1,0";
    struct SDrawnSeed {
        const char* name;
        HostString modules;
    } seeds[] = {
        {"strip_texture_view",
         HostString(system) + "module strip-renderer 1 1 \"fx_trail.tga\" 0 \"\" 2 zero-float zero-float 0 0 1 4 "
                              "frame 0\neffect frame 0 children 0\n"},
        {"strip_material_width_extended",
         HostString(system) + "module strip-renderer 2 0 \"\" 1 \"fx_default\" 1 one-float 3 1 1 0 2 frame 0\n"
                              "effect frame 0 children 0\n"},
        {"models_pivot",
         HostString(system) + "module model-renderer 0 3 \"rock\" \"pebble\" \"\" \"in_a\" 0 " + params +
             " \"in_b\" 1 " + params + " 4 1 frame 0\neffect frame 0 children 0\n"},
        {"skinned_missing_animation",
         HostString(system) + "module deformable-model-renderer 1 \"dancer\" \"no_such_move\" \"in_a\" 0 " +
             params + " \"in_b\" 0 " + params + " zero-vector 0 frame 0\neffect frame 0 children 0\n"},
        {"sound_and_shake",
         HostString("module sound-effect \"Play_Fx_Shake_Start\" \"Play_Fx_Shake_Release\" frame 0\n"
                    "module camera-shake 0 0.5 1 0.1 0.2 1 frame 0\neffect frame 0 children 0 1\n")},
    };
    for (const SDrawnSeed& s : seeds) {
        HostVector<HostString> lines;
        const HostString text = HostString(head) + s.modules;
        // The same split as in effectFromSource, with the same need for a line break at the end of
        // the text.
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        SQnbEffect effect;
        HostString error;
        if (!parseQnbSource(lines, effect, error)) {
            std::fprintf(stderr, "drawn effect seed %s: %s\n", s.name, error.c_str());
            continue;
        }
        seed("drawn_effects", s.name, writeQnbEffect(effect));
        seed("qnb", HostString("drawn_") + s.name, writeQnbEffect(effect));
    }
}

// Soft-body files of the old one-line records and of the labelled ones.
void softBodies()
{
    // Two bones joined by a link, which names them by their bone names. The first bone keeps the
    // builder's defaults, and the second sets a joint, a shape and the pinned mark.
    SSbsBoneDesc spine;
    SSbsBoneDesc arm;
    arm.name = "Bip01 L UpperArm";
    arm.jointType = 1;
    arm.shape = 2;
    arm.pinned = 1;
    // The same bones in five versions, so the seeds "v1" to "v13" differ only in how the records
    // are written.
    for (int version : { 1, 6, 7, 8, 13 })
        seed("sbs", numbered("v", version), buildSbs(version, { spine, arm }, { { "Bip01 Spine", "Bip01 L UpperArm" } }));
}

// Cloth files of the old bone-index elements, of the first collide bones
// and index links, and of the newest layout with named links.
void clothFiles()
{
    SJugBuildElement leg;
    leg.name = "legL";
    leg.bone = 4;
    leg.tipOffset[0] = 1;
    leg.collide = 1;
    leg.limits = 1;
    leg.pitchMin = -0.5f, leg.pitchMax = 0.5f;
    // The right leg is a copy of the left with another name and bone and the tip on the other
    // side, at -1 instead of 1; limits and the collide mark are carried over.
    SJugBuildElement other = leg;
    other.name = "legR";
    other.bone = 5;
    other.tipOffset[0] = -1;
    other.segmentCollision = 1;
    SJugBuildCollide hips;
    SJugBuildLink link;
    link.firstName = "legL";
    link.secondName = "legR";
    // All versions get the same parts, and the builder writes of them what the version has. Only
    // the newest, 17, marks the second element as verlet; the builder is made anew in each round,
    // so this doesn't carry over.
    for (int version : {1, 5, 7, 9, 12, 17}) {
        CJugBuilder b;
        b.version = version;
        b.elements = {leg, other};
        b.collideBones = {hips};
        b.links = {link};
        if (version == 17)
            b.elements[1].verlet = 1;
        seed("jug", numbered("v", version), b.build());
    }
}

}  // namespace

// Subtitle sets (one with a dependency, overlapping lines and several
// languages; an empty one), and subtool's command lines and a listing.
void subtitles()
{
    // The two lines overlap from 1.5 to 2.0 seconds, where both want to be shown. Texts are stored
    // by language position, and here 0, 1 and 12 are filled, so there are gaps and the two lines
    // have no language in common.
    SSubtitleSetBuild set;
    set.dependencies.push_back("intro.txt");
    SSubtitleBuild a, b;
    a.start = 0.5f;
    a.end = 2.0f;
    a.text[0] = "Hello";
    a.text[1] = "Bonjour";
    b.start = 1.5f;
    b.end = 3.0f;
    b.text[12] = "Privet";
    set.subtitles = {a, b};
    seed("subtitle", "set", buildSubtitleSet(set));
    seed("subtitle", "empty", buildSubtitleSet(SSubtitleSetBuild()));
    seed("subtool", "help", "--help");
    seed("subtool", "dump", "dump\nout.subb");
    // Made from the same set as the binary seed, so tool and reader are given equal contents in
    // two forms.
    seed("subtool", "listing", subtitleListing(set));
}

// Streamed cinematics: a camera and an actor in every version, with a
// table and with frames; and a listing for cintool.
void cinemats()
{
    for (int version : {8, 9, 10}) {
        CCinematBuilder b;
        b.version = version;
        // Only version 9 gets a table record; 8 and 10 go by their two frames alone.
        b.tableRecords = version == 9 ? 1 : 0;
        b.rooms[0] = 0x11;
        b.elements.push_back({"camera", {}});
        b.elements.push_back({"dancer", {{0x1234, 0}, {-7, 1}}});
        b.frameCount = 2;
        seed("cinemat", "v" + hostNumber(version), b.build());
    }
    // The frame lines apply to all that follows until the next one. The second frame moves only
    // the camera and leaves out the dancer, so a frame without values for an element is covered.
    seed("cintool", "cinemat",
         "version 10\nrate 30\nrooms 0 9\nelement camera\nelement dancer\npart 123 0\npart -5 1\n"
         "frame 1 2 3 4 5 6\nlens 1.5\nview-rooms 3 511\nroot camera 0 5 -10 0 -90 0\n"
         "root dancer 1 0 0 0 45 0\nbone dancer 1 0 1 0 90 0 -45\nframe\nroot camera 2.5 5 -10 0 -90 0\n");
    seed("cintool", "v8", "version 8\nvectors 1 2 3 4 5 6\ntable 1\nelement Camera\nframe\nlens 0.5\n");
}

// Physics object files: a crate that breaks into a lid (a sub-object), a
// gib set and two property records; and phystool's listing, dump and help.
void physicsFiles()
{
    // A crate of two components that name each other as neighbours by position, the lid being 0
    // and the body 1. The lid's subObject has to be the name of the second definition, which is
    // what becomes of it when it breaks off.
    CPhys2bBuilder b;
    b.models = {"crate.smf", "bits.smf"};
    b.gibSets = {{{1, 0}, {1, 2}}};
    SPhys2bDefinition crate;
    crate.name = "Crate";
    // Position in b.properties, whose second record is filled in at the end; the first stays at
    // its defaults.
    crate.propertiesIndex = 1;
    crate.hitPoints = 50.0f;
    crate.mass.mass = 2.0f;
    SPhys2bComponent lid;
    lid.kind = 1;
    lid.subObject = "Lid";
    lid.gibSetIndex = 0;
    lid.neighbours = {1};
    SPhys2bComponent body;
    body.neighbours = {0};
    crate.components = {lid, body};
    crate.logicalParts.resize(2);
    crate.logicalParts[0].componentIndex = 0;
    crate.logicalParts[1].componentIndex = 1;
    // Each entry is a logical part, a model and a part of that model: both use model 0,
    // "crate.smf", with its parts 0 and 1.
    crate.renderParts = {{0, 0, 0}, {1, 0, 1}};
    SPhys2bCollisionPart box;
    crate.collisionParts = {box};
    SPhys2bDefinition lidObject;
    lidObject.name = "Lid";
    lidObject.logicalParts.resize(1);
    b.definitions = {crate, lidObject};
    b.properties.resize(2);
    b.properties[1].names[0] = "crate_hit";
    b.properties[1].damageThreshold = 10.0f;
    const std::vector<uint8_t> file = b.build();
    // The builder returns a std::vector, while seeds are HostBytes, so the bytes are copied over.
    seed("phys2b", "crate", HostBytes(file.begin(), file.end()));
    // A space inside a value is written as %20, since blanks separate the fields of a line.
    seed("phystool", "listing",
         "# crate\nmodel name=crate.smf\ngibset 0:0 0:1\n"
         "object name=Crate props=0 hitPoints=50 mass=2 centre=0,0.5,0\n"
         "  component kind=1 sub=Lid gibSet=0 neighbours=1\n  component neighbours=0\n"
         "  part component=0 mass=1\n  render part=0 model=0 modelPart=0\n"
         "  collision part=0 type=3 offset=0,1,0 size=1,2,1 rotation=1,0,0,0,1,0,0,0,1\n"
         "object name=Lid\n  part\nproperties name0=crate%20hit damageThreshold=10\n");
    seed("phystool", "file", HostBytes(file.begin(), file.end()));
    seed("phystool", "dump", "dump\na.txt");
    seed("phystool", "help", "--help");
}

// Saved states of the chain object (tests/support/physobj_chain_builder.h):
// undamaged, damaged with a part gone, dead, and cut inside a component.
void physicsObjectStates()
{
    SPhysObjState s;
    s.pos[1] = 10.0f;
    // The sum of the five components below: 100 + 5 + 100 + 100 + 100 = 405.
    s.hitPoints = 405.0f;
    s.bodyPos[0] = 4.0f;
    s.bodyPos[1] = 10.0f;
    const float full[5] = {100, 5, 100, 100, 100};
    for (float hitPoints : full)
        s.components.push_back({1, 0, hitPoints});
    s.partStatus = {2, 2, 2, 2, 2};
    HostBytes whole;
    for (uint8_t b : s.build())
        whole.push_back(b);
    seed("physobj_state", "undamaged", whole);
    // The state goes on from the undamaged one: component 1 is nearly gone, component 4 is at zero
    // with its part marked by status 4. The dead state after it keeps all of this and only sets
    // died.
    s.hitPoints = 202.0f;
    s.components[1] = {1, 1, 2.0f};
    s.components[4] = {0, 0, 0.0f};
    s.partStatus[4] = 4;
    HostBytes damaged;
    for (uint8_t b : s.build())
        damaged.push_back(b);
    seed("physobj_state", "damaged", damaged);
    s.died = 1;
    HostBytes dead;
    for (uint8_t b : s.build())
        dead.push_back(b);
    seed("physobj_state", "dead", dead);
    // whole still has the bytes of the undamaged state, as it was filled before the damage. It is
    // cut only now, after its own seed has been written, and ends 30 bytes early.
    whole.resize(whole.size() - 30);
    seed("physobj_state", "cut", whole);
}

// A character's network records: a form byte (0 model channels, 1
// position, 2 orientation), then the record as the character packs it.
void characterNetRecords()
{
    // Copies the first n bytes behind the form byte, so the shared buffer can be packed again for
    // the next record straight away.
    auto write = [](const char* name, uint8_t form, const uint8_t* bytes, size_t n) {
        HostBytes out;
        out.push_back(form);
        out.insert(out.end(), bytes, bytes + n);
        seed("character_net", name, out);
    };
    uint8_t buffer[kCharacterModelNetMaxBytes] = {};
    SCharacterModelNetData model = {};
    // Two channels far apart are active and those between them stay zero, so the record must also
    // say which channels it holds.
    model.channels[0] = {3, 12.0f, true};
    model.channels[8] = {40, 1.0f, true};
    // The packing function fills the buffer and returns the number of bytes used. As an argument
    // it runs before write begins, so write sees the finished record.
    write("model", 0, buffer, packCharacterModelNetData(model, buffer));
    const SCharacterPositionNetData position = {CVector(10, 0.5f, -3), CVector(2, -32, 0)};
    write("position", 1, buffer, packCharacterPositionNetData(position, buffer));
    const SCharacterOrientNetData orient = {CEulerAngles(0.25f, -2.5f, 0), CVector(0, 1.5f, 0)};
    write("orient", 2, buffer, packCharacterOrientNetData(orient, buffer));
}

// Song charts and song marker files, from the builder.
void songCharts()
{
    // A chart whose lists and measures match: the names used in a measure, Step, Wave, Clap and
    // Spin, are all defined in the lists above it.
    SSongChartBuild chart;
    chart.backgroundMovie = "movies\\Demo.bik";
    chart.cameraZoom = "2 3 14 15";
    chart.scriptedEnd = "t*";
    chart.animations = {"Idle", "Step"};
    chart.facial = {{"Smile", 2}};
    chart.inputMoves = {{"Wave", "wave.xml"}, {"Punch", "punch.xml"}};
    chart.icons = {{"Clap", "ui\\hud\\Clap.fla"}, {"Spin", "Spin.fla"}};
    SChartMeasureBuild measure;
    measure.animation = "Step";
    measure.inputMove = "Wave";
    measure.beatIcons[0] = "Clap";
    measure.beatIcons[5] = "Spin";
    measure.hasFlipBook = true;
    measure.flipBook = 23;
    measure.lyrics[0] = "hands-up";
    measure.emptyLyric[2] = true;
    measure.hasBPM = true;
    measure.bpm = 100;
    // The middle measure has nothing but defaults, between two full ones, so a value kept from the
    // measure before would show.
    chart.measures = {measure, SChartMeasureBuild(), measure};
    seed("song_chart", "full", buildSongChart(chart));
    // The counts now disagree with the lists, which stay the same: 1 for three measures, 5 for two
    // icons and -2 for two moves.
    chart.numberMeasures = 1;
    chart.numberIcons = 5;
    chart.numberInputMoves = -2;
    seed("song_chart", "miscounted", buildSongChart(chart));
    seed("song_chart", "bare", buildSongChart(SSongChartBuild()));

    HostVector<SSongMarkerBuild> markers;
    // Ten markers, 500 ms apart, with a Measure at 0, 2000 and 4000 and beats between: four beats
    // to the bar at 120 a minute. The markers after the loop go on at the same pace but change the
    // metre to 3/4 and 2/4.
    for (int i = 0; i < 10; ++i)
        markers.push_back({i * 500, i % 4 ? "Beat" : "Measure"});
    markers.push_back({5000, "Measure3/4"});
    markers.push_back({5500, "Beat"});
    markers.push_back({6000, "Measure2/4"});
    markers.push_back({6500, "Clapping"});
    markers.push_back({7000, "ThisIsTheEnd"});
    seed("song_markers", "measures", buildSongMarkers(markers));
    // Times with one and two decimals and with none, a line without a blank, a name of 140
    // letters, mixed line ends, and no line break after the last line.
    seed("song_markers", "odd_lines",
         HostString("00:00:01.5 Beat\r\n00:00:02.05 Beat\nno-blank\n") + HostString(140, 'x') + " Beat\n00:00:03 Beat");
}

// Move recordings (a full one, one without samples, one whose counts
// disagree with its elements) and song descriptions for songtool.
void danceRecordings()
{
    SInputMoveBuild move;
    move.songDifficulty = 0.5f;
    SInputMoveBeatBuild beat;
    beat.limbScores[2] = 1.5f;
    // The list has two copies of beat; the next line changes only the second, so one beat scores
    // and one doesn't.
    move.beats = {beat, beat};
    move.beats[1].scoreOnBeat = false;
    move.recordBPM = 120.0f;
    move.recordTime = 1.5f;
    move.frames = {{1, 1.0f, 0.0f, 0.0f}, {0, 0.5f, -0.5f, 0.0f}, {2, -1.0f, 0.0f, 0.25f}};
    seed("input_move", "full", buildInputMove(move));
    // A copy whose two counts are wrong: one beat is stated where there are two, and the data size
    // is negative. The elements themselves stay complete.
    SInputMoveBuild counts = move;
    counts.numberBeats = 1;
    counts.dataSize = -2;
    seed("input_move", "counts", buildInputMove(counts));
    // Copied from move and not from counts, so it has the right values and only leaves out the
    // data size and the beat information.
    SInputMoveBuild bare = move;
    bare.hasDataSize = false;
    bare.hasBeatInfo = false;
    seed("input_move", "nosize", buildInputMove(bare));
    const HostString desc = "SONGDESC 1\nname Demo\ntempo 120\nmeasures 4\nbeats 4\nanimspeed 1.0\n"
                            "movie movies\\Demo.bik\ncamera 2 3 3 4\nanimation Step\n"
                            "icon Clap ui\\hud\\Clap.fla\nmove M m.xml 0.5 R L - U\n"
                            "measure 2 anim=Step move=M icon1=Clap lyrics1=la-la flipbook=23\n"
                            "measure 3 anim=Step move=M bpm=140 blend=0.5 speed=1.2 vo=Hey event=E face=F\n";
    // Measure 1 is left out and 2 and 3 are given; movie, icon and animation are named before the
    // measures that use them.
    seed("song_desc", "demo", desc);
    // CRLF line ends, three beats to the measure, and a "#" within the name, where it might be
    // taken for the start of a comment.
    seed("song_desc", "waltz", "SONGDESC 1\r\nname W # c\r\ntempo 90\r\nmeasures 2\r\nbeats 3\r\n"
                               "move A a.xml 1 F B D\r\nmeasure 1 move=A\r\n");
    seed("song_desc", "faces", "SONGDESC 1\nname F\ntempo 100\nmeasures 3\nanimspeed 120\nfacial Smile 3\n"
                               "facial Wink 1\nmeasure 1 face=Smile\nmeasure 2 face=Wink\nmeasure 3 face=None\n");
}

void flashMovies()
{
    // Movies for the flash reader: one with a name only, one with every simple kind of line, and
    // one of version 2 with its own drawing, styles and transitions.
    seed("flash_movie", "flash_movie_clip", CFlashMovieBuilder("clip").build());
    seed("flash_movie", "flash_movie_full",
         CFlashMovieBuilder("clip")
             .raw("# every kind of line")
             .clip("_root.header")
             .object("_level999.cursor")
             .member("_root.header.count", "2.5")
             .member("_root.header.on", "true")
             .memberText("_root.header.tag", "say \"hi\"")
             .text("_root.header.dtText", "$ui_title")
             .delay("screen_loaded", 2)
             .param("items", "3")
             .build());
    // The text takes its look from r_list_item through "style=" and overrides font and alignment
    // on its own line, so the style must be defined before or found by name. The two anim lines
    // give the panel a way in and a way out.
    seed("flash_movie", "flash_movie_drawn",
         CFlashMovieBuilder("list")
             .version(2)
             .raw("stage 640 448")
             .raw("font \"VAG Round\" ui\\font_vaground_16.fnt 16")
             .raw("style r_list_item x=300 y=90 w=320 h=40 fill=#2B4A8AFF border=#6F93D8FF font=$GameFont2 size=14 "
                  "align=centre valign=middle colour=#FFFFFFFF")
             .raw("style r_list_focus fill=#FFB830FF colour=#1B1B1BFF")
             .raw("clip _root.panel x=10 y=20 w=100 h=50 fill=#112233 alpha=50 scale=200 visible=true "
                  "image=ui\\splash_001.tga tint=#FFFFFF80 shadow=#00000080 wrap=true")
             .raw("text _root.panel.t \"$Panel_MainMenu_1\" style=r_list_item y=4 font=\"VAG Round\" valign=bottom")
             .raw("anim _root.panel intro 12 from dx=80 dy=-4 alpha=0 scale=50")
             .raw("anim _root.panel outro 6 to alpha=30")
             .param("lists", "r_list")
             .param("r_list_rows", "2")
             .build());
}

void flashBehaviours()
{
    // The second movie of each of these inputs, or of most of them: it is appended after a zero
    // byte, so that the screen has something to load. The zero is added as HostString(1, '\0'),
    // because a literal holding only a zero would count as empty.
    const HostString control = CFlashMovieBuilder("control")
                                   .clip("_root.fill")
                                   .param("answer_bIsFull", "true")
                                   .delay("control_loaded", 2)
                                   .build();
    seed("flash_behaviours", "list_screen",
         CFlashMovieBuilder("list")
                 .param("lists", "r_list l_list list")
                 .delay("list_focus", 1)
                 .delay("list_select_finished", 3)
                 .build() +
             HostString(1, '\0') + control);
    seed("flash_behaviours", "hud", CFlashMovieBuilder("hud").delay("control_loaded", 1).build() + HostString(1, '\0') +
                                        control);
    // The player select loading the meters movie, and the results' panels.
    const HostString meters = CFlashMovieBuilder("meter").version(2).raw("clip _root.meter0 w=20 h=5").raw(
                                  "clip _root.meter0.bar w=10 h=5").build();
    // Panel and style carry the same number, panel1 and panel_joined1, and the container clip is
    // where the meters movie from above is to be loaded.
    seed("flash_behaviours", "player_select",
         CFlashMovieBuilder("player_select")
                 .version(2)
                 .param("meter_place0", "10 20")
                 .clip("_root.m_mcScoreMeterContainer")
                 .raw("clip _root.panel1 w=20 h=20")
                 .text("_root.panel1.prompt", "$join")
                 .raw("style panel_joined1 w=20 h=20 fill=#102030FF")
                 .build() +
             HostString(1, '\0') + meters);
    // Has the clips of two players but gives them different children, a bar and a comment for the
    // first and a prompt for the second, so looking for a clip that isn't there is covered.
    seed("flash_behaviours", "results",
         CFlashMovieBuilder("results")
                 .version(2)
                 .param("comment_2", "$good")
                 .raw("clip _root.player0 w=20 h=20 visible=false")
                 .raw("clip _root.player0.bar w=10 h=2")
                 .text("_root.player0.comment", "")
                 .raw("clip _root.player1 w=20 h=20 visible=false")
                 .text("_root.player1.prompt", "$join")
                 .build() +
             HostString(1, '\0') + control);
}

// Checks the argument, sets the root folder and then calls the builders one after the other. Each
// makes its own data, so their order is free as long as gRoot is set first.
int main(int argc, char** argv)
{
    // An option is never taken for the folder: --help asks for the usage.
    const bool help = argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"));
    // Anything starting with "-" is refused as a folder name, so a mistyped option doesn't create
    // a folder. Asking for help prints the usage to stdout and returns 0; any other misuse prints
    // it to stderr and returns 2.
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(help ? stdout : stderr, "usage: fuzz_make_seeds DIR\n");
        return help ? 0 : 2;
    }
    // Must come before the first builder, since seed() reads it for every file.
    gRoot = argv[1];
    pods();
    bvtBlocks();
    bspBlocks();
    levelSets();
    portalLights();
    packages();
    codecs();
    texts();
    levels();
    scripts();
    saves();
    toolLines();
    banks();
    actionBodies();
    graphicsStream();
    skeletons();
    effects();
    particleEffects();
    quadRendererEffects();
    drawnEffects();
    softBodies();
    clothFiles();
    animations();
    renderPackets();
    toolSources();
    skinnedModels();
    textures();
    videos();
    materials();
    rigidModels();
    waves();
    fonts();
    texelInputs();
    colorCurves();
    characterInfos();
    skies();
    waters();
    subtitles();
    cinemats();
    physicsFiles();
    physicsObjectStates();
    characterNetRecords();
    songCharts();
    danceRecordings();
    flashMovies();
    flashBehaviours();
    return 0;
}
