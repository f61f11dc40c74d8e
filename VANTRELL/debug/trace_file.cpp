// The trace file output of the trace facility.
#include "debug/trace.h"

void CDebug::WriteToFile(const char16_t * /*line*/) {}

void CDebug::CloseTraceFile() {}
