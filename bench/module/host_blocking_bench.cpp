// How long the module keeps the host's thread: every slot and export of the module library,
// loaded by path as a host loads it, timed from the host's side with the time spent in the
// host's own callbacks (requests, notifications) taken out; idle, and while a tone sounds.
// Then how long after Stop, an acknowledgement, a system status OK, "beep off", a new sequence
// and EM_Delete the speaker falls silent, as the emulated device server records it.
//
// Goals: every call under 50 us at the 99th percentile while a tone plays; silence within
// 2 ms. The table gives the median and 99th percentile and the ratio of the 99th percentile to
// its goal (below 1: within it). EM_Delete tells the beep thread to end and does not wait for
// it; the library's unload does, so a host may unload the library right after it.
#include "module/exports.h"
#include "module/extension_host.h"
#include "module/extension_module.h"
#include "platform/global_memory.h"
#include "platform/tooling/dynamic_library.h"
#include "pqbusio/device_harness.h"
#include "support/scratch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCallGoalUs = 50;
constexpr double kSilenceGoalMs = 2;
constexpr int kCallRounds = 2000;
constexpr int kStopRounds = 300;

// ---------------------------------------------------------------------------------------------
// The host's messages
// ---------------------------------------------------------------------------------------------

std::u16string Message(const char16_t* opcode, const char16_t* extension, std::u16string body) {
    std::u16string text = u"<SIP Version=\"1\"><CMD OC=\"" + std::u16string(opcode) + u"\" OE=\"" +
                          extension + u"\" OI=\"07\" CA=\"03\"";
    return body.empty() ? text + u"/></SIP>" : text + u">" + body + u"</CMD></SIP>";
}
std::u16string ByteData(const char16_t* hex) {
    return u"<STATUS>0</STATUS><DATA Type=\"BYTE\">" + std::u16string(hex) + u"</DATA>";
}
std::u16string BinaryData(const char16_t* hex) {
    return u"<STATUS>0</STATUS><DATA Type=\"BINARY\">" + std::u16string(hex) + u"</DATA>";
}

const std::u16string kAlert = Message(u"2322", u"05", u"<DATA Type=\"BYTE\">02</DATA>");
const std::u16string kPending = Message(u"2240", u"00", u"");
const std::u16string kAcknowledge = Message(u"2241", u"00", u"");
const std::u16string kBeepOn = Message(u"E002", u"400", ByteData(u"01"));
const std::u16string kBeepOff = Message(u"E002", u"400", ByteData(u"00"));
const std::u16string kMailOn = Message(u"E002", u"410", ByteData(u"01"));
// One 60 s tone of 1000 Hz as the warning sequence, one of 3000 Hz as the error sequence.
const std::u16string kLongWarning = Message(u"E002", u"401", BinaryData(u"E803000060EA0000"));
const std::u16string kLongError = Message(u"E002", u"402", BinaryData(u"B80B000060EA0000"));

// ---------------------------------------------------------------------------------------------
// The host
// ---------------------------------------------------------------------------------------------

/// Answers the configuration query (beep on) and the status query with `systemState`, and
/// keeps the time spent in its callbacks, which the module's calls do not own.
class TimingHost final : public CIExtensionHost {
public:
    int SendRequest(CIExtensionModule*, char16_t** buffer, uint32_t) override {
        auto start = Clock::now();
        const bool configuration = std::u16string(*buffer).find(u"E001") != std::u16string::npos;
        platform::GlobalFreeText(*buffer);
        *buffer = platform::GlobalAllocText(
            configuration ? Message(u"E001", u"400", ByteData(u"01"))
                          : Message(u"230F", u"00", ByteData(systemState.c_str())));
        inCallbacks += Clock::now() - start;
        return 1;
    }
    int SendNotification(CIExtensionModule*, char16_t**) override { return 1; }
    int ModuleStarted(CIExtensionModule*, int) override { return 1; }

    std::u16string systemState = u"02"; ///< 01 ok, 02 warning, 03 error
    Clock::duration inCallbacks{};
};

// ---------------------------------------------------------------------------------------------
// The module library as a host drives it
// ---------------------------------------------------------------------------------------------

class Library {
public:
    Library() {
        if (!m_library.Load(VANTRELL_LIBRARY_PATH)) {
            std::fprintf(stderr, "cannot load %s: %s\n", VANTRELL_LIBRARY_PATH,
                         m_library.ErrorText().c_str());
            std::exit(3);
        }
        create = m_library.Find<EM_CreateFunction>(kExportCreate);
        destroy = m_library.Find<EM_DeleteFunction>(kExportDelete);
        name = m_library.Find<EM_GetModuleNameFunction>(kExportGetModuleName);
    }

    /// A fresh module, started with beeping on and the long sequences pushed.
    CIExtensionModule* StartModule() {
        create(&module);
        module->SetCabinetNumber(3);
        module->Start(&host, 0);
        Reply(kLongWarning);
        Reply(kLongError);
        return module;
    }
    int Reply(const std::u16string& text) {
        char16_t* buffer = platform::GlobalAllocText(text);
        int result = module->ProcessReplyBuffer(&buffer);
        platform::GlobalFreeText(buffer);
        return result;
    }
    int Request(const std::u16string& text) {
        char16_t* buffer = platform::GlobalAllocText(text);
        int result = module->ProcessRequestBuffer(&buffer);
        platform::GlobalFreeText(buffer);
        return result;
    }

    EM_CreateFunction create = nullptr;
    EM_DeleteFunction destroy = nullptr;
    EM_GetModuleNameFunction name = nullptr;
    CIExtensionModule* module = nullptr;
    TimingHost host;

private:
    platform::DynamicLibrary m_library;
};

// ---------------------------------------------------------------------------------------------
// Measuring
// ---------------------------------------------------------------------------------------------

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()))];
}

struct Figures {
    double median = 0;
    double p99 = 0;
};
Figures Summary(const std::vector<double>& values) {
    return {Percentile(values, 0.5), Percentile(values, 0.99)};
}

/// The emulated speaker and whether it sounds.
class Speaker {
public:
    bool Sounding() {
        uint8_t port = 0;
        speaker.model.ReadPort(0x61, port);
        return (port & 3) == 3;
    }
    bool WaitUntilSounding() {
        return WaitUntil([&] { return Sounding(); });
    }
    bool WaitUntilSilent() {
        return WaitUntil([&] { return !Sounding(); });
    }
    size_t Tones() { return speaker.model.Tones().size(); }
    /// When the tone after the first `before` ones ended, on the steady clock in ms.
    double EndOfToneAfter(size_t before) {
        WaitUntil([&] { return Tones() > before; });
        return speaker.model.Tones()[before].endMs;
    }

    EmulatedSpeaker speaker;
};

/// One timed call: the host's time in it minus its callbacks, in microseconds.
double TimeCall(Library& library, const std::function<void()>& call) {
    library.host.inCallbacks = {};
    auto start = Clock::now();
    call();
    auto spent = Clock::now() - start - library.host.inCallbacks;
    return std::chrono::duration<double, std::micro>(spent).count();
}

struct CallRow {
    const char* name;
    std::function<void(Library&)> call;
    bool stopsTheTone = false;                       ///< the tone must be started again after it
    std::function<void(Library&)> restore = nullptr; ///< untimed, after each call
};

void StartTone(Library& library, Speaker& speaker) {
    library.host.systemState = u"02";
    library.Reply(kAlert);
    speaker.WaitUntilSounding();
}

void PrintCallTable(Library& library, Speaker& speaker) {
    const std::vector<CallRow> rows = {
        {"EM_GetModuleName", [](Library& l) { l.name(); }},
        {"slot 1 GetModuleInfo",
         [](Library& l) {
             alignas(8) unsigned char record[EM_MODULE_INFO::kMinimumSize] = {};
             const uint32_t size = sizeof record;
             std::memcpy(record, &size, sizeof size);
             l.module->GetModuleInfo(reinterpret_cast<EM_MODULE_INFO*>(record));
         }},
        {"slot 2 Initialize", [](Library& l) { l.module->Initialize(); }},
        {"slot 3 Start", [](Library& l) { l.module->Start(&l.host, 0); }},
        {"slot 5 Idle", [](Library& l) { l.module->Idle(); }},
        {"slot 6 reply: alert", [](Library& l) { l.Reply(kAlert); }},
        {"slot 6 reply: mail switch", [](Library& l) { l.Reply(kMailOn); }},
        {"slot 6 reply: pushed sequence", [](Library& l) { l.Reply(kLongError); }},
        {"slot 8 request: alerts pending", [](Library& l) { l.Request(kPending); }},
        {"slot 10 Reserved10", [](Library& l) { l.module->Reserved10(); }},
        {"slot 11 SetCabinetNumber", [](Library& l) { l.module->SetCabinetNumber(3); }},
        {"slot 12 Reserved12", [](Library& l) { l.module->Reserved12(); }},
        {"slot 13 Reserved13", [](Library& l) { l.module->Reserved13(); }},
        {"slot 14 HostEvent", [](Library& l) { l.module->HostEvent(2, 0); }},
        {"slot 15 GetModuleValue", [](Library& l) { l.module->GetModuleValue(); }},
        {"slot 16 SetModuleValue", [](Library& l) { l.module->SetModuleValue(1); }},
        {"slot 17 GetModuleName", [](Library& l) { l.module->GetModuleName(); }},
        {"slot 4 Stop", [](Library& l) { l.module->Stop(); }, true},
        {"slot 8 request: acknowledgement", [](Library& l) { l.Request(kAcknowledge); }, true},
        {"slot 6 reply: alert, status OK", [](Library& l) { l.Reply(kAlert); }, true, nullptr},
        {"slot 6 reply: beep off", [](Library& l) { l.Reply(kBeepOff); }, true,
         [](Library& l) { l.Reply(kBeepOn); }},
    };
    std::printf("\nhost's time in each call, host callbacks excluded (us); goal: p99 under %.0f us "
                "while a tone plays\n",
                kCallGoalUs);
    std::printf("%-34s %11s %10s %13s %12s %9s\n", "call", "idle median", "idle p99", "tone median",
                "tone p99", "p99/goal");
    for (const CallRow& row : rows) {
        const bool statusOk = std::string(row.name).find("status OK") != std::string::npos;
        std::vector<double> idle, playing;
        for (bool tone : {false, true}) {
            std::vector<double>& samples = tone ? playing : idle;
            const int rounds = row.stopsTheTone || !tone ? kStopRounds : kCallRounds;
            for (int i = 0; i < rounds; ++i) {
                if (tone && (i == 0 || row.stopsTheTone))
                    StartTone(library, speaker);
                if (!tone) { // alerts pending, the beep thread waiting, no tone
                    StartTone(library, speaker);
                    library.module->Stop();
                    speaker.WaitUntilSilent();
                }
                if (statusOk)
                    library.host.systemState = u"01";
                samples.push_back(TimeCall(library, [&] { row.call(library); }));
                library.host.systemState = u"02";
                if (row.restore)
                    row.restore(library);
            }
        }
        library.module->Stop();
        speaker.WaitUntilSilent();
        Figures quiet = Summary(idle), loud = Summary(playing);
        std::printf("%-34s %11.1f %10.1f %13.1f %12.1f %9.2f\n", row.name, quiet.median, quiet.p99,
                    loud.median, loud.p99, loud.p99 / kCallGoalUs);
    }
    // The exports that make and destroy the module.
    std::vector<double> createIdle, deleteIdle, deletePlaying;
    for (int i = 0; i < kStopRounds; ++i) {
        library.destroy();
        CIExtensionModule* module = nullptr;
        createIdle.push_back(TimeCall(library, [&] { library.create(&module); }));
        library.module = module;
        library.StartModule();
        StartTone(library, speaker);
        library.module->Stop();
        speaker.WaitUntilSilent();
        deleteIdle.push_back(TimeCall(library, [&] { library.destroy(); }));
        library.StartModule();
        StartTone(library, speaker);
        deletePlaying.push_back(TimeCall(library, [&] { library.destroy(); }));
        library.StartModule();
    }
    Figures create = Summary(createIdle), idleDelete = Summary(deleteIdle),
            playingDelete = Summary(deletePlaying);
    std::printf("%-34s %11.1f %10.1f %13s %12s %9s\n", "EM_Create", create.median, create.p99, "-",
                "-", "-");
    std::printf("%-34s %11.1f %10.1f %13.1f %12.1f %9.2f\n", "EM_Delete", idleDelete.median,
                idleDelete.p99, playingDelete.median, playingDelete.p99,
                playingDelete.p99 / kCallGoalUs);
}

void PrintSilenceTable(Library& library, Speaker& speaker) {
    struct SilenceRow {
        const char* name;
        std::function<void(Library&)> stop;
        std::function<void(Library&)> restore = nullptr;
    };
    const std::vector<SilenceRow> rows = {
        {"Stop", [](Library& l) { l.module->Stop(); }},
        {"acknowledgement", [](Library& l) { l.Request(kAcknowledge); }},
        {"system status OK",
         [](Library& l) {
             l.host.systemState = u"01";
             l.Reply(kAlert);
             l.host.systemState = u"02";
         }},
        {"beep off", [](Library& l) { l.Reply(kBeepOff); }, [](Library& l) { l.Reply(kBeepOn); }},
        {"new sequence (error after warning)",
         [](Library& l) {
             l.host.systemState = u"03";
             l.Reply(kAlert);
             l.host.systemState = u"02";
         }},
        {"EM_Delete", [](Library& l) { l.destroy(); }, [](Library& l) { l.StartModule(); }},
    };
    std::printf("\nfrom the call to silence, as the device server records it (ms); goal: under "
                "%.0f ms\n",
                kSilenceGoalMs);
    std::printf("%-34s %11s %10s %9s\n", "what stops the tone", "median", "p99", "p99/goal");
    for (const SilenceRow& row : rows) {
        std::vector<double> latencies;
        for (int i = 0; i < kStopRounds; ++i) {
            library.module->Stop();
            speaker.WaitUntilSilent();
            StartTone(library, speaker);
            const size_t before = speaker.Tones();
            const double start = pqbusio::SteadyClockMs();
            row.stop(library);
            latencies.push_back(speaker.EndOfToneAfter(before) - start);
            if (row.restore)
                row.restore(library);
        }
        Figures figures = Summary(latencies);
        std::printf("%-34s %11.3f %10.3f %9.2f\n", row.name, figures.median, figures.p99,
                    figures.p99 / kSilenceGoalMs);
    }
    library.module->Stop();
    speaker.WaitUntilSilent();
}

// ---------------------------------------------------------------------------------------------
// Google Benchmark: the pending-alerts request and Stop while a tone sounds
// ---------------------------------------------------------------------------------------------

Library* g_library = nullptr;
Speaker* g_speaker = nullptr;

void BM_PendingRequestWhileATonePlays(benchmark::State& state) {
    StartTone(*g_library, *g_speaker);
    for (auto _ : state)
        g_library->Request(kPending);
    g_library->module->Stop();
    g_speaker->WaitUntilSilent();
}
BENCHMARK(BM_PendingRequestWhileATonePlays)->Unit(benchmark::kMicrosecond);

void BM_StopWhileATonePlays(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        StartTone(*g_library, *g_speaker);
        state.ResumeTiming();
        g_library->module->Stop();
        state.PauseTiming();
        g_speaker->WaitUntilSilent();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopWhileATonePlays)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char** argv) {
    ScratchFolder folder;
    Speaker speaker;
    // The library's trace off (a registry file that is not there), its device the emulator.
    ScopedEnvironment registry{"VANTRELL_REGISTRY", (folder / "none.reg").string()};
    ScopedEnvironment device{"VANTRELL_DEVICE_DIR", speaker.speaker.device.Folder().Path()};
    Library library;
    library.StartModule();
    StartTone(library, speaker); // the beep thread starts with the first tone
    library.module->Stop();
    speaker.WaitUntilSilent();

    PrintCallTable(library, speaker);
    PrintSilenceTable(library, speaker);
    std::printf("\n");

    g_library = &library;
    g_speaker = &speaker;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    library.destroy();
    return 0;
}
