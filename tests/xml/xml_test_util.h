// Helpers shared by the XML document tests: readable texts and trees, and the index check.
#pragma once

#include "xml/xml_document.h"
#include "xml/xml_index_check.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace xmltest {

/// ASCII view of a UTF-16 text (other characters as "?"), for messages and comparisons.
inline std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

inline std::u16string Widen(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

/// The element tree as "name(start,length)" with children in brackets, siblings by spaces.
inline std::string Tree(const CXmlDocument& doc, int pos = 0) {
    std::string out;
    for (int c = doc.GetElementInfo(pos).firstChild; c != 0;
         c = doc.GetElementInfo(c).nextSibling) {
        const xml::ElementInfo info = doc.GetElementInfo(c);
        out += Narrow(doc.GetElementName(c));
        out.append("(").append(std::to_string(info.start)).append(",");
        out.append(std::to_string(info.length)).append(")");
        if (info.firstChild)
            out.append("[").append(Tree(doc, c)).append("]");
        out += " ";
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

/// Asserts that the live index agrees with a fresh parse of the text.
inline ::testing::AssertionResult IndexExact(const CXmlDocument& doc) {
    std::string why;
    if (xml::CheckElementIndex(doc, &why))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why << "\ntext: " << Narrow(doc.GetDocumentText());
}

/// Expects every index record of `actual` to equal that of `expected`, position by position,
/// and no element beyond the last of `expected`.
inline void ExpectSameRecords(const CXmlDocument& actual, const CXmlDocument& expected) {
    int pos = 0;
    for (; pos == 0 || expected.IsElementPosition(pos); ++pos) {
        const xml::ElementInfo a = actual.GetElementInfo(pos), b = expected.GetElementInfo(pos);
        EXPECT_EQ(std::tie(a.start, a.length, a.startTagLength, a.endTagLength, a.level, a.flags,
                           a.parent, a.firstChild, a.nextSibling, a.previousSibling),
                  std::tie(b.start, b.length, b.startTagLength, b.endTagLength, b.level, b.flags,
                           b.parent, b.firstChild, b.nextSibling, b.previousSibling))
            << "position " << pos;
    }
    EXPECT_FALSE(actual.IsElementPosition(pos)) << "position " << pos;
}

} // namespace xmltest
