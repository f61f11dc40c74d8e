// The pqbusio program: its command line, its tone lines, a clean stop with the WAV and
// timeline files, its backends, and its start by a service manager.
#include "device_harness.h"
#include "devices/busio_request.h"
#include "devices/device_beeper.h"
#include "platform/device.h"
#include "platform/last_error.h"
#include "platform/tooling/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <sstream>

namespace {

/// A pqbusio process serving a private device folder.
class Program {
public:
    // The child learns the folder from --device-dir, while device lookups in this process are
    // already redirected there by PrivateDeviceFolder, so both sides meet at the same socket.
    // Extra arguments follow that option.
    explicit Program(const PrivateDeviceFolder& folder, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments{"--device-dir", folder.Folder().Path()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // Error output is joined to normal output so that Line also returns error messages. The
        // outcome is kept in a member because GoogleTest's ASSERT macros cannot be used in a
        // constructor; tests check it themselves.
        started = process.Start(PQBUSIO_PROGRAM, arguments,
                                platform::ChildProcess::ErrorOutput::WithOutput);
    }
    /// The next line of output, or "" at its end.
    std::string Line() {
        std::string line;
        // A blank line and the end of output both come back as "", so loops over Line have to
        // treat "" as the end.
        return process.ReadLine(line) ? line : std::string();
    }

    platform::ChildProcess process;
    bool started = false;
};

// Returns the file's bytes unchanged, or an empty string if it cannot be opened, which then fails
// the caller's size or content check.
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
    // Output is read to its end before waiting, since a child blocked on writing output that
    // nobody reads would not exit.
    while (process.ReadLine(line)) {
        all += line + "\n";
    }
    EXPECT_EQ(process.Wait(5000), 0);
    for (const char* option :
         {"--backend", "--evdev", "--audio-device", "--reject-error", "--device-dir", "--name",
          "--wav", "--timeline", "--watch", "--quiet", "--help", "--version"}) {
        EXPECT_NE(all.find(option), std::string::npos) << option;
    }
}

TEST(Program, AWrongCommandLineSaysWhatIsWrongInOneLineAndExitsWithTwo) {
    struct Case {
        // The first argument also labels the case in failure messages, so the list must not be
        // empty.
        std::vector<std::string> arguments;
        const char* line;
    };
    const Case cases[] = {
        {{"--backend", "speaker"},
         "pqbusio: unknown backend speaker (emulate, evdev, audio, port or reject)"},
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
        // Compares the whole output, so a second line or a usage text after the message would fail
        // too.
        EXPECT_EQ(all, std::string(c.line) + " (see pqbusio --help)\n") << c.arguments[0];
        // A wrong command line exits with 2, which keeps it apart from the failures at start-up
        // that exit with 1 in the tests below.
        EXPECT_EQ(process.Wait(5000), 2) << c.arguments[0];
    }
}

TEST(Program, VersionAndShortHelp) {
    for (const char* option : {"--version", "-h"}) {
        platform::ChildProcess process;
        ASSERT_TRUE(process.Start(PQBUSIO_PROGRAM, {option}));
        std::string line;
        ASSERT_TRUE(process.ReadLine(line)) << option;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The space after the name in the version case requires something to follow it.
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
    // The serving line is read before the beep, so the device is ready when the first request is
    // made.
    EXPECT_EQ(program.Line(),
              "pqbusio: serving " + folder.Folder().File("PqBusIo") + " with the emulate backend");
    CDeviceBeeper::BeepTone(1000, 20);
    // The two variables are initialised from left to right, so start receives the earlier line.
    std::string start = program.Line(), end = program.Line();
    // The timer divides a 1193182 Hz clock by a whole number: 1000 Hz needs count 1193, and
    // 1193182 / 1193 is 1000.15, printed as 1000.2.
    EXPECT_EQ(start.rfind("tone 1 starts: 1000.2 Hz (count 1193) at ", 0), 0u) << start;
    EXPECT_EQ(end.rfind("tone 1 ends: 1000.2 Hz (count 1193) at ", 0), 0u) << end;
    EXPECT_NE(end.find(" ms"), std::string::npos) << end;

    // Only asks the program to end, so the lines it prints while stopping can still be read. The
    // files are opened after Wait, when they are complete.
    program.process.RequestEnd();
    EXPECT_EQ(program.Line(), "pqbusio: stopped after 1 tone");
    EXPECT_EQ(program.Line(), "pqbusio: wrote WAV " + wav);
    EXPECT_EQ(program.Line(), "pqbusio: wrote timeline " + svg);
    EXPECT_EQ(program.process.Wait(5000), 0);
    // A 44-byte header, then 882 samples of 2 bytes for 20 ms at 44100 Hz: 1808 bytes in all. It
    // is a lower bound because the tone may last longer than asked.
    EXPECT_GE(Contents(wav).size(), 44u + 2 * 441 * 2); // at least 20 ms of samples
    EXPECT_NE(Contents(svg).find("<title>1000.2 Hz"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.Folder().File("PqBusIo"))) << "socket removed";
}

TEST(Program, AWatcherPrintsTheToneLinesOfTheServerUntilItStops) {
    PrivateDeviceFolder folder;
    Program server(folder);
    ASSERT_TRUE(server.started);
    // Waits for the serving line; a watcher started earlier could find no server and exit with 1.
    server.Line();
    Program watcher(folder, {"--watch"});
    ASSERT_TRUE(watcher.started);
    // Tone lines travel over a socket of their own beside the device's. Reading this line first
    // puts the beep after the watcher has announced itself.
    EXPECT_EQ(watcher.Line(), "pqbusio: watching " + folder.Folder().File("PqBusIo.tones"));
    CDeviceBeeper::BeepTone(1000, 20);
    EXPECT_EQ(watcher.Line().rfind("tone 1 starts: 1000.2 Hz", 0), 0u);
    EXPECT_EQ(watcher.Line().rfind("tone 1 ends: 1000.2 Hz", 0), 0u);
    // Nothing is sent to the watcher itself: it has to notice the server's end, say so and exit
    // with 0.
    EXPECT_EQ(server.process.Stop(), 0);
    EXPECT_EQ(watcher.Line(), "pqbusio: the server stopped");
    EXPECT_EQ(watcher.process.Wait(5000), 0);
}

TEST(Program, WatchingWhereNoServerServesFails) {
    PrivateDeviceFolder folder;
    Program watcher(folder, {"--watch"});
    ASSERT_TRUE(watcher.started);
    EXPECT_NE(watcher.Line().find("no server offers its tones there"), std::string::npos);
    // Having no server to watch is a failure, while a server that stops during watching is a
    // normal end with 0.
    EXPECT_EQ(watcher.process.Wait(5000), 1);
}

TEST(Program, AnUnwritableFileIsReportedBeforeServing) {
    PrivateDeviceFolder folder;
    // The parent folder is never created, so opening the file fails. The message must be the first
    // line, in the place of the serving line.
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
    // Opening the device succeeds even with this backend; it is the requests on it that fail.
    platform::Handle device = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    ASSERT_NE(device, platform::kInvalidHandleValue);
    BUSIO_PORT_REQUEST request{SPEAKER_CONTROL_PORT, 1, 0};
    uint8_t answer[4];
    EXPECT_FALSE(platform::DeviceIoControl(device, IOCTL_BUSIO_READ_PORT, &request, sizeof request,
                                           answer, sizeof answer, nullptr));
    // The given code 1 arrives unchanged as the last error. It is read before the handle is
    // closed, as a later platform call could replace it.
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
    // The socket belongs to the first server, which still answers, so the second must leave it
    // alone and exit.
    EXPECT_NE(second.Line().find("another server already answers"), std::string::npos);
    EXPECT_EQ(second.process.Wait(5000), 1);

    first.process.RequestEnd(true); // killed: its socket stays behind
    // The first server has to be gone before the third starts, or the third would be refused like
    // the second.
    first.process.Wait(5000);
    // Makes sure there is a stale socket to replace; without it the third start would prove
    // nothing.
    ASSERT_TRUE(std::filesystem::exists(folder.Folder().File("PqBusIo")));
    Program third(folder);
    EXPECT_EQ(third.Line().rfind("pqbusio: serving", 0), 0u);
    // The serving line alone does not show that the old socket was replaced; a successful open
    // does.
    platform::Handle device = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    EXPECT_NE(device, platform::kInvalidHandleValue);
    platform::CloseHandle(device);
    EXPECT_EQ(third.process.Stop(), 0);
}

// Sends one port write with no output buffer and returns whether the device accepted it.
bool WritePort(platform::Handle device, uint32_t port, uint8_t value) {
    BUSIO_PORT_REQUEST request{port, 1, value};
    return platform::DeviceIoControl(device, IOCTL_BUSIO_WRITE_PORT, &request, sizeof request,
                                     nullptr, 0, nullptr);
}

std::vector<int> ToneEventsIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<int> frequencies;
    // Reads whole event records; a missing file or an incomplete last record makes the read fail
    // and ends the loop. Each value is a frequency in Hz, with 0 for silence.
    for (input_event event; in.read(reinterpret_cast<char*>(&event), sizeof event);) {
        EXPECT_EQ(event.type, EV_SND);
        EXPECT_EQ(event.code, SND_TONE);
        frequencies.push_back(event.value);
    }
    return frequencies;
}

TEST(Program, EvdevBackendSoundsWhatTheTimerAndSpeakerPortModelDecides) {
    PrivateDeviceFolder folder;
    std::string speaker = folder.Folder().File("event-spkr");
    // The file has to exist beforehand, because the backend reports a missing device instead of
    // creating it. As a regular file it keeps every event in order.
    std::ofstream(speaker).close(); // stands in for the speaker's event device
    Program program(folder, {"--backend", "evdev", "--evdev", speaker, "--quiet"});
    ASSERT_TRUE(program.started);
    EXPECT_EQ(program.Line().rfind("pqbusio: serving", 0), 0u);

    CDeviceBeeper::BeepTone(1000, 20);
    platform::Handle device = platform::OpenDevice(u"\\\\.\\Global\\PqBusIo");
    ASSERT_NE(device, platform::kInvalidHandleValue);
    // 2000 Hz programmed (count 597), the gate opened without the speaker's data bit: silence;
    // then both bits: the tone; then a new count while it sounds; then both bits off.
    for (auto [port, value] :
         std::vector<std::pair<uint32_t, uint8_t>>{{TIMER1_CONTROL_PORT, 0xB6},
                                                   {TIMER1_DATA_PORT2, 597 & 0xFF},
                                                   {TIMER1_DATA_PORT2, 597 >> 8},
                                                   {SPEAKER_CONTROL_PORT, 0x01},
                                                   {SPEAKER_CONTROL_PORT, 0x03},
                                                   {TIMER1_DATA_PORT2, 795 & 0xFF},
                                                   {TIMER1_DATA_PORT2, 795 >> 8},
                                                   {SPEAKER_CONTROL_PORT, 0x00}}) {
        // Counts go to the data port low byte first: 597 (0x0255) as 0x55 then 0x02, and 795
        // (0x031B) as 0x1B then 0x03. The order of these writes decides the events expected below.
        ASSERT_TRUE(WritePort(device, port, value));
    }
    platform::CloseHandle(device);
    program.process.RequestEnd();
    // One tone comes from BeepTone and two from the port writes, as changing the count during a
    // tone ends it and starts another.
    EXPECT_EQ(program.Line(), "pqbusio: stopped after 3 tones"); // no tone lines with --quiet
    EXPECT_EQ(program.process.Wait(5000), 0);

    std::vector<int> events = ToneEventsIn(speaker);
    // The frequencies are 1193182 divided by the count and rounded: 1193 gives 1000, 597 gives
    // 1999, 795 gives 1501. Opening the gate alone adds no event, and the change of count shows as
    // a 0 between the last two tones.
    std::vector<int> expected{1000, 0, 1999, 0, 1501, 0};
    // Must stop the test if it fails, since the next line takes six events without checking again.
    ASSERT_GE(events.size(), expected.size());
    EXPECT_EQ(std::vector<int>(events.begin(), events.begin() + 6), expected);
    for (size_t i = expected.size(); i < events.size(); ++i) {
        EXPECT_EQ(events[i], 0) << "only silence when the server stops";
    }
}

TEST(Program, ASpeakerDeviceThatCannotBeOpenedIsReported) {
    PrivateDeviceFolder folder;
    std::string speaker = folder.Folder().File("no-speaker");
    Program program(folder, {"--backend", "evdev", "--evdev", speaker});
    ASSERT_TRUE(program.started);
    EXPECT_EQ(program.Line(), "pqbusio: cannot open " + speaker + ": No such file or directory");
    // A device that cannot be opened ends the program at start-up, before it serves anything.
    EXPECT_EQ(program.process.Wait(5000), 1);
}

TEST(Program, AudioBackendPlaysTheToneOnTheSoundDevice) {
    PrivateDeviceFolder folder;
    std::string sound = folder.Folder().File("sound.raw"); // ALSA's file device records it
    Program program(folder,
                    {"--backend", "audio", "--audio-device", "file:FILE=" + sound + ",FORMAT=raw"});
    ASSERT_TRUE(program.started);
    EXPECT_EQ(program.Line().rfind("pqbusio: serving", 0), 0u);
    const auto before = std::chrono::steady_clock::now();
    CDeviceBeeper::BeepTone(1000, 40);
    // The tone sounds from the request that switches it on to the one that switches it off,
    // which a loaded machine may delay well beyond the 40 ms.
    const auto beepMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - before)
                            .count();
    std::string end;
    // Skips the line that announces the tone's start. An empty line means the output has ended,
    // and without the check inside, the loop would never finish.
    for (std::string line; (line = program.Line()).rfind("tone 1 ends", 0) != 0;) {
        ASSERT_FALSE(line.empty());
    }
    // The recording is read only after the program has exited, so that all samples are in the
    // file.
    EXPECT_EQ(program.process.Stop(), 0);

    // 16-bit mono at 48000 Hz: a 1000 Hz square wave, half periods of 24 samples, for as
    // long as the tone sounded (40 ms and the time its requests took).
    std::string bytes = Contents(sound);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
    ASSERT_NE(first, samples.end());
    auto last = std::find_if(samples.rbegin(), samples.rend(), [](int16_t v) { return v != 0; });
    // Leaves out the silence before and after the tone. The distance from last to rend is the
    // index of the last non-zero sample plus one: with the first at 100 and the last at 2019, 2020
    // - 100 gives 1920 samples, which is 40 ms.
    size_t sounding = static_cast<size_t>(samples.rend() - last - (first - samples.begin()));
    EXPECT_GE(sounding, 40u * 48);
    // The upper limit follows the measured duration of the call, not the 40 ms asked for, with 160
    // ms to spare for sound still in the device's buffers.
    EXPECT_LT(sounding, static_cast<size_t>(beepMs + 160) * 48);
    size_t run = 0, halves = 0, wrong = 0;
    for (auto at = first; at != last.base(); ++at) {
        ++run;
        // A half period ends where the next sample differs. The end of the tone is tested first,
        // so at[1] is not compared beyond it.
        if (at + 1 == last.base() || at[1] != at[0]) {
            halves += 1;
            // One sample of tolerance around 24. The last run is exempt because the tone may be
            // switched off in mid half period. A dropout of 10 zero samples would form a run of 10
            // and count as wrong.
            wrong += at + 1 != last.base() && (run < 23 || run > 25);
            run = 0;
        }
    }
    EXPECT_EQ(wrong, 0u) << "of " << halves << " half periods";
}

TEST(Program, ServesTheSocketsHandedOverByTheServiceManager) {
    if (std::string(SYSTEMD_SOCKET_ACTIVATE).empty()) {
        GTEST_SKIP() << "systemd-socket-activate is not installed";
    }
    PrivateDeviceFolder folder;
    std::string device = folder.Folder().File("PqBusIo"),
                tones = folder.Folder().File("PqBusIo.tones");
    // The launcher listens on both sockets and starts the server at the first connection.
    platform::ChildProcess launcher;
    ASSERT_TRUE(launcher.Start(
        SYSTEMD_SOCKET_ACTIVATE,
        {"-l", device, "-l", tones, PQBUSIO_PROGRAM, "--device-dir", folder.Folder().Path()},
        platform::ChildProcess::ErrorOutput::WithOutput));
    // Waits for the socket listed last, as connecting before the launcher has made its sockets
    // would fail.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(tones); }));

    CDeviceBeeper::BeepTone(1000, 20);
    std::string line, all;
    // The launcher's own messages and the server's lines arrive on the same output, so everything
    // before the end of the tone is collected and searched afterwards.
    while (launcher.ReadLine(line) && line.rfind("tone 1 ends: 1000.2 Hz", 0) != 0) {
        all += line + "\n";
    }
    EXPECT_EQ(line.rfind("tone 1 ends: 1000.2 Hz", 0), 0u) << all;
    EXPECT_NE(all.find("pqbusio: serving " + device + " with the emulate backend"),
              std::string::npos)
        << all;

    // Watchers reach the tone stream through the handed-over socket too.
    Program watcher(folder, {"--watch"});
    EXPECT_EQ(watcher.Line(), "pqbusio: watching " + tones);
    CDeviceBeeper::BeepTone(1500, 20);
    // Numbering goes on with tone 2, so the same server is still running and was not started again
    // for the new connection.
    EXPECT_EQ(watcher.Line().rfind("tone 2 starts: 1500", 0), 0u);

    // SIGTERM, as the service manager stops it: a clean stop that leaves its sockets.
    EXPECT_EQ(launcher.Stop(), 0);
    // The sockets belong to the service manager and must outlast the server, unlike one the server
    // creates itself, which it removes on a clean stop.
    EXPECT_TRUE(std::filesystem::exists(device));
    EXPECT_TRUE(std::filesystem::exists(tones));
}

} // namespace
