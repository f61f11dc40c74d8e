// A composed text taken with the layout of its elements: the same text, records and positions
// as a parse of it, marked modified, and in debug builds a layout that the text does not have
// stops the program.
#include "xml_test_util.h"

#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using xmltest::ExpectSameRecords;
using xmltest::IndexExact;
using xmltest::Narrow;

/// Opens the composed text to the tests.
class ComposedDocument : public CXmlDocument {
public:
    using CXmlDocument::SetComposedText;
};

struct ComposedCase {
    const char* name;
    const char16_t* text;
    std::vector<xml::ComposedElement> layout;
};

const ComposedCase kComposedCases[] = {
    {"an empty root", u"<a/>", {{0, 4, 4, 0, 0, 0}}},
    {"a root with text and a line break", u"<a>x</a>\r\n", {{0, 8, 3, 4, 0, 0}}},
    {"siblings and a grandchild",
     u"<r>\r\n<a/>\r\n<b k=\"v\"><c>1</c></b>\r\n<d/>\r\n</r>\r\n",
     {{0, 44, 3, 4, 0, 0},
      {5, 4, 4, 0, 1, 0},
      {11, 21, 9, 4, 1, 2},
      {20, 8, 3, 4, 3, 0},
      {34, 4, 4, 0, 1, 3}}},
};

// A root with `count` empty children: with more than a segment of records holds, the records
// are reached through the index rather than as one array.
ComposedCase ManyChildren(int count) {
    static std::u16string text;
    text = u"<r>\r\n";
    std::vector<xml::ComposedElement> layout{{0, 0, 3, 4, 0, 0}};
    for (int i = 0; i < count; ++i) {
        layout.push_back({static_cast<int>(text.size()), 4, 4, 0, 1, i == 0 ? 0 : i + 1});
        text += u"<a/>\r\n";
    }
    text += u"</r>\r\n";
    layout[0].length = static_cast<int>(text.size()) - 2;
    return {"more elements than a segment of records holds", text.c_str(), layout};
}

TEST(ComposedText, IndexIsThatOfAParseMarkedModified) {
    std::vector<ComposedCase> cases(std::begin(kComposedCases), std::end(kComposedCases));
    cases.push_back(ManyChildren(70000));
    for (const ComposedCase& row : cases) {
        SCOPED_TRACE(row.name);
        ComposedDocument composed;
        // A document used before: its cursor, result text and records are replaced.
        composed.SetDocumentText(u"<x><y/></z>");
        ASSERT_TRUE(composed.FindElement(u"x"));
        EXPECT_TRUE(composed.SetComposedText(row.text, row.layout));
        CXmlDocument parsed;
        parsed.SetDocumentText(row.text);
        EXPECT_EQ(Narrow(composed.GetDocumentText()), Narrow(parsed.GetDocumentText()));
        EXPECT_EQ(Narrow(composed.GetResultText()), "");
        EXPECT_EQ(composed.GetDocumentFlags(),
                  parsed.GetDocumentFlags() | CXmlDocument::kDocModified);
        EXPECT_TRUE(composed.IsWellFormed());
        EXPECT_EQ(std::tuple(composed.GetParentPosition(), composed.GetMainPosition(),
                             composed.GetChildPosition(), composed.GetNodeType()),
                  std::tuple(0, 0, 0, CXmlDocument::kNodeNone));
        ExpectSameRecords(composed, parsed);
        EXPECT_TRUE(IndexExact(composed));
    }
}

#if !defined(NDEBUG)
TEST(ComposedTextDeathTest, LayoutThatTheTextDoesNotHaveStopsDebugBuilds) {
    const std::vector<xml::ComposedElement> tooShort{{0, 3, 3, 0, 0, 0}};
    const std::vector<xml::ComposedElement> childAsSibling{{0, 11, 3, 4, 0, 0}, {3, 4, 4, 0, 0, 0}};
    ComposedDocument document;
    EXPECT_DEATH(document.SetComposedText(u"<a/>", tooShort), "");
    EXPECT_DEATH(document.SetComposedText(u"<a><b/></a>", childAsSibling), "");
}
#endif

} // namespace
