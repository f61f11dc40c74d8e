// Reading the trace facility's configuration.
#include "debug/trace.h"

#include "platform/clock.h"

void CDebug::ReadConfiguration() {
    // Levels and switches keep what they hold; only the time of the read is stored.
    m_dwLastRead = platform::GetTickCount() / 1024;
}
