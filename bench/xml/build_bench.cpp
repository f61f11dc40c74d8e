// Building a message from scratch and producing its text: the engine's edits and its composer
// beside pugixml's builder and writer, and beside appending the same text to a string; prints
// the ratios for each message.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>

#include "xml/bench_support.h"
#include "xml/xml_composer.h"
#include "xml/xml_document.h"

namespace {

/// A name or value in the engine's form and in pugixml's.
struct Piece {
    std::u16string_view wide;
    const char* narrow;
};

/// A message of the module: "SIP" with its version, "CMD" with its header numbers (and a message
/// id when it has one), then "STATUS" 0 and "DATA" with its type as children of the command.
/// The builders write the names as literals and take the values from here, as the module does.
struct Message {
    const char* label;
    /// What every builder produces (pugixml without the line breaks, which it cannot write as
    /// CR LF).
    std::u16string_view text;
    Piece header[4]; ///< OC, OE, OI, CA
    Piece mid;       ///< Empty when the message has none.
    Piece type;
    Piece data;
};

constexpr const char16_t* kHeaderNames[] = {u"OC", u"OE", u"OI", u"CA"};
constexpr const char* kNarrowHeaderNames[] = {"OC", "OE", "OI", "CA"};

#define PIECE(text)                                                                                \
    Piece {                                                                                        \
        u"" text, text                                                                             \
    }

const Message kMessages[] = {
    {"Alert",
     u"<SIP Version=\"1\">\r\n"
     u"<CMD OC=\"2322\" OE=\"00\" OI=\"00\" CA=\"01\">\r\n"
     u"<STATUS>0</STATUS>\r\n"
     u"<DATA Type=\"BYTE\">01</DATA>\r\n"
     u"</CMD>\r\n"
     u"</SIP>\r\n",
     {PIECE("2322"), PIECE("00"), PIECE("00"), PIECE("01")},
     PIECE(""),
     PIECE("BYTE"),
     PIECE("01")},
    // The typical message that the parse benchmark reads: an alert with its tone sequence.
    {"Tones",
     u"<SIP Version=\"1\">\r\n"
     u"<CMD OC=\"2322\" OE=\"00\" OI=\"00\" CA=\"01\" MID=\"4F1A\">\r\n"
     u"<STATUS>0</STATUS>\r\n"
     u"<DATA Type=\"BINARY\">"
     u"B80B0000F4010000F4010000DC050000F4010000F4010000"
     u"B80B0000F4010000F4010000DC050000F4010000F4010000"
     u"B80B0000F4010000F4010000DC050000F4010000F4010000"
     u"B80B0000F4010000"
     u"</DATA>\r\n"
     u"</CMD>\r\n"
     u"</SIP>\r\n",
     {PIECE("2322"), PIECE("00"), PIECE("00"), PIECE("01")},
     PIECE("4F1A"),
     PIECE("BINARY"),
     PIECE("B80B0000F4010000F4010000DC050000F4010000F4010000"
           "B80B0000F4010000F4010000DC050000F4010000F4010000"
           "B80B0000F4010000F4010000DC050000F4010000F4010000"
           "B80B0000F4010000")},
};

#undef PIECE

// The pieces are literals, so their wide forms end in a NUL, as the edits take them.
const char16_t* Terminated(std::u16string_view piece) {
    return piece.data();
}

// The steps of the message layer: the root with its version, the command under it with its
// header, then status and data as children of the command.
std::u16string BuildWithEdits(const Message& message) {
    CXmlDocument document;
    document.AddElementEx(u"SIP", nullptr, 0);
    document.SetAttributeAt(document.GetMainPosition(), u"Version", u"1");
    document.ResetPosition();
    document.FindElement(u"SIP");
    document.EnterElement();
    document.AddElementEx(u"CMD", nullptr, 0);
    const int command = document.GetMainPosition();
    for (int i = 0; i < 4; ++i)
        document.SetAttributeAt(command, kHeaderNames[i], Terminated(message.header[i].wide));
    if (!message.mid.wide.empty())
        document.SetAttributeAt(command, u"MID", Terminated(message.mid.wide));
    document.AddElementEx(u"STATUS", u"0", CXmlDocument::kAddAsChild);
    document.AddElementEx(u"DATA", Terminated(message.data.wide), CXmlDocument::kAddAsChild);
    document.SetAttributeAt(document.GetChildPosition(), u"Type", Terminated(message.type.wide));
    return document.GetDocumentText();
}

/// Opens to the benchmark the one-edit add of an element with its attributes.
class AttributeDocument : public CXmlDocument {
public:
    using CXmlDocument::AddElementWithAttributes;
    using CXmlDocument::AttributeText;
};

// The message layer's way: each element is added with its attributes in one edit.
std::u16string BuildWithEditsAttributesAtOnce(const Message& message) {
    AttributeDocument document;
    const AttributeDocument::AttributeText version{u"Version", u"1"};
    document.AddElementWithAttributes(u"SIP", nullptr, &version, 1, 0);
    document.EnterElement();
    const AttributeDocument::AttributeText header[] = {{u"OC", Terminated(message.header[0].wide)},
                                                       {u"OE", Terminated(message.header[1].wide)},
                                                       {u"OI", Terminated(message.header[2].wide)},
                                                       {u"CA", Terminated(message.header[3].wide)},
                                                       {u"MID", Terminated(message.mid.wide)}};
    document.AddElementWithAttributes(u"CMD", nullptr, header, message.mid.wide.empty() ? 4 : 5, 0);
    document.AddElementEx(u"STATUS", u"0", CXmlDocument::kAddAsChild);
    const AttributeDocument::AttributeText type{u"Type", Terminated(message.type.wide)};
    document.AddElementWithAttributes(u"DATA", Terminated(message.data.wide), &type, 1,
                                      CXmlDocument::kAddAsChild);
    return document.GetDocumentText();
}

// The composer: the elements written in document order, the document taking text and layout.
// Its calls take views, here of lengths known when compiled.
std::u16string BuildWithComposer(const Message& message) {
    using namespace std::string_view_literals;
    xml::CXmlComposer composer(message.text.size());
    composer.Open(u"SIP"sv);
    composer.Attribute(u"Version"sv, u"1"sv);
    composer.Open(u"CMD"sv);
    composer.Attribute(u"OC"sv, message.header[0].wide);
    composer.Attribute(u"OE"sv, message.header[1].wide);
    composer.Attribute(u"OI"sv, message.header[2].wide);
    composer.Attribute(u"CA"sv, message.header[3].wide);
    if (!message.mid.wide.empty())
        composer.Attribute(u"MID"sv, message.mid.wide);
    composer.Element(u"STATUS"sv, u"0"sv);
    composer.Open(u"DATA"sv);
    composer.Attribute(u"Type"sv, message.type.wide);
    composer.Text(message.data.wide);
    composer.Close();
    composer.Close();
    composer.Close();
    CXmlDocument document;
    composer.MoveInto(document);
    return document.GetDocumentText();
}

// Collects pugixml's output. The writer may hand over a document in several chunks, so each call
// appends; `size` counts bytes.
struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

// pugixml at its fastest: raw output (no indentation, no declaration).
std::string BuildWithPugixml(const Message& message) {
    pugi::xml_document document;
    pugi::xml_node sip = document.append_child("SIP");
    sip.append_attribute("Version").set_value("1");
    pugi::xml_node command = sip.append_child("CMD");
    for (int i = 0; i < 4; ++i)
        command.append_attribute(kNarrowHeaderNames[i]).set_value(message.header[i].narrow);
    if (!message.mid.wide.empty())
        command.append_attribute("MID").set_value(message.mid.narrow);
    command.append_child("STATUS").text().set("0");
    pugi::xml_node data = command.append_child("DATA");
    data.text().set(message.data.narrow);
    data.append_attribute("Type").set_value(message.type.narrow);
    StringWriter writer;
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return std::move(writer.text);
}

// The floor: the same pieces appended to a string, nothing else.
std::u16string BuildByAppending(const Message& message) {
    std::u16string text;
    text += u"<SIP";
    text += u" Version=\"";
    text += u"1";
    text += u"\">\r\n<CMD";
    for (int i = 0; i < 4; ++i) {
        text += u' ';
        text += kHeaderNames[i];
        text += u"=\"";
        text += message.header[i].wide;
        text += u'"';
    }
    if (!message.mid.wide.empty()) {
        text += u" MID=\"";
        text += message.mid.wide;
        text += u'"';
    }
    text += u">\r\n<STATUS>";
    text += u"0";
    text += u"</STATUS>\r\n<DATA Type=\"";
    text += message.type.wide;
    text += u"\">";
    text += message.data.wide;
    text += u"</DATA>\r\n</CMD>\r\n</SIP>\r\n";
    return text;
}

struct Builder {
    const char* name;
    std::size_t (*build)(const Message&);
};

template <auto build> std::size_t Length(const Message& message) {
    auto text = build(message);
    benchmark::DoNotOptimize(text.data());
    return text.size();
}

const Builder kBuilders[] = {
    {"edits", Length<BuildWithEdits>},       {"at once", Length<BuildWithEditsAttributesAtOnce>},
    {"composed", Length<BuildWithComposer>}, {"pugixml", Length<BuildWithPugixml>},
    {"append", Length<BuildByAppending>},
};

std::string BenchmarkName(const Message& message, const char* builder) {
    return std::string("Build/") + message.label + "/" + builder;
}

void Measure(benchmark::State& state, const Message* message, const Builder* builder) {
    std::size_t characters = 0;
    for (auto _ : state)
        characters = builder->build(*message);
    state.SetItemsProcessed(state.iterations() * std::int64_t(characters));
}

void PrintSummary(const bench::Report& reporter) {
    std::FILE* out = reporter.Table();
    for (const Message& message : kMessages) {
        const auto* pugixml = reporter.Find(BenchmarkName(message, "pugixml"));
        const auto* append = reporter.Find(BenchmarkName(message, "append"));
        if (pugixml == nullptr || append == nullptr)
            continue;
        std::fprintf(out, "\nBuilding the %s message (%zu characters) and producing its text:\n",
                     message.label, message.text.size());
        std::fprintf(out, "  %-10s %10s %12s %12s\n", "builder", "ns", "x pugixml", "x append");
        for (const Builder& builder : kBuilders) {
            if (const auto* result = reporter.Find(BenchmarkName(message, builder.name)))
                std::fprintf(out, "  %-10s %10.1f %12.2f %12.2f\n", builder.name,
                             result->nanoseconds, pugixml->nanoseconds / result->nanoseconds,
                             append->nanoseconds / result->nanoseconds);
        }
    }
}

// pugixml writes no line breaks; every other builder must write the message exactly.
bool BuildersAgree() {
    bool agree = true;
    for (const Message& message : kMessages) {
        for (auto build : {BuildWithEdits, BuildWithEditsAttributesAtOnce, BuildWithComposer,
                           BuildByAppending}) {
            if (build(message) != message.text) {
                std::fprintf(stderr, "build_bench: a builder does not write the %s message\n",
                             message.label);
                agree = false;
            }
        }
    }
    return agree;
}

} // namespace

int main(int argc, char** argv) {
    if (!BuildersAgree())
        return 1;
    for (const Message& message : kMessages)
        for (const Builder& builder : kBuilders)
            benchmark::RegisterBenchmark(BenchmarkName(message, builder.name).c_str(), Measure,
                                         &message, &builder);
    return bench::RunAndSummarise(argc, argv, PrintSummary);
}
