// The collision debug view of the rooms' bounding-volume trees
// (CBoundingVolumeTree::addToDisplayList and render, portbvt.h): the
// display-list callback and the line batcher of the edge pass, whose lines
// go out in lists of at most 254 vertices from CMini3D's temporary buffer.
#pragma once

#include "engine/math/vector.h"

struct SDisplayListCallbackInfo;

// Draws the tree whose root the node carries: mode and flag mask from the
// first word of the callback record's pair, the colour scheme from the
// second, edges on.
void treeRenderCallback(SDisplayListCallbackInfo* info);
// Adds one line to the pending batch, drawing the batch first when 254 or
// more vertices wait.
void addRenderEdge(const CVector& a, const CVector& b, unsigned int colour);
