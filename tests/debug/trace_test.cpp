// Tests of the trace facility: level rule, prefixes, buffer limits, outputs.
#include "debug/trace.h"

#include "support/trace_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(TraceLevels, ConsoleReceivesLinesUpToItsLevel) {
    TraceCapture capture(3);
    g_Debug.Trace(3, u"\nCTest               : three %d", 3);
    g_Debug.Trace(4, u"\nCTest               : four");
    EXPECT_EQ(capture.Text(), u"\nCTest               : three 3");
}

} // namespace
