// CXmlComposer: the text of a new document written in document order, with its layout.
#include "xml/xml_composer.h"

#include "xml/xml_chars.h"
#include "xml/xml_escape.h"

#include <algorithm>
#include <cstdint>

namespace xml {

namespace {

/// Copies the short piece `piece` to `out` and returns the end of the copy.
char16_t* Put(char16_t* out, std::u16string_view piece) {
    for (char16_t c : piece)
        *out++ = c;
    return out;
}

} // namespace

// Lengthens the text by `length` characters for the caller to write, and returns where they go.
inline char16_t* CXmlComposer::Room(size_t length) {
    const size_t size = m_length;
    if (size + length > m_text.size()) [[unlikely]]
        Grow(size + length);
    m_length += length;
    return m_text.data() + size;
}

void CXmlComposer::Grow(size_t length) {
    m_text.resize(std::max(2 * m_text.size(), length));
}

CXmlComposer::CXmlComposer(size_t expectedLength) {
    m_text.resize(expectedLength);
    m_layout.reserve(8);
}

// Whether the start tag of the element opened last already has attribute `name`. Its tag is
// written as the composer writes it: the name, then pairs ` name="value"` with '"' escaped in
// the values.
bool CXmlComposer::HasAttribute(std::u16string_view name) const {
    const ComposedElement& element = m_layout[static_cast<size_t>(m_current) - 1];
    const char16_t* p = m_text.data() + element.start + element.endTagLength - 2;
    const char16_t* const end = m_text.data() + m_length;
    while (p != end) {
        const char16_t* const first = ++p; // after the space
        while (*p != u'=')
            ++p;
        if (static_cast<size_t>(p - first) == name.size() &&
            std::char_traits<char16_t>::compare(first, name.data(), name.size()) == 0)
            return true;
        p += 2; // "=\""
        while (*p != u'"')
            ++p;
        ++p;
    }
    return false;
}

// Appends `value` escaped in the mode of `flags`; most values stand as they are.
void CXmlComposer::AppendEscaped(std::u16string_view value, unsigned flags) {
    if (EscapesUnchanged(value, flags)) {
        Put(Room(value.size()), value);
        return;
    }
    m_text.resize(m_length);
    EscapeTextTo(m_text, value, flags);
    m_length = m_text.size();
}

// Ends the start tag of the element opened last with `close` (">" or ">\r\n").
void CXmlComposer::EndStartTag(const char16_t* close) {
    ComposedElement& element = Current();
    const std::u16string_view tagEnd(close);
    Put(Room(tagEnd.size()), tagEnd);
    element.startTagLength = static_cast<int>(m_length - tagEnd.size() + 1) - element.start;
}

bool CXmlComposer::Open(std::u16string_view name) {
    if (!IsPlainAsciiName(name) ||
        name.size() + 3 > static_cast<size_t>(CXmlDocument::kMaxEndTagLength))
        return false;
    if (m_current == 0 ? !m_layout.empty() : m_content == Content::Text)
        return false;
    if (m_openCount > static_cast<size_t>(CXmlDocument::kMaxLevel))
        return false;
    if (m_current != 0 && m_content == Content::StartTagOpen)
        EndStartTag(u">\r\n");
    const int start = static_cast<int>(m_length);
    m_layout.push_back({start, 0, 0, static_cast<int>(name.size()) + 3, m_current});
    m_current = static_cast<int>(m_layout.size());
    ++m_openCount;
    char16_t* out = Room(1 + name.size());
    *out = u'<';
    Put(out + 1, name);
    m_content = Content::StartTagOpen;
    return true;
}

bool CXmlComposer::Attribute(std::u16string_view name, std::u16string_view value) {
    if (m_current == 0 || m_content != Content::StartTagOpen || !IsPlainAsciiName(name) ||
        HasAttribute(name))
        return false;
    // The tag with the pair, and the "/>" that ends it at the longest, within the limit.
    const auto fits = [&](size_t added) {
        return m_length + added + 2 - static_cast<size_t>(Current().start) <=
               static_cast<size_t>(CXmlDocument::kMaxStartTagLength);
    };
    if (EscapesUnchanged(value, kEscapeAttribute)) {
        if (!fits(name.size() + value.size() + 4))
            return false;
        char16_t* out = Room(name.size() + value.size() + 4);
        *out++ = u' ';
        out = Put(out, name);
        *out++ = u'=';
        *out++ = u'"';
        *Put(out, value) = u'"';
        return true;
    }
    const size_t before = m_length;
    char16_t* out = Room(name.size() + 3);
    *out++ = u' ';
    out = Put(out, name);
    *out++ = u'=';
    *out = u'"';
    AppendEscaped(value, kEscapeAttribute);
    *Room(1) = u'"';
    if (!fits(0)) {
        m_length = before;
        return false;
    }
    return true;
}

bool CXmlComposer::Text(std::u16string_view value) {
    if (m_current == 0 || m_content != Content::StartTagOpen)
        return false;
    if (value.empty())
        return true;
    EndStartTag(u">");
    AppendEscaped(value, 0);
    m_content = Content::Text;
    return true;
}

bool CXmlComposer::Close() {
    if (m_current == 0)
        return false;
    ComposedElement& element = Current();
    if (m_content == Content::StartTagOpen) {
        char16_t* out = Room(2);
        out[0] = u'/';
        out[1] = u'>';
        element.startTagLength = static_cast<int>(m_length) - element.start;
        element.endTagLength = 0;
    } else {
        // The name is read back from the start tag, once the room is made.
        const size_t nameLength = static_cast<size_t>(element.endTagLength) - 3;
        char16_t* out = Room(nameLength + 3);
        *out++ = u'<';
        *out++ = u'/';
        out = Put(out, {m_text.data() + element.start + 1, nameLength});
        *out = u'>';
    }
    element.length = static_cast<int>(m_length) - element.start;
    char16_t* lineBreak = Room(2);
    lineBreak[0] = u'\r';
    lineBreak[1] = u'\n';
    m_current = element.parent;
    --m_openCount;
    m_content = Content::Children;
    return true;
}

bool CXmlComposer::Element(std::u16string_view name, std::u16string_view value) {
    if (!Open(name))
        return false;
    Text(value);
    return Close();
}

bool CXmlComposer::MoveInto(CXmlDocument& document) {
    if (m_current != 0 || m_layout.empty() || !document.SetComposedText(GetText(), m_layout))
        return false;
    m_length = 0;
    m_layout.clear();
    m_content = Content::Children;
    return true;
}

} // namespace xml
