// Shared by the base view's pass files: the callback info a pass starts
// from, the window quad, and the copy of one special render texture into
// another.
#pragma once

#include "engine/render/base_view.h"
#include "engine/render/mini3d_saved_states.h"
#include "engine/render/vertex_desc.h"

// Four pre-transformed corners of the rectangle, depth 1, white, texture
// coordinates 0..1.
void fillBaseViewQuad(SD3DTLVertex v[4], float x1, float y1, float x2, float y2);

void resetBaseViewInfo(SDisplayListCallbackInfo& info, CDisplayList& list, CBaseView* view, CDisplayListScene* scene,
                       int pass);

// The game's special render texture a special scene kind draws into
// (normal-depth, SSAO, shadow mask, motion blur); -1 when absent.
int baseViewSceneTexture(int kind);

// Draws render texture `source` over the window into render texture
// `target` with the multi-texture blend; nothing when either is absent.
void copyBaseViewRenderTexture(int source, int target, int blend, bool clamp);
