// pqbusio: the bus I/O device server. Answers the port requests of the module's
// speaker beeper on a Unix socket, with an emulated speaker, the real ports or a
// backend that fails every request.
#include "port_backend.h"
#include "server.h"
#include "speaker_model.h"
#include "timeline_svg.h"
#include "wav_writer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

// Runs the device server from command line to exit: parses the options, picks a backend, opens the
// socket, serves until a stop, then writes the optional files from the recorded tones. One speaker
// model exists in every run; it is the backend itself for emulate and is passed to ObservedBackend
// along with the real ports for port. A stop comes from a signal or from the thread that watches
// stdout, and both go through RequestStop, so the steps after Run are the same for either.
constexpr const char* kDefaultDeviceDir = "/run/vantrell";
constexpr const char* kDefaultName = "PqBusIo";

constexpr const char* kUsage =
    "usage: pqbusio [options]\n"
    "Serves the bus I/O device (\\\\.\\Global\\NAME) on the Unix socket DIR/NAME.\n"
    "\n"
    "  --backend emulate|port|reject\n"
    "                      emulate: a model of timer channel 2 and the speaker port that\n"
    "                      records every tone (default); port: the real ports through\n"
    "                      /dev/port (root, x86 PC speaker); reject: fails every request\n"
    "  --reject-error N    Windows error code of the reject backend (default 31)\n"
    "  --device-dir DIR    socket folder (default $VANTRELL_DEVICE_DIR or /run/vantrell)\n"
    "  --name NAME         socket name (default PqBusIo)\n"
    "  --wav FILE          at exit, write the tones as 16-bit mono 44100 Hz WAV\n"
    "  --timeline FILE     at exit, write an SVG picture of frequency against time\n"
    "  --help              this text\n"
    "\n"
    "Prints a line per tone as it ends. SIGINT or SIGTERM stop the server; the WAV\n"
    "and timeline files are written then.\n";

struct Options {
    std::string backend = "emulate";
    uint32_t rejectError = pqbusio::kErrorGenFailure;
    std::string deviceDir;
    std::string name = kDefaultName;
    std::string wavFile;
    std::string timelineFile;
};

// Exit codes: 0 stopped cleanly, 1 could not serve, 2 wrong command line.
[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "pqbusio: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// The environment is read before the arguments, so --device-dir wins over VANTRELL_DEVICE_DIR,
// which wins over the built-in folder. A variable set to an empty string counts as unset, and of a
// repeated option the last value stays.
Options ParseOptions(int argc, char** argv) {
    Options options;
    const char* fromEnvironment = std::getenv("VANTRELL_DEVICE_DIR");
    options.deviceDir = fromEnvironment && *fromEnvironment ? fromEnvironment : kDefaultDeviceDir;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        // Every option but help takes a value, so an option in last place ends here before its
        // name is checked; the message therefore covers both cases.
        if (i + 1 >= argc) {
            UsageError("unknown option or missing value: " + option);
        }
        // Taken as the value whatever it looks like: "--wav --help" names a file called --help.
        std::string value = argv[++i];
        if (option == "--backend") {
            options.backend = value;
        } else if (option == "--reject-error") {
            char* end = nullptr;
            // Base 0 accepts decimal, hexadecimal and octal, so 31, 0x1F and 037 all give 31. The
            // end pointer catches trailing text such as "31x". Zero is refused because it is the
            // success code, and the reject backend would then report success.
            unsigned long code = std::strtoul(value.c_str(), &end, 0);
            if (value.empty() || *end != '\0' || code == 0 || code > 0xFFFFFFFFul) {
                UsageError("--reject-error needs a non-zero error code");
            }
            options.rejectError = static_cast<uint32_t>(code);
        } else if (option == "--device-dir") {
            options.deviceDir = value;
        } else if (option == "--name") {
            options.name = value;
        } else if (option == "--wav") {
            options.wavFile = value;
        } else if (option == "--timeline") {
            options.timelineFile = value;
        } else {
            UsageError("unknown option: " + option);
        }
    }
    if (options.backend != "emulate" && options.backend != "port" && options.backend != "reject") {
        UsageError("unknown backend: " + options.backend);
    }
    return options;
}

bool WriteFile(const std::string& path, const char* what,
               const std::function<void(std::ostream&)>& write) {
    std::ofstream out(path, std::ios::binary);
    if (out) {
        write(out);
        // Buffered data may reach the file only at close, so the stream is tested after it; that
        // one test covers a failed open, write or flush.
        out.close();
    }
    if (!out) {
        std::fprintf(stderr, "pqbusio: cannot write %s %s\n", what, path.c_str());
        return false;
    }
    std::printf("pqbusio: wrote %s %s\n", what, path.c_str());
    return true;
}

// A signal handler gets no context argument, so it finds the server here. Set before the handlers
// are installed and cleared after Run, so a later signal does nothing.
pqbusio::Server* g_server = nullptr;

extern "C" void OnStopSignal(int) {
    if (g_server) {
        g_server->RequestStop();
    }
}

/// A program that reads our lines through a pipe (the host simulator) may end without stopping
/// us, e.g. killed by a signal: stop serving as soon as the pipe has no reader any more.
void StopWhenOutputReaderLeaves(pqbusio::Server& server, const std::atomic<bool>& stopped) {
    while (!stopped) {
        // No events are requested because poll reports POLLERR and POLLHUP regardless. The 200 ms
        // timeout bounds how long main waits in join once it has set the flag.
        pollfd output{STDOUT_FILENO, 0, 0};
        if (poll(&output, 1, 200) > 0 && (output.revents & (POLLERR | POLLHUP)) != 0) {
            server.RequestStop();
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);

    // Printed start times count from here: a tone that starts 1500 ms later shows as 1.500 s.
    double origin = pqbusio::SteadyClockMs();
    pqbusio::SpeakerModel speaker;
    unsigned toneNumber = 0;
    speaker.SetToneListener([&](const pqbusio::RecordedTone& tone) {
        std::printf("tone %u: %.1f Hz (count %u) at %.3f s for %.1f ms\n", ++toneNumber,
                    tone.frequencyHz, tone.count, (tone.startMs - origin) / 1000,
                    tone.endMs - tone.startMs);
        // Stdout is fully buffered when it is a pipe, so without the flush a reader would get the
        // tone lines late.
        std::fflush(stdout);
    });

    std::unique_ptr<pqbusio::PortBackend> backend;
    if (options.backend == "port") {
        std::string error;
        auto ports = pqbusio::OpenHardwarePorts(error);
        if (!ports) {
            std::fprintf(stderr, "pqbusio: %s\n", error.c_str());
            return 1;
        }
        backend = std::make_unique<pqbusio::ObservedBackend>(std::move(ports), speaker);
    } else if (options.backend == "reject") {
        backend = std::make_unique<pqbusio::RejectBackend>(options.rejectError);
    }
    // No backend object means emulate: the model answers the ports itself. Both are declared
    // before the server and so outlive the reference it keeps.
    pqbusio::PortBackend& served = backend ? *backend : speaker;

    pqbusio::Server server({options.deviceDir, options.name}, served);
    std::string error;
    if (!server.Open(error)) {
        std::fprintf(stderr, "pqbusio: %s\n", error.c_str());
        return 1;
    }
    g_server = &server;
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    // Comes after Open, when the socket already listens, so a program that reads this line can
    // connect at once.
    std::printf("pqbusio: serving %s with the %s backend\n", server.SocketPath().c_str(),
                options.backend.c_str());
    std::fflush(stdout);
    std::atomic<bool> stopped{false};
    std::thread readerWatch(StopWhenOutputReaderLeaves, std::ref(server), std::cref(stopped));
    server.Run();
    // After a signal the watch thread is still polling, and this flag lets it leave. It must be
    // joined before the server it refers to is destroyed.
    stopped = true;
    readerWatch.join();
    g_server = nullptr;

    // Run ends with the served backend's Finish, so the tones are copied only after a sounding one
    // had its chance to be closed.
    std::vector<pqbusio::RecordedTone> tones = speaker.Tones();
    std::printf("pqbusio: stopped after %zu tones\n", tones.size());
    bool written = true;
    if (!options.wavFile.empty()) {
        // A failed WAV file does not keep the timeline from being written; either failure makes
        // the exit code 1.
        written &= WriteFile(options.wavFile, "WAV",
                             [&](std::ostream& out) { pqbusio::WriteWav(out, tones); });
    }
    if (!options.timelineFile.empty()) {
        written &= WriteFile(options.timelineFile, "timeline",
                             [&](std::ostream& out) { pqbusio::WriteTimelineSvg(out, tones); });
    }
    std::fflush(stdout);
    return written ? 0 : 1;
}
