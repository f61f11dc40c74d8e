// Fuzz target: parses arbitrary text and checks the element index against itself, walks every
// element through the read operations, and round-trips the text through escaping and CDATA.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_text.h"
#include "xml/xml_document.h"
#include "xml/xml_escape.h"
#include "xml/xml_index_check.h"

namespace {

void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "xml_parse_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

void CheckIndex(const CXmlDocument& document) {
    std::string why;
    if (!xml::CheckElementIndex(document, &why)) {
        Fail("index disagrees with a fresh parse:", why);
    }
}

// Every element is reached once in document order, and the read operations stay inside it.
void WalkElements(const CXmlDocument& document) {
    const int textLength = int(document.GetDocumentText().size());
    std::size_t visited = 0;
    for (int pos = document.GetElementInfo(0).firstChild; pos != 0;
         pos = document.GetNextElement(pos)) {
        const xml::ElementInfo info = document.GetElementInfo(pos);
        if (info.start < 0 || info.length < info.startTagLength ||
            info.start + info.length > textLength || ++visited > std::size_t(textLength)) {
            Fail("element outside the text");
        }
        (void)document.GetElementName(pos);
        (void)document.GetDataAt(pos);
    }
}

// Escaping then unescaping gives the value back in both modes, and a value wrapped as CDATA
// reads back as the content of an element.
void RoundTrip(const std::u16string& value) {
    for (unsigned flags : {0u, xml::kEscapeAttribute}) {
        const std::u16string escaped = xml::EscapeText(value, flags);
        if (xml::UnescapeText(escaped.data(), escaped.size()) != value) {
            Fail("escape round trip");
        }
    }
    for (unsigned flags : {0u, xml::kUnescapeTrimWhiteSpace, xml::kUnescapeCollapseWhiteSpace}) {
        (void)xml::UnescapeText(value.data(), value.size(), flags);
    }
    if (value.empty()) {
        return;
    }
    CXmlDocument document;
    const std::u16string text = u"<a>" + xml::WrapCdata(value) + u"</a>";
    document.SetDocumentText(text.data(), text.size());
    CheckIndex(document);
    if (document.GetDataAt(document.GetRootElement()) != value) {
        Fail("CDATA round trip");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text = fuzz::BytesToText(data, size);
    CXmlDocument document;
    document.SetDocumentText(text.data(), text.size());
    CheckIndex(document);
    WalkElements(document);
    RoundTrip(text);
    return 0;
}
