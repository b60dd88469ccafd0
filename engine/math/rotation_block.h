// Building blocks shared by CMatrix and CXForm: the 3x3 rotation block of a
// set of Euler angles or of a facing direction, Euler angles from a direction
// matrix, and the cofactor inverse. All blocks are rows of three floats.
// The local-to-parent block R maps local row vectors to parent space (v R);
// the direction matrix of the same orientation is its transpose.
#pragma once

#include "engine/math/euler_angles.h"
#include "engine/math/vector.h"

// R = Bank * Pitch * Heading (row-vector convention): row i is the image of
// local axis i in parent space.
void buildLocalToParentBlock(const CEulerAngles& e, float r[3][3]);

// Local-to-parent block whose local Z is dir (not normalised). Below a
// horizontal length of 0.0001 the local X axis is world X.
void buildFacingBlock(const CVector& dir, float r[3][3]);

// Euler angles of a direction matrix m (columns are the body axes).
CEulerAngles extractPBHFromDirMatrix(const float m[3][3]);

// Determinant by cofactor expansion along the first row.
float determinant3x3(const float m[3][3]);

// out = the inverse of m, given its non-zero determinant; out may be m.
void invert3x3(const float m[3][3], float det, float out[3][3]);
