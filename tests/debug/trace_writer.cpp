// Writes numbered trace lines through a CDebug configured from a registry file like the module's:
//   debug_trace_writer NAME COUNT REGISTRY-FILE
// The trace file tests run several of these at once against one trace file.
#include "debug/trace.h"

#include "platform/registry.h"
#include "platform/text.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    platform::SetRegistryFileForTesting(argv[3]);
    CDebug debug; // configured from the file, unlike g_Debug
    const std::u16string name = platform::Utf8ToUtf16(argv[1]);
    const int count = std::atoi(argv[2]);
    for (int line = 1; line <= count; ++line) {
        debug.Trace(1, u"\n%s line %05d ..................................................",
                    name.c_str(), line);
    }
    return 0;
}
