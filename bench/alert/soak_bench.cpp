// Soak run of the alert module through its message entry points, and the pending-alerts
// request answered by the module beside the same parse, edit and write done with pugixml.
//
// The soak drives a million round trips with tracing off: a warning alert (the host answers
// the status query with a warning and gets the alert-added notification), a pending-alerts
// request and an acknowledgement (which clears the alert and notifies the host again), over
// and over, so the pending list stays bounded. It prints messages per second and the resident
// memory at the start, in the middle and at the end, which must not grow.
//
// Then Google Benchmark measures the pending-alerts request: ours through
// ProcessRequestBuffer (the host's UTF-16 block in, a fresh block out), pugixml parsing the
// same UTF-16 message, reading its header, writing the status and the one-byte answer and
// saving it as UTF-16 into a fresh block. pugixml on UTF-8 text is reported too, as the form
// most favourable to it. The ratio is pugixml time / our time (above 1: faster than pugixml).
#include "alert/alert_module.h"
#include "debug/trace.h"
#include "platform/global_memory.h"
#include "platform/process.h"
#include "report.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kCabinet = 3;

// ---------------------------------------------------------------------------------------------
// The host's messages
// ---------------------------------------------------------------------------------------------

const char16_t kWarningAlert[] =
    u"<SIP Version=\"1\">\r\n<CMD OC=\"2322\" OE=\"10\" OI=\"07\" CA=\"03\" MID=\"00010002\">\r\n"
    u"<DATA Type=\"BYTE\">02</DATA>\r\n</CMD>\r\n</SIP>\r\n";
const char16_t kPendingRequest[] =
    u"<SIP Version=\"1\">\r\n<CMD OC=\"2240\" OE=\"00\" OI=\"00\" CA=\"03\" MID=\"00010003\"/>\r\n"
    u"</SIP>\r\n";
const char16_t kAcknowledgement[] =
    u"<SIP Version=\"1\">\r\n<CMD OC=\"2241\" OE=\"00\" OI=\"00\" CA=\"03\" MID=\"00010004\"/>\r\n"
    u"</SIP>\r\n";
const char16_t kConfigurationAnswer[] =
    u"<SIP Version=\"1\"><CMD OC=\"E001\" OE=\"400\" OI=\"00\" CA=\"03\"><STATUS>0</STATUS>"
    u"<DATA Type=\"BYTE\">00</DATA></CMD></SIP>";
const char16_t kWarningStatus[] =
    u"<SIP Version=\"1\"><CMD OC=\"230F\" OE=\"00\" OI=\"00\" CA=\"03\"><STATUS>0</STATUS>"
    u"<DATA Type=\"BYTE\">02</DATA></CMD></SIP>";

/// A host that answers the configuration query once and every status query with a warning,
/// and takes notifications as they are; the buffer rules of a real host.
class SoakHost final : public CIExtensionHost {
public:
    int SendRequest(CIExtensionModule*, char16_t** buffer, uint32_t) override {
        platform::GlobalFreeText(*buffer);
        *buffer = platform::GlobalAllocText(m_started ? kWarningStatus : kConfigurationAnswer);
        ++requests;
        return 1;
    }
    int SendNotification(CIExtensionModule*, char16_t**) override {
        ++notifications;
        return 1;
    }
    int ModuleStarted(CIExtensionModule*, int) override {
        m_started = true;
        return 1;
    }

    uint64_t requests = 0;
    uint64_t notifications = 0;

private:
    bool m_started = false;
};

/// A module started with beeping off, its host, and the host's side of the buffer exchange.
struct Harness {
    Harness() {
        module.SetCabinetNumber(kCabinet);
        module.Start(&host, 0);
    }
    ~Harness() { module.Stop(); }

    /// One message through an entry point; the answer's first character, so nothing is elided.
    char16_t Send(const char16_t* text, bool request) {
        char16_t* buffer = platform::GlobalAllocText(text);
        if (request)
            module.ProcessRequestBuffer(&buffer);
        else
            module.ProcessReplyBuffer(&buffer);
        char16_t first = buffer != nullptr ? buffer[0] : u'\0';
        platform::GlobalFreeText(buffer);
        return first;
    }

    SoakHost host;
    CAlertExtensionModule module;
};

// ---------------------------------------------------------------------------------------------
// The soak
// ---------------------------------------------------------------------------------------------

double ResidentMegabytes() {
    platform::ProcessMemoryCounters counters;
    return platform::GetProcessMemoryInfo(counters) ? counters.workingSet / 1048576.0 : -1.0;
}

/// What a soak measured.
struct SoakFigures {
    uint64_t roundTrips = 0;
    double seconds = 0;
    double startMb = 0, middleMb = 0, endMb = 0;
};

/// Runs `roundTrips` messages (alert, request, acknowledgement in turn), prints the rate, what
/// the host saw and the resident memory to `out`, and returns the figures.
SoakFigures Soak(uint64_t roundTrips, std::FILE* out) {
    Harness harness;
    const char16_t* const cycle[] = {kWarningAlert, kPendingRequest, kAcknowledgement};
    // A first stretch warms the allocator up, so the start is measured in the steady state.
    for (uint64_t i = 0; i < 30000; ++i)
        harness.Send(cycle[i % 3], i % 3 != 0);

    SoakFigures figures;
    figures.roundTrips = roundTrips;
    figures.startMb = ResidentMegabytes();
    figures.middleMb = figures.startMb;
    uint64_t check = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < roundTrips; ++i) {
        check += harness.Send(cycle[i % 3], i % 3 != 0);
        if (i == roundTrips / 2)
            figures.middleMb = ResidentMegabytes();
    }
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.endMb = ResidentMegabytes();

    std::fprintf(
        out, "soak: %llu round trips through the entry points in %.2f s: %.0f messages/s\n",
        static_cast<unsigned long long>(roundTrips), figures.seconds, roundTrips / figures.seconds);
    std::fprintf(out, "soak: host saw %llu requests and %llu notifications (check %llu)\n",
                 static_cast<unsigned long long>(harness.host.requests),
                 static_cast<unsigned long long>(harness.host.notifications),
                 static_cast<unsigned long long>(check));
    std::fprintf(out,
                 "soak: resident memory start %.2f MB, middle %.2f MB, end %.2f MB (%+.2f MB)\n",
                 figures.startMb, figures.middleMb, figures.endMb, figures.endMb - figures.startMb);
    // Yes only when the last cycle ends after its alert.
    std::fprintf(out, "soak: alerts pending at the end: %s\n\n",
                 harness.module.HasPendingAlerts() ? "yes" : "none");
    return figures;
}

// ---------------------------------------------------------------------------------------------
// The pending-alerts request: ours and pugixml's
// ---------------------------------------------------------------------------------------------

void PendingRequestOurs(benchmark::State& state) {
    Harness harness;
    harness.Send(kWarningAlert, false); // one alert pending: the answer is 1
    for (auto _ : state)
        benchmark::DoNotOptimize(harness.Send(kPendingRequest, true));
}

struct BlockWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
    }
};

/// The module's work on the request, done with pugixml: parse, check the cabinet and the
/// opcode, status 19, then the one-byte answer with status 0, written back into a new block.
template <pugi::xml_encoding Encoding>
char16_t PugixmlAnswer(const void* text, size_t bytes, BlockWriter& writer) {
    pugi::xml_document doc;
    doc.load_buffer(text, bytes, pugi::parse_default, Encoding);
    pugi::xml_node cmd = doc.child("SIP").child("CMD");
    const auto cabinet =
        static_cast<int32_t>(std::strtoul(cmd.attribute("CA").value(), nullptr, 16));
    const auto opcode = std::strtoul(cmd.attribute("OC").value(), nullptr, 16);
    pugi::xml_node status = cmd.child("STATUS");
    if (!status)
        status = cmd.append_child("STATUS");
    status.text() = "13";
    if ((cabinet == kCabinet || cabinet == -1) && opcode == 0x2240) {
        pugi::xml_node data = cmd.child("DATA");
        if (!data)
            data = cmd.append_child("DATA");
        data.remove_attributes();
        data.append_attribute("Type") = "BYTE";
        data.text() = "01";
        status.text() = "0";
    }
    writer.bytes.clear();
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, Encoding);
    // The answer goes back to the host in a fresh block, as ours does.
    auto* block = static_cast<char*>(platform::GlobalAllocFixed(writer.bytes.size() + 2));
    std::memcpy(block, writer.bytes.data(), writer.bytes.size());
    block[writer.bytes.size()] = block[writer.bytes.size() + 1] = 0;
    char16_t first = static_cast<char16_t>(block[0]);
    platform::GlobalFreeHandle(platform::GlobalHandleOf(block));
    return first;
}

void PendingRequestPugixmlUtf16(benchmark::State& state) {
    BlockWriter writer;
    const size_t bytes = std::char_traits<char16_t>::length(kPendingRequest) * 2;
    for (auto _ : state) {
        // The host's block, as ours receives it.
        char16_t* block = platform::GlobalAllocText(kPendingRequest);
        benchmark::DoNotOptimize(PugixmlAnswer<pugi::encoding_utf16_le>(block, bytes, writer));
        platform::GlobalFreeText(block);
    }
}

void PendingRequestPugixmlUtf8(benchmark::State& state) {
    BlockWriter writer;
    std::string text;
    for (const char16_t* c = kPendingRequest; *c; ++c)
        text += static_cast<char>(*c);
    for (auto _ : state) {
        auto* block = static_cast<char*>(platform::GlobalAllocFixed(text.size() + 1));
        std::memcpy(block, text.c_str(), text.size() + 1);
        benchmark::DoNotOptimize(PugixmlAnswer<pugi::encoding_utf8>(block, text.size(), writer));
        platform::GlobalFreeHandle(platform::GlobalHandleOf(block));
    }
}

/// Our pending-alerts request is to be at least this many times as fast as pugixml's.
constexpr double kRequestGoal = 2.0;

/// The closing table: the soak's rate and memory, the request rates and their ratios.
void PrintTable(const bench::Report& report, const SoakFigures* soak) {
    std::FILE* out = report.Table();
    std::fprintf(out, "\n%-30s %14s %10s\n", "work", "per second", "ratio");
    if (soak != nullptr)
        std::fprintf(out, "%-30s %14.0f %10s  resident memory %+.2f MB over the run\n",
                     "soak (messages)", soak->roundTrips / soak->seconds, "",
                     soak->endMb - soak->startMb);
    const bench::Report::Result* ours = report.Find("PendingRequest/Ours");
    if (ours == nullptr)
        return;
    std::fprintf(out, "%-30s %14.0f %10s\n", "PendingRequest/Ours", 1e9 / ours->nanoseconds, "");
    for (const auto& [name, result] : report.Results()) {
        if (name.rfind("PendingRequest/Pugixml", 0) != 0)
            continue;
        const double ratio = result.nanoseconds / ours->nanoseconds;
        std::fprintf(out, "%-30s %14.0f %9.2fx  ours is %.2fx as fast %s\n", name.c_str(),
                     1e9 / result.nanoseconds, ratio, ratio,
                     bench::Report::Goal(ratio, kRequestGoal).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    g_Debug.ApplySettings({}); // tracing off, whatever the registry says
    uint64_t roundTrips = 1000000;
    // --soak=N sets the number of round trips (0 skips the soak).
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--soak=", 7) == 0) {
            roundTrips = std::strtoull(argv[i] + 7, nullptr, 10);
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    bench::Report report(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::optional<SoakFigures> soak;
    if (roundTrips != 0)
        soak = Soak(roundTrips, report.Table());

    benchmark::RegisterBenchmark("PendingRequest/Ours", PendingRequestOurs);
    benchmark::RegisterBenchmark("PendingRequest/PugixmlUtf16", PendingRequestPugixmlUtf16);
    benchmark::RegisterBenchmark("PendingRequest/PugixmlUtf8", PendingRequestPugixmlUtf8);
    benchmark::RunSpecifiedBenchmarks(&report);
    PrintTable(report, soak ? &*soak : nullptr);
    benchmark::Shutdown();
    return 0;
}
