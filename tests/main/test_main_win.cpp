// The main function of the Windows test programs: a crash ends the program with status 3 (a
// failed test run) instead of whatever the system or Wine makes of it.
#include "platform/tooling/program.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    platform::ExitOnCrash(3);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
