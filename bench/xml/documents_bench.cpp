// Real documents parsed and then read whole (every element's name, every leaf's text and every
// attribute, looked up by its name), by the engine and by pugixml in the same run: the MIME type
// database, ISO code lists and the keyboard layout rules that Debian's data packages install
// (shared-mime-info, iso-codes, xkb-data; scripts/setup.sh installs them). Prints the processor
// times and their ratios (pugixml time / ours: above 1 is faster than pugixml) at the end, and
// those of the parse alone (Parse/...), the share of the work that reading does not change. A
// document that is not installed is skipped.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "xml/bench_support.h"
#include "xml/xml_document.h"

namespace {

struct Source {
    const char* name;
    const char* path;
};
const Source kSources[] = {
    {"MimeTypes", "/usr/share/mime/packages/freedesktop.org.xml"},
    {"Iso639-3", "/usr/share/xml/iso-codes/iso_639-3.xml"},
    {"Iso3166-2", "/usr/share/xml/iso-codes/iso_3166-2.xml"},
    {"Iso4217", "/usr/share/xml/iso-codes/iso_4217.xml"},
    {"XkbRules", "/usr/share/X11/xkb/rules/evdev.xml"},
};

/// A document as both engines read it, with the names of each element's attributes in document
/// order, so that both look up exactly the attributes there are.
struct Document {
    std::string utf8;
    std::u16string utf16;
    std::size_t elements = 0;
    std::vector<std::string> names;      ///< every attribute name of the document, once
    std::vector<std::u16string> names16; ///< the same, in UTF-16
    /// For each element in document order: its attribute count, then the index of each name.
    std::vector<int> attributes;
};

bool Load(const Source& source, Document& document) {
    std::ifstream file(source.path, std::ios::binary);
    if (!file) {
        return false;
    }
    document.utf8.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    document.utf16 = platform::Utf8ToUtf16(document.utf8);
    pugi::xml_document parsed;
    parsed.load_buffer(document.utf8.data(), document.utf8.size());
    std::map<std::string, int> known;
    struct Walker : pugi::xml_tree_walker {
        Document* document;
        std::map<std::string, int>* known;
        bool for_each(pugi::xml_node& node) override {
            if (node.type() != pugi::node_element) {
                return true;
            }
            ++document->elements;
            std::vector<int>& out = document->attributes;
            out.push_back(0);
            const std::size_t count = out.size() - 1;
            for (pugi::xml_attribute a : node.attributes()) {
                auto [at, added] = known->emplace(a.name(), int(known->size()));
                if (added) {
                    document->names.push_back(a.name());
                    document->names16.push_back(platform::Utf8ToUtf16(a.name()));
                }
                out.push_back(at->second);
                ++out[count];
            }
            return true;
        }
    } walker;
    walker.document = &document;
    walker.known = &known;
    parsed.traverse(walker);
    return true;
}

/// What a read found, folded so that the compiler keeps every read.
struct Tally {
    std::size_t characters = 0;
    void Add(std::size_t length) { characters += length; }
};

void ReadOurs(benchmark::State& state, const Document& document) {
    CXmlDocument doc;
    Tally tally;
    std::u16string scratch;
    for (auto _ : state) {
        doc.SetDocumentText(document.utf16.data(), document.utf16.size());
        // The getters read elements: the cursor on the root gives the node type of one.
        doc.FindElement();
        const int* attribute = document.attributes.data();
        for (int pos = doc.GetRootElement(); pos != 0; pos = doc.GetNextElement(pos)) {
            tally.Add(doc.GetElementName(pos).size());
            for (int count = *attribute++; count > 0; --count) {
                const std::u16string& name = document.names16[std::size_t(*attribute++)];
                tally.Add(doc.ReadAttributeAt(pos, name, scratch).size());
            }
            if (doc.GetElementInfo(pos).firstChild == 0) {
                tally.Add(doc.ReadDataAt(pos, scratch).size());
            }
        }
        benchmark::DoNotOptimize(tally.characters);
    }
}

void ReadTheirs(benchmark::State& state, const Document& document) {
    // In place, pugixml at its fastest: the buffer is restored before every parse, and its pages
    // come from the recycling allocator (see bench_support.h).
    pugi::set_memory_management_functions(bench::RecyclingAllocator::Allocate,
                                          bench::RecyclingAllocator::Free);
    std::vector<char> buffer(document.utf8.size());
    Tally tally;
    pugi::xml_document doc;
    for (auto _ : state) {
        std::copy(document.utf8.begin(), document.utf8.end(), buffer.begin());
        doc.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default,
                                pugi::encoding_utf8);
        const int* attribute = document.attributes.data();
        pugi::xml_node node = doc.first_child();
        while (node) {
            if (node.type() == pugi::node_element) {
                tally.Add(std::char_traits<char>::length(node.name()));
                for (int count = *attribute++; count > 0; --count) {
                    const std::string& name = document.names[std::size_t(*attribute++)];
                    tally.Add(std::char_traits<char>::length(node.attribute(name.c_str()).value()));
                }
                if (!node.find_child(
                        [](pugi::xml_node child) { return child.type() == pugi::node_element; })) {
                    tally.Add(std::char_traits<char>::length(node.child_value()));
                }
            }
            // Document order: first child, else the next sibling of the nearest ancestor.
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            while (node && !node.next_sibling()) {
                node = node.parent();
            }
            if (node) {
                node = node.next_sibling();
            }
        }
        benchmark::DoNotOptimize(tally.characters);
    }
    doc.reset();
    pugi::set_memory_management_functions(std::malloc, std::free);
    bench::RecyclingAllocator::ReleaseKept();
}

// The parse alone: ours from the caller's text into a kept document, pugixml in place in a
// buffer restored before every parse, its pages from the recycling allocator.
void ParseOurs(benchmark::State& state, const Document& document) {
    CXmlDocument doc;
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.SetDocumentText(document.utf16.data(), document.utf16.size()));
    }
}

void ParseTheirs(benchmark::State& state, const Document& document) {
    pugi::set_memory_management_functions(bench::RecyclingAllocator::Allocate,
                                          bench::RecyclingAllocator::Free);
    std::vector<char> buffer(document.utf8.size());
    {
        pugi::xml_document doc;
        for (auto _ : state) {
            std::copy(document.utf8.begin(), document.utf8.end(), buffer.begin());
            benchmark::DoNotOptimize(doc.load_buffer_inplace(buffer.data(), buffer.size(),
                                                             pugi::parse_default,
                                                             pugi::encoding_utf8)
                                         .status);
        }
    }
    pugi::set_memory_management_functions(std::malloc, std::free);
    bench::RecyclingAllocator::ReleaseKept();
}

std::string BenchmarkName(const char* work, const Source& source, bool ours) {
    return std::string(work) + "/" + source.name + (ours ? "/vantrell" : "/pugixml");
}

void PrintTable(const bench::Report& reporter, const std::map<const Source*, Document>& documents,
                const char* work, const char* title) {
    std::FILE* out = reporter.Table();
    std::fprintf(out, "\n%s: processor us per document, x pugixml (its time / ours)\n", title);
    std::fprintf(out, "  %-10s %10s %9s %10s %10s %8s\n", "document", "KB", "elements", "ours",
                 "pugixml", "x");
    for (const Source& source : kSources) {
        const auto found = documents.find(&source);
        const auto* ours = reporter.Find(BenchmarkName(work, source, true));
        const auto* theirs = reporter.Find(BenchmarkName(work, source, false));
        if (found == documents.end() || ours == nullptr || theirs == nullptr) {
            continue;
        }
        std::fprintf(out, "  %-10s %10zu %9zu %10.1f %10.1f %8.2f\n", source.name,
                     found->second.utf8.size() / 1024, found->second.elements,
                     ours->cpuNanoseconds / 1e3, theirs->cpuNanoseconds / 1e3,
                     theirs->cpuNanoseconds / ours->cpuNanoseconds);
    }
}

/// A piece of work measured on every document, by us and by pugixml.
struct Work {
    const char* name;  ///< of its benchmarks
    const char* title; ///< of its table
    void (*ours)(benchmark::State&, const Document&);
    void (*theirs)(benchmark::State&, const Document&);
};
const Work kWork[] = {
    {"ParseRead", "Parse and read whole", ReadOurs, ReadTheirs},
    {"Parse", "Parse alone", ParseOurs, ParseTheirs},
};

void PrintSummary(const bench::Report& reporter,
                  const std::map<const Source*, Document>& documents) {
    for (const Work& work : kWork) {
        PrintTable(reporter, documents, work.name, work.title);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::map<const Source*, Document> documents;
    for (const Source& source : kSources) {
        Document document;
        if (!Load(source, document)) {
            std::fprintf(stderr, "documents_bench: %s is not installed, skipped\n", source.path);
            continue;
        }
        const Document& kept = documents.emplace(&source, std::move(document)).first->second;
        for (const Work& work : kWork) {
            for (bool ours : {true, false}) {
                const auto run = ours ? work.ours : work.theirs;
                benchmark::RegisterBenchmark(BenchmarkName(work.name, source, ours).c_str(),
                                             [&kept, run](benchmark::State& state) {
                                                 run(state, kept);
                                                 state.SetBytesProcessed(state.iterations() *
                                                                         kept.utf8.size());
                                             })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    return bench::RunAndSummarise(
        argc, argv, [&](const bench::Report& reporter) { PrintSummary(reporter, documents); });
}
