// Building a message from scratch and producing its text: the engine's edits beside pugixml's
// builder and writer, and beside appending the same text to a string; prints the ratios.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <string>

#include "xml/bench_support.h"
#include "xml/xml_composer.h"
#include "xml/xml_document.h"

using namespace std::string_view_literals;

namespace {

// What every builder produces (pugixml without the line breaks, which it cannot write as CR LF).
constexpr std::u16string_view kMessage = u"<SIP Version=\"1\">\r\n"
                                         u"<CMD OC=\"2322\" OE=\"00\" OI=\"00\" CA=\"01\">\r\n"
                                         u"<STATUS>0</STATUS>\r\n"
                                         u"<DATA Type=\"BYTE\">01</DATA>\r\n"
                                         u"</CMD>\r\n"
                                         u"</SIP>\r\n";

// The steps of the message layer: the root with its version, the command under it with its
// four numbers, then status and data as children of the command.
std::u16string BuildWithEngine() {
    CXmlDocument document;
    document.AddElementEx(u"SIP", nullptr, 0);
    document.SetAttributeAt(document.GetMainPosition(), u"Version", u"1");
    document.ResetPosition();
    document.FindElement(u"SIP");
    document.EnterElement();
    document.AddElementEx(u"CMD", nullptr, 0);
    const int command = document.GetMainPosition();
    document.SetAttributeAt(command, u"OC", u"2322");
    document.SetAttributeAt(command, u"OE", u"00");
    document.SetAttributeAt(command, u"OI", u"00");
    document.SetAttributeAt(command, u"CA", u"01");
    document.AddElementEx(u"STATUS", u"0", CXmlDocument::kAddAsChild);
    document.AddElementEx(u"DATA", u"01", CXmlDocument::kAddAsChild);
    document.SetAttributeAt(document.GetChildPosition(), u"Type", u"BYTE");
    return document.GetDocumentText();
}

/// Opens to the benchmark the one-edit add of an element with its attributes.
class AttributeDocument : public CXmlDocument {
public:
    using CXmlDocument::AddElementWithAttributes;
    using CXmlDocument::AttributeText;
};

// The message layer's way: each element is added with its attributes in one edit.
std::u16string BuildWithEngineAttributesAtOnce() {
    AttributeDocument document;
    const AttributeDocument::AttributeText version{u"Version", u"1"};
    document.AddElementWithAttributes(u"SIP", nullptr, &version, 1, 0);
    document.EnterElement();
    const AttributeDocument::AttributeText header[] = {
        {u"OC", u"2322"}, {u"OE", u"00"}, {u"OI", u"00"}, {u"CA", u"01"}};
    document.AddElementWithAttributes(u"CMD", nullptr, header, std::size(header), 0);
    document.AddElementEx(u"STATUS", u"0", CXmlDocument::kAddAsChild);
    const AttributeDocument::AttributeText type{u"Type", u"BYTE"};
    document.AddElementWithAttributes(u"DATA", u"01", &type, 1, CXmlDocument::kAddAsChild);
    return document.GetDocumentText();
}

// The composer: the elements written in document order, the document taking text and layout.
// Its calls take views, here of lengths known when compiled.
std::u16string BuildWithComposer() {
    xml::CXmlComposer composer(kMessage.size());
    composer.Open(u"SIP"sv);
    composer.Attribute(u"Version"sv, u"1"sv);
    composer.Open(u"CMD"sv);
    composer.Attribute(u"OC"sv, u"2322"sv);
    composer.Attribute(u"OE"sv, u"00"sv);
    composer.Attribute(u"OI"sv, u"00"sv);
    composer.Attribute(u"CA"sv, u"01"sv);
    composer.Element(u"STATUS"sv, u"0"sv);
    composer.Open(u"DATA"sv);
    composer.Attribute(u"Type"sv, u"BYTE"sv);
    composer.Text(u"01"sv);
    composer.Close();
    composer.Close();
    composer.Close();
    CXmlDocument document;
    composer.MoveInto(document);
    return document.GetDocumentText();
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

// pugixml at its fastest: raw output (no indentation, no declaration).
std::string BuildWithPugixml() {
    pugi::xml_document document;
    pugi::xml_node sip = document.append_child("SIP");
    sip.append_attribute("Version").set_value("1");
    pugi::xml_node command = sip.append_child("CMD");
    command.append_attribute("OC").set_value("2322");
    command.append_attribute("OE").set_value("00");
    command.append_attribute("OI").set_value("00");
    command.append_attribute("CA").set_value("01");
    command.append_child("STATUS").text().set("0");
    pugi::xml_node data = command.append_child("DATA");
    data.text().set("01");
    data.append_attribute("Type").set_value("BYTE");
    StringWriter writer;
    document.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return std::move(writer.text);
}

// The floor: the same pieces appended to a string, nothing else.
std::u16string BuildByAppending() {
    std::u16string text;
    text += u"<SIP";
    text += u" Version=\"";
    text += u"1";
    text += u"\">\r\n<CMD";
    for (const auto& [name, value] :
         {std::pair{u"OC", u"2322"}, {u"OE", u"00"}, {u"OI", u"00"}, {u"CA", u"01"}}) {
        text += u' ';
        text += name;
        text += u"=\"";
        text += value;
        text += u'"';
    }
    text += u">\r\n<STATUS>";
    text += u"0";
    text += u"</STATUS>\r\n<DATA Type=\"";
    text += u"BYTE";
    text += u"\">";
    text += u"01";
    text += u"</DATA>\r\n</CMD>\r\n</SIP>\r\n";
    return text;
}

template <typename Build> void Measure(benchmark::State& state, Build build) {
    std::size_t characters = 0;
    for (auto _ : state) {
        auto text = build();
        characters = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(characters));
}

void BM_Build_vantrell(benchmark::State& state) {
    Measure(state, BuildWithEngine);
}
void BM_Build_vantrell_attributes_at_once(benchmark::State& state) {
    Measure(state, BuildWithEngineAttributesAtOnce);
}
void BM_Build_vantrell_composed(benchmark::State& state) {
    Measure(state, BuildWithComposer);
}
void BM_Build_pugixml(benchmark::State& state) {
    Measure(state, BuildWithPugixml);
}
void BM_Build_append(benchmark::State& state) {
    Measure(state, BuildByAppending);
}
BENCHMARK(BM_Build_vantrell);
BENCHMARK(BM_Build_vantrell_attributes_at_once);
BENCHMARK(BM_Build_vantrell_composed);
BENCHMARK(BM_Build_pugixml);
BENCHMARK(BM_Build_append);

void PrintSummary(const bench::RecordingReporter& reporter) {
    const auto* ours = reporter.Find("BM_Build_vantrell");
    const auto* oursAtOnce = reporter.Find("BM_Build_vantrell_attributes_at_once");
    const auto* composed = reporter.Find("BM_Build_vantrell_composed");
    const auto* pugixml = reporter.Find("BM_Build_pugixml");
    const auto* append = reporter.Find("BM_Build_append");
    if (ours == nullptr || oursAtOnce == nullptr || composed == nullptr || pugixml == nullptr || append == nullptr) {
        return;
    }
    std::printf("\nBuilding a message of %zu characters and producing its text:\n",
                kMessage.size());
    std::printf("  %-10s %10s %12s %12s\n", "builder", "ns", "x pugixml", "x append");
    for (const auto& [name, result] : {std::pair{"vantrell", ours},
                                       {"at once", oursAtOnce},
                                       {"composed", composed},
                                       {"pugixml", pugixml},
                                       {"append", append}}) {
        std::printf("  %-10s %10.1f %12.2f %12.2f\n", name, result->nanoseconds,
                    pugixml->nanoseconds / result->nanoseconds,
                    append->nanoseconds / result->nanoseconds);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (BuildWithEngine() != kMessage || BuildWithEngineAttributesAtOnce() != kMessage ||
        BuildWithComposer() != kMessage ||
        BuildByAppending() != kMessage) {
        std::fprintf(stderr, "build_bench: the builders do not produce the expected message\n");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
