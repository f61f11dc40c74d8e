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
    m_open.reserve(8);
}

bool CXmlComposer::FitsStartTag(size_t added) const {
    const ComposedElement& element = m_layout[static_cast<size_t>(m_open.back().pos) - 1];
    // The tag written so far, what is added, and the "/>" that ends it at the longest.
    return m_text.size() - static_cast<size_t>(element.start) + added + 2 <=
           static_cast<size_t>(CXmlDocument::kMaxStartTagLength);
}

// Ends the start tag of the element opened last with `close` (">" or ">\r\n").
void CXmlComposer::EndStartTag(const char16_t* close) {
    ComposedElement& element = m_layout[static_cast<size_t>(m_open.back().pos) - 1];
    m_text.append(close, 1);
    element.startTagLength = static_cast<int>(m_text.size()) - element.start;
    m_text.append(close + 1);
}

bool CXmlComposer::Open(std::u16string_view name) {
    if (!IsPlainName(name) || name.size() + 3 > static_cast<size_t>(CXmlDocument::kMaxEndTagLength))
        return false;
    if (m_open.empty() ? !m_layout.empty() : m_content == Content::Text)
        return false;
    if (m_open.size() > static_cast<size_t>(CXmlDocument::kMaxLevel))
        return false;
    if (!m_open.empty() && m_content == Content::StartTagOpen)
        EndStartTag(u">\r\n");
    const int parent = m_open.empty() ? 0 : m_open.back().pos;
    const int start = static_cast<int>(m_text.size());
    m_layout.push_back({start, 0, 0, 0, parent});
    m_open.push_back({static_cast<int>(m_layout.size()), name.size()});
    m_text += u'<';
    m_text.append(name);
    m_content = Content::StartTagOpen;
    return true;
}

bool CXmlComposer::Attribute(std::u16string_view name, std::u16string_view value) {
    if (m_open.empty() || m_content != Content::StartTagOpen || !IsPlainName(name))
        return false;
    // Values are escaped for attributes, so '"' stands only around values: ` name="` is found
    // in the tag only where the attribute is.
    const ComposedElement& element = m_layout[static_cast<size_t>(m_open.back().pos) - 1];
    const std::u16string_view tag = std::u16string_view(m_text).substr(
        static_cast<size_t>(element.start) + 1 + m_open.back().nameLength);
    for (size_t at = tag.find(name); at != std::u16string_view::npos; at = tag.find(name, at + 1))
        if (tag[at - 1] == u' ' && tag.substr(at + name.size(), 2) == u"=\"")
            return false;
    const size_t before = m_text.size();
    m_text += u' ';
    m_text.append(name);
    m_text.append(u"=\"");
    AppendEscaped(m_text, value, kEscapeAttribute);
    m_text += u'"';
    if (!FitsStartTag(0)) {
        m_text.resize(before);
        return false;
    }
    return true;
}

bool CXmlComposer::Text(std::u16string_view value) {
    if (m_open.empty() || m_content != Content::StartTagOpen)
        return false;
    if (value.empty())
        return true;
    EndStartTag(u">");
    AppendEscaped(m_text, value, 0);
    m_content = Content::Text;
    return true;
}

bool CXmlComposer::Close() {
    if (m_open.empty())
        return false;
    const OpenElement open = m_open.back();
    ComposedElement& element = m_layout[static_cast<size_t>(open.pos) - 1];
    if (m_content == Content::StartTagOpen) {
        m_text.append(u"/>");
        element.startTagLength = static_cast<int>(m_text.size()) - element.start;
    } else {
        // The name is read back from the start tag: room first, so that it does not move.
        m_text.reserve(m_text.size() + open.nameLength + 5);
        m_text.append(u"</");
        m_text.append(m_text.data() + element.start + 1, open.nameLength);
        m_text += u'>';
        element.endTagLength = static_cast<int>(open.nameLength) + 3;
    }
    element.length = static_cast<int>(m_text.size()) - element.start;
    m_text.append(u"\r\n");
    m_open.pop_back();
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
    if (!m_open.empty() || m_layout.empty() || !document.SetComposedText(m_text, m_layout))
        return false;
    m_text.clear();
    m_layout.clear();
    m_content = Content::Children;
    return true;
}

} // namespace xml
