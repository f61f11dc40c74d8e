// The simulator program as a user runs it: exit status and output for malformed scenarios and
// for a module that hands every buffer back empty.
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The status starts at -1, a value no test expects, so a program that could not be started fails
// the status check and its output stays empty.
struct HostRun {
    int status = -1;
    std::string output;
};

// Runs the simulator to its end and gathers what it writes. Error output is joined with normal
// output, so a test finds messages of both kinds in one text.
HostRun RunHost(const std::vector<std::string>& arguments) {
    platform::ChildProcess child;
    HostRun run;
    if (!child.Start(VANTRELL_HOST_PROGRAM, arguments,
                     platform::ChildProcess::ErrorOutput::WithOutput))
        return run;
    // The output is read until ReadLine fails and only then is the exit status asked for, so the
    // text is complete when a test searches it.
    std::string line;
    while (child.ReadLine(line))
        run.output += line + "\n";
    run.status = child.Wait(60000);
    return run;
}

// The stream is a temporary that closes the file at the end of its statement, so the text is on
// disk before the path reaches the child. The caller removes the file.
std::string WriteScenario(const std::string& name, const std::string& text) {
    auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path.string();
}

// "wait forever" is the third line, hence the ":3:" after the file name.
TEST(ProgramTest, AMalformedLineGivesItsPlaceAndExitStatus2) {
    std::string file = WriteScenario("vantrell-host-malformed.scenario",
                                     "start\nalert\nwait forever\n");
    HostRun run = RunHost({file});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(file + ":3: expected a duration"), std::string::npos)
        << run.output;
    std::filesystem::remove(file);
}

TEST(ProgramTest, AnUnknownOptionIsAUsageError) {
    HostRun run = RunHost({"--loud"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("unknown option --loud"), std::string::npos) << run.output;
}

// Status 0 needs "expect pending no" to hold although the module's buffers are empty, and the
// summary shows that the run went on to its end.
TEST(ProgramTest, SurvivesAModuleThatReturnsEmptyBuffers) {
    std::string file = WriteScenario("vantrell-host-empty.scenario",
                                     "start\nbeep on\nalert\npending\nack\nrequest 0x1234\n"
                                     "expect pending no\nstop\n");
    HostRun run = RunHost({"--no-speaker", "--library", VANTRELL_EMPTY_MODULE, file});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("returned no message"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Summary"), std::string::npos) << run.output;
    std::filesystem::remove(file);
}

// Status 1 tells an expectation that did not hold from status 2 for a malformed line or a wrong
// option.
TEST(ProgramTest, AFailedExpectationGivesExitStatus1) {
    std::string file = WriteScenario("vantrell-host-fails.scenario", "expect pending yes\n");
    HostRun run = RunHost({"--no-speaker", "--library", VANTRELL_EMPTY_MODULE, file});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(file + ":1: expectation failed: expect pending yes"),
              std::string::npos)
        << run.output;
    std::filesystem::remove(file);
}

} // namespace
