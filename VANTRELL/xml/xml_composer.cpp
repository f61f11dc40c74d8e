// CXmlComposer: the text of a new document written in document order, with its layout.
#include "xml/xml_composer.h"

#include <algorithm>

namespace xml {

void CXmlComposer::Grow(size_t length) {
    m_text.resize(std::max(2 * m_text.size(), length));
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
