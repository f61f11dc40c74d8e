// The pqbusio program: its command line, its tone lines, a clean stop with the WAV and
// timeline files, and its backends.
#include "device_harness.h"
#include "devices/busio_request.h"
#include "devices/device_beeper.h"
#include "platform/child_process.h"
#include "platform/device.h"
#include "platform/last_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

/// A pqbusio process serving a private device folder.
class Program {
public:
    explicit Program(const PrivateDeviceFolder& folder, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--device-dir", folder.Folder().Path()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        started = process.Start(PQBUSIO_PROGRAM, arguments,
                                platform::ChildProcess::ErrorOutput::WithOutput);
    }
    /// The next line of output, or "" at its end.
    std::string Line() {
        std::string line;
        return process.ReadLine(line) ? line : std::string();
    }

    platform::ChildProcess process;
    bool started = false;
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Program, HelpDescribesTheOptions) {
    platform::ChildProcess process;
    ASSERT_TRUE(process.Start(PQBUSIO_PROGRAM, {"--help"}));
    std::string line, all;
    while (process.ReadLine(line)) {
        all += line + "\n";
    }
    EXPECT_EQ(process.Wait(5000), 0);
    for (const char* option : {"--backend", "--reject-error", "--device-dir", "--name", "--wav",
                               "--timeline", "--watch", "--help", "--version"}) {
        EXPECT_NE(all.find(option), std::string::npos) << option;
    }
}

TEST(Program, AWrongCommandLineSaysWhatIsWrongInOneLineAndExitsWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
    };
    const Case cases[] = {
        {{"--backend", "speaker"}, "pqbusio: unknown backend speaker (emulate, port or reject)"},
        {{"--frobnicate", "1"}, "pqbusio: unknown option --frobnicate"},
        {{"--wav"}, "pqbusio: --wav needs a value"},
    };
    for (const Case& c : cases) {
        platform::ChildProcess process;
        ASSERT_TRUE(process.Start(PQBUSIO_PROGRAM, c.arguments,
                                  platform::ChildProcess::ErrorOutput::WithOutput));
        std::string line, all;
        while (process.ReadLine(line)) {
            all += line + "\n";
        }
        EXPECT_EQ(all, std::string(c.line) + " (see pqbusio --help)\n") << c.arguments[0];
        EXPECT_EQ(process.Wait(5000), 2) << c.arguments[0];
    }
}

TEST(Program, VersionAndShortHelp) {
    for (const char* option : {"--version", "-h"}) {
        platform::ChildProcess process;
        ASSERT_TRUE(process.Start(PQBUSIO_PROGRAM, {option}));
        std::string line;
        ASSERT_TRUE(process.ReadLine(line)) << option;
        EXPECT_EQ(line.rfind(std::string(option) == "-h" ? "usage: pqbusio" : "pqbusio ", 0), 0u)
            << line;
        while (process.ReadLine(line)) {
        }
        EXPECT_EQ(process.Wait(5000), 0) << option;
    }
}

TEST(Program, PrintsEachToneAndWritesItsFilesWhenStopped) {
    PrivateDeviceFolder folder;
    std::string wav = folder.Folder().File("tones.wav"), svg = folder.Folder().File("tones.svg");
    Program program(folder, {"--wav", wav, "--timeline", svg});
    ASSERT_TRUE(program.started);
    EXPECT_EQ(program.Line(),
              "pqbusio: serving " + folder.Folder().File("PqBusIo") + " with the emulate backend");
    CDeviceBeeper::BeepTone(1000, 20);
    std::string start = program.Line(), end = program.Line();
    EXPECT_EQ(start.rfind("tone 1 starts: 1000.2 Hz (count 1193) at ", 0), 0u) << start;
    EXPECT_EQ(end.rfind("tone 1 ends: 1000.2 Hz (count 1193) at ", 0), 0u) << end;
    EXPECT_NE(end.find(" ms"), std::string::npos) << end;

    program.process.RequestEnd();
    EXPECT_EQ(program.Line(), "pqbusio: stopped after 1 tone");
    EXPECT_EQ(program.Line(), "pqbusio: wrote WAV " + wav);
    EXPECT_EQ(program.Line(), "pqbusio: wrote timeline " + svg);
    EXPECT_EQ(program.process.Wait(5000), 0);
    EXPECT_GE(Contents(wav).size(), 44u + 2 * 441 * 2); // at least 20 ms of samples
    EXPECT_NE(Contents(svg).find("<title>1000.2 Hz"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.Folder().File("PqBusIo"))) << "socket removed";
}

TEST(Program, AWatcherPrintsTheToneLinesOfTheServerUntilItStops) {
    PrivateDeviceFolder folder;
    Program server(folder);
    ASSERT_TRUE(server.started);
    server.Line();
    Program watcher(folder, {"--watch"});
    ASSERT_TRUE(watcher.started);
    EXPECT_EQ(watcher.Line(), "pqbusio: watching " + folder.Folder().File("PqBusIo.tones"));
    CDeviceBeeper::BeepTone(1000, 20);
    EXPECT_EQ(watcher.Line().rfind("tone 1 starts: 1000.2 Hz", 0), 0u);
    EXPECT_EQ(watcher.Line().rfind("tone 1 ends: 1000.2 Hz", 0), 0u);
    EXPECT_EQ(server.process.Stop(), 0);
    EXPECT_EQ(watcher.Line(), "pqbusio: the server stopped");
    EXPECT_EQ(watcher.process.Wait(5000), 0);
}

TEST(Program, WatchingWhereNoServerServesFails) {
    PrivateDeviceFolder folder;
    Program watcher(folder, {"--watch"});
    ASSERT_TRUE(watcher.started);
    EXPECT_NE(watcher.Line().find("no server offers its tones there"), std::string::npos);
    EXPECT_EQ(watcher.process.Wait(5000), 1);
}

TEST(Program, AnUnwritableFileIsReportedBeforeServing) {
    PrivateDeviceFolder folder;
    std::string wav = folder.Folder().File("missing/tones.wav");
    Program program(folder, {"--wav", wav});
    ASSERT_TRUE(program.started);
    EXPECT_EQ(program.Line(), "pqbusio: cannot write " + wav + ": No such file or directory");
    EXPECT_EQ(program.process.Wait(5000), 1);
}

TEST(Program, RejectBackendFailsEveryRequestWithItsCode) {
    PrivateDeviceFolder folder;
    Program program(folder, {"--backend", "reject", "--reject-error", "1"});
    ASSERT_TRUE(program.started);
    program.Line();
    platform::Handle device = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    ASSERT_NE(device, platform::kInvalidHandleValue);
    BUSIO_PORT_REQUEST request{SPEAKER_CONTROL_PORT, 1, 0};
    uint8_t answer[4];
    EXPECT_FALSE(platform::DeviceIoControl(device, IOCTL_BUSIO_READ_PORT, &request, sizeof request,
                                           answer, sizeof answer, nullptr));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidFunction);
    platform::CloseHandle(device);
    EXPECT_EQ(program.process.Stop(), 0);
}

TEST(Program, ASecondServerIsRefusedAndAStaleSocketReplaced) {
    PrivateDeviceFolder folder;
    Program first(folder);
    ASSERT_TRUE(first.started);
    first.Line();
    Program second(folder);
    EXPECT_NE(second.Line().find("another server already answers"), std::string::npos);
    EXPECT_EQ(second.process.Wait(5000), 1);

    first.process.RequestEnd(true); // killed: its socket stays behind
    first.process.Wait(5000);
    ASSERT_TRUE(std::filesystem::exists(folder.Folder().File("PqBusIo")));
    Program third(folder);
    EXPECT_EQ(third.Line().rfind("pqbusio: serving", 0), 0u);
    platform::Handle device = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    EXPECT_NE(device, platform::kInvalidHandleValue);
    platform::CloseHandle(device);
    EXPECT_EQ(third.process.Stop(), 0);
}

} // namespace
