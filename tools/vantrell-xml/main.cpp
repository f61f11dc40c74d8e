// vantrell-xml: parses an XML file with the engine of the module and prints what the engine
// found as JSON: whether the document is well-formed, the parse result entries, and every
// element in document order with its depth, name, position, length and (for elements without
// child elements) its text content.
//
// Usage: vantrell-xml FILE
// Exit status: 0 well-formed, 1 not well-formed, 2 the file cannot be read or the usage is wrong.
#include <iostream>
#include <string>

#include "text_io.h"
#include "xml/xml_document.h"

namespace {

constexpr int kExitWellFormed = 0;
constexpr int kExitNotWellFormed = 1;
constexpr int kExitUnreadable = 2;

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vantrell-xml FILE\n";
        return kExitUnreadable;
    }
    const auto bytes = tool::ReadFile(argv[1]);
    if (!bytes) {
        std::cerr << "vantrell-xml: cannot read " << argv[1] << "\n";
        return kExitUnreadable;
    }
    const std::u16string text = tool::DecodeText(*bytes);
    CXmlDocument document;
    const bool wellFormed = document.SetDocumentText(text.data(), text.size());
    std::cout << Report(document);
    return wellFormed ? kExitWellFormed : kExitNotWellFormed;
}
