// CXmlComposer: the text of a new document written in document order, with its layout.
#include "xml/xml_composer.h"

#include "xml/xml_escape.h"

namespace xml {

namespace {

bool IsNameStart(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameCharacter(char16_t c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

/// A name that every reader of a tag (parser, attribute scan, name compare) reads alike.
bool IsPlainName(std::u16string_view name) {
    if (name.empty() || !IsNameStart(name[0]))
        return false;
    for (char16_t c : name.substr(1))
        if (!IsNameCharacter(c))
            return false;
    return true;
}

/// Appends `value` escaped in the mode of `flags`; most values stand as they are.
void AppendEscaped(std::u16string& out, std::u16string_view value, unsigned flags) {
    if (EscapesUnchanged(value, flags))
        out.append(value);
    else
        EscapeTextTo(out, value, flags);
}

} // namespace

CXmlComposer::CXmlComposer(size_t expectedLength) {
    m_text.reserve(expectedLength);
    m_layout.reserve(8);
}

// Whether the start tag of the element opened last already has attribute `name`. Its tag is
// written as the composer writes it: the name, then pairs ` name="value"` with '"' escaped in
// the values.
bool CXmlComposer::HasAttribute(std::u16string_view name) const {
    const ComposedElement& element = m_layout[static_cast<size_t>(m_current) - 1];
    const char16_t* p = m_text.data() + element.start + element.endTagLength - 2;
    const char16_t* const end = m_text.data() + m_text.size();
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

// Ends the start tag of the element opened last with `close` (">" or ">\r\n").
void CXmlComposer::EndStartTag(const char16_t* close) {
    ComposedElement& element = Current();
    m_text += close[0];
    element.startTagLength = static_cast<int>(m_text.size()) - element.start;
    m_text.append(close + 1);
}

bool CXmlComposer::Open(std::u16string_view name) {
    if (!IsPlainName(name) || name.size() + 3 > static_cast<size_t>(CXmlDocument::kMaxEndTagLength))
        return false;
    if (m_current == 0 ? !m_layout.empty() : m_content == Content::Text)
        return false;
    if (m_openCount > static_cast<size_t>(CXmlDocument::kMaxLevel))
        return false;
    if (m_current != 0 && m_content == Content::StartTagOpen)
        EndStartTag(u">\r\n");
    const int start = static_cast<int>(m_text.size());
    m_layout.push_back({start, 0, 0, static_cast<int>(name.size()) + 3, m_current});
    m_current = static_cast<int>(m_layout.size());
    ++m_openCount;
    m_text += u'<';
    m_text.append(name);
    m_content = Content::StartTagOpen;
    return true;
}

bool CXmlComposer::Attribute(std::u16string_view name, std::u16string_view value) {
    if (m_current == 0 || m_content != Content::StartTagOpen || !IsPlainName(name) ||
        HasAttribute(name))
        return false;
    const size_t before = m_text.size();
    m_text += u' ';
    m_text.append(name);
    m_text.append(u"=\"");
    AppendEscaped(m_text, value, kEscapeAttribute);
    m_text += u'"';
    // The tag so far and the "/>" that ends it at the longest.
    if (m_text.size() + 2 - static_cast<size_t>(Current().start) >
        static_cast<size_t>(CXmlDocument::kMaxStartTagLength)) {
        m_text.resize(before);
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
    AppendEscaped(m_text, value, 0);
    m_content = Content::Text;
    return true;
}

bool CXmlComposer::Close() {
    if (m_current == 0)
        return false;
    ComposedElement& element = Current();
    if (m_content == Content::StartTagOpen) {
        m_text.append(u"/>");
        element.startTagLength = static_cast<int>(m_text.size()) - element.start;
        element.endTagLength = 0;
    } else {
        // The name is read back from the start tag: room first, so that it does not move.
        const size_t nameLength = static_cast<size_t>(element.endTagLength) - 3;
        m_text.reserve(m_text.size() + nameLength + 5);
        m_text.append(u"</");
        m_text.append(m_text.data() + element.start + 1, nameLength);
        m_text += u'>';
    }
    element.length = static_cast<int>(m_text.size()) - element.start;
    m_text.append(u"\r\n");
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
    if (m_current != 0 || m_layout.empty() || !document.SetComposedText(m_text, m_layout))
        return false;
    m_text.clear();
    m_layout.clear();
    m_content = Content::Children;
    return true;
}

} // namespace xml
