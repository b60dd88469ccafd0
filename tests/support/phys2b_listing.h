// The readable listing of a physics file (".phys2b"), as phystool reads and
// writes it, over the file builder CPhys2bBuilder.
//
// One record a line, '#' starting a comment; each line is a keyword and
// KEY=VALUE words. Lists of numbers are comma-separated; names are written
// with every byte below '!', above '~' and each of "#%=," as %XX (two hex
// digits), so an empty name is "KEY=". Keys a line leaves out keep the
// builder's defaults; an unknown or repeated key is an error.
//
//   model name=NAME                   model names, in index order
//   gibset [MODEL:PART ...]           gib sets, in index order
//   object name= props= hitPoints= mass= centre=X,Y,Z inertia=12 numbers trailing=
//     component kind= sub= flags= hitPoints= props= aux= states= gibSet= neighbours=I,J,...
//     part kind= component= state= mass= centre= inertia=
//     render part= model= modelPart=
//     collision part= model= handle= type= offset=X,Y,Z size=X,Y,Z rotation=9 numbers
//               ground= material=
//   properties value0= value1= name0= ... name9= value2= value3= value4= flags= value5=
//              damageThreshold= gameInt= gameEffect= gameValue1= gameName= gameValue2=
//
// Objects are definitions in index order (the first is the one an actor
// gets); component, part, render and collision lines belong to the object
// above them. A component's sub-object names an object listed after it.
// The listing is checked against itself: every index must name something
// that exists, so a file made from it loads. writePhys2bListing gives the
// canonical form: every key, in the order above, floats with 9 digits.
#pragma once

#include "sdk/os/hostmem.h"
#include "tests/support/phys2b_builder.h"

// Reads the lines (comments removed, one entry per source line) into out;
// false with ":LINE: message" (or ": message").
bool parsePhys2bListing(const HostVector<HostString>& lines, CPhys2bBuilder& out, HostString& error);
// The canonical listing of the file.
HostString writePhys2bListing(const CPhys2bBuilder& file);
