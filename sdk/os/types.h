// Fixed-width types and the boolean of the console's C interfaces.
//
// Every sdk/ stand-in and the engine code that calls it use these names, as
// the console's own headers do. BOOL is a 32-bit int; TRUE is 1.
#pragma once

#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t s8;
typedef int16_t s16;
typedef int32_t s32;
typedef int64_t s64;
typedef float f32;
typedef double f64;

typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
