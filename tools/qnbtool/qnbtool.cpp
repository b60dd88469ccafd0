// qnbtool: builds and reads compiled effect files.
//
//   qnbtool create OUT.qnb SOURCE.txt
//   qnbtool dump FILE.qnb
//
// OUT is the "fx\NAME.qnb" file the game caches, and also the content of a
// "_qnt" package chunk. dump prints a file as the source create reads, so
// that a source comes back from what create made of it.
#include "tests/support/qnb_source.h"
#include "tests/support/source_text.h"
#include "tests/support/tool_cli.h"

#include <cstdio>

namespace {

// Turns a text source into a compiled effect file, and prints such a file back as source text.
// Both directions meet in one in-memory effect: create parses the lines into it and serialises it,
// dump reads the bytes into it and formats it as text. The commands share no state, and main hands
// them over in a table to be chosen by name. This text also documents the source grammar, so a
// change to the accepted words has to be made here too.
const char* kUsage =
    "usage: qnbtool create OUT.qnb SOURCE.txt\n"
    "       qnbtool dump FILE.qnb\n"
    "       qnbtool --help\n"
    "\n"
    "create: an effect file (version 35) from a text source. The file is also\n"
    "  a \"_qnt\" chunk's content: pkgtool build OUT.pkg _qnt:OUT.qnb=NAME.\n"
    "dump: an effect file as the source that makes it.\n"
    "\n"
    "Source, one item a line ('#' starts a comment):\n"
    "  version N | duration S | sort-bias B | start-delay S | prerun S\n"
    "  variable TYPE FIELDS...   a variable; its index is its position\n"
    "  frame effect | frame child POS-FRAME ORIENT-FRAME OFFSET-VAR ORIENT-VAR\n"
    "        | frame orient PARENT-FRAME ORIENT-VAR FLAG\n"
    "  module TYPE FIELDS... BASE...   a module: its fields, then its base record\n"
    "  effect BASE...            the effect's own record (default: all defaults)\n"
    "BASE: frame F, shape none|SHAPE, linked none|M, enabled 0|1, order N, and last\n"
    "  children M... (module indices). F: an index, screen, world, none,\n"
    "  velocity or face-camera. A variable reference: an index, none,\n"
    "  zero-float, one-float, zero-vector, zero-orient, white or black.\n"
    "Fields: N a number; V x,y,z; A pitch,heading,bank (radians); C 0xAARRGGBB;\n"
    "  \"NAME\" in double quotes; F a flag (0 or 1); R a reference; CURVE is\n"
    "  [scaled] const N | [scaled] track none|once|loop K T:V... |\n"
    "  [scaled] wave constant|saw|square|sine|triangle|on-on-off|off-off-on\n"
    "  BIAS AMPLITUDE FREQUENCY PHASE.\n"
    "  float-constant N            float-range LOW HIGH\n"
    "  float-variance BASE VAR     float-gaussian MEAN DEVIATION\n"
    "  float-distribution K V:WEIGHT...   float-distribution-curve K V:DENSITY...\n"
    "  float-code-input \"NAME\" DEFAULT MIN MAX\n"
    "  float-constant-curve CURVE  float-range-curve CURVE CURVE\n"
    "  float-variance-curve CURVE VAR\n"
    "  vector-constant V           vector-range V V\n"
    "  vector-box MIN MAX F        vector-perturb V ANGLE\n"
    "  vector-sphere V RADIUS F    vector-code-input \"NAME\" V N\n"
    "  vector-orient-and-length ORIENT-R FLOAT-R\n"
    "  vector-length-by-time V CURVE    vector-by-time CURVE CURVE CURVE\n"
    "  orient-constant A           orient-random F F F\n"
    "  orient-variance A A         orient-by-time CURVE CURVE CURVE\n"
    "  orient-code-input \"NAME\" A  orient-random-direction A FLOAT-R\n"
    "  color-constant C            color-constant-curve TYPE K T:A,R,G,B...\n"
    "  color-code-input \"NAME\" C   color-hsl-variance C HUE SAT LIGHT\n"
    "  color-range C C\n"
    "Modules (R a float reference unless named; I a whole number):\n"
    "  particle-system STRIDE N OFFSET... FIXED RATE START RELEASE-MODE(I)\n"
    "  emitter FROM-NORMAL SPEED RATE BURST COUNT INTERVAL LOD-DISTANCE MIN-RATE\n"
    "  initial-velocity VECTOR-R   initial-size KEEP-ASPECT ASPECT X Y Z\n"
    "  initial-orientation ORIENT-R MODE(I)   initial-rotation-rate ORIENT-R\n"
    "  initial-color COLOUR-R      lifetime R      acceleration VECTOR-R\n"
    "  drag R QUADRATIC(I)   attraction R FALLOFF(I)   size-multiplier R R R\n"
    "  color TYPE K T:A,R,G,B... MODULATE   animated-texture MODE(I) RATE COUNT(I) BLEND R\n"
    "  orient-with-velocity   meta-effect \"NAME\" R ATTACH   region\n"
    "  collision-plane FROM-SIZE(I) RADIUS FACTOR GROUND OFFSET KILL SEPARATE R R R SCATTER \"EFFECT\"\n"
    "  collision \"NAME\" FROM-SIZE(I) RADIUS FACTOR KILL SEPARATE R R R \"EFFECT\"\n"
    "  skeletal-emitter SPARE(- or 160 hex digits) N ENABLED,SIZE,DENSITY...  (N at most 55)\n"
    "  ordered-mesh-emitter FROM-NORMAL R R BURST R R \"MESH\" I I I I I F F F R R\n"
    "  rotational-acceleration ORIENT-R   rotational-drag R\n"
    "  quad-renderer AXIS(I) STYLE(I) DEST-BLEND(I) SORT(I) POLY80 POLY40 \"TEXTURE\"\n"
    "    USE-MATERIAL \"MATERIAL\" ROUND-NORMALS ANGLE A-PER-COMPONENT P P P P\n"
    "    B-PER-COMPONENT P P P P FLIP-U FLIP-V PIVOT(VECTOR-R) ALL-PASSES(I) NODE-BIT31\n"
    "    OMIT-NODE-BIT28 NEAR-FADE NEAR-CULL MAX-LOD-ALPHA(I) TWO-SIDED FACE-POS-Z\n"
    "    P, a per-particle parameter: SPARE,SOURCE,REF,ATTRIB,AGE (REF any variable)\n"
    "  sphere-shape, box-shape, cylinder-shape, cone-shape: the fields of their SHAPE\n"
    "SHAPE (SURFACE and THICKNESS first): infinite S T | point S T |\n"
    "  sphere S T ELLIPSOID RX RY RZ HEMISPHERE | box S T V FIXED-NORMAL |\n"
    "  cylinder S T ELLIPTICAL RX RY HEIGHT | disk S T ELLIPTICAL RX RY TWO-SIDED RANDOM-NORMAL |\n"
    "  cone S T BOTTOM TOP HEIGHT\n";

const char* const kTool = "qnbtool";

// Passed to createFromSource as a callback: it takes the source lines and gives back the file
// bytes and a summary. When parsing fails it returns false with the parser's message in error,
// before bytes or summary are touched, so a false result never leaves a half-built file in bytes.
bool makeEffect(const HostVector<HostString>& lines, HostBytes& bytes, HostString& summary, HostString& error)
{
    SQnbEffect effect;
    if (!parseQnbSource(lines, effect, error))
        return false;
    bytes = writeQnbEffect(effect);
    summary = qnbEffectSummary(effect);
    return true;
}

int create(int argc, char** argv)
{
    // The command word is already gone from argv here: argv[0] is the output and argv[1] the
    // source. Swapping them in the call below would name the source as the file to write.
    if (argc != 2)
        return toolUsageError(kTool, "create takes OUT.qnb and SOURCE.txt");
    return createFromSource(kTool, argv[0], argv[1], makeEffect);
}

int dump(int argc, char** argv)
{
    HostBytes bytes;
    // The argument count is not checked in this function, since argc and argv go to readDumpInput
    // as they came. A nonzero code becomes the exit code, and argv[0] is used below only after a
    // zero.
    const int code = readDumpInput(kTool, argc, argv, bytes);
    if (code != 0)
        return code;
    SQnbEffect effect;
    HostString error;
    // The path goes in front of the reader's message, so that the user can tell which file was
    // refused. No effect text has been printed by then.
    if (!readQnbEffect(bytes, effect, error))
        return toolFailure(kTool, toolQuoted(argv[0]) + ": " + error);
    // fputs prints the text as it stands: a percent sign in a quoted name is not taken for a
    // format, and no newline is added at the end.
    std::fputs(qnbEffectText(effect).c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count passed below has to follow this table; a third command needs a 3 there.
    static const SToolCommand kCommands[] = {{"create", create}, {"dump", dump}};
    return runToolCommands(argc, argv, kTool, kUsage, kCommands, 2);
}
