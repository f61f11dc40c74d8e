// The document text: one UTF-16 string, with a gap at the last edit point so that an edit moves
// only the characters between it and the edit before, not the rest of the text.
//
// An edit moves the characters between its end and the gap (or the end of a text without one)
// when they are few, as a plain string moves its tail: edits near each other, or near the end,
// leave the gap where it is. Otherwise the edit opens a gap in the storage, or moves the one
// there is, to its place, and leaves the gap behind the characters it wrote: a following edit
// nearby moves only what lies between the two.
//
// Readers see the text without the gap. Through(end) moves the gap past the first `end`
// characters (never back), so that they lie in place in the storage; the members with the
// names of std::u16string's members, and String(), close the gap first. Reading only ever moves
// the gap towards the end, so views into the characters before it stay valid until the next
// edit; a text with an open gap is therefore changed by reading and must not be read from two
// threads at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace xml {

class CDocumentText {
public:
    // -----------------------------------------------------------------------------------------
    // The whole text, as a plain string (the gap closed first)
    // -----------------------------------------------------------------------------------------

    /// The text as one zero-terminated string.
    std::u16string& String() {
        CloseGap();
        return m_text;
    }
    const std::u16string& String() const {
        CloseGap();
        return m_text;
    }
    operator std::u16string&() { return String(); }
    operator const std::u16string&() const { return String(); }
    operator std::u16string_view() const { return String(); }
    const char16_t* data() const { return String().data(); }
    std::u16string substr(size_t offset, size_t count) const {
        return String().substr(offset, count);
    }
    void erase(size_t offset, size_t count) { String().erase(offset, count); }
    void clear() {
        m_text.clear();
        m_gapLength = 0;
    }

    /// Drops the text with its storage: what is left is an empty string without a gap.
    std::u16string& DropStorage() {
        std::u16string().swap(m_text);
        m_gapLength = 0;
        return m_text;
    }
    /// The storage for a new text, which the caller writes whole: the gap is dropped with
    /// whatever the storage held.
    std::u16string& NewText() {
        if (m_gapLength != 0) {
            m_text.resize(m_text.size() - m_gapLength);
            m_gapLength = 0;
        }
        return m_text;
    }

    // -----------------------------------------------------------------------------------------
    // Reading in place
    // -----------------------------------------------------------------------------------------

    size_t size() const { return m_text.size() - m_gapLength; }
    /// Whether an edit left a gap in the storage before the end of the text (a gap at the end
    /// leaves every character in place).
    bool HasGap() const { return m_gapLength != 0 && m_gapStart != size(); }
    bool empty() const { return size() == 0; }
    /// Characters the storage holds without growing (the gap included).
    size_t capacity() const { return m_text.capacity(); }
    /// Whether `p` points into the storage (or just past it).
    bool Holds(const char16_t* p) const {
        const auto address = reinterpret_cast<uintptr_t>(p);
        const auto first = reinterpret_cast<uintptr_t>(m_text.data());
        return address >= first && address <= first + m_text.capacity() * sizeof(char16_t);
    }
    /// The character at `offset` (below size()), wherever the gap is.
    char16_t operator[](size_t offset) const {
        return m_gapLength != 0 && offset >= m_gapStart ? m_text[offset + m_gapLength]
                                                        : m_text[offset];
    }
    /// The storage, holding the first `end` (at most size()) characters in place: the gap moves
    /// past them when it is in their way. Characters beyond them may be those of the gap.
    const char16_t* Through(size_t end) const {
        if (m_gapLength != 0 && m_gapStart < end)
            MoveGap(end);
        return m_text.data();
    }
    /// The `count` characters at `offset` where the storage holds them as it stands, the gap not
    /// moved: at `offset` when they end before the gap, the gap's length further on when they
    /// begin after it; null when the gap lies among them.
    const char16_t* InStorage(size_t offset, size_t count) const {
        if (offset >= m_gapStart)
            return m_text.data() + offset + m_gapLength;
        return offset + count <= m_gapStart || m_gapLength == 0 ? m_text.data() + offset : nullptr;
    }
    /// The end of the storage: what InStorage returns may be read up to here.
    const char16_t* StorageEnd() const { return m_text.data() + m_text.size(); }
    /// The characters in place from the start, at least the first `end` of them.
    std::u16string_view PrefixThrough(size_t end) const {
        const char16_t* const text = Through(end);
        return {text, m_gapLength != 0 ? m_gapStart : size()};
    }

    // -----------------------------------------------------------------------------------------
    // Editing
    // -----------------------------------------------------------------------------------------

    /// Makes the storage ready for Replace(offset, removed, inserted), so that Replace allocates
    /// nothing. Throws std::bad_alloc, leaving the text as it was.
    void Reserve(size_t offset, size_t removed, size_t inserted) {
        if (EditsPlainString(offset, removed)) {
            const size_t size = m_text.size() - removed + inserted;
            if (size > m_text.capacity())
                m_text.reserve(std::max({size, 2 * m_text.capacity(), size_t{256}}));
        } else if (m_gapLength + removed < inserted) {
            WidenGap(inserted - removed - m_gapLength);
        }
    }
    /// Replaces the `removed` characters at `offset` by room for `inserted` ones, which the
    /// caller writes at the pointer returned (valid until the next change). Reserve with the
    /// same arguments comes first.
    char16_t* Replace(size_t offset, size_t removed, size_t inserted) {
        if (m_gapLength == 0) {
            if (EditsPlainString(offset, removed)) {
                m_text.replace(offset, removed, inserted, u'\0');
                return m_text.data() + offset;
            }
        } else if (offset + removed <= m_gapStart && m_gapStart - offset - removed <= kPlainTail) {
            // The few characters up to the gap move; the gap takes up the change of length.
            char16_t* const text = m_text.data();
            std::memmove(text + offset + inserted, text + offset + removed,
                         (m_gapStart - offset - removed) * sizeof(char16_t));
            m_gapStart = m_gapStart - removed + inserted;
            m_gapLength = m_gapLength + removed - inserted;
            return text + offset;
        }
        MoveGap(offset);
        m_gapLength += removed - inserted;
        m_gapStart = offset + inserted;
        return m_text.data() + offset;
    }

private:
    /// Characters this few between an edit and the gap (or the end) move with the edit, as the
    /// tail of a plain string: fewer than moving the gap there and back would.
    static constexpr size_t kPlainTail = 256;
    /// The smallest widening of the gap: room for several edits, and little to clear when a
    /// small text opens it again after being read whole.
    static constexpr size_t kMinGap = 64;

    /// The text, with the gap of m_gapLength characters at m_gapStart in it (none when 0).
    mutable std::u16string m_text;
    mutable size_t m_gapStart = 0;
    mutable size_t m_gapLength = 0;

    /// Whether an edit of a text without a gap moves its tail as a plain string does.
    bool EditsPlainString(size_t offset, size_t removed) const {
        return m_gapLength == 0 && m_text.size() - offset - removed <= kPlainTail;
    }

    /// Moves the gap to begin at `to` (an offset in the text without the gap). Out of line, as
    /// the other steps that move characters, so that the readers' checks stay small.
    void MoveGap(size_t to) const;
    void CloseGap() const {
        if (m_gapLength != 0)
            MoveGapToEnd();
    }
    void MoveGapToEnd() const;
    /// The gap grows by at least `more` characters, and by a share of the text, so that
    /// widening it is rare. A closed gap opens at the end of the text.
    void WidenGap(size_t more);
};

} // namespace xml
