// Navigation: paths, the cursor, saved positions and the attribute and text getters.
#include "xml_test_util.h"

#include <string>
#include <vector>

namespace {

using xmltest::Narrow;
using xmltest::Widen;

/// Start offset of the main position, or -1 when main is 0.
int MainStart(const CXmlDocument& doc) {
    // Position 0 is tested first because GetElementInfo(0) answers with a record too, and because
    // the root starts at 0: only -1 keeps "no main" apart from the root.
    return doc.GetMainPosition() ? doc.GetElementInfo(doc.GetMainPosition()).start : -1;
}

// ---------------------------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------------------------

// Elements start at 0 r, 3 a, 12 c, 20 b, 24 a, 36 c, 40 d, 48 CMDX, 55 a.
constexpr const char* kTree = "<r><a x='1'><c/></a><b/><a y=\"&lt;\"><c/><d/></a><CMDX/><a/></r>";

struct PathCase {
    const char* name;
    const char* path;  ///< nullptr: FindElement(nullptr)
    int expectedStart; ///< -1: not found
};

// Every row starts with r as parent and main 0, so a relative path is matched against r's children
// from the first one on. In a/d the first a (at 3) has only a c, so the search goes on to the
// second a (at 24) and ends at its d, 40. Malformed paths fail like a missing name: the result is
// false and main stays 0.
const PathCase kFromRootChildren[] = {
    {"null finds the next element", nullptr, 3},
    {"empty finds the next element", "", 3},
    {"a name", "b", 20},
    {"star", "*", 3},
    {"case-sensitive", "B", -1},
    {"a prefix does not match", "CMD", -1},
    {"a longer name matches whole", "CMDX", 48},
    {"n-th match", "a[2]", 24},
    {"n-th match beyond the last", "a[4]", -1},
    {"has attribute", "a[@y]", 24},
    {"attribute equals, unescaped, quoted", "a[@y='<']", 24},
    {"attribute equals, double quotes", "a[@x=\"1\"]", 3},
    {"attribute equals, bare", "a[@x=1]", 3},
    {"attribute differs", "a[@x=2]", -1},
    {"has child", "a[d]", 24},
    {"child segment", "a/c", 12},
    {"child segment tries the next match", "a/d", 40},
    {"trailing attribute", "a/@y", 24},
    {"absolute", "/r/b", 20},
    {"absolute needs the top level", "/a", -1},
    {"anywhere", "//d", 40},
    {"anywhere with a predicate", "//c[2]", 36},
    {"malformed: empty segment", "a//d", -1},
    {"malformed: trailing slash", "a/", -1},
    {"malformed: open predicate", "a[1", -1},
    {"malformed: zero index", "a[0]", -1},
    {"malformed: anywhere with segments", "//a/c", -1},
    {"malformed: attribute alone", "@x", -1},
    {"malformed: space", "a b", -1},
};

TEST(Paths, FindElementAmongTheRootsChildren) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(Widen(kTree).c_str()));
    for (const PathCase& c : kFromRootChildren) {
        doc.ResetPosition();
        ASSERT_TRUE(doc.FindElement(u"r"));
        ASSERT_TRUE(doc.EnterElement()); // parent r, main 0
        // Null and empty are separate rows: the empty string made here for a null path is not
        // used, as the call below passes nullptr instead.
        const std::u16string path = c.path ? Widen(c.path) : u"";
        const bool found = doc.FindElement(c.path ? path.c_str() : nullptr);
        EXPECT_EQ(found, c.expectedStart >= 0) << c.name;
        EXPECT_EQ(MainStart(doc), c.expectedStart) << c.name;
    }
}

TEST(Paths, FindElementMovesOnFromMain) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(Widen(kTree).c_str()));
    ASSERT_TRUE(doc.FindElement(u"r"));
    ASSERT_TRUE(doc.FindChildElement(u"a"));
    ASSERT_TRUE(doc.EnterElement());
    // The element reached by EnterElement is put in first, since FindElement starts behind main
    // and would not yield it. The braces matter: with parentheses the offset 3 would be taken as a
    // count and give three zeros.
    std::vector<int> starts{MainStart(doc)};
    while (doc.FindElement(u"a"))
        starts.push_back(MainStart(doc));
    EXPECT_EQ(starts, (std::vector<int>{3, 24, 55}));
    EXPECT_EQ(doc.GetParentPosition(), doc.GetRootElement());
}

TEST(Paths, FindChildElement) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(Widen(kTree).c_str()));
    // With main 0, FindChildElement first finds the root.
    ASSERT_TRUE(doc.FindChildElement(u"b"));
    EXPECT_EQ(doc.GetMainPosition(), doc.GetRootElement());
    EXPECT_EQ(doc.GetParentPosition(), 0);
    EXPECT_EQ(doc.GetElementInfo(doc.GetChildPosition()).start, 20);
    // The search goes on behind the current child b (20), so it yields the a at 24 and not the
    // first one at 3. For the same reason the next search for b fails: the only b lies before 24.
    ASSERT_TRUE(doc.FindChildElement(u"a"));
    EXPECT_EQ(doc.GetElementInfo(doc.GetChildPosition()).start, 24);
    const int child = doc.GetChildPosition();
    EXPECT_FALSE(doc.FindChildElement(u"b"));
    EXPECT_EQ(doc.GetChildPosition(), child); // unchanged on failure
    // A multi-segment path moves main to the match's parent.
    doc.ResetChildPosition();
    // The reset puts the search back at r's first child. It passes over the a at 3, which has no
    // d, and takes the one at 24; this becomes main, with r as its parent.
    ASSERT_TRUE(doc.FindChildElement(u"a/d"));
    EXPECT_EQ(doc.GetElementInfo(doc.GetMainPosition()).start, 24);
    EXPECT_EQ(doc.GetParentPosition(), doc.GetRootElement());
}

// Searches by an attribute's value, by the path and by the direct call: the common tags are read
// in place, the others as GetAttributeAt reads them, with the same result.
TEST(Paths, FindByAttributeValue) {
    // Children start at 3, 13, 23, 34, 50, 66, 76, 90, 101.
    constexpr const char* kKeys =
        "<r><e k=\"1\"/><e k='2'/><e  k=\"3\"/><e x=\"0\" k=\"4\"/>"
        "<e k=\"a&amp;b\"/><f k=\"1\"/><e k=\"5\">t</e><e k=\"6\"\n/><entry k=\"7\"/></r>";
    struct Case {
        const char* name;
        const char* element;
        const char* attribute;
        const char* value;
        int expectedStart; ///< -1: none
    } const cases[] = {
        {"first attribute", "e", "k", "1", 3},
        {"single quotes", "e", "k", "2", 13},
        {"two spaces before it", "e", "k", "3", 23},
        {"not the first attribute", "e", "k", "4", 34},
        {"a reference read as it stands for", "e", "k", "a&b", 50},
        {"not the written form of a reference", "e", "k", "a&amp;b", -1},
        {"another name", "f", "k", "1", 66},
        {"any name", "*", "k", "1", 3},
        {"an element with text", "e", "k", "5", 76},
        {"a line break before the end", "e", "k", "6", 90},
        {"no such value", "e", "k", "7", -1},
        {"names keep their case", "E", "k", "1", -1},
        {"attribute names keep their case", "e", "K", "1", -1},
        {"a prefix of the value", "e", "k", "", -1},
        {"a longer name", "entry", "k", "7", 101},
        {"a prefix of the name", "entr", "k", "7", -1},
        {"a name no element has", "e;", "k", "1", -1},
    };
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(Widen(kKeys).c_str()));
    const int root = doc.GetRootElement();
    for (const Case& c : cases) {
        const int found =
            doc.FindChildWithAttribute(root, Widen(c.element), Widen(c.attribute), Widen(c.value));
        EXPECT_EQ(found ? doc.GetElementInfo(found).start : -1, c.expectedStart) << c.name;
        doc.ResetPosition();
        ASSERT_TRUE(doc.FindElement(u"r"));
        const std::u16string path =
            Widen(std::string(c.element) + "[@" + c.attribute + "='" + c.value + "']");
        EXPECT_EQ(doc.FindChildElement(path.c_str()), found != 0) << c.name;
        EXPECT_EQ(doc.GetChildPosition(), found) << c.name;
    }
}

// Short paths are read from one window of their first sixteen units where it can tell them, the
// others character by character, with the same result (debug builds also check each window).
TEST(Paths, ReadFromOneWindowOrCharacterByCharacter) {
    // Children start at 3, 19, 36, 46, 56, 68.
    const char16_t* const text = u"<r><entry k=\"777\"/><entry k=\"7777\"/><e k=\"\uAC00\"/>"
                                 u"<\u00E9 k=\"1\"/><a#b k=\"1\"/><e k='a\"b'/></r>";
    struct Case {
        const char* name;
        const char16_t* path;
        int expectedStart; ///< -1: none
    } const cases[] = {
        {"the window's last unit is the end", u"entry[@k='777']", 3},
        {"the end past the window", u"entry[@k='7777']", 19},
        {"double quotes", u"entry[@k=\"777\"]", 3},
        {"a plain name", u"entry", 3},
        {"a character from 0x8000 on in the value", u"e[@k='\uAC00']", 36},
        {"a character above 127 in the name", u"\u00E9[@k='1']", 46},
        {"a character the window takes for an end", u"a#b[@k='1']", 56},
        {"the other quote in the value", u"e[@k='a\"b']", 68},
        {"a name no element has", u"e;[@k='1']", -1},
    };
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(text));
    // A path that runs into the next page, which the window does not read.
    alignas(4096) static char16_t pages[4096];
    const std::u16string_view split = u"entry[@k='777']";
    char16_t* const atPageEnd = pages + 2048 - 4;
    split.copy(atPageEnd, split.size());
    atPageEnd[split.size()] = 0;
    for (const Case& c : cases) {
        doc.ResetPosition();
        ASSERT_TRUE(doc.FindElement(u"r"));
        EXPECT_EQ(doc.FindChildElement(c.path), c.expectedStart >= 0) << c.name;
        EXPECT_EQ(doc.GetChildPosition() ? doc.GetElementInfo(doc.GetChildPosition()).start : -1,
                  c.expectedStart)
            << c.name;
    }
    doc.ResetPosition();
    ASSERT_TRUE(doc.FindElement(u"r"));
    ASSERT_TRUE(doc.FindChildElement(atPageEnd));
    EXPECT_EQ(doc.GetElementInfo(doc.GetChildPosition()).start, 3);
}

// The first candidate of a key is compared with the path at once where the text after its tag
// allows, with the result of the search's own reading.
TEST(Paths, FirstCandidateComparedWithThePath) {
    struct Case {
        const char* name;
        const char16_t* text;
        const char16_t* path;
        int expectedStart; ///< -1: none
    } const cases[] = {
        {"the tag's other quotes", u"<r><e k=\"1\" x=\"2\"/><e k=\"2\"/></r>", u"e[@k='1']", 3},
        {"the same quotes", u"<r><e k='1' x='2'/><e k='2'/></r>", u"e[@k='1']", 3},
        {"another value", u"<r><e k=\"1\" x=\"2\"/><e k=\"2\"/></r>", u"e[@k='2']", 19},
        {"quotes that differ in the tag", u"<r><e k=\"1' x=\"2\"/><e k=\"1\"/></r>", u"e[@k='1']",
         19},
        {"a tag near the text's end", u"<r><e k=\"1\"/></r>", u"e[@k='1']", 3},
        // Both names pack to the same byte, which the compare does not take for the same name.
        {"characters from 256 on", u"<r><\u0434 k=\"1\" x=\"2\"/><\u0435 k=\"1\"/></r>",
         u"\u0435[@k='1']", 19},
    };
    for (const Case& c : cases) {
        CXmlDocument doc;
        ASSERT_TRUE(doc.SetDocumentText(c.text)) << c.name;
        ASSERT_TRUE(doc.FindElement(u"r")) << c.name;
        EXPECT_EQ(doc.FindChildElement(c.path), c.expectedStart >= 0) << c.name;
        EXPECT_EQ(doc.GetChildPosition() ? doc.GetElementInfo(doc.GetChildPosition()).start : -1,
                  c.expectedStart)
            << c.name;
    }
}

// A catalogue long enough that an edit far from its end leaves the text's gap at the edit, and
// the index's pending shift on the items after it: the search reads each item's tag where the
// storage holds it, before or after the gap, and moves the gap only for the tag it lies in.
// Each search gives what it gives in the same text parsed anew, also when it runs again.
TEST(Paths, SearchesInATextEditedBeforeAfterAndAcrossTheItems) {
    constexpr int kItems = 40;
    std::u16string catalogue = u"<catalog>\r\n";
    for (int i = 0; i < kItems; ++i)
        catalogue += u"<item id=\"" + Widen(std::to_string(i)) + u"\" price=\"1.50\">Part " +
                     Widen(std::to_string(i)) + u"</item>\r\n";
    catalogue += u"</catalog>\r\n";
    enum Edit { kNewBefore, kSetAndBack, kLonger, kShorter };
    struct Case {
        const char* name;
        Edit edit;
        int edited; ///< The item edited (for kNewBefore: the one the new element goes before).
    } const cases[] = {
        {"a new element before the items", kNewBefore, 0},
        {"a new element among the items", kNewBefore, 21},
        {"an id set and back near the start", kSetAndBack, 1},
        {"an id set and back in the middle", kSetAndBack, 20},
        {"an id set and back on the last item", kSetAndBack, kItems - 1},
        {"a longer price near the start", kLonger, 0},
        {"a longer price in the middle", kLonger, 20},
        {"a shorter price in the middle", kShorter, 20},
    };
    const int searched[] = {0, 1, 19, 20, 21, kItems - 1};
    // The items in document order, and the edit of a case.
    const auto itemsOf = [](const CXmlDocument& doc) {
        std::vector<int> items;
        for (int pos = doc.GetElementInfo(doc.GetRootElement()).firstChild; pos != 0;
             pos = doc.GetElementInfo(pos).nextSibling)
            items.push_back(pos);
        return items;
    };
    const auto edit = [&](CXmlDocument& doc, const Case& c) {
        const int edited = itemsOf(doc)[static_cast<size_t>(c.edited)];
        const std::u16string id = Widen(std::to_string(c.edited));
        // The edits work at the cursor's element.
        if (!doc.FindElement(u"catalog"))
            return false;
        switch (c.edit) {
        case kNewBefore:
            return doc.EnterElement() && doc.FindElement((u"item[@id='" + id + u"']").c_str()) &&
                   doc.AddElementEx(u"note", u"new", CXmlDocument::kAddBefore);
        case kSetAndBack:
            return doc.SetAttributeAt(edited, u"id", u"changed-id") &&
                   doc.SetAttributeAt(edited, u"id", id.c_str());
        case kLonger:
            return doc.SetAttributeAt(edited, u"price", u"1234567.50");
        case kShorter:
            return doc.SetAttributeAt(edited, u"price", u"1");
        }
        return false;
    };
    for (const Case& c : cases) {
        // The same edit in another document gives the text to parse anew, so that the searched
        // one is never read whole (which would close its gap) before the searches.
        CXmlDocument doc, other;
        ASSERT_TRUE(doc.SetDocumentText(catalogue.c_str())) << c.name;
        ASSERT_TRUE(other.SetDocumentText(catalogue.c_str())) << c.name;
        const std::vector<int> items = itemsOf(doc);
        ASSERT_EQ(items.size(), size_t{kItems}) << c.name;
        ASSERT_TRUE(edit(doc, c)) << c.name;
        ASSERT_TRUE(edit(other, c)) << c.name;
        const int root = doc.GetRootElement();
        CXmlDocument parsed;
        ASSERT_TRUE(parsed.SetDocumentText(other.GetDocumentText().c_str())) << c.name;
        for (int round = 0; round < 2; ++round) {
            for (const int item : searched) {
                const std::u16string id = Widen(std::to_string(item));
                const std::string where = std::string(c.name) + ", item " + std::to_string(item) +
                                          ", round " + std::to_string(round);
                const int expected = parsed
                                         .GetElementInfo(parsed.FindChildWithAttribute(
                                             parsed.GetRootElement(), u"item", u"id", id))
                                         .start;
                const int byCall = doc.FindChildWithAttribute(root, u"item", u"id", id);
                EXPECT_EQ(byCall, items[static_cast<size_t>(item)]) << where;
                EXPECT_EQ(doc.GetElementInfo(byCall).start, expected) << where;
                doc.ResetPosition();
                ASSERT_TRUE(doc.FindElement(u"catalog")) << where;
                ASSERT_TRUE(doc.FindChildElement((u"item[@id='" + id + u"']").c_str())) << where;
                EXPECT_EQ(doc.GetChildPosition(), byCall) << where;
            }
        }
        EXPECT_EQ(doc.GetDocumentText(), parsed.GetDocumentText()) << c.name;
        EXPECT_TRUE(xmltest::IndexExact(doc)) << c.name;
    }
}

TEST(Cursor, EnterElementWithoutChild) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(u"<a><b/></a>"));
    EXPECT_FALSE(doc.EnterElement()); // main 0
    ASSERT_TRUE(doc.FindElement());
    // With no child position set, EnterElement still succeeds: a becomes the parent and main is 0,
    // which stands for the place before the first child, so the next FindElement starts with b.
    ASSERT_TRUE(doc.EnterElement());
    EXPECT_EQ(doc.GetParentPosition(), doc.GetRootElement());
    EXPECT_EQ(doc.GetMainPosition(), 0);
    EXPECT_EQ(doc.GetNodeType(), CXmlDocument::kNodeNone);
    ASSERT_TRUE(doc.FindElement(u"b"));
    EXPECT_EQ(doc.GetNodeType(), CXmlDocument::kNodeElement);
}

// ---------------------------------------------------------------------------------------------
// Saved positions
// ---------------------------------------------------------------------------------------------

TEST(SavedPositions, RestoreEachKind) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(u"<a><b><c/></b></a>"));
    ASSERT_TRUE(doc.FindElement());
    // SavePosition takes the deepest position that is set: here main, as there is no child;
    // further down the child c; then the parent c, as main and child are 0.
    ASSERT_TRUE(doc.SavePosition(u"main")); // a as main
    ASSERT_TRUE(doc.FindChildElement());
    ASSERT_TRUE(doc.EnterElement()); // parent a, main b
    ASSERT_TRUE(doc.FindChildElement());
    ASSERT_TRUE(doc.SavePosition(u"child")); // c as child
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.EnterElement()); // parent c, main 0
    ASSERT_TRUE(doc.SavePosition(u"parent"));
    const int a = doc.GetRootElement();
    const int b = doc.GetElementInfo(a).firstChild;
    const int c = doc.GetElementInfo(b).firstChild;

    // One saved position is enough to restore the others: from c follow its parent b as main and
    // b's parent a. Each restore asks for a different cursor than the one before left, so none can
    // pass by doing nothing.
    ASSERT_TRUE(doc.RestorePosition(u"child"));
    EXPECT_EQ(
        std::vector<int>({doc.GetParentPosition(), doc.GetMainPosition(), doc.GetChildPosition()}),
        std::vector<int>({a, b, c}));
    ASSERT_TRUE(doc.RestorePosition(u"main"));
    EXPECT_EQ(
        std::vector<int>({doc.GetParentPosition(), doc.GetMainPosition(), doc.GetChildPosition()}),
        std::vector<int>({0, a, 0}));
    ASSERT_TRUE(doc.RestorePosition(u"parent"));
    EXPECT_EQ(
        std::vector<int>({doc.GetParentPosition(), doc.GetMainPosition(), doc.GetChildPosition()}),
        std::vector<int>({c, 0, 0}));
    EXPECT_EQ(doc.GetNodeType(), CXmlDocument::kNodeNone);
    EXPECT_FALSE(doc.RestorePosition(u"never"));
    EXPECT_FALSE(doc.RestorePosition(nullptr));
    EXPECT_FALSE(doc.SavePosition(nullptr));
}

TEST(SavedPositions, ManyNamesInOneBucketAndOverwrite) {
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(u"<a><b/></a>"));
    ASSERT_TRUE(doc.FindElement());
    // "a", "h", "o", ... share a bucket (code sums 7 apart); past 2 and 14 slots it grows.
    std::vector<std::u16string> names;
    // The names are single characters with codes 65, 72 and so on to 338, which all leave 2 on
    // division by 7. Entries saved early must survive the growth that the later ones cause.
    for (int i = 0; i < 40; ++i)
        names.push_back(std::u16string(1, static_cast<char16_t>(u'A' + 7 * i)));
    for (const auto& name : names)
        ASSERT_TRUE(doc.SavePosition(name.c_str()));
    ASSERT_TRUE(doc.FindChildElement());
    // This must replace the entry for names[5] and not add a second one beside it, or the restore
    // below could still find the old value, which has no child.
    ASSERT_TRUE(doc.SavePosition(names[5].c_str())); // overwritten with the child
    doc.ResetPosition();
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(doc.RestorePosition(names[i].c_str())) << i;
        EXPECT_EQ(doc.GetMainPosition(), doc.GetRootElement()) << i;
        EXPECT_EQ(doc.GetChildPosition() != 0, i == 5) << i;
    }
}

// ---------------------------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------------------------

struct AttributeCase {
    const char* name;
    const char* text;
    const char* attribute;
    const char* value;
};

// An empty value stands for a missing attribute. Names must match whole: x is not found in xy, and
// x;y is one name, so y reads as 2. An unquoted value runs to the next white space, slash
// included.
const AttributeCase kAttributes[] = {
    {"double quotes", "<a x=\"1\"/>", "x", "1"},
    {"single quotes", "<a x='1'/>", "x", "1"},
    {"unescaped", "<a x='&lt;&#65;&quot;'/>", "x", "<A\""},
    {"second attribute", "<a x='1' y='2'/>", "y", "2"},
    {"white space around =", "<a x = '1'/>", "x", "1"},
    {"unquoted with slash", "<a x=1/2 y=3>", "x", "1/2"},
    {"no value reads as its name", "<a checked y='1'/>", "checked", "checked"},
    {"missing", "<a x='1'/>", "y", ""},
    {"the element name is no attribute", "<a x='1'/>", "a", ""},
    {"prefix of a name", "<a xy='1'/>", "x", ""},
    {"quote holds >", "<a x='>' y='2'/>", "y", "2"},
    {"name longer than a name before it", "<a x='1' xy='2'/>", "xy", "2"},
    {"line breaks and tabs between pairs", "<a\r\n\tx='1'\r\n y=\"2\">", "y", "2"},
    {"pairs without white space", "<a x='1'y='2'/>", "y", "2"},
    {"other quote in a value", "<a x=\"it's\" y='2'/>", "y", "2"},
    {"name with a character ending an element name", "<a x;y='1' y='2'/>", "y", "2"},
};

TEST(Getters, Attributes) {
    for (const AttributeCase& c : kAttributes) {
        CXmlDocument doc;
        doc.SetDocumentText(Widen(c.text).c_str());
        ASSERT_TRUE(doc.FindElement()) << c.name;
        EXPECT_EQ(Narrow(doc.GetAttribute(Widen(c.attribute).c_str())), c.value) << c.name;
        std::u16string scratch = u"old";
        EXPECT_EQ(Narrow(doc.ReadAttributeAt(doc.GetMainPosition(), Widen(c.attribute), scratch)),
                  c.value)
            << c.name;
    }
}

// The attributes of the element read last are kept: an edit, or reading another element, reads
// the tag again.
TEST(Getters, ReadAttributeAfterEdits) {
    CXmlDocument doc;
    doc.SetDocumentText(u"<r a=\"1\" b=\"2\"><c a=\"3\"/></r>");
    ASSERT_TRUE(doc.FindElement());
    const int r = doc.GetMainPosition();
    const int c = doc.GetElementInfo(r).firstChild;
    std::u16string scratch;
    EXPECT_EQ(doc.ReadAttributeAt(r, u"b", scratch), u"2");
    EXPECT_EQ(doc.ReadAttributeAt(c, u"a", scratch), u"3");
    EXPECT_EQ(doc.ReadAttributeAt(r, u"a", scratch), u"1");
    ASSERT_TRUE(doc.SetAttributeAt(r, u"a", u"x&y"));
    EXPECT_EQ(doc.ReadAttributeAt(r, u"a", scratch), u"x&y");
    EXPECT_EQ(doc.ReadAttributeAt(r, u"b", scratch), u"2");
    ASSERT_TRUE(doc.SetAttributeAt(r, u"a", u"4"));
    EXPECT_EQ(doc.ReadAttributeAt(r, u"a", scratch), u"4");
    EXPECT_EQ(doc.ReadAttributeAt(r, u"none", scratch), u"");
    EXPECT_EQ(doc.ReadAttributeAt(c, u"a", scratch), u"3");
}

// Reading element after element, each listing is offered the one before, which mostly begins
// alike: where the tags part, at a name, a quote, white space or the element's name, or a value
// holds a reference, every read still reads as the getter.
TEST(Getters, ReadAttributesOfElementsThatBeginAlike) {
    CXmlDocument doc;
    doc.SetDocumentText(u"<r>"
                        "<e a=\"1\" b=\"2\"/>"
                        "<e a=\"3\" b=\"4\" c=\"5\"/>"
                        "<e a=\"6\" bb=\"7\"/>"
                        "<e a=\"1&amp;2\" b=\"3\"/>"
                        "<e a='8' b=\"9\"/>"
                        "<e  a=\"4\" b=\"5\"/>"
                        "<f a=\"6\" b=\"7\"/>"
                        "<e a=\"8\"b=\"9\"/>"
                        "<e a=\"1\" b=\"2\" b=\"3\"/>"
                        "<e a=\"4\" b c=\"5\"/>"
                        "</r>");
    ASSERT_TRUE(doc.FindElement());
    std::u16string scratch;
    for (int pos = doc.GetRootElement(); pos != 0; pos = doc.GetNextElement(pos))
        for (const char16_t* name : {u"a", u"b", u"bb", u"c"})
            EXPECT_EQ(doc.ReadAttributeAt(pos, name, scratch), doc.GetAttributeAt(pos, name))
                << Narrow(std::u16string(name)) << " of element " << pos;
}

TEST(Getters, AttributeNeedsAnElementCursor) {
    CXmlDocument doc;
    doc.SetDocumentText(u"<a x='1'/>");
    // A valid position is not enough: before FindElement the cursor is on no node, and the same
    // call that later returns 1 gives an empty string.
    EXPECT_EQ(doc.GetAttributeAt(doc.GetRootElement(), u"x"), u""); // node type 0
    ASSERT_TRUE(doc.FindElement());
    EXPECT_EQ(doc.GetAttributeAt(doc.GetRootElement(), u"x"), u"1");
    EXPECT_EQ(doc.GetAttributeAt(0, u"x"), u"");
    EXPECT_EQ(doc.GetChildAttribute(u"x"), u"");
}

struct DataCase {
    const char* name;
    const char* text;
    const char* data;
};

// Data is joined from text and CDATA nodes. In the white-space row the scanner splits the text
// after the inner >, so the space before the comment is a node of its own and is dropped, while
// the one before y is part of a text node and stays. A single child element makes the data empty,
// whatever text stands beside it.
const DataCase kData[] = {
    {"plain", "<a>x</a>", "x"},
    {"unescaped", "<a>&lt;&amp;&gt;</a>", "<&>"},
    {"white space kept", "<a> x </a>", " x "},
    {"text, comment, cdata", "<a>x<!--c-->y<![CDATA[<z>]]></a>", "xy<z>"},
    {"processing instruction dropped", "<a>x<?p?>y</a>", "xy"},
    {"white-space nodes dropped", "<a>x> <!--c--> y</a>", "x> y"},
    {"empty element", "<a/>", ""},
    {"no content", "<a></a>", ""},
    {"with a child", "<a>x<b/></a>", ""},
};

TEST(Getters, Data) {
    for (const DataCase& c : kData) {
        CXmlDocument doc;
        doc.SetDocumentText(Widen(c.text).c_str());
        EXPECT_EQ(Narrow(doc.GetDataAt(doc.GetRootElement())), c.data) << c.name;
        std::u16string scratch = u"old";
        EXPECT_EQ(Narrow(doc.ReadDataAt(doc.GetRootElement(), scratch)), c.data) << c.name;
    }
    CXmlDocument doc;
    doc.SetDocumentText(u"<a><b>v</b></a>");
    EXPECT_EQ(doc.GetDataAt(0), u"");
    ASSERT_TRUE(doc.FindChildElement(u"b"));
    EXPECT_EQ(doc.GetChildData(), u"v");
}

TEST(Getters, UnendedElementHasNoData) {
    CXmlDocument doc;
    // The end tag of r closes a as unended, so a covers just its start tag and x is not its data.
    // r itself is ended but has a child, which leaves its data empty too.
    doc.SetDocumentText(u"<r><a>x</r>");
    ASSERT_TRUE(doc.FindChildElement(u"a"));
    EXPECT_EQ(doc.GetChildData(), u"");
    EXPECT_EQ(doc.GetDataAt(doc.GetRootElement()), u"");
}

} // namespace
