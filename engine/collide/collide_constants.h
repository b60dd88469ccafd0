// Tuning values and limits of the collision library, in one place.
//
// The tolerances are those the pair tests were tuned with (world units are
// feet); changing one changes which contacts are found, merged or dropped.
#pragma once

// Float epsilon (2^-23): the threshold for "zero" lengths, areas and speeds.
const float kCollideEpsilon = 1.1920929e-07f;
// Largest finite float: "no hit yet" times and distances.
const float kCollideFloatMax = 3.40282347e+38f;
// Smallest normal float: the empty-interval maximum and the "no middle" value.
const float kCollideFloatMin = 1.17549435e-38f;
// Margin every primitive's bounds get on top of its radius.
const float kCollideBoundsMargin = 0.05f;
// The time limit of a fresh query: slightly beyond the end of the motion.
const float kCollideTimeLimit = 1.00001f;
// Moving round shapes accept hits up to one twelfth of a unit back along the motion.
const float kCollideBackOffDistance = 1.0f / 12.0f;

// Parallel triangles whose planes lie closer than this fraction of their
// extent from the origin are one plane, and in that plane intervals that
// overlap by less than it only touch. Rounding of a projection grows with
// the coordinates, so the tolerance grows with them too.
const float kCoplanarRelTol = 1.0e-05f;

// Fixed capacities.
const int kCollideMaxIgnoredActors = 12;
const int kCollideIgnoredTypesLength = 128;
const int kCollideMaxPoints = 20;

// Contact maker (createResult).
const float kContactNormalTolerance = 0.00100000005f;  // |n|^2 must be within this of 1
const float kContactCoordLimit = 32767.0f;             // points beyond are dropped
const float kContactMergeDistSq = 9.99999975e-05f;     // merge radius squared
const float kContactMergeCos = 0.999992013f;           // merge normals at least this parallel
const float kContactClusterCos = 0.949999988f;         // cluster normals above this
const float kContactKeepMargin = 0.00999999978f;       // depth and extent margin
const double kContactDeepDepth = 0.1;                  // compared in double precision
// Stored contacts the reduction considers (the physics lists hold 12).
const int kContactReduceMax = 64;

// Triangle flags: exposed edges P0-P1, P1-P2, P2-P0 and exposed vertices.
const unsigned int kTriEdge0Exposed = 0x01;
const unsigned int kTriEdge1Exposed = 0x02;
const unsigned int kTriEdge2Exposed = 0x04;
const unsigned int kTriVertex0Exposed = 0x08;
const unsigned int kTriVertex1Exposed = 0x10;
const unsigned int kTriVertex2Exposed = 0x20;
const unsigned int kTriAllExposed = 0x3F;
