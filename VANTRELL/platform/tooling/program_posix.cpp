// The program on Linux: the system's kind; crashes end the process with the signal's status
// already, so there is nothing to install.
#include "platform/tooling/program.h"

namespace platform {

SystemKind CurrentSystemKind() {
    return SystemKind::Linux;
}

void ExitOnCrash(int) {}

} // namespace platform
