// Shared pieces of the XML benchmarks: the measured texts and the peers' allocator.
#pragma once

#include "report.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace bench {

/// One text measured by the parse benchmarks, in the two encodings the parsers read.
struct Input {
    std::string name;
    std::u16string utf16; // what our engine and RapidXML parse
    std::string utf8;     // the same characters for the peers that read UTF-8
    std::size_t elements = 0;
};

/// ASCII text widened to UTF-16 (the benchmark texts are ASCII, so both forms hold the same
/// characters and the counts per character compare directly).
inline std::u16string Widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

/// A typical message between the host and the module: an alert with its tone sequence as data.
inline const std::string& MessageText() {
    static const std::string text =
        "<SIP Version=\"1\">\r\n"
        "<CMD OC=\"2322\" OE=\"00\" OI=\"00\" CA=\"01\" MID=\"4F1A\">\r\n"
        "<STATUS>0</STATUS>\r\n"
        "<DATA Type=\"BINARY\">"
        "B80B0000F4010000F4010000DC050000F4010000F4010000"
        "B80B0000F4010000F4010000DC050000F4010000F4010000"
        "B80B0000F4010000F4010000DC050000F4010000F4010000"
        "B80B0000F4010000"
        "</DATA>\r\n"
        "</CMD>\r\n"
        "</SIP>\r\n";
    return text;
}

/// A generated alert log of about `targetChars` characters: records of four elements with
/// attributes, entity references, a comment every 16 records and a CDATA section every 8.
inline Input GenerateLog(std::size_t targetChars) {
    Input input;
    input.name = "Log20MB";
    std::string& text = input.utf8;
    text.reserve(targetChars + 512);
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<AlertLog Version=\"1\">\r\n";
    input.elements = 1;
    char record[512];
    for (unsigned i = 0; text.size() < targetChars; ++i) {
        const int length =
            std::snprintf(record, sizeof record,
                          "<Alert Id=\"%u\" Severity=\"%u\" Time=\"2026-12-22T17:%02u:%02u\">\r\n"
                          "<Source Unit=\"cabinet-%u\">Fan tray %u</Source>\r\n"
                          "<Text>Fan speed below threshold &amp; falling: &lt;%u rpm&gt;</Text>\r\n"
                          "<DATA Type=\"BINARY\">B80B0000F4010000%08X</DATA>\r\n"
                          "%s%s</Alert>\r\n",
                          i, i % 3, i / 60 % 60, i % 60, i % 8, i % 5, 1200 + i % 700, i,
                          i % 16 == 0 ? "<!-- checkpoint -->\r\n" : "",
                          i % 8 == 0 ? "<Note><![CDATA[raw <text> & more]]></Note>\r\n" : "");
        text.append(record, std::size_t(length));
        input.elements += i % 8 == 0 ? 5 : 4;
    }
    text += "</AlertLog>\r\n";
    input.utf16 = Widen(text);
    return input;
}

/// An allocator for the peers' memory hooks that keeps freed blocks for reuse by size, so that a
/// parser measured again and again runs in memory it has touched before, as our engine does when
/// it reuses its storage, instead of paying for fresh pages from the system on every parse.
/// Single-threaded; `Allocated` counts the bytes asked for.
class RecyclingAllocator {
public:
    static void* Allocate(std::size_t size) {
        Allocated() += size;
        std::vector<Header*>& free = FreeBlocks()[size];
        Header* block = nullptr;
        if (!free.empty()) {
            block = free.back();
            free.pop_back();
        } else {
            block = static_cast<Header*>(std::malloc(sizeof(Header) + size));
            if (block == nullptr) {
                return nullptr;
            }
            block->size = size;
        }
        return block + 1;
    }

    static void Free(void* memory) {
        if (memory != nullptr) {
            Header* block = static_cast<Header*>(memory) - 1;
            FreeBlocks()[block->size].push_back(block);
        }
    }

    /// Gives every kept block back to the system, so that a measurement after this one starts
    /// from the same memory as one run alone, not among the blocks of larger documents.
    static void ReleaseKept() {
        for (auto& [size, blocks] : FreeBlocks())
            for (Header* block : blocks)
                std::free(block);
        FreeBlocks().clear();
    }

    static std::size_t& Allocated() {
        static std::size_t bytes = 0;
        return bytes;
    }

private:
    struct alignas(16) Header {
        std::size_t size;
    };
    static std::unordered_map<std::size_t, std::vector<Header*>>& FreeBlocks() {
        static std::unordered_map<std::size_t, std::vector<Header*>> blocks;
        return blocks;
    }
};

} // namespace bench
