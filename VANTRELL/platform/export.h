// Marks the functions a shared library exports; every other symbol stays hidden.
#pragma once

#if defined(_WIN32)
#define VANTRELL_EXPORT __declspec(dllexport)
#else
#define VANTRELL_EXPORT __attribute__((visibility("default")))
#endif
