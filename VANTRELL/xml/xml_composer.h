// CXmlComposer: writes a new document element by element in document order, as the edits
// from an empty document would write it, and hands text and layout to a document at once.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_document.h"

namespace xml {

/// Composes the text that AddElementEx / SetAttributeAt / SetDataAt from an empty document
/// write, without editing a document: each element is opened with its name, given its
/// attributes and then either a text value or child elements, and closed. The text is exactly
/// what the edits write: a "\r\n" after each element, "<x/>" for an empty one, "<x>value</x>"
/// for one with text, "<x>\r\n" children "</x>" for one with children; attribute values in
/// double quotes, escaped as SetAttributeAt escapes them, text escaped as AddElementEx does.
///
/// Misuse is refused: the call returns false and changes nothing. Refused are names other than
/// plain ASCII names (a letter or "_", then letters, digits, "_-.:"), an attribute after the
/// element's text or children, or one repeating a name of the same element, a text after the
/// text or children, a child of an element with text, a second root, Close with nothing open,
/// and anything beyond the document's limits. MoveInto refuses a composition that has no root
/// or still has open elements, so a document never receives a text its index disagrees with.
class CXmlComposer {
public:
    /// `expectedLength`: the characters the text is expected to take, reserved once.
    explicit CXmlComposer(size_t expectedLength = 256);

    /// Opens element `name` as the last child of the open element (or as the root).
    bool Open(std::u16string_view name);
    /// Adds attribute `name` with `value` to the element opened last, before its content.
    bool Attribute(std::u16string_view name, std::u16string_view value);
    /// Gives the element opened last its text; an empty value leaves it empty.
    bool Text(std::u16string_view value);
    /// Closes the element opened last.
    bool Close();

    /// Open, Text and Close in one call: a leaf element without attributes.
    bool Element(std::u16string_view name, std::u16string_view value = {});

    /// Makes `document` the document these steps build (text, index, flags; the cursor is
    /// reset, as after ResetPosition) and empties the composer. False, changing neither, when
    /// elements are still open, no root was written, or the document has a file mode open.
    bool MoveInto(CXmlDocument& document);

    /// The text written so far.
    std::u16string_view GetText() const { return {m_text.data(), m_length}; }
    /// The number of elements still open.
    size_t GetOpenCount() const { return m_openCount; }

private:
    /// Where the element opened last stands: its start tag still open for attributes, or its
    /// content begun with text or with a child.
    enum class Content { StartTagOpen, Text, Children };

    ComposedElement& Current() { return m_layout[static_cast<size_t>(m_current) - 1]; }
    char16_t* Room(size_t length);
    void Grow(size_t length);
    void AppendEscaped(std::u16string_view value, unsigned flags);
    bool HasAttribute(std::u16string_view name) const;
    void EndStartTag(const char16_t* close);

    /// The text written: its first m_length characters (the rest is room to write into).
    std::u16string m_text;
    size_t m_length = 0;
    /// The elements written; an open one holds the length of its end tag to come.
    std::vector<ComposedElement> m_layout;
    int m_current = 0; ///< The element opened last and not closed, or 0.
    size_t m_openCount = 0;
    Content m_content = Content::Children;
};

} // namespace xml
