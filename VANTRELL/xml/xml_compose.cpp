// CXmlDocument: a composed text taken with the layout of its elements, indexed without a parse.
//
// The message layer composes each outgoing message whole, and knows where every element of it
// starts and ends while it writes them; scanning the text again for that would cost most of the
// message's construction. The records are written from the layout instead, exactly as the tree
// builder links them.
#include "xml/xml_document.h"

#include "xml/xml_index.h"
#include "xml/xml_internal.h"

#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
#include "xml/xml_index_check.h"

#include <cstdlib>
#endif

using xml::CElementIndex;
using xml::ElementRecord;

namespace {

// Writes the records of the composed elements into `records` (the index, or its first segment
// when every position lies in it), linked as the tree builder links them.
template <class Records>
void LinkComposedElements(Records&& records, std::span<const xml::ComposedElement> elements) {
    int pos = 0;
    for (const xml::ComposedElement& element : elements) {
        ++pos;
        // Each element is its parent's last child so far; the first child names the last one.
        // The layout names each element's previous sibling, so no link is read back from a
        // record written just before.
        ElementRecord& parent = records[element.parent];
        uint32_t level = element.parent == 0 ? 0 : static_cast<uint32_t>(parent.Level() + 1);
        if (element.previous == 0) {
            parent.firstChild = pos;
            level |= CXmlDocument::kRecordFirstChild;
        } else {
            records[element.previous].next = pos;
        }
        ElementRecord& record = records[pos];
        record = ElementRecord{element.start,   element.length, 0, level, element.parent, 0, 0,
                               element.previous};
        record.SetTagLengths(element.startTagLength, element.endTagLength);
        records[parent.firstChild].previous = pos;
    }
}

} // namespace

bool CXmlDocument::SetComposedText(std::u16string_view text,
                                   std::span<const xml::ComposedElement> elements) {
    if (IsFileModeOpen())
        return false;
    m_strResult.clear();
    try {
        // New storage gets the room that edits grow a text by, as a parse into it does.
        TakeNewStorageFor(text.size());
        m_strDoc.NewText().assign(text.data(), text.size());
    } catch (...) {
        SetDocumentText(nullptr);
        throw;
    }
    IndexComposedText(elements);
    return true;
}

bool CXmlDocument::TakeComposedText(std::u16string& text,
                                    std::span<const xml::ComposedElement> elements) {
    if (IsFileModeOpen())
        return false;
    m_strResult.clear();
    m_strDoc.NewText().swap(text);
    text.clear();
    IndexComposedText(elements);
    return true;
}

void CXmlDocument::IndexComposedText(std::span<const xml::ComposedElement> elements) {
    try {
        StartIndex(m_strDoc.size());
        m_elementIndex.Reserve(static_cast<uint32_t>(elements.size() + 1));
    } catch (...) {
        // The text and the index would disagree: the document is left empty.
        SetDocumentText(nullptr);
        throw;
    }
    CElementIndex& index = m_elementIndex;
    index[0].length = static_cast<int32_t>(m_strDoc.size());
    // A message-sized layout lies in the first segment, whose records are reached directly.
    if (elements.size() < CElementIndex::kSegmentRecords)
        LinkComposedElements(&index[0], elements);
    else
        LinkComposedElements(index, elements);
    const int pos = static_cast<int>(elements.size());
    m_iPosNew = pos + 1;
    m_nDocFlags |= kDocModified;
#if !defined(NDEBUG) || defined(VANTRELL_XML_CHECK_SHORTCUTS)
    // Debug and fuzz builds parse every composed text too, so that tests and fuzzing prove the
    // layouts of its composers.
    CXmlDocument parsed;
    parsed.SetDocumentText(m_strDoc.data(), m_strDoc.size());
    if (!parsed.GetResultText().empty() || !xml::CheckElementIndex(*this))
        std::abort();
#endif
}
