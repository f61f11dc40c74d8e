// The simulator program as a user runs it: exit status and output for malformed scenarios and
// for a module that hands every buffer back empty.
#include "platform/registry.h"
#include "platform/tooling/child_process.h"
#include "platform/tooling/program.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

// Starts the simulator as a child process with scenario files and options, and judges it by its
// exit status and its combined output. RunHost covers most runs, while tests that interrupt the
// program or pipe commands to it drive the child themselves. The expected status is 0 for a good
// run, 1 for a failed expectation, 2 for a bad command line, scenario or output path, and 130 for
// an interrupted run. Tests that need the device server or a POSIX feature skip elsewhere.
// Environment variables are set in this process for the child to inherit and are unset afterwards,
// so that later runs do not see them.
struct HostRun {
    // Stays -1 when the program cannot be started, which matches none of the expected statuses.
    int status = -1;
    std::string output;
};

/// The device server, and so observed tones, are Linux's.
bool TonesObservable() {
    return platform::CurrentSystemKind() == platform::SystemKind::Linux;
}

// Reads the output to its end before waiting, because a child whose pipe is full would block and
// not exit. Each line gets its newline back, so the text always ends with one when there is any
// output, and tests that compare it exactly count on that.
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

/// This test program's own files, apart from those of others that run the same tests side by
/// side. Made before any test points the temporary folder elsewhere.
const ScratchFolder kTestFolder;

std::string WriteScenario(const std::string& name, const std::string& text) {
    auto path = kTestFolder / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the child opens it.
    std::ofstream(path) << text;
    return path.string();
}

TEST(ProgramTest, AMalformedLineGivesItsPlaceAndExitStatus2) {
    std::string file =
        WriteScenario("vantrell-host-malformed.scenario", "start\nalert\nwait forever\n");
    HostRun run = RunHost({file});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find(file + ":3: expected a duration"), std::string::npos) << run.output;
    std::filesystem::remove(file);
}

TEST(ProgramTest, AWrongCommandLineIsOneLineWithTheMistakeAndExitStatus2) {
    std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::vector<std::string> arguments;
        std::string mistake;
    };
    // The mistake is the message without its prefix and hint. The folder used for --device-dir
    // exists, so these rows fail for the combination of options and not for a bad path.
    const Case cases[] = {
        {{"--loud"}, "unknown option --loud"},
        {{"-x"}, "unknown option -x"},
        {{"--trace", "9"}, "--trace takes a level from 0 to 5, not \"9\""},
        {{"--library"}, "--library needs a value"},
        {{"a.scenario", "b.scenario"}, "more than one scenario given (a.scenario, b.scenario)"},
        {{"--no-speaker", "--speaker", "port"},
         "--speaker chooses the backend of the run's own device server, which is not started "
         "with --no-speaker"},
        {{"--no-speaker", "--wav", "x.wav"},
         "--wav records the tones of the run's own device server, which is not started with "
         "--no-speaker"},
        {{"--device-dir", folder, "--timeline", "x.svg"},
         "--timeline records the tones of the run's own device server, which is not started "
         "with --device-dir"},
        {{"--no-speaker", "--device-dir", folder},
         "--no-speaker and --device-dir exclude each other"},
        {{"--interactive", "a.scenario"},
         "--interactive takes the commands at the prompt, not from a.scenario"},
    };
    for (const Case& c : cases) {
        HostRun run = RunHost(c.arguments);
        EXPECT_EQ(run.status, 2) << c.mistake;
        // Compared as a whole, so a second line or any output of a run that had begun would fail.
        EXPECT_EQ(run.output, "vantrell-host: " + c.mistake + " (see vantrell-host --help)\n");
    }
}

TEST(ProgramTest, HelpDescribesEveryOptionAndVersionNamesTheProgram) {
    for (const char* help : {"--help", "-h"}) {
        HostRun run = RunHost({help});
        EXPECT_EQ(run.status, 0) << help;
        for (const char* option :
             {"--library", "--interactive", "--trace", "--xml", "--speaker", "--device-dir",
              "--no-speaker", "--wav", "--timeline", "--help", "--version"})
            EXPECT_NE(run.output.find(option), std::string::npos) << help << " " << option;
    }
    HostRun run = RunHost({"--version"});
    EXPECT_EQ(run.status, 0);
    // With a start position of 0, rfind matches only at the very beginning, so nothing may be
    // printed before the name.
    EXPECT_EQ(run.output.rfind("vantrell-host ", 0), 0u) << run.output;
}

TEST(ProgramTest, AScenarioThatCannotBeReadSaysWhy) {
    // Two ways a path can fail: here nothing exists at the path, and further down the path exists
    // but is a folder, which gets a message of its own.
    std::string missing = (std::filesystem::temp_directory_path() / "no-such.scenario").string();
    HostRun run = RunHost({missing});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              "vantrell-host: cannot read " + missing + ": No such file or directory\n");

    std::string folder = std::filesystem::temp_directory_path().string();
    run = RunHost({folder});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output,
              "vantrell-host: cannot read " + folder + ": it is a folder, not a scenario file\n");
}

TEST(ProgramTest, AnUnwritableRecordingIsRefusedBeforeTheRun) {
    if (!TonesObservable())
        GTEST_SKIP() << "no device server on this system";
    // The parent folder is missing, so the file cannot be created. The exact comparison below also
    // shows that the run had not printed anything by then.
    std::string wav =
        (std::filesystem::temp_directory_path() / "no-such-folder" / "x.wav").string();
    HostRun run = RunHost({"--wav", wav});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "vantrell-host: cannot write " + wav + ": No such file or directory\n");
}

TEST(ProgramTest, SurvivesAModuleThatReturnsEmptyBuffers) {
    // With this module no alert can become pending, so the expectation near the end holds and the
    // status stays 0.
    std::string file = WriteScenario("vantrell-host-empty.scenario",
                                     "start\nbeep on\nalert\npending\nack\nrequest 0x1234\n"
                                     "expect pending no\nstop\n");
    HostRun run = RunHost({"--no-speaker", "--library", VANTRELL_EMPTY_MODULE, file});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("returned no message"), std::string::npos) << run.output;
    // The summary shows that the run got past the empty buffers to its end.
    EXPECT_NE(run.output.find("Summary"), std::string::npos) << run.output;
    std::filesystem::remove(file);
}

TEST(ProgramTest, AFailedExpectationGivesExitStatus1) {
    // Nothing was started or alerted, so the expectation cannot hold. The scenario is well formed,
    // which is why the status is 1 and not 2.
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
    // The host gives the reason for not checking, and that depends on the system: where tones
    // could be observed it is the option, elsewhere the lack of a device server.
    EXPECT_NE(run.output.find(TonesObservable()
                                  ? "expect tone: not checked (no speaker: --no-speaker)"
                                  : "expect tone: not checked (no device server on this system)"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("expect silence: not checked"), std::string::npos) << run.output;
    // Counts both the tone and the silence expectation. The spaces belong to the summary's layout
    // and must match it.
    EXPECT_NE(run.output.find("not checked:         2"), std::string::npos) << run.output;
    std::filesystem::remove(file);
}

/// A device server of the test's own, serving a private folder, as `--device-dir` finds one.
class ExternalServer {
public:
    ExternalServer() {
        m_folder = std::filesystem::temp_directory_path() /
                   ("vantrell-host-server-" +
                    std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(m_folder);
        // The server program is expected in the same folder as the host program.
        std::string program =
            (std::filesystem::path(VANTRELL_HOST_PROGRAM).parent_path() / "pqbusio").string();
        // Reading the first line holds the constructor until the server has announced itself, so a
        // host started afterwards finds it. If the server does not start, the constructor still
        // returns and the test fails on the host's output.
        std::string line;
        if (m_server.Start(program, {"--device-dir", m_folder.string()}))
            m_server.ReadLine(line); // "pqbusio: serving ..."
    }
    ~ExternalServer() {
        // The server is stopped before its folder is removed, since it works in that folder. The
        // error code keeps a failed removal from throwing out of the destructor.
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
    // The tone that is played and the one expected are both 1500 Hz, and the server belongs to the
    // test, so the check can hold only if the host follows that server.
    HostRun run = RunHost({"--device-dir", server.Folder(), file});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("speaker  watching " + server.Folder()), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("expect tone 1500: holds"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("not checked"), std::string::npos) << run.output;
    // A second run on the same server counts its own tones, not the server's since it started.
    auto tonesPlayed = [](const std::string& output) {
        // Takes the text from the label to the end of its line, or an empty string when there is
        // no such line.
        size_t at = output.find("tones played:");
        return at == std::string::npos ? std::string()
                                       : output.substr(at, output.find('\n', at) - at);
    };
    HostRun again = RunHost({"--device-dir", server.Folder(), file});
    EXPECT_EQ(again.status, 0) << again.output;
    // Two outputs without the line would compare equal below, so the first is checked for having
    // one.
    EXPECT_FALSE(tonesPlayed(run.output).empty()) << run.output;
    EXPECT_EQ(tonesPlayed(again.output), tonesPlayed(run.output)) << again.output;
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
    // The silence expected during the tone fails and the one after the acknowledgement holds,
    // which makes exactly one failed expectation and exit status 1.
    HostRun run = RunHost({file});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("expect tone 1200: holds"), std::string::npos) << run.output;
    // Both tone checks print the same text when they hold, so one match cannot tell them apart.
    // The absence of a failure covers the second.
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
    std::string sound = (kTestFolder / "vantrell-host-audio.raw").string();
    // The file type writes the samples as raw data and passes them on to a null device, so the
    // test needs no sound hardware.
    std::string config = WriteScenario("vantrell-host-audio.conf",
                                       "pcm.!default { type file slave.pcm { type null }\n"
                                       "  file \"" +
                                           sound + "\" format \"raw\" }\n");
    std::string file = WriteScenario("vantrell-host-audio.scenario",
                                     "sequence warning 1000/40\nbeep on\nstart\n"
                                     "status warning\nalert\nexpect tone 1000\nack\nstop\n");
    // The child inherits the variable when it starts. It is unset as soon as the run has ended.
    platform::SetEnvironmentVariable("ALSA_CONFIG_PATH", config);
    HostRun run = RunHost({"--speaker", "audio", file});
    platform::UnsetEnvironmentVariable("ALSA_CONFIG_PATH");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("with the audio backend"), std::string::npos) << run.output;
    std::ifstream in(sound, std::ios::binary);
    std::string samples((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Silence is recorded as zero bytes, so one byte that is not zero proves a tone. An empty or
    // missing file fails as well, because nothing is found in it.
    EXPECT_NE(samples.find_first_not_of('\0'), std::string::npos) << "the tone was played";
    for (const std::string& path : {sound, config, file})
        std::filesystem::remove(path);
}

TEST(ProgramTest, AFailedToneExpectationSaysWhatWasHeard) {
    if (!TonesObservable())
        GTEST_SKIP() << "no device server on this system";
    // The warning sequence plays 1200 Hz while the scenario expects 3000, so a tone is heard but
    // it is the wrong one.
    std::string file = WriteScenario("vantrell-host-wrong-tone.scenario",
                                     "sequence warning 1200/100\nbeep on\nstart\n"
                                     "status warning\nalert\nexpect tone 3000\nstop\n");
    HostRun run = RunHost({file});
    EXPECT_EQ(run.status, 1) << run.output;
    // The searched text stops before the closing parenthesis, so the host may add more after the
    // frequency.
    EXPECT_NE(run.output.find("expect tone 3000: FAILED (heard 1200 Hz"), std::string::npos)
        << run.output;
    std::filesystem::remove(file);
}

/// A private folder that the child's temporary files go to (TMPDIR), removed at the end.
class PrivateTemporaryFolder {
public:
    // A new folder for each test run, so that runs of the same test in several builds at once
    // never share (and remove) each other's folder.
    PrivateTemporaryFolder() {
        // Read before TMPDIR is changed below, because on POSIX systems that variable decides the
        // result.
        const auto base = std::filesystem::temp_directory_path();
        std::random_device random;
        std::error_code ignored;
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = base / ("vantrell-host-test-" + std::to_string(random()));
            // create_directory returns false when the folder already exists, so a name in use
            // leads to another random number and only a newly made folder is accepted.
            if (std::filesystem::create_directory(m_path, ignored))
                break;
        }
        // Set in this process, so children started while the object lives put their temporary
        // files here.
        platform::SetEnvironmentVariable("TMPDIR", m_path.string());
    }
    ~PrivateTemporaryFolder() {
        platform::UnsetEnvironmentVariable("TMPDIR");
        // A folder that cannot be removed is ignored, as a destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    bool Empty() const { return std::filesystem::is_empty(m_path); }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

TEST(ProgramTest, AStopRequestEndsTheRunCleansUpAndPrintsTheSummary) {
    if (!TonesObservable())
        GTEST_SKIP() << "signals are POSIX's";
    PrivateTemporaryFolder temporary;
    std::string file = temporary.File("long.scenario");
    // The wait is far longer than the test should take, so the run ends in time only through the
    // stop request.
    std::ofstream(file) << "start\nalert\nwait 60s\nexpect pending yes\n";
    platform::ChildProcess child;
    ASSERT_TRUE(child.Start(VANTRELL_HOST_PROGRAM, {file},
                            platform::ChildProcess::ErrorOutput::WithOutput));
    std::string line, output;
    // The text is searched before the next read. Once the wait is announced the host may print
    // nothing for a minute, and another ReadLine would block for that time. The host prints 60s as
    // 60000 ms.
    while (output.find("wait 60000 ms") == std::string::npos && child.ReadLine(line))
        output += line + "\n";
    EXPECT_FALSE(temporary.Empty()) << "the run's folder with its device socket";
    child.RequestEnd();
    // Collects the rest up to the end of the output, which the checks need and which keeps the
    // child from blocking on a full pipe.
    while (child.ReadLine(line))
        output += line + "\n";
    // By the usual shell convention 130 is 128 + 2, the status of a program ended by SIGINT.
    EXPECT_EQ(child.Wait(20000), 130) << output;
    EXPECT_NE(output.find("interrupted: ending the run"), std::string::npos) << output;
    EXPECT_NE(output.find("library unloaded"), std::string::npos) << output;
    // The alert came before the wait, so the summary of an interrupted run still counts it.
    EXPECT_NE(output.find("alerts reported:     1"), std::string::npos) << output;
    // The scenario lies in the same folder. It has to go first, so that the check below sees only
    // what the run left behind.
    std::filesystem::remove(file);
    EXPECT_TRUE(temporary.Empty()) << "the run's folder is removed";
}

TEST(ProgramTest, ADeviceDirWithoutADeviceIsWarnedAbout) {
    if (!TonesObservable())
        GTEST_SKIP() << "no device server on this system";
    PrivateTemporaryFolder temporary;
    std::string scenario = temporary.File("tone.scenario");
    std::ofstream(scenario) << "expect tone\n";
    std::string missing = temporary.File("missing");
    HostRun run = RunHost({"--device-dir", missing, "--library", VANTRELL_EMPTY_MODULE, scenario});
    // A missing device folder brings a warning and leaves the tone expectation unchecked, and
    // neither makes the run fail.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("warning: " + missing + " is not a folder"), std::string::npos)
        << run.output;
    // The second case is a folder that exists but has no server in it, so both the warning and the
    // reason for not checking differ.
    std::string empty = temporary.File("empty");
    std::filesystem::create_directory(empty);
    run = RunHost({"--device-dir", empty, "--library", VANTRELL_EMPTY_MODULE, scenario});
    EXPECT_NE(run.output.find("warning: no device in " + empty), std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find("not checked (the device server in " + empty + " offers no tone stream)"),
        std::string::npos)
        << run.output;
}

TEST(ProgramTest, TheModulesConsoleTraceAndTheHostsLinesStayApart) {
    if (!TonesObservable())
        GTEST_SKIP() << "the registry file is Linux's registry";
    PrivateTemporaryFolder temporary;
    std::string registry = temporary.File("trace.reg");
    // A registry export with a single value, which sets the module's console trace to level 5 for
    // the child.
    std::ofstream(registry) << "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Debug\\VANTRELL]\r\n"
                               "\"ConDebugLevel\"=dword:00000005\r\n";
    platform::SetEnvironmentVariable("VANTRELL_REGISTRY", registry);
    HostRun run = RunHost({"--no-speaker"});
    platform::UnsetEnvironmentVariable("VANTRELL_REGISTRY");
    EXPECT_EQ(run.status, 0) << run.output;
    // The newline in front requires a trace line to begin with the name, so a mention within a
    // host line does not count.
    EXPECT_NE(run.output.find("\nVANTRELL"), std::string::npos) << "traced: " << run.output;
    size_t hostLines = 0;
    // Goes through the output line by line. RunHost ends each line with a newline, so find
    // succeeds for every start inside the text. Without that, end would be npos and end + 1 would
    // wrap to 0 and begin again.
    for (size_t start = 0, end; start < run.output.size(); start = end + 1) {
        end = run.output.find('\n', start);
        std::string line = run.output.substr(start, end - start);
        for (const char* actor : {"] host ", "] module ", "] expect "}) {
            // The tag may be found anywhere in the line, but then the line must start with the
            // bracket. A trace text in front of it would mean that the two outputs had run
            // together.
            if (size_t at = line.find(actor); at != std::string::npos) {
                ++hostLines;
                EXPECT_EQ(line.front(), '[') << "a host line inside another: " << line;
            }
        }
    }
    // Keeps the loop from passing on output in which it found no host lines.
    EXPECT_GT(hostLines, 10u);
}

/// The console trace level in the registry as the module reads it; -1 when it is not set.
int64_t RegistryConsoleLevel() {
    platform::RegistryKey key;
    // The size goes in as the room available, 4 bytes for a 32-bit value.
    uint32_t value = 0, size = sizeof value;
    platform::RegistryType type = platform::RegistryType::None;
    // The value is queried only if the key could be opened, and a failure of either step gives -1.
    if (platform::OpenLocalMachineKey(u"SOFTWARE\\Debug\\VANTRELL", platform::RegistryView::Force64,
                                      &key) != platform::kRegistrySuccess ||
        platform::QueryValue(key, u"ConDebugLevel", &type, &value, &size) !=
            platform::kRegistrySuccess)
        return -1;
    // The 64-bit result keeps each stored 32-bit value apart from -1: 0xFFFFFFFF comes back as
    // 4294967295.
    return value;
}

TEST(ProgramTest, TraceSwitchesTheModulesConsoleTraceOnForTheRunAlone) {
    // Read before the run and compared after it. A value that was not set must also be unset
    // again, since -1 has to match -1.
    int64_t before = RegistryConsoleLevel();
    std::string file = WriteScenario("vantrell-host-trace.scenario", "start\nstop\n");
    HostRun run = RunHost({"--no-speaker", "--trace", "2", file});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("VANTRELL"), std::string::npos) << "traced: " << run.output;
    EXPECT_NE(run.output.find("] host     Start"), std::string::npos) << run.output;
    EXPECT_EQ(RegistryConsoleLevel(), before) << "the registry is as it was";
    std::filesystem::remove(file);
}

TEST(ProgramTest, CommandsPipedToThePromptRunWithoutAPrompt) {
    if (!TonesObservable())
        GTEST_SKIP() << "the pipe is run by a POSIX shell";
    // printf turns the escapes into line breaks, so the host gets one command per line from a pipe
    // and not from a terminal. The misspelled command tests that an unknown one is reported.
    std::string command = "printf 'help\\nbeeep\\nstart\\nquit\\nstop\\n' | " +
                          std::string(VANTRELL_HOST_PROGRAM) + " --no-speaker --interactive";
    platform::ChildProcess child;
    ASSERT_TRUE(
        child.Start("/bin/sh", {"-c", command}, platform::ChildProcess::ErrorOutput::WithOutput));
    std::string line, output;
    while (child.ReadLine(line))
        output += line + "\n";
    EXPECT_EQ(child.Wait(20000), 0) << output;
    EXPECT_EQ(output.find("vantrell>"), std::string::npos) << output;
    EXPECT_NE(output.find("  quit "), std::string::npos) << "help lists quit: " << output;
    EXPECT_NE(output.find("unknown command \"beeep\" (try: help)"), std::string::npos) << output;
    // The start command comes after the unknown one, so its result shows that the mistake did not
    // end the session.
    EXPECT_NE(output.find("Start returned"), std::string::npos) << output;
}

} // namespace
