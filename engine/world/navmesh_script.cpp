// The navigation mesh's script face: "CNavMesh" with the global
// "@CNavMesh gNavMesh", and "STerrainTypeInfo".
#include "engine/world/navmesh.h"

#include <cstdio>
#include <cstring>

#include "engine/platform/ptrword.h"
#include "engine/script/vesko_frame.h"
#include "engine/script/vesko_memory.h"
#include "engine/script/vesko_vm.h"

namespace {

// Byte offset of the object pointer in a script call's frame. A method without a result has its
// object at 0 and its arguments from 4. A scalar result takes offset 0 and moves the object to 4
// and the first argument to 8.
constexpr int kObjectNoResult = 0;
constexpr int kObjectScalarResult = 4;

CNavMesh* scriptMesh(void* frame, int offset, const char* method)
{
    return veskoFrameObjectOrReport<CNavMesh>(frame, offset, "CNavMesh", method);
}

// Frame: object, part name, flag.
void CNavMesh_enablePartByName_proxy(void* frame)
{
    // A null mesh drops the call, so the arguments are read from the frame only once there is an
    // object to act on.
    if (CNavMesh* mesh = scriptMesh(frame, kObjectNoResult, "enablePartByName"))
        mesh->enablePartByName(veskoFrameText(frame, 4), veskoFrameBool(frame, 8));
}

// Frame: result, object, part name.
void CNavMesh_getPartEnabledByName_proxy(void* frame)
{
    if (CNavMesh* mesh = scriptMesh(frame, kObjectScalarResult, "getPartEnabledByName"))
        setVeskoFrameBool(frame, 0, mesh->getPartEnabledByName(veskoFrameText(frame, 8)));
}

// Frame: object, part name, terrain switches.
void CNavMesh_setPartTerrainTypeByName_proxy(void* frame)
{
    CNavMesh* mesh = scriptMesh(frame, kObjectNoResult, "setPartTerrainTypeByName");
    if (!mesh)
        return;
    STerrainTypeInfo* info = veskoFrameObject<STerrainTypeInfo>(frame, 8);
    // The pointer comes from a script, so the whole struct must lie in script memory before the
    // mesh gets it. The null test comes first, and a failed check leaves the part's terrain as it
    // was.
    if (info && isVeskoScriptMemory(ptrToWord(info), sizeof(STerrainTypeInfo)))
        mesh->setPartTerrainTypeByName(veskoFrameText(frame, 4), info);
}

// Frame: object.
void STerrainTypeInfo_constructor_proxy(void* frame)
{
    STerrainTypeInfo* info = veskoFrameObject<STerrainTypeInfo>(frame, 0);
    // The constructor writes through the pointer, so it makes the same range check as
    // setPartTerrainTypeByName. A new object starts with all three switches off.
    if (info && isVeskoScriptMemory(ptrToWord(info), sizeof(STerrainTypeInfo)))
        info->land = info->air = info->sea = 0;
}

void STerrainTypeInfo_destructor_proxy(void*) {}

}  // namespace

void CNavMesh::initClass()
{
    VeskoVirtualMachine::exportClass("CNavMesh", nullptr, -1);
    // Takes the address of the gNavMesh variable, not of the mesh it points to.
    VeskoVirtualMachine::exportGlobalVariable("@CNavMesh gNavMesh", &gNavMesh, nullptr, nullptr);
    // The mesh itself is a static object: scripts reach it through the
    // global's pointer.
    if (gNavMesh)
        registerVeskoObject(ptrToWord(gNavMesh), "CNavMesh theNavMesh", 0);
    // The script names differ from the native ones. Argument order and types in the signature must
    // agree with the frame offsets its proxy reads.
    VeskoVirtualMachine::exportNativeFunction("CNavMesh", "void enablePart(String partName, bool enable)",
                                              CNavMesh_enablePartByName_proxy);
    VeskoVirtualMachine::exportNativeFunction("CNavMesh", "bool isPartEnabled(String partName)",
                                              CNavMesh_getPartEnabledByName_proxy);
    VeskoVirtualMachine::exportNativeFunction("CNavMesh", "void setPartTerrainType(String partName, @STerrainTypeInfo info)",
                                              CNavMesh_setPartTerrainTypeByName_proxy);
}

void STerrainTypeInfo::initClass()
{
    VeskoVirtualMachine::exportClass("STerrainTypeInfo", nullptr, (int)sizeof(STerrainTypeInfo));
    VeskoVirtualMachine::exportNativeFunction("STerrainTypeInfo", "void constructor()",
                                              STerrainTypeInfo_constructor_proxy);
    VeskoVirtualMachine::exportNativeFunction("STerrainTypeInfo", "void destructor()",
                                              STerrainTypeInfo_destructor_proxy);
    // The last argument is the member's byte offset, with the switches four bytes apart.
    // Reordering or resizing the struct's fields means changing these numbers too.
    VeskoVirtualMachine::exportMemberVariable("STerrainTypeInfo", "bool land", 0);
    VeskoVirtualMachine::exportMemberVariable("STerrainTypeInfo", "bool air", 4);
    VeskoVirtualMachine::exportMemberVariable("STerrainTypeInfo", "bool sea", 8);
}
