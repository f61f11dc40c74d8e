// Paths that name something other than a regular file, for tests of code that must neither
// block on them nor read them without end.
#pragma once

#include "platform/tooling/program.h"

#include "support/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

struct NotAFile {
    const char* name;
    std::filesystem::path path;
};

/// A folder inside `folder` on every system; on Linux also a FIFO without a writer or reader
/// (opening it the usual way waits for ever) and /dev/zero (reading it never ends).
inline std::vector<NotAFile> PathsThatAreNotFiles(const ScratchFolder& folder) {
    std::vector<NotAFile> paths;
    std::filesystem::create_directories(folder / "a folder");
    paths.push_back({"folder", folder / "a folder"});
    if (platform::CurrentSystemKind() == platform::SystemKind::Linux) {
        const std::filesystem::path fifo = folder / "a fifo";
        if (std::system(("mkfifo '" + fifo.string() + "'").c_str()) == 0) {
            paths.push_back({"fifo", fifo});
        }
        paths.push_back({"/dev/zero", "/dev/zero"});
    }
    return paths;
}
