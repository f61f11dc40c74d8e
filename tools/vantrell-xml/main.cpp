// vantrell-xml: parses an XML file with the engine of the module and prints what the engine
// found as JSON: whether the document is well-formed, the parse result entries, and every
// element in document order with its depth, name, position, length and (for elements without
// child elements) its text content. The file is read through the engine's file mode, so any
// encoding the system converts is read (byte-order mark, XML declaration or HTML meta charset;
// else UTF-8 when valid, else the ANSI code page); the document can be written back in a
// chosen encoding.
//
// Usage: vantrell-xml [--input-encoding NAME] [--write OUT [--encoding NAME]] FILE
//   --input-encoding NAME  read FILE in encoding NAME instead of detecting it
//   --write OUT            write the document's text to OUT (UTF-8 unless --encoding is given)
//   --encoding NAME        the encoding of OUT ("UTF-16", "latin1", "Shift_JIS", ...)
// Exit status: 0 well-formed, 1 not well-formed, 2 the file cannot be read or written, or the
// usage is wrong.
#include <iostream>
#include <string>
#include <string_view>

#include "platform/code_page_convert.h"
#include "platform/stdio_file.h"
#include "platform/text.h"
#include "json_text.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

namespace {

constexpr int kExitWellFormed = 0;
constexpr int kExitNotWellFormed = 1;
constexpr int kExitUnreadable = 2;

constexpr const char* kUsage =
    "usage: vantrell-xml [--input-encoding NAME] [--write OUT [--encoding NAME]] FILE\n";

struct Options {
    std::string input;
    std::string inputEncoding;
    std::string output;
    std::string outputEncoding;
};

/// The options, or false for a wrong usage.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string* value = argument == "--input-encoding" ? &options.inputEncoding
                             : argument == "--write"        ? &options.output
                             : argument == "--encoding"     ? &options.outputEncoding
                                                            : nullptr;
        if (value != nullptr) {
            if (++i == argc)
                return false;
            *value = argv[i];
        } else if (options.input.empty() && !argument.starts_with("--")) {
            options.input = argument;
        } else {
            return false;
        }
    }
    return !options.input.empty() && (options.outputEncoding.empty() || !options.output.empty());
}

/// A UTF-16 copy for the engine; null for an empty option.
const char16_t* OrNull(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

void AppendElement(std::string& out, const CXmlDocument& document, int pos) {
    const xml::ElementInfo info = document.GetElementInfo(pos);
    out += "    {\"depth\": " + std::to_string(info.level) + ", \"name\": ";
    tool::AppendJsonString(out, document.GetElementName(pos));
    out += ", \"start\": " + std::to_string(info.start) +
           ", \"length\": " + std::to_string(info.length);
    if (info.firstChild == 0) {
        out += ", \"text\": ";
        tool::AppendJsonString(out, document.GetDataAt(pos));
    }
    out += "}";
}

// The JSON report; elements are walked in document order through the index, iteratively.
std::string Report(const CXmlDocument& document) {
    std::string out = "{\n  \"wellFormed\": ";
    out += document.IsWellFormed() ? "true" : "false";
    out += ",\n  \"result\": ";
    tool::AppendJsonString(out, document.GetResultText());
    out += ",\n  \"elements\": [";
    const char* separator = "\n";
    for (int pos = document.GetElementInfo(0).firstChild; pos != 0;
         pos = document.GetNextElement(pos)) {
        out += separator;
        AppendElement(out, document, pos);
        separator = ",\n";
    }
    out += document.GetElementInfo(0).firstChild != 0 ? "\n  ]\n}\n" : "]\n}\n";
    return out;
}

/// What the engine reported about a file that failed, for the error line.
std::string FailureText(const CXmlDocument& document) {
    const std::u16string& result = document.GetResultText();
    return result.empty() ? std::string() : ": " + platform::Utf16ToUtf8(result);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << kUsage;
        return kExitUnreadable;
    }
    xml::SetFileModeServices({&platform::ConvertToUtf16, &platform::ConvertFromUtf16,
                              &platform::GetAnsiCodePage, &platform::OpenStdioFile,
                              &platform::LastStdioError});
    const std::u16string input = platform::Utf8ToUtf16(options.input);
    const std::u16string inputEncoding = platform::Utf8ToUtf16(options.inputEncoding);
    CXmlDocument document;
    if (!document.Load(input.c_str(), OrNull(inputEncoding))) {
        std::cerr << "vantrell-xml: cannot read " << options.input << FailureText(document) << "\n";
        return kExitUnreadable;
    }
    const bool wellFormed = document.IsWellFormed();
    std::cout << Report(document);
    if (!options.output.empty()) {
        const std::u16string output = platform::Utf8ToUtf16(options.output);
        const std::u16string encoding = platform::Utf8ToUtf16(options.outputEncoding);
        if (!document.Save(output.c_str(), OrNull(encoding))) {
            std::cerr << "vantrell-xml: cannot write " << options.output << FailureText(document)
                      << "\n";
            return kExitUnreadable;
        }
    }
    return wellFormed ? kExitWellFormed : kExitNotWellFormed;
}
