// The game's fill of the physics debug view's primitive hook: each physics
// debug primitive becomes the renderer's display-list primitive (meshes in
// pieces of at most 100 vertices).
#pragma once

class CDisplayList;
struct SPhysicsDebugPrim;

void addPhysicsDebugPrim(CDisplayList& list, const SPhysicsDebugPrim& prim);
