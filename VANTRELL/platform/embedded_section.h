// Placing constant data in a named section of the binary, where the version queries find it.
#pragma once

/// Name of the section that holds a binary's version record (see platform/version_info.h).
#define VANTRELL_VERSION_SECTION ".vantrell_version"

/// Puts the constant object it marks into the section name and keeps it even when nothing in
/// the program refers to it. Usage: `VANTRELL_IN_SECTION(VANTRELL_VERSION_SECTION) const ...`
#if defined(__GNUC__) || defined(__clang__)
#define VANTRELL_IN_SECTION(name) __attribute__((section(name), used))
#else
// Windows carries its version record as a resource, compiled from the resource file instead.
#define VANTRELL_IN_SECTION(name)
#endif
