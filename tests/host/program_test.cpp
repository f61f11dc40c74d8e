// The simulator program as a user runs it: exit status and output for malformed scenarios and
// for a module that hands every buffer back empty.
#include "platform/child_process.h"
#include "platform/system_kind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct HostRun {
    int status = -1;
    std::string output;
};

/// The device server, and so observed tones, are Linux's.
bool TonesObservable() {
    return platform::CurrentSystemKind() == platform::SystemKind::Linux;
}

HostRun RunHost(const std::vector<std::string>& arguments) {
    platform::ChildProcess child;
    HostRun run;
    if (!child.Start(VANTRELL_HOST_PROGRAM, arguments,
                     platform::ChildProcess::ErrorOutput::WithOutput))
        return run;
    std::string line;
    while (child.ReadLine(line))
        run.output += line + "\n";
    run.status = child.Wait(60000);
    return run;
}

std::string WriteScenario(const std::string& name, const std::string& text) {
    auto path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path) << text;
    return path.string();
}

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

TEST(ProgramTest, AFailedExpectationGivesExitStatus1) {
    std::string file = WriteScenario("vantrell-host-fails.scenario", "expect pending yes\n");
    HostRun run = RunHost({"--no-speaker", "--library", VANTRELL_EMPTY_MODULE, file});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(file + ":1: expectation failed: expect pending yes"),
              std::string::npos)
        << run.output;
    std::filesystem::remove(file);
}

TEST(ProgramTest, WithoutASpeakerToneExpectationsAreNotCheckedAndDoNotFailTheRun) {
    std::string file = WriteScenario("vantrell-host-unobserved.scenario",
                                     "beep on\nstart\nstatus warning\nalert\nexpect tone\n"
                                     "ack\nexpect silence\nstop\n");
    HostRun run = RunHost({"--no-speaker", file});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(TonesObservable()
                                  ? "expect tone: not checked (no speaker: --no-speaker)"
                                  : "expect tone: not checked (no device server on this system)"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("expect silence: not checked"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("not checked:         2"), std::string::npos) << run.output;
    std::filesystem::remove(file);
}

/// A device server of the test's own, serving a private folder, as `--device-dir` finds one.
class ExternalServer {
public:
    ExternalServer() {
        m_folder = std::filesystem::temp_directory_path() /
                   ("vantrell-host-server-" + std::to_string(::testing::UnitTest::GetInstance()
                                                                 ->random_seed()) +
                    "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(m_folder);
        std::string program =
            (std::filesystem::path(VANTRELL_HOST_PROGRAM).parent_path() / "pqbusio").string();
        std::string line;
        if (m_server.Start(program, {"--device-dir", m_folder.string()}))
            m_server.ReadLine(line); // "pqbusio: serving ..."
    }
    ~ExternalServer() {
        m_server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    std::string Folder() const { return m_folder.string(); }

private:
    std::filesystem::path m_folder;
    platform::ChildProcess m_server;
};

TEST(ProgramTest, WithADeviceDirTheHostFollowsThatServersTones) {
    if (!TonesObservable())
        GTEST_SKIP() << "no device server on this system";
    ExternalServer server;
    std::string file = WriteScenario("vantrell-host-external.scenario",
                                     "sequence warning 1500/100\nbeep on\nstart\n"
                                     "status warning\nalert\nexpect tone 1500\nack\n"
                                     "expect silence\nstop\n");
    HostRun run = RunHost({"--device-dir", server.Folder(), file});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("speaker  watching " + server.Folder()), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("expect tone 1500: holds"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not checked"), std::string::npos) << run.output;
    std::filesystem::remove(file);
}

TEST(ProgramTest, ToneExpectationsJudgeWhatIsSoundingNow) {
    if (!TonesObservable())
        GTEST_SKIP() << "no device server on this system";
    // One long tone: it sounds through both checks, so the tone holds twice and silence fails.
    std::string file = WriteScenario("vantrell-host-long-tone.scenario",
                                     "sequence warning 1200/3000\nbeep on\nstart\n"
                                     "status warning\nalert\nexpect tone 1200\n"
                                     "expect tone 1200\nexpect silence\nack\nexpect silence\n"
                                     "stop\n");
    HostRun run = RunHost({file});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("expect tone 1200: holds"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("expect tone 1200: FAILED"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("expect silence: FAILED (heard 1200 Hz)"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("failed expectations: 1"), std::string::npos) << run.output;
    std::filesystem::remove(file);
}

TEST(ProgramTest, TheAudioSpeakerPlaysOnTheDefaultSoundDevice) {
    if (!TonesObservable())
        GTEST_SKIP() << "no device server on this system";
    // An ALSA configuration of our own whose default device records into a file.
    auto folder = std::filesystem::temp_directory_path();
    std::string sound = (folder / "vantrell-host-audio.raw").string();
    std::string config = WriteScenario("vantrell-host-audio.conf",
                                       "pcm.!default { type file slave.pcm { type null }\n"
                                       "  file \"" + sound + "\" format \"raw\" }\n");
    std::string file = WriteScenario("vantrell-host-audio.scenario",
                                     "sequence warning 1000/40\nbeep on\nstart\n"
                                     "status warning\nalert\nexpect tone 1000\nack\nstop\n");
    platform::SetEnvironmentVariable("ALSA_CONFIG_PATH", config);
    HostRun run = RunHost({"--speaker", "audio", file});
    platform::UnsetEnvironmentVariable("ALSA_CONFIG_PATH");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("with the audio backend"), std::string::npos) << run.output;
    std::ifstream in(sound, std::ios::binary);
    std::string samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(samples.find_first_not_of('\0'), std::string::npos) << "the tone was played";
    for (const std::string& path : {sound, config, file})
        std::filesystem::remove(path);
}

TEST(ProgramTest, AFailedToneExpectationSaysWhatWasHeard) {
    if (!TonesObservable())
        GTEST_SKIP() << "no device server on this system";
    std::string file = WriteScenario("vantrell-host-wrong-tone.scenario",
                                     "sequence warning 1200/100\nbeep on\nstart\n"
                                     "status warning\nalert\nexpect tone 3000\nstop\n");
    HostRun run = RunHost({file});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("expect tone 3000: FAILED (heard 1200 Hz"), std::string::npos)
        << run.output;
    std::filesystem::remove(file);
}

} // namespace
