// Ordering of global objects that other globals use while they are constructed.
#pragma once

/// Marks the definition of a global object that must be constructed before, and destroyed
/// after, the ordinary globals of the library (g_Debug, which every constructor may trace to).
/// Usage: `VANTRELL_INIT_FIRST CDebug g_Debug;`
#if defined(__GNUC__) || defined(__clang__)
#define VANTRELL_INIT_FIRST __attribute__((init_priority(101)))
#else
// MSVC orders by translation unit; the defining file uses #pragma init_seg(lib) there.
#define VANTRELL_INIT_FIRST
#endif
