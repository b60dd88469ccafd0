// The phystool program: listings made into ".phys2b" files that the
// engine's reader reads as listed, dumps that give a canonical listing back,
// and one-line errors naming the line of a bad listing or what is wrong
// with a bad file.
#include "engine/core/strlist.h"
#include "engine/file/qmstream_memory.h"
#include "engine/game/asset_build_deps.h"
#include "engine/physics/physobj_def.h"
#include "tests/support/host_file.h"
#include "tests/support/phys2b_builder.h"
#include "tests/tools/tool_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// A canonical listing: two objects (the first naming the second as a
// sub-object), a gib set, escaped names and every field away from its
// default.
const char* const kPhysListing =
    "model name=crate.smf\n"
    "model name=bits%20and%20pieces.smf\n"
    "gibset 1:0 1:2\n"
    "gibset\n"
    "object name=Crate props=1 hitPoints=50.5 mass=2 centre=0,0.5,0 inertia=0.25,0,0,0,0,0.5,0,0,0,0,0.75,0 "
    "trailing=7\n"
    "  component kind=1 sub=Lid flags=2 hitPoints=20 props=-1 aux=3 states=2 gibSet=0 neighbours=1\n"
    "  component kind=3 sub= flags=0 hitPoints=30 props=0 aux=-1 states=1 gibSet=-1 neighbours=0\n"
    "  part kind=5 component=-1 state=1 mass=0.5 centre=1,2,3 inertia=1,2,3,4,5,6,7,8,9,10,11,12\n"
    "  render part=0 model=0 modelPart=4\n"
    "  collision part=0 model=1 handle=9 type=3 offset=0.25,-1,2 size=1,2,3 rotation=0,1,0,-1,0,0,0,0,1 "
    "ground=12 material=5\n"
    "object name=Lid props=0 hitPoints=10 mass=1 centre=0,0,0 inertia=1,0,0,0,0,1,0,0,0,0,1,0 trailing=-1\n"
    "properties value0=0.5 value1=1 name0=crate_hit name1=fx%23one name2= name3= name4= name5= name6= name7= "
    "name8= name9=last value2=1.00000002e+30 value3=0 value4=1 flags=10 value5=0 damageThreshold=12.5 gameInt=3 "
    "gameEffect=smoke gameValue1=2 gameName=%3Dodd%2C gameValue2=-1\n"
    "properties value0=0 value1=0 name0= name1= name2= name3= name4= name5= name6= name7= name8= name9= "
    "value2=1.00000002e+30 value3=0 value4=1 flags=10 value5=0 damageThreshold=0 gameInt=0 gameEffect= "
    "gameValue1=0 gameName= gameValue2=-1\n";

// The lines of a listing that are not comments or blank.
std::string withoutComments(const std::string& text)
{
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        // Cutting at the first '#' cannot damage a value, since a listing writes that character as
        // %23, as in "fx%23one". Spaces in front of a comment stay on the line, so a listing
        // compared with a dump should keep its comments on lines of their own.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        // This test comes after the cut, so a line that held just a comment counts as blank. The
        // '\r' in the set does the same for blank lines with Windows line ends.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // Each kept line gets a newline, even when the last line of the text had none, because a
        // dump ends its lines that way.
        out += line + "\n";
    }
    return out;
}

// The fixture for the phystool tests. roundTrip leaves in.txt and out.phys2b at the fixture's
// path, so a test can go on to read the binary it has just made.
class PhysTool : public ToolTest {
protected:
    PhysTool() : ToolTest("phystool") {}

    // create from the listing, then dump; the dump's output.
    std::string roundTrip(const std::string& listing)
    {
        // The checks here are EXPECT and not ASSERT because a failed ASSERT returns without a
        // value, which does not compile in a function that returns a string. After a failure the
        // later steps still run, and the caller's comparison fails as well.
        EXPECT_TRUE(::writeHostFile(path("in.txt"), listing));
        std::string output;
        EXPECT_EQ(0, run("create " + path("out.phys2b") + " " + path("in.txt"), output)) << output;
        EXPECT_EQ(0, run("dump " + path("out.phys2b"), output)) << output;
        return output;
    }
};

// An empty command line and a dump without its file are checked just for an error carrying the
// program's name. The last case has the right number of arguments, so it gets as far as opening
// the missing listing.
TEST_F(PhysTool, HelpAndUsageErrors)
{
    std::string output;
    EXPECT_EQ(0, run("--help", output));
    EXPECT_NE(std::string::npos, output.find("usage: phystool create OUT.phys2b LISTING.txt"));
    expectOneLineError("", "phystool");
    expectOneLineError("create only-one", "create takes OUT.phys2b and LISTING.txt");
    expectOneLineError("dump", "phystool");
    expectOneLineError("create " + path("o.phys2b") + " " + path("missing.txt"), "phystool: cannot read");
}

TEST_F(PhysTool, CreateThenDumpGivesTheListingBack)
{
    // The listing names each key in dump's order, so the texts can be compared whole. The call
    // must stay ahead of the code below, which reads the out.phys2b it leaves behind.
    EXPECT_EQ(roundTrip(kPhysListing), kPhysListing);
    // What the engine reads is what was listed: the first definition, its
    // sub-object and the game part of the property record.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(::readHostFile(path("out.phys2b"), bytes));
    // The hook has to be in place before loadBinary runs. It belongs to a global object and is not
    // put back at the end of the test.
    gPhysicsFileHooks.skipDependencyList = skipAssetBuildDependencyList;
    CInStreamMemory stream(bytes.data(), int(bytes.size()));
    CPhysicsFile file;
    FastString error;
    ASSERT_TRUE(file.loadBinary(stream, error)) << static_cast<const char*>(error);
    // An ASSERT, because the lines below index both definitions.
    ASSERT_EQ(file.definitions.n(), 2);
    EXPECT_STREQ(file.definitions[0].name, "Crate");
    // The pointers are compared, not the names: "sub=Lid" must come out as the address of the
    // second definition in this same file object.
    EXPECT_EQ(file.definitions[0].components[0].subObject, &file.definitions[1]);
    // The escapes are undone when the file is made: %20 becomes a space here, and %3D and %2C in
    // the gameName below become '=' and ','.
    EXPECT_STREQ(file.models[1].name, "bits and pieces.smf");
    EXPECT_STREQ(file.properties[0].gameName, "=odd,");
    EXPECT_FLOAT_EQ(file.properties[0].damageThreshold, 12.5f);
    EXPECT_EQ(file.definitions[0].collisionParts[0].geomInfo.material, 5);
}

TEST_F(PhysTool, ALooseListingComesBackCanonicalWithDefaultsFilledIn)
{
    // Comments at the end of a line and missing keys are both allowed, and the dump then spells
    // out each key. The single properties line is needed even here, since the object's default
    // props=0 refers to it.
    const std::string out = roundTrip("# just a box\n"
                                      "object name=Box   # the only object\n"
                                      "  part mass=1\n"
                                      "  collision part=0\n"
                                      "properties\n");
    // The defaults are not all zero: a part's component and state are -1, a collision's size is
    // 1,1,1 and its rotation is the identity matrix. The object's mass stays 0 although its part
    // has mass 1, so create does not add up the parts. model=0 passes with no model listed because
    // the collision type is 1; type 6 would be refused.
    EXPECT_EQ(out, "object name=Box props=0 hitPoints=0 mass=0 centre=0,0,0 inertia=0,0,0,0,0,0,0,0,0,0,0,0 "
                   "trailing=-1\n"
                   "  part kind=0 component=-1 state=-1 mass=1 centre=0,0,0 inertia=0,0,0,0,0,0,0,0,0,0,0,0\n"
                   "  collision part=0 model=0 handle=0 type=1 offset=0,0,0 size=1,1,1 "
                   "rotation=1,0,0,0,1,0,0,0,1 ground=0 material=0\n"
                   "properties value0=0 value1=0 name0= name1= name2= name3= name4= name5= name6= name7= name8= "
                   "name9= value2=1.00000002e+30 value3=0 value4=1 flags=10 value5=0 damageThreshold=0 gameInt=0 "
                   "gameEffect= gameValue1=0 gameName= gameValue2=-1\n");
}

// Checks dump alone against a file that is already on the demo disc. The listing in the data
// directory must therefore be kept canonical, and a change to either file needs the matching
// change in the other.
TEST_F(PhysTool, TheDemoDiscChainDumpsAsItsListing)
{
    const std::string disc = VADIV_DEMO_DISC;
    std::string output;
    ASSERT_EQ(0, run("dump " + disc + "/physics/demo_chain.phys2b", output)) << output;
    std::ifstream source(std::string(VADIV_GOLDEN_DIR) + "/../../data/physics/demo_chain.phys2.txt");
    // Stops here when the listing cannot be opened, so that a wrong path is not reported as a
    // difference in the text.
    ASSERT_TRUE(source.good());
    std::stringstream listing;
    listing << source.rdbuf();
    EXPECT_EQ(output, withoutComments(listing.str()));
    // Two empty texts would compare equal, so these two lines make sure that the dump has real
    // content.
    EXPECT_NE(std::string::npos, output.find("object name=DemoChain"));
    EXPECT_NE(std::string::npos, output.find("gibset 0:0 0:0 0:0"));
}

TEST_F(PhysTool, BadListingsNameTheirLine)
{
    // An empty message marks a listing that must be accepted. That row and the next form a pair: a
    // component may name an object listed below its own, but not one listed above, which also
    // rules out circles of sub-objects. Indices count from 0, so props=1 fails with one properties
    // record. A component may use props=-1 for none, while an object may not. %00 is refused
    // because a zero byte would end the name early. Errors about the listing as a whole carry no
    // line number.
    const struct {
        const char* listing;
        const char* message;
    } cases[] = {
        {"", "in.txt: the listing has no object"},
        {"# only\n\nproperties\n", "in.txt: the listing has no object"},
        {"object name=A\nbox size=1\nproperties\n", "in.txt:2: unknown record 'box'"},
        {"part kind=1\n", "in.txt:1: a part line must follow an object line"},
        {"object name=A\n  part kind=one\nproperties\n", "in.txt:2: 'kind' wants a whole number, not 'one'"},
        {"object name=A\n  part mass=x\nproperties\n", "in.txt:2: 'mass' wants a number, not 'x'"},
        {"object name=A\n  part centre=1,2\nproperties\n", "in.txt:2: 'centre' wants 3 comma-separated numbers"},
        {"object name=A colour=red\nproperties\n", "in.txt:1: unknown key 'colour'"},
        {"object name=A props=0 props=0\nproperties\n", "in.txt:1: key 'props' is given twice"},
        {"object props\n", "in.txt:1: 'props' is not KEY=VALUE"},
        {"object props=0\nproperties\n", "in.txt:1: an object needs a name"},
        {"object name=A\nobject name=A\nproperties\n", "in.txt:2: object 'A' is listed twice"},
        {"model name=a%2\nobject name=A\nproperties\n", "in.txt:1: 'name' has a bad %XX escape"},
        {"model name=a%00b\nobject name=A\nproperties\n", "in.txt:1: 'name' has a bad %XX escape"},
        {"gibset 0-1\n", "in.txt:1: gib '0-1' is not MODEL:PART"},
        {"gibset 0:1\nobject name=A\nproperties\n", "in.txt:1: gib model 0 is not a listed model"},
        {"object name=A props=1\nproperties\n", "in.txt:1: props 1 is not a listed properties record"},
        {"object name=A props=-1\nproperties\n", "in.txt:1: props -1 is not a listed properties record"},
        {"object name=A\n  component sub=B\nobject name=B\nproperties\n", ""},
        {"object name=B\nobject name=A\n  component sub=B\nproperties\n",
         "in.txt:3: sub-object 'B' is not an object listed below this one"},
        {"object name=A\n  component gibSet=0\nproperties\n",
         "in.txt:2: gibSet 0 is neither -1 nor a listed gib set"},
        {"object name=A\n  component props=2\nproperties\n",
         "in.txt:2: props 2 is neither -1 nor a listed properties record"},
        {"object name=A\n  component neighbours=1\nproperties\n",
         "in.txt:2: neighbour 1 is not a component of the object"},
        {"object name=A\n  component neighbours=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
         "properties\n",
         "in.txt:2: a component has at most 27 neighbours"},
        {"object name=A\n  component neighbours=0,,1\nproperties\n",
         "in.txt:2: 'neighbours' wants comma-separated whole numbers"},
        {"object name=A\n  part component=0\nproperties\n",
         "in.txt:2: component 0 is neither -1 nor a component of the object"},
        {"object name=A\n  part\n  render part=1\nproperties\n", "in.txt:3: part 1 is not a part of the object"},
        {"object name=A\n  part\n  render part=0 model=0\nproperties\n", "in.txt:3: model 0 is not a listed model"},
        {"object name=A\n  collision part=0\nproperties\n", "in.txt:2: part 0 is not a part of the object"},
        {"object name=A\n  part\n  collision type=6\nproperties\n",
         "in.txt:3: a convex part needs a listed model, not 0"},
    };
    for (const auto& c : cases) {
        // The same name is written again for each case, because the expected messages contain
        // "in.txt".
        ASSERT_TRUE(::writeHostFile(path("in.txt"), std::string(c.listing)));
        const std::string command = "create " + path("bad.phys2b") + " " + path("in.txt");
        // The row that must succeed is run directly, since expectOneLineError would demand a
        // failure. The listing is printed with the output because the command line is the same for
        // all rows.
        if (!*c.message) {
            std::string output;
            EXPECT_EQ(0, run(command, output)) << c.listing << output;
            continue;
        }
        expectOneLineError(command, c.message);
    }
}

TEST_F(PhysTool, DumpRefusesFilesItCannotRead)
{
    // A small valid file, with one definition and one property record. The cases below work on
    // copies of it, so each differs from a good file in one respect.
    CPhys2bBuilder good;
    good.definitions.resize(1);
    good.definitions[0].name = "A";
    good.properties.resize(1);
    const std::vector<uint8_t> bytes = good.build();

    // A failed ASSERT inside the lambda leaves just the lambda, so the cases after it still run.
    // The file is taken by value, which lets the calls pass shortened temporaries.
    const auto refuse = [&](std::vector<uint8_t> file, const char* message) {
        ASSERT_TRUE(::writeHostFile(path("bad.phys2b"), file));
        expectOneLineError("dump " + path("bad.phys2b"), message);
    };
    std::vector<uint8_t> v6 = bytes;
    // The versions are little-endian 32-bit words at bytes 0, 4 and 8. Their values are small, so
    // changing the lowest byte changes the whole number: 7 becomes 6 here, and the words at 4 and
    // 8 go from 4 to 3 and from 1 to 2.
    v6[0] = 6;
    refuse(v6, "bad.phys2b': file version 6, wanted 7");
    std::vector<uint8_t> base = bytes;
    base[4] = 3;
    refuse(base, "base properties version 3, wanted 4");
    std::vector<uint8_t> props = bytes;
    props[8] = 2;
    refuse(props, "properties version 2, wanted 1");
    // Three version words take 12 bytes, so a file of 10 ends inside the third.
    refuse(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), "the file is too short for its versions");
    // Cut inside the definition (a property record cut short keeps its
    // defaults, as the engine reads it).
    const size_t propsBytes = 4 + CPhys2bBuilder::buildProperties(SPhys2bProperties()).size();
    // Taking propsBytes off the end removes the whole property part, and 3 bytes more reach into
    // the definition. The size comes from the builder, so the cut stays in the right place if the
    // property record grows.
    refuse(std::vector<uint8_t>(bytes.begin(), bytes.end() - propsBytes - 3), "Physics file is truncated or corrupt");
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    longer.push_back(0);
    // Two bytes are added, not one, so the count in the message is seen to follow the file.
    refuse(longer, "2 bytes follow the properties");
}

}  // namespace
