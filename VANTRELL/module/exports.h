// The three functions the module library exports, as C functions, and their types for a host
// that looks them up by name.
#pragma once

#include "platform/abi.h"

class CIExtensionModule;

extern "C" {
/// Creates the library's one module object, or hands back the existing one. Always stores the
/// current instance (empty on failure) through `module`; returns 1 when an object exists.
VANTRELL_EXPORT int EM_Create(CIExtensionModule** module);
/// Destroys the module object; 1 when one was destroyed, 0 when there was none.
VANTRELL_EXPORT int EM_Delete();
/// The module's name, "VANTRELL"; a constant nobody frees.
VANTRELL_EXPORT const char16_t* EM_GetModuleName();
}

/// Names under which a host finds the exports.
inline constexpr const char* kExportCreate = "EM_Create";
inline constexpr const char* kExportDelete = "EM_Delete";
inline constexpr const char* kExportGetModuleName = "EM_GetModuleName";

using EM_CreateFunction = int (*)(CIExtensionModule**);
using EM_DeleteFunction = int (*)();
using EM_GetModuleNameFunction = const char16_t* (*)();
