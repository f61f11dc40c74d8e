// Crashes on Linux end the process with the signal's status already; nothing to install.
#include "platform/crash_exit.h"

namespace platform {

void ExitOnCrash(int) {}

} // namespace platform
