// CXmlComposer: the text of a new document written in document order, with its layout.
#include "xml/xml_composer.h"

#include "xml/xml_chars.h"
#include "xml/xml_escape.h"

#include <algorithm>

namespace xml {

namespace {

/// Copies the short piece `piece` to `out` and returns the end of the copy.
char16_t* Put(char16_t* out, std::u16string_view piece) {
    for (char16_t c : piece)
        *out++ = c;
    return out;
}

/// Copies `name` to `out` when it is a plain name, checking it as it is copied; returns the end
/// of the copy, or null when it is not a plain name.
char16_t* PutPlainName(char16_t* out, std::u16string_view name) {
    if (name.empty() || !IsPlainNameStart(name[0]))
        return nullptr;
    for (char16_t c : name) {
        if (!IsPlainNameCharacter(c))
            return nullptr;
        *out++ = c;
    }
    return out;
}

/// Copies `value` to `out` up to its first character that escaping replaces (the set
/// `escaped`, as FirstEscaped reads it); returns the characters copied.
size_t PutUntilEscaped(char16_t* out, std::u16string_view value, uint64_t escaped) {
    size_t i = 0;
    for (; i < value.size(); ++i) {
        const char16_t c = value[i];
        if (c < 64 && ((escaped >> c) & 1) != 0)
            break;
        out[i] = c;
    }
    return i;
}

/// The bit that stands for `name` among the attribute names of a start tag; names that share
/// it are told apart by reading the tag.
uint64_t NameBit(std::u16string_view name) {
    return uint64_t{1} << ((name.size() * 7 + name.front() * 3 + name.back()) & 63);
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

// Adds a record to the layout and returns it.
inline ComposedElement& CXmlComposer::AddElement() {
    if (m_layoutCount == m_layoutCapacity) [[unlikely]]
        GrowLayout();
    return m_layout[m_layoutCount++];
}

void CXmlComposer::GrowLayout() {
    auto larger = std::make_unique<ComposedElement[]>(2 * m_layoutCapacity);
    std::copy(m_layout, m_layout + m_layoutCount, larger.get());
    m_heapLayout = std::move(larger);
    m_layout = m_heapLayout.get();
    m_layoutCapacity *= 2;
}

CXmlComposer::CXmlComposer(size_t expectedLength) : m_layout(m_inlineLayout) {
    m_text.resize(expectedLength);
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

// Appends `value` escaped in the mode of `flags`.
void CXmlComposer::AppendEscaped(std::u16string_view value, unsigned flags) {
    m_text.resize(m_length);
    EscapeTextTo(m_text, value, flags);
    m_length = m_text.size();
}

// Whether the start tag of the element opened last, and the "/>" that ends it at the longest,
// stay within the limit.
bool CXmlComposer::StartTagFits() const {
    const ComposedElement& element = m_layout[static_cast<size_t>(m_current) - 1];
    return m_length + 2 - static_cast<size_t>(element.start) <=
           static_cast<size_t>(CXmlDocument::kMaxStartTagLength);
}

// Ends the start tag of the element opened last with `close` (">" or ">\r\n").
void CXmlComposer::EndStartTag(const char16_t* close) {
    ComposedElement& element = Current();
    const std::u16string_view tagEnd(close);
    Put(Room(tagEnd.size()), tagEnd);
    element.startTagLength = static_cast<int>(m_length - tagEnd.size() + 1) - element.start;
}

bool CXmlComposer::Open(std::u16string_view name) {
    if (name.size() + 3 > static_cast<size_t>(CXmlDocument::kMaxEndTagLength))
        return false;
    if (m_current == 0 ? m_layoutCount != 0 : m_content == Content::Text)
        return false;
    if (m_openCount > static_cast<size_t>(CXmlDocument::kMaxLevel))
        return false;
    const size_t before = m_length;
    const bool endParentTag = m_current != 0 && m_content == Content::StartTagOpen;
    char16_t* out = Room((endParentTag ? 3 : 0) + 1 + name.size());
    if (endParentTag)
        out = Put(out, u">\r\n");
    *out = u'<';
    if (PutPlainName(out + 1, name) == nullptr) {
        m_length = before;
        return false;
    }
    if (endParentTag)
        Current().startTagLength = static_cast<int>(before + 1) - Current().start;
    const int start = static_cast<int>(out - m_text.data());
    AddElement() = {start, 0, 0, static_cast<int>(name.size()) + 3, m_current};
    m_current = static_cast<int>(m_layoutCount);
    ++m_openCount;
    m_content = Content::StartTagOpen;
    m_tagNameBits = 0;
    return true;
}

bool CXmlComposer::Attribute(std::u16string_view name, std::u16string_view value) {
    if (m_current == 0 || m_content != Content::StartTagOpen || name.empty())
        return false;
    const uint64_t nameBit = NameBit(name);
    if ((m_tagNameBits & nameBit) != 0 && HasAttribute(name))
        return false;
    const size_t before = m_length;
    char16_t* out = Room(name.size() + value.size() + 4);
    *out++ = u' ';
    out = PutPlainName(out, name);
    if (out == nullptr) {
        m_length = before;
        return false;
    }
    *out++ = u'=';
    *out++ = u'"';
    const size_t unescaped = PutUntilEscaped(out, value, detail::kEscapedInAttribute);
    if (unescaped == value.size()) {
        out[unescaped] = u'"';
    } else {
        m_length -= value.size() - unescaped + 1;
        AppendEscaped(value.substr(unescaped), kEscapeAttribute);
        *Room(1) = u'"';
    }
    if (!StartTagFits()) {
        m_length = before;
        return false;
    }
    m_tagNameBits |= nameBit;
    return true;
}

bool CXmlComposer::Text(std::u16string_view value) {
    if (m_current == 0 || m_content != Content::StartTagOpen)
        return false;
    if (value.empty())
        return true;
    EndStartTag(u">");
    char16_t* out = Room(value.size());
    const size_t unescaped = PutUntilEscaped(out, value, detail::kEscapedInText);
    if (unescaped != value.size()) {
        m_length -= value.size() - unescaped;
        AppendEscaped(value.substr(unescaped), 0);
    }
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
    if (m_current != 0 || m_layoutCount == 0)
        return false;
    const size_t capacity = m_text.size();
    m_text.resize(m_length);
    if (!document.TakeComposedText(m_text, {m_layout, m_layoutCount})) {
        m_text.resize(capacity);
        return false;
    }
    // The storage handed back is written into from its start.
    m_text.resize(m_text.capacity());
    m_length = 0;
    m_layoutCount = 0;
    m_content = Content::Children;
    return true;
}

} // namespace xml
