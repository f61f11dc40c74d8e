// What vantrell-xml reports: result entries read back, lines and columns, the checks of
// --strict and the words for the engine's entries.
#include "problems.h"
#include "result_entries.h"

#include "xml/xml_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResultEntries, ReadBackWithUnescapedValues) {
    // The msg value holds both &quot; and &amp;, so reading it back shows that references are
    // replaced within a value: a &quot;b&quot; &amp; c becomes a "b" & c.
    const auto entries = tool::ParseResultEntries(
        u"<read encoding=\"UTF-8\" length=\"9\"/><file_error msg=\"a &quot;b&quot; &amp; c\" "
        u"n=\"2\"/><no_root_element/>");
    // Stops the test on a wrong count, because the lines below index the entries directly.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, u"read");
    EXPECT_EQ(*entries[0].Find(u"encoding"), u"UTF-8");
    EXPECT_EQ(entries[0].Number(u"length"), 9);
    EXPECT_EQ(*entries[1].Find(u"msg"), u"a \"b\" & c");
    EXPECT_EQ(entries[2].name, u"no_root_element");
    EXPECT_TRUE(entries[2].attributes.empty());
    // A missing attribute gives nullptr, so Find may be dereferenced only for attributes known to
    // be there, as above.
    EXPECT_EQ(entries[1].Find(u"offset"), nullptr);
}

TEST(TextPositions, LinesAndColumnsInCharacters) {
    // Lines end at "\n", "\r\n" and a lone "\r"; a surrogate pair is one column.
    const std::u16string text = u"ab\r\nc\U0001F600d\re\nf";
    const tool::TextPositions positions(text);
    struct Case {
        std::size_t offset, line, column;
    };
    for (const Case& row : {Case{0, 1, 1}, Case{2, 1, 3}, Case{4, 2, 1}, Case{7, 2, 3},
                            Case{9, 3, 1}, Case{11, 4, 1}, Case{12, 4, 2}}) {
        const auto position = positions.At(row.offset);
        EXPECT_EQ(position.line, row.line) << row.offset;
        EXPECT_EQ(position.column, row.column) << row.offset;
    }
}

struct StrictCase {
    const char* label;
    std::u16string_view text;
    std::size_t offset; ///< Of the one problem; kNone for a text without any.
    const char* message;
};

// Doubles as the mark for a row without problems, so no row can expect a problem that has this
// value as its offset.
constexpr std::size_t kNone = tool::Problem::kWholeFile;

// Each text has at most one problem, and its offset is where the offending part starts. In the
// duplicate attribute row that is the second name: "<r a='1' " takes units 0 to 8, so the repeated
// "a" is at 9. A new row must keep to one problem, as the test demands exactly one.
const StrictCase kStrictCases[] = {
    {"clean", u"<r a='1' b=\"&lt;&#x41;&#66;\">x &amp; y<![CDATA[&]]><!-- & --></r>", kNone, ""},
    {"duplicate attribute", u"<r a='1' a='2'/>", 9, "duplicate attribute \"a\""},
    {"attribute without a value", u"<r a/>", 3, "attribute \"a\" has no value"},
    {"value not in quotes", u"<r a=1/>", 3, "the value of attribute \"a\" is not in quotes"},
    {"bare ampersand in text", u"<r>a & b</r>", 5,
     "\"&\" that starts no reference (write "
     "\"&amp;\" for a \"&\")"},
    {"bare ampersand in a value", u"<r a='x&y'/>", 7,
     "\"&\" that starts no reference (write "
     "\"&amp;\" for a \"&\")"},
    {"undefined entity", u"<r>&nbsp;</r>", 3, "undefined entity &nbsp;"},
    {"entity of the internal subset", u"<!DOCTYPE r [<!ENTITY e 'v'>]><r>&e;</r>", kNone, ""},
    {"external subset may define any", u"<!DOCTYPE r SYSTEM 'r.dtd'><r>&e;</r>", kNone, ""},
    {"reference to a character not allowed", u"<r>&#1;</r>", 3,
     "character reference to a character that XML does not allow"},
    {"broken character reference", u"<r>&#x;</r>", 3, "\"&#\" that starts no character reference"},
    {"lt in a value", u"<r a='<'/>", 6, "\"<\" in the value of attribute \"a\" (write \"&lt;\")"},
    {"control character", u"<r>\x01</r>", 3, "character U+0001 is not allowed in XML"},
    {"lone surrogate", u"<r>\xD800</r>", 3, "character U+D800 is not allowed in XML"},
    {"U+FFFE", u"<r>\xFFFE</r>", 3, "character U+FFFE is not allowed in XML"},
    {"text before the root", u"x<r/>", 0, "text before the root element"},
    {"text after the root", u"<r/>\r\nx", 6, "text after the root element"},
    {"white space around the root", u" <r/>\r\n", kNone, ""},
};

TEST(StrictProblems, EachCheck) {
    for (const StrictCase& row : kStrictCases) {
        const auto problems = tool::StrictProblems(row.text);
        if (row.offset == kNone) {
            // The message after << is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(problems.empty()) << row.label << ": " << problems.front().message;
            continue;
        }
        // Guards the indexing below; a wrong count ends the whole test, and the rows after it do
        // not run.
        ASSERT_EQ(problems.size(), 1u) << row.label;
        EXPECT_EQ(problems[0].offset, row.offset) << row.label;
        EXPECT_EQ(problems[0].message, row.message) << row.label;
    }
}

TEST(ParseProblems, WordsAndPlaces) {
    CXmlDocument document;
    // "<a/>" and the line break take units 0 to 4, so "<b>" starts at 5 and "</c>" at 8. The stray
    // end tag is expected first although its offset is the higher one: the problems are not sorted
    // by place.
    document.SetDocumentText(u"<a/>\n<b></c></b>");
    const auto problems =
        tool::ParseProblems(document, tool::ParseResultEntries(document.GetResultText()));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].message, "end tag </c> has no start tag");
    EXPECT_EQ(problems[0].offset, 8u);
    EXPECT_EQ(problems[1].message, "a second root element (a document has one)");
    EXPECT_EQ(problems[1].offset, 5u); // where "<b>" starts

    document.SetDocumentText(u"");
    // No entries are passed, so the message has to come from the state of the document itself.
    const auto empty = tool::ParseProblems(document, {});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].message, "the document is empty");
}

TEST(FindEncoding, SaysHowTheEncodingWasFound) {
    const auto found =
        tool::FindEncoding(tool::ParseResultEntries(u"<declared_encoding encoding=\"Big5\"/>"
                                                    u"<read encoding=\"Big5\" length=\"3\"/>"),
                           false);
    EXPECT_EQ(found.name, u"Big5");
    EXPECT_EQ(found.how, "declared in the file");
    // With true as the second argument and no declared_encoding entry, the option is named as the
    // source instead of the file.
    EXPECT_EQ(tool::FindEncoding(
                  tool::ParseResultEntries(u"<read encoding=\"latin1\" length=\"3\"/>"), true)
                  .how,
              "--input-encoding");
}

} // namespace
