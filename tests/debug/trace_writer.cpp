// Writes numbered trace lines through g_Debug, configured from the registry file like the module:
//   debug_trace_writer NAME COUNT
// The trace file tests run several of these at once against one trace file.
#include "debug/trace.h"

#include "platform/text.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::u16string name = platform::Utf8ToUtf16(argv[1]);
    const int count = std::atoi(argv[2]);
    for (int line = 1; line <= count; ++line) {
        g_Debug.Trace(1, u"\n%s line %05d ..................................................",
                      name.c_str(), line);
    }
    return 0;
}
