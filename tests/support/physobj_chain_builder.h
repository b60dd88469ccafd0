// Physics object definitions for tests and fuzz seeds, built with the
// ".phys2b" builder.
//
// chainFile() is the workhorse: five components in a row along x (two feet
// apart, a one-foot box each), neighbours left and right:
//   0 kind 2, anchored (type 1), 100 hit points
//   1 kind 2, 5 hit points (the joint that gives way)
//   2 kind 2, 100      3 kind 2, 100      4 kind 1, 100
// Each kind-2 component breaks off as the one-box definition "Piece"; the
// one property record has the given flags and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/phys2b_builder.h"

// The mass of a one-foot cube moved out to (x, 0, 0).
SPhys2bMass physBoxMass(float mass, float x);
// One component of the given kind and hit points, with its own logical part
// and a one-foot box at (x, 0, 0); its chunk definition is `piece`.
void addBoxComponent(SPhys2bDefinition& d, int kind, float hitPoints, float x, int anchor = 0,
                     const std::string& piece = "");
// Neighbours left and right along the component list.
void linkChain(SPhys2bDefinition& d);
// A property record that plays nothing and breaks nothing on its own.
SPhys2bProperties quietProperties(int flags = 0);
// One kind-1 component of 100 hit points.
SPhys2bDefinition pieceDefinition(const char* name = "Piece");
std::vector<uint8_t> chainFile(int flags = 0);
// The same chain with the given property record.
std::vector<uint8_t> chainFile(const SPhys2bProperties& properties);
