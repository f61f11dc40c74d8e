// The banner the library traces when it is loaded into a process.
#pragma once

#include <cstdint>

/// The operating-system platform as the banner names it ("x64", "x86", "iA64" or
/// "<< Unknown!! >>"), from the native system information where the system offers it and the
/// process's own otherwise.
const char16_t* OsPlatformName();

/// Traces the load banner at level 1: the module name, product and file version of the
/// library's own file, the operating-system platform and the library's build date and time.
/// The file name and the platform are always looked up; the version queries run and the lines
/// are traced only while tracing is on. Never fails: what cannot be read shows as an empty
/// text or a 0, after an error trace.
void PrintLoadBanner(const char16_t* moduleName);

/// PrintLoadBanner for the version resource of fileName in place of the library's own file.
void PrintLoadBanner(const char16_t* moduleName, const char16_t* fileName);
