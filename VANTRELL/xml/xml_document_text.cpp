// The document text: the steps that move characters around the gap.
#include "xml/xml_document_text.h"

#include <cstring>

namespace xml {

void CDocumentText::MoveGap(size_t to) const {
    if (m_gapLength != 0) {
        char16_t* const text = m_text.data();
        // The ranges may overlap, hence memmove: with a gap of 3 at 5, moving to 1 shifts four
        // characters up by 3.
        if (to < m_gapStart)
            std::memmove(text + to + m_gapLength, text + to, (m_gapStart - to) * sizeof(char16_t));
        else if (to > m_gapStart)
            std::memmove(text + m_gapStart, text + m_gapStart + m_gapLength,
                         (to - m_gapStart) * sizeof(char16_t));
    }
    // Set even without a gap: Replace then turns the characters it removes here into one.
    m_gapStart = to;
}

void CDocumentText::MoveGapToEnd() const {
    MoveGap(size());
    // size() subtracts m_gapLength, so the cut comes before the reset.
    m_text.resize(size());
    m_gapLength = 0;
}

void CDocumentText::WidenGap(size_t more) {
    if (m_gapLength == 0)
        m_gapStart = m_text.size();
    // For 6400 stored characters the share is 200, above kMinGap.
    const size_t wider = more + std::max(kMinGap, m_text.size() / 32);
    const size_t oldSize = m_text.size();
    m_text.resize(oldSize + wider);
    char16_t* const text = m_text.data();
    const size_t after = m_gapStart + m_gapLength;
    std::memmove(text + after + wider, text + after, (oldSize - after) * sizeof(char16_t));
    m_gapLength += wider;
}

} // namespace xml
