// Host messages: building the module's outgoing messages with their text, and reading an
// incoming alert, measured beside the same work done with pugixml in the same run.
//
// Our messages are UTF-16, as the host exchanges them. Debian's pugixml is built for char, so
// the same work with pugixml reads and writes that UTF-16 text, converting it while loading and
// saving ("Pugixml16/"). Its side is also measured on the same messages as UTF-8 text
// ("Pugixml/", its own character type, no conversion), as the form most favourable to it. It
// writes "\n" where ours writes "\r\n". At the end the program prints messages per second for
// each and the ratios (pugixml time / our time, so above 1 means faster than pugixml).
#include "message/sip_message.h"

#include "report.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// The messages
// ---------------------------------------------------------------------------------------------

constexpr std::uint32_t kCabinet = 1;

/// One outgoing message of the module: header and an optional one-byte value.
struct Outgoing {
    const char* name;
    std::uint32_t opcode;
    std::uint32_t extension;
    bool hasDataByte;
};

const Outgoing kOutgoing[] = {
    {"ConfigurationRequest", 0xE001, 0x0400, false},
    {"StatusQuery", 0x230F, 0, false},
    {"AlertAddedNotification", 0x2240, 0, true},
    {"AcknowledgeNotification", 0x2241, 0, true},
};

const char16_t kIncomingAlert[] =
    u"<SIP Version=\"1\">\r\n"
    u"<CMD OC=\"2322\" OE=\"10\" OI=\"00\" CA=\"01\" MID=\"00010002\">\r\n"
    u"<STATUS>0</STATUS>\r\n"
    u"<DATA Type=\"BYTE\">02</DATA>\r\n"
    u"</CMD>\r\n"
    u"</SIP>\r\n";

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Ours
// ---------------------------------------------------------------------------------------------

void BuildOurs(benchmark::State& state, const Outgoing& message) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        // As the module builds them: from the header, the notifications with their byte.
        CSipMessage sip =
            message.hasDataByte
                ? CSipMessage(message.opcode, kCabinet, 1)
                : CSipMessage(CSipMessage::Header{message.opcode, message.extension, kCabinet});
        // The text handed to the host is a copy of the document text.
        std::u16string buffer = sip.GetDocumentText();
        bytes += buffer.size() * sizeof(char16_t);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void ReadOurs(benchmark::State& state) {
    for (auto _ : state) {
        CSipMessage alert(kIncomingAlert);
        std::uint32_t sum = alert.GetCommandValue(u"OC") + alert.GetCommandValue(u"OE") +
                            alert.GetCommandValue(u"OI") + alert.GetCommandValue(u"CA") +
                            static_cast<std::uint32_t>(alert.GetStatus()) + alert.GetDataByte();
        benchmark::DoNotOptimize(sum);
    }
}

// ---------------------------------------------------------------------------------------------
// pugixml
// ---------------------------------------------------------------------------------------------

/// "%02X" without the printf machinery.
struct Hex02 {
    explicit Hex02(std::uint32_t value) {
        char* end = std::to_chars(text + 1, text + sizeof text - 1, value, 16).ptr;
        *end = '\0';
        char* first = text + 1;
        if (end - first < 2)
            *--first = '0';
        for (char* c = first; *c; ++c)
            if (*c >= 'a')
                *c = static_cast<char>(*c - 'a' + 'A');
        begin = first;
    }
    char text[12] = {};
    const char* begin;
};

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

/// The text that pugixml reads and writes: UTF-8, or UTF-16 as the host exchanges it.
enum class PeerText { Utf8, Utf16 };

pugi::xml_encoding EncodingOf(PeerText text) {
    return text == PeerText::Utf8 ? pugi::encoding_utf8 : pugi::encoding_utf16_le;
}

void BuildPugixml(benchmark::State& state, const Outgoing& message, PeerText text) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_node sip = doc.append_child("SIP");
        sip.append_attribute("Version") = 1;
        pugi::xml_node cmd = sip.append_child("CMD");
        cmd.append_attribute("OC") = Hex02(message.opcode).begin;
        cmd.append_attribute("OE") = Hex02(message.extension).begin;
        cmd.append_attribute("OI") = "00";
        cmd.append_attribute("CA") = Hex02(kCabinet).begin;
        if (message.hasDataByte) {
            pugi::xml_node data = cmd.append_child("DATA");
            data.append_attribute("Type") = "BYTE";
            data.text() = Hex02(1).begin;
            cmd.append_child("STATUS").text() = "0";
        }
        StringWriter writer;
        doc.save(writer, "", pugi::format_indent | pugi::format_no_declaration, EncodingOf(text));
        bytes += writer.text.size();
        benchmark::DoNotOptimize(writer.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

std::uint32_t PugiHex(const char* text) {
    return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 16));
}

void ReadPugixml(benchmark::State& state, PeerText peerText) {
    const std::string narrow = Narrow(kIncomingAlert);
    const std::u16string_view wide = kIncomingAlert;
    const void* const text = peerText == PeerText::Utf8 ? static_cast<const void*>(narrow.data())
                                                        : static_cast<const void*>(wide.data());
    const std::size_t size =
        peerText == PeerText::Utf8 ? narrow.size() : wide.size() * sizeof(char16_t);
    for (auto _ : state) {
        pugi::xml_document doc;
        doc.load_buffer(text, size, pugi::parse_default, EncodingOf(peerText));
        pugi::xml_node cmd = doc.child("SIP").child("CMD");
        std::uint32_t sum = 0;
        for (const char* name : {"OC", "OE", "OI", "CA"})
            sum += PugiHex(cmd.attribute(name).value());
        pugi::xml_node status = cmd.child("STATUS");
        sum += status ? PugiHex(status.child_value()) : 19;
        pugi::xml_node data = cmd.child("DATA");
        if (data && std::string_view(data.attribute("Type").value()) == "BYTE")
            sum += PugiHex(data.child_value()) & 0xFF;
        benchmark::DoNotOptimize(sum);
    }
}

// ---------------------------------------------------------------------------------------------
// Registration and the ratio report
// ---------------------------------------------------------------------------------------------

/// The ratio table: messages per second of ours and of pugixml on either text.
void PrintRatios(const bench::Report& report) {
    std::FILE* out = report.Table();
    std::fprintf(out, "\n%-34s %14s %14s %8s %14s %8s\n", "work", "ours msg/s", "pugixml msg/s",
                 "ratio", "utf-16 msg/s", "ratio");
    for (const auto& [name, result] : report.Results()) {
        if (name.rfind("Ours/", 0) != 0)
            continue;
        const std::string work = name.substr(5);
        const bench::Report::Result* utf8 = report.Find("Pugixml/" + work);
        const bench::Report::Result* utf16 = report.Find("Pugixml16/" + work);
        if (utf8 == nullptr || utf16 == nullptr)
            continue;
        const double ours = result.nanoseconds;
        std::fprintf(out, "%-34s %14.0f %14.0f %7.2fx %14.0f %7.2fx\n", work.c_str(), 1e9 / ours,
                     1e9 / utf8->nanoseconds, utf8->nanoseconds / ours, 1e9 / utf16->nanoseconds,
                     utf16->nanoseconds / ours);
    }
}

/// Registers one work for pugixml on either text, `run(state, text)`.
template <class Run> void RegisterPugixml(const std::string& work, Run run) {
    benchmark::RegisterBenchmark(("Pugixml/" + work).c_str(), run, PeerText::Utf8)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark(("Pugixml16/" + work).c_str(), run, PeerText::Utf16)
        ->Unit(benchmark::kNanosecond);
}

void RegisterAll() {
    for (const Outgoing& message : kOutgoing) {
        const std::string work = std::string("Build/") + message.name;
        benchmark::RegisterBenchmark(("Ours/" + work).c_str(), BuildOurs, message)
            ->Unit(benchmark::kNanosecond);
        RegisterPugixml(work, [&message](benchmark::State& state, PeerText text) {
            BuildPugixml(state, message, text);
        });
    }
    benchmark::RegisterBenchmark("Ours/Read/IncomingAlert", ReadOurs)->Unit(benchmark::kNanosecond);
    RegisterPugixml("Read/IncomingAlert", ReadPugixml);
}

} // namespace

int main(int argc, char** argv) {
    bench::Report report(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterAll();
    benchmark::RunSpecifiedBenchmarks(&report);
    PrintRatios(report);
    benchmark::Shutdown();
    return 0;
}
