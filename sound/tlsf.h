// TLSF: a two-level segregated fit allocator over one block of memory, with
// constant-time allocation and release.
//
// The control record sits at the start of the memory (tlsf_overhead()
// bytes); the rest is one free block. Blocks carry an 8-byte header (the
// offset of the physically previous block, used while that one is free, and
// the size with two flag bits); payloads are 8-byte aligned (the host's
// pointers and 64-bit fields need it) and sizes multiples of 8.
// Free blocks are kept in size classes: below 128 bytes 32 exact lists of
// 4-byte steps, above that power-of-two classes each split into 32
// sub-classes; two bitmaps find the first non-empty class. Links are 32-bit
// offsets from the control record, so a pool is at most 1 GB. No lock: the
// caller serialises.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* tlsf_t;

size_t tlsf_overhead();
// Null when the memory is too small for one block or would give a block
// larger than 1 GB.
tlsf_t tlsf_create(void* memory, size_t bytes);
void tlsf_destroy(tlsf_t tlsf);
void* tlsf_malloc(tlsf_t tlsf, size_t size);
// Alignment is a power of two; 0 or up to 4 is the natural alignment.
void* tlsf_memalign(tlsf_t tlsf, size_t alignment, size_t size);
void tlsf_free(tlsf_t tlsf, void* block);
// The block's usable size; 0 for null.
size_t tlsf_block_size(const void* block);
// Walks every block: true when the tiling, flags, free lists and bitmaps
// agree (tests).
bool tlsf_check(tlsf_t tlsf);
