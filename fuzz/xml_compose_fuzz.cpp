// Fuzz target: composes a document from a sequence of composer calls decoded from the input and
// takes the same steps as edits of a second document. A refused call must leave the composer as
// it was; an accepted one must be one that the edits take too. Whenever the composition is
// handed to a document, its text must be the edited document's text, and its index must agree
// with a fresh parse (the engine also parses every composed text itself in this build).
//
// Input: one byte choosing the call, followed by the bytes choosing its arguments.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_composer.h"
#include "xml/xml_document.h"
#include "xml/xml_index_check.h"

namespace {

// Plain names, names that share the composer's repeat-check bit ("a" and "A"), and names the
// composer refuses.
const std::u16string_view kNames[] = {u"SIP",  u"CMD", u"STATUS", u"a",   u"A",  u"b",  u"n:m",
                                      u"_x-1", u"",    u"1a",     u"a b", u"a>", u"k=", u"\u00e9"};
const std::u16string_view kValues[] = {
    u"",         u"0",    u"2322",  u"a<b&c>d",       u"\"q'",
    u" sp ace ", u"]]>x", u"&amp;", u"line\r\nbreak", u"\u00e9\U0001F600"};

void Fail(const char* what, const std::u16string& detail = {}) {
    std::string narrow;
    for (char16_t c : detail)
        narrow += c < 128 ? static_cast<char>(c) : '?';
    std::fprintf(stderr, "xml_compose_fuzz: %s %s\n", what, narrow.c_str());
    std::abort();
}

template <typename T, std::size_t N> T Pick(T (&choices)[N], std::uint8_t byte) {
    return choices[byte % N];
}

/// The edits that write what the composer writes: each element added after the main one in the
/// element that holds it, entered when it gets its first child and left when it closes.
class Mirror {
public:
    bool Open(std::u16string_view name) {
        if (!m_open.empty() && !m_open.back()) {
            if (!m_document.EnterElement())
                return false;
            m_open.back() = true;
        }
        const std::u16string terminated(name);
        if (!m_document.AddElementEx(terminated.c_str(), nullptr, 0))
            return false;
        m_open.push_back(false);
        return true;
    }
    bool Attribute(std::u16string_view name, std::u16string_view value) {
        const std::u16string terminatedName(name), terminatedValue(value);
        return m_document.SetAttributeAt(m_document.GetMainPosition(), terminatedName.c_str(),
                                         terminatedValue.c_str());
    }
    bool Text(std::u16string_view value) {
        const std::u16string terminated(value);
        return value.empty() ||
               m_document.SetDataAt(m_document.GetMainPosition(), terminated.c_str());
    }
    bool Close() {
        const bool entered = m_open.back();
        m_open.pop_back();
        return !entered || m_document.LeaveElement();
    }
    const CXmlDocument& Document() const { return m_document; }

private:
    CXmlDocument m_document;
    std::vector<bool> m_open; ///< For each open element: whether it was entered.
};

/// Runs one call on the composer and, when the composer takes it, on the mirror.
void RunCall(xml::CXmlComposer& composer, std::unique_ptr<Mirror>& edits, const std::uint8_t*& at,
             const std::uint8_t* end) {
    Mirror& mirror = *edits;
    const auto next = [&] { return at < end ? *at++ : std::uint8_t{0}; };
    const std::u16string before(composer.GetText());
    const std::size_t openBefore = composer.GetOpenCount();
    bool accepted = false;
    bool mirrored = true;
    switch (next() % 6) {
    case 0: {
        const std::u16string_view name = Pick(kNames, next());
        accepted = composer.Open(name);
        mirrored = !accepted || mirror.Open(name);
        break;
    }
    case 1: {
        const std::u16string_view name = Pick(kNames, next());
        const std::u16string_view value = Pick(kValues, next());
        accepted = composer.Attribute(name, value);
        mirrored = !accepted || mirror.Attribute(name, value);
        break;
    }
    case 2: {
        const std::u16string_view value = Pick(kValues, next());
        accepted = composer.Text(value);
        mirrored = !accepted || mirror.Text(value);
        break;
    }
    case 3:
        accepted = composer.Close();
        mirrored = !accepted || mirror.Close();
        break;
    case 4: {
        const std::u16string_view name = Pick(kNames, next());
        const std::u16string_view value = Pick(kValues, next());
        accepted = composer.Element(name, value);
        mirrored = !accepted || (mirror.Open(name) && mirror.Text(value) && mirror.Close());
        break;
    }
    default: {
        CXmlDocument document;
        const std::u16string text(composer.GetText());
        accepted = composer.MoveInto(document);
        if (accepted) {
            if (document.GetDocumentText() != text)
                Fail("the handed-over text is not the composed text:", text);
            if (text != mirror.Document().GetDocumentText())
                Fail("the composed text is not what the edits write:", text);
            std::string why;
            if (!xml::CheckElementIndex(document, &why))
                Fail("the composed index disagrees with a fresh parse:", text);
            // The composer starts anew, and so do the edits.
            edits = std::make_unique<Mirror>();
        }
        return;
    }
    }
    if (!mirrored)
        Fail("the edits refuse a step the composer took, after:", before);
    if (!accepted && (composer.GetText() != before || composer.GetOpenCount() != openBefore))
        Fail("a refused call changed the composition:", before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    xml::CXmlComposer composer(16);
    auto mirror = std::make_unique<Mirror>();
    const std::uint8_t* at = data;
    for (int step = 0; step < 96 && at < data + size; ++step)
        RunCall(composer, mirror, at, data + size);
    return 0;
}
