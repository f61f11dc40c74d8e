// Parsing speed of the XML engine beside pugixml, RapidXML, tinyxml2, libxml2 and expat, and
// beside two ceilings (a loop that only looks for "<", scalar and SSE2), on the smallest
// document, a typical message and a generated document of about 20 MB; prints a comparison
// table at the end.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>
#include <tinyxml2.h>

#if __has_include(<emmintrin.h>)
#include <emmintrin.h>
#define VANTRELL_BENCH_SSE2 1
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "xml/bench_support.h"
#include "xml/xml_document.h"

// Allocations through operator new, counted so that the engine's allocations per parse can be
// reported (its text and index storage are kept from one parse to the next).
static std::size_t g_allocations = 0;

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

using bench::Input;

// ---------------------------------------------------------------------------------------------
// The parsers: each runs its parse of `input` once per iteration
// ---------------------------------------------------------------------------------------------

// The document is kept from one parse to the next, so its text and index storage are reused.
void ParseVantrell(benchmark::State& state, const Input& input) {
    CXmlDocument document;
    bool wellFormed = false;
    for (auto _ : state) {
        wellFormed = document.SetDocumentText(input.utf16.data(), input.utf16.size());
        benchmark::DoNotOptimize(wellFormed);
    }
    if (!wellFormed) {
        state.SkipWithError("not well-formed");
    }
    state.counters["bytesPerElement"] =
        double(document.GetIndexMemoryBytes()) / double(input.elements);
    const std::size_t before = g_allocations;
    document.SetDocumentText(input.utf16.data(), input.utf16.size());
    state.counters["allocsPerParse"] = double(g_allocations - before);
}

// In place, as pugixml is used at its fastest: the buffer is restored before every parse. With
// `recycle`, its pages come from the recycling allocator (see bench_support.h).
void RunPugixml(benchmark::State& state, const Input& input, bool recycle) {
    using bench::RecyclingAllocator;
    if (recycle) {
        pugi::set_memory_management_functions(RecyclingAllocator::Allocate,
                                              RecyclingAllocator::Free);
    }
    std::vector<char> buffer(input.utf8.size());
    {
        pugi::xml_document document;
        pugi::xml_parse_result result;
        for (auto _ : state) {
            std::memcpy(buffer.data(), input.utf8.data(), buffer.size());
            result = document.load_buffer_inplace(buffer.data(), buffer.size(), pugi::parse_default,
                                                  pugi::encoding_utf8);
            benchmark::DoNotOptimize(result.status);
        }
        if (!result) {
            state.SkipWithError(result.description());
        }
    }
    if (recycle) {
        const std::size_t before = RecyclingAllocator::Allocated();
        pugi::xml_document counted;
        std::memcpy(buffer.data(), input.utf8.data(), buffer.size());
        counted.load_buffer_inplace(buffer.data(), buffer.size());
        state.counters["bytesPerElement"] =
            double(RecyclingAllocator::Allocated() - before) / double(input.elements);
    }
    pugi::set_memory_management_functions(std::malloc, std::free);
}

void ParsePugixml(benchmark::State& state, const Input& input) {
    RunPugixml(state, input, true);
}

// pugixml with its pages from malloc and back on every parse (the system may take them back).
void ParsePugixmlMalloc(benchmark::State& state, const Input& input) {
    RunPugixml(state, input, false);
}

// Non-destructive: the UTF-16 text is read, not changed, as our engine reads it. Its memory
// pools come from the recycling allocator.
void ParseRapidxml(benchmark::State& state, const Input& input) {
    std::u16string text = input.utf16;
    rapidxml::xml_document<char16_t> document;
    document.set_allocator(bench::RecyclingAllocator::Allocate, bench::RecyclingAllocator::Free);
    for (auto _ : state) {
        document.clear();
        document.parse<rapidxml::parse_non_destructive>(text.data());
        benchmark::DoNotOptimize(document.first_node());
    }
}

void ParseTinyxml2(benchmark::State& state, const Input& input) {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLError error = tinyxml2::XML_SUCCESS;
    for (auto _ : state) {
        error = document.Parse(input.utf8.data(), input.utf8.size());
        benchmark::DoNotOptimize(error);
    }
    if (error != tinyxml2::XML_SUCCESS) {
        state.SkipWithError("tinyxml2 parse failed");
    }
}

void ParseLibxml2(benchmark::State& state, const Input& input) {
    bool parsed = true;
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(input.utf8.data(), int(input.utf8.size()), nullptr,
                                           "UTF-8", XML_PARSE_NONET);
        parsed = parsed && document != nullptr;
        xmlFreeDoc(document);
    }
    if (!parsed) {
        state.SkipWithError("libxml2 parse failed");
    }
}

// A streaming parser without handlers: it checks and tokenizes but builds nothing.
void ParseExpat(benchmark::State& state, const Input& input) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_Status status = XML_STATUS_OK;
    for (auto _ : state) {
        XML_ParserReset(parser, "UTF-8");
        status = XML_Parse(parser, input.utf8.data(), int(input.utf8.size()), 1);
        benchmark::DoNotOptimize(status);
    }
    XML_ParserFree(parser);
    if (status != XML_STATUS_OK) {
        state.SkipWithError("expat parse failed");
    }
}

// Ceiling: a search for each "<" in the UTF-16 text and nothing else.
void ScanScalar(benchmark::State& state, const Input& input) {
    const char16_t* const begin = input.utf16.data();
    const char16_t* const end = begin + input.utf16.size();
    std::size_t tags = 0;
    for (auto _ : state) {
        tags = 0;
        for (const char16_t* at = begin; (at = std::find(at, end, u'<')) != end; ++at) {
            ++tags;
        }
        benchmark::DoNotOptimize(tags);
    }
}

#ifdef VANTRELL_BENCH_SSE2
// The same ceiling sixteen characters per step: one bit per "<", each one visited.
void ScanSse2(benchmark::State& state, const Input& input) {
    const char16_t* const begin = input.utf16.data();
    const std::size_t size = input.utf16.size();
    const __m128i open = _mm_set1_epi16(u'<');
    std::size_t tags = 0;
    for (auto _ : state) {
        tags = 0;
        std::size_t at = 0;
        for (; at + 16 <= size; at += 16) {
            const auto* units = reinterpret_cast<const __m128i*>(begin + at);
            const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(units), open);
            const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(units + 1), open);
            for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))); mask != 0;
                 mask &= mask - 1) {
                ++tags;
            }
        }
        for (; at < size; ++at) {
            tags += begin[at] == u'<';
        }
        benchmark::DoNotOptimize(tags);
    }
}
#endif

struct Parser {
    const char* name;
    void (*run)(benchmark::State&, const Input&);
};

const Parser kParsers[] = {
    {"vantrell", ParseVantrell},
    {"pugixml", ParsePugixml},
    {"pugixml-malloc", ParsePugixmlMalloc},
    {"rapidxml", ParseRapidxml},
    {"tinyxml2", ParseTinyxml2},
    {"libxml2", ParseLibxml2},
    {"expat", ParseExpat},
    {"ceiling-scalar", ScanScalar},
#ifdef VANTRELL_BENCH_SSE2
    {"ceiling-sse2", ScanSse2},
#endif
};

std::string BenchmarkName(const Input& input, const Parser& parser) {
    return "Parse/" + input.name + "/" + parser.name;
}

// ---------------------------------------------------------------------------------------------
// Summary
// ---------------------------------------------------------------------------------------------

void PrintSummary(const bench::Report& reporter, const std::vector<Input>& inputs) {
    std::FILE* out = reporter.Table();
    for (const Input& input : inputs) {
        const auto rate = [&](const char* parser) {
            const auto* result = reporter.Find(BenchmarkName(input, {parser, nullptr}));
            return result ? result->Counter("items_per_second") : 0.0;
        };
        const double pugixml = rate("pugixml");
        const double scalar = rate("ceiling-scalar");
        const double sse2 = rate("ceiling-sse2");
        std::fprintf(out, "\n%s: %zu characters, %zu elements\n", input.name.c_str(),
                     input.utf16.size(), input.elements);
        std::fprintf(out, "  %-15s %14s %12s %9s %12s %10s %10s\n", "parser", "Mchar/s", "ns/parse",
                     "x pugixml", "bytes/elem", "of scalar", "of SSE2");
        for (const Parser& parser : kParsers) {
            const auto* result = reporter.Find(BenchmarkName(input, parser));
            if (result == nullptr) {
                continue;
            }
            const double chars = result->Counter("items_per_second");
            const double perElement = result->Counter("bytesPerElement");
            std::fprintf(out, "  %-15s %14.1f %12.0f %9.2f %12s %9.0f%% %9.0f%%\n", parser.name,
                         chars / 1e6, result->nanoseconds, pugixml ? chars / pugixml : 0.0,
                         perElement ? std::to_string(int(perElement + 0.5)).c_str() : "-",
                         scalar ? 100 * chars / scalar : 0.0, sse2 ? 100 * chars / sse2 : 0.0);
        }
        if (const auto* ours = reporter.Find(BenchmarkName(input, kParsers[0]))) {
            std::fprintf(out, "  %s: %.0f allocations per parse of a kept document\n",
                         kParsers[0].name, ours->Counter("allocsPerParse"));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<Input> inputs = {
        // The smallest document: what a parse costs besides its tags.
        {"Smallest", u"<a/>", "<a/>", 1},
        {"Message", bench::Widen(bench::MessageText()), bench::MessageText(), 4},
        bench::GenerateLog(20u << 20),
    };
    for (const Input& input : inputs) {
        for (const Parser& parser : kParsers) {
            benchmark::RegisterBenchmark(BenchmarkName(input, parser).c_str(),
                                         [&input, run = parser.run](benchmark::State& state) {
                                             run(state, input);
                                             state.SetItemsProcessed(state.iterations() *
                                                                     input.utf16.size());
                                         })
                ->Unit(input.utf16.size() > 100000 ? benchmark::kMillisecond
                                                   : benchmark::kNanosecond);
        }
    }
    const int status = bench::RunAndSummarise(
        argc, argv, [&](const bench::Report& reporter) { PrintSummary(reporter, inputs); });
    xmlCleanupParser();
    return status;
}
