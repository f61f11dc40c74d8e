// How this compiler builds the library's binary interface: the functions it exports, the layout of
// the virtual destructor of an interface whose vtable entries are a binary contract with a host
// built by another compiler, and the order in which the library's globals are constructed.
//
// MSVC gives a virtual destructor one vtable entry, its "scalar deleting destructor": it takes a
// flags word (bit 0: free the memory too) and returns the object's address. The Itanium C++ ABI
// of Linux compilers gives it two entries (complete object, deleting), and that is the contract
// on Linux. mingw-w64's g++ builds Windows binaries with the Itanium layout, so a Windows binary
// built with it declares slot 0 as one function of the MSVC shape instead.
#pragma once

/// Marks the functions a shared library exports; every other symbol stays hidden.
#if defined(_WIN32)
#define VANTRELL_EXPORT __declspec(dllexport)
#else
#define VANTRELL_EXPORT __attribute__((visibility("default")))
#endif

/// Marks the definition of a global object that must be constructed before, and destroyed
/// after, the ordinary globals of the library (g_Debug, which every constructor may trace to).
/// Usage: `VANTRELL_INIT_FIRST CDebug g_Debug;`
#if defined(__GNUC__) || defined(__clang__)
#define VANTRELL_INIT_FIRST __attribute__((init_priority(101)))
#else
// MSVC orders by translation unit; the defining file uses #pragma init_seg(lib) there.
#define VANTRELL_INIT_FIRST
#endif

#if defined(_WIN32) && !defined(_MSC_VER)
/// 1 where slot 0 of a host interface is declared as an MSVC scalar deleting destructor.
#define VANTRELL_ABI_MSVC_DELETING_DESTRUCTOR 1
#else
#define VANTRELL_ABI_MSVC_DELETING_DESTRUCTOR 0
#endif

#if defined(_WIN32)
#define VANTRELL_ABI_DESTRUCTOR_ENTRIES 1
#else
#define VANTRELL_ABI_DESTRUCTOR_ENTRIES 2
#endif

namespace platform::abi {

/// True where slot 0 is the single entry of an MSVC scalar deleting destructor.
inline constexpr bool kMsvcDeletingDestructor = VANTRELL_ABI_MSVC_DELETING_DESTRUCTOR != 0;

/// Entries that slot 0, the destructor, takes at the start of the vtable.
inline constexpr int kDestructorEntries = VANTRELL_ABI_DESTRUCTOR_ENTRIES;

} // namespace platform::abi
