// Parsing: the node scanner's rules, the tree builder's repairs, the result entries and the
// limits of the record format.
#include "xml/xml_scanner.h"
#include "xml_test_util.h"

#include <algorithm>
#include <vector>

namespace {

using xmltest::Narrow;
using xmltest::Tree;
using xmltest::Widen;

// ---------------------------------------------------------------------------------------------
// Node scanner
// ---------------------------------------------------------------------------------------------

struct ScanCase {
    const char* name;
    const char* text;
    const char* nodes; ///< "kind:start+length" per node, "e" after an empty start tag.
    // Result entries that the scan leaves, joined in node order; one node can leave two, as "<1ab"
    // does with a syntax entry and an unterminated one.
    const char* results;
};

// Scans to kScanEnd and writes each node in the form of ScanCase::nodes. Entries are appended to
// results, so the caller passes an empty string. The kind is printed as its number: the table
// shows 0 for an end tag, 1 for a start tag, 2 for text, 4 for white space and -1 for an error
// node.
std::string ScanAll(const std::u16string& text, std::string& results) {
    std::u16string nodeResults;
    xml::CNodeScanner scanner(text.data(), text.size(), &nodeResults);
    xml::ScannedNode node;
    std::string out;
    while (scanner.ScanNode(node) != xml::kScanEnd) {
        out += std::to_string(node.kind) + ":" + std::to_string(node.start) + "+" +
               std::to_string(node.length) + (node.empty ? "e" : "") + " ";
        // The scanner writes to nodeResults through the pointer given above. It is read after
        // every node, so the single entry expected for "<1<a/>" also shows that the error's entry
        // is gone once the good tag behind it has been scanned.
        results += Narrow(nodeResults);
    }
    // Empty text yields no node, and pop_back on an empty string is undefined.
    if (!out.empty())
        out.pop_back();
    return out;
}

// Nodes adjoin: each starts where the one before it ended. "  >  <a/>" gives text 0+3, which ends
// after the >, white space 3+2 and the empty tag 5+4e. A slash makes a tag empty only outside an
// unquoted value: "<a x=y/>" has no "e", while "<a x=y />" has it.
const ScanCase kScanCases[] = {
    {"text splits after an inner >", "a>b", "2:0+2 2:2+1", ""},
    {"a leading > stays in the text", ">a", "2:0+2", ""},
    {"white space only", " \t\r\n", "4:0+4", ""},
    {"white space after a split text", "  >  <a/>", "2:0+3 4:3+2 1:5+4e", ""},
    {"quoted > does not end a tag", "<a x='>'/>", "1:0+10e", ""},
    {"slash inside an unquoted value", "<a x=y/>", "1:0+8", ""},
    {"slash after white space", "<a x=y />", "1:0+9e", ""},
    {"slash after a quote in a value", "<a x=y'/>", "1:0+9e", ""},
    {"quote not after = is ordinary", "<a ' x='>'>", "1:0+11", ""},
    {"value after = and white space", "<a x= \">\">", "1:0+10", ""},
    {"less-than inside a tag", "<a x<y>", "1:0+7", ""},
    {"end tag with white space", "</a >", "0:0+5", ""},
    {"comment with >", "<!-- a > b -->", "32:0+14", ""},
    {"cdata", "<![CDATA[<z>]]>", "8:0+15", ""},
    {"cdata accepted by its first letter", "<![Cx]]>", "8:0+8", ""},
    {"terminator needs room after the opener", "x<?>?>", "2:0+1 16:1+5", ""},
    {"the shortest comment", "<!-->", "32:0+5", ""},
    {"processing instruction", "<?xml v='1'?><r/>", "16:0+13 1:13+4e", ""},
    {"doctype with a quoted > in an entity", "<!DOCTYPE d [<!ENTITY x '>'>]><d/>",
     "64:0+30 1:30+4e", ""},
    {"doctype with a comment", "<!DOCTYPE d [<!-- > -->]>", "64:0+25", ""},
    {"doctype with inner markup", "<!DOCTYPE d [<?p > ?><x a='>'>]>", "64:0+32", ""},
    {"start tag needs a name character", "< a/>", "-1:0+5", "<first_tag_syntax offset=\"0\"/>"},
    {"error node stops before <", "<1<a/>", "-1:0+2 1:2+4e", "<first_tag_syntax offset=\"0\"/>"},
    {"error node of a lone <", "<<a/>", "-1:0+1 1:1+4e", "<first_tag_syntax offset=\"0\"/>"},
    {"empty tag is an error", "x<>", "2:0+1 -1:1+2", "<first_tag_syntax offset=\"1\"/>"},
    {"exclamation", "<!x>", "-1:0+4", "<exclamation_tag_syntax offset=\"0\"/>"},
    {"comment needs two dashes", "<!-x>", "-1:0+5", "<comment_tag_syntax offset=\"0\"/>"},
    {"cdata needs C", "<![x>", "-1:0+5", "<cdata_section_syntax offset=\"0\"/>"},
    {"doctype markup", "<!DOCTYPE [<!x>]>", "-1:0+15 2:15+2", "<doctype_tag_syntax offset=\"0\"/>"},
    {"unterminated <", "<", "-1:0+1", "<unterminated_tag_syntax type=\"tag\" offset=\"0\"/>"},
    {"unterminated <!", "a<!", "2:0+1 -1:1+2",
     "<unterminated_tag_syntax type=\"tag\" offset=\"1\"/>"},
    {"unterminated start tag", "<a x='>", "-1:0+7",
     "<unterminated_tag_syntax type=\"start_tag\" offset=\"0\"/>"},
    {"unterminated end tag", "</a", "-1:0+3",
     "<unterminated_tag_syntax type=\"end_tag\" offset=\"0\"/>"},
    {"unterminated processing instruction", "<?p >", "-1:0+5",
     "<unterminated_tag_syntax type=\"processing_instruction\" offset=\"0\"/>"},
    {"unterminated comment", "<!-- -", "-1:0+6",
     "<unterminated_tag_syntax type=\"comment\" offset=\"0\"/>"},
    {"unterminated cdata", "<![CDATA[x]>", "-1:0+12",
     "<unterminated_tag_syntax type=\"cdata_section\" offset=\"0\"/>"},
    {"unterminated doctype", "<!DOCTYPE d [<!ENTITY x '>", "-1:0+26",
     "<unterminated_tag_syntax type=\"document_type\" offset=\"0\"/>"},
    {"unterminated error node", "<1ab", "-1:0+4",
     "<first_tag_syntax offset=\"0\"/><unterminated_tag_syntax type=\"tag\" offset=\"0\"/>"},
};

TEST(NodeScanner, Rules) {
    for (const ScanCase& c : kScanCases) {
        // Fresh for each case, because ScanAll appends; the call must also come before the check
        // of results that follows it.
        std::string results;
        EXPECT_EQ(ScanAll(Widen(c.text), results), c.nodes) << c.name;
        EXPECT_EQ(results, c.results) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Tree builder and result entries
// ---------------------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    const char* text;
    // Expected both from SetDocumentText and from IsWellFormed afterwards.
    bool wellFormed;
    // Elements as name(start,length)[children], siblings separated by a space. The length runs to
    // the end of the end tag, but covers the start tag alone when the element is unended.
    const char* tree;
    const char* results;
};

// In an unended_start_tag entry, offset2 tells where the element was given up. For "<a><b></a>" it
// is 7, one past the < at 6 of the end tag that closes a; when the text runs out it is the text's
// length, as 13 for "<a><b><c/></b". In that case b and then a are reported, innermost first, and
// c and b move up until three roots stand side by side, which adds root_has_sibling.
const ParseCase kParseCases[] = {
    {"empty text", "", false, "", ""},
    {"text without element", "abc", false, "", "<no_root_element/>"},
    {"one element", "<a><b/>x<c>t</c></a>", true, "a(0,20)[b(3,4) c(8,8)]", ""},
    {"two roots", "<a/><b/>", false, "a(0,4) b(4,4)", "<root_has_sibling/>"},
    {"unended inner element", "<a><b></a>", false, "a(0,10)[b(3,3)]",
     "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"7\"/>"},
    {"text ends in an end tag", "<a><b><c/></b", false, "a(0,3) b(3,3) c(6,4)",
     "<unterminated_tag_syntax type=\"end_tag\" offset=\"10\"/>"
     "<unended_start_tag tagname=\"b\" offset=\"3\" offset2=\"13\"/>"
     "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"13\"/><root_has_sibling/>"},
    {"lone end tag", "<a></b></a>", false, "a(0,11)", "<lone_end_tag tagname=\"b\" offset=\"3\"/>"},
    {"end tag names must match whole", "<ab></a></ab>", false, "ab(0,13)",
     "<lone_end_tag tagname=\"a\" offset=\"4\"/>"},
    {"unquoted value with slash", "<a x=y/>", false, "a(0,8)",
     "<unended_start_tag tagname=\"a\" offset=\"0\" offset2=\"8\"/>"},
    {"error node", "< a/>", false, "", "<first_tag_syntax offset=\"0\"/><no_root_element/>"},
    {"doctype and prolog", "<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [<!ENTITY x '>'>]>\r\n<r/>",
     true, "r(55,4)", ""},
    {"children of an unended element move up", "<r><a><b><c/></b></r>", false,
     "r(0,21)[a(3,3) b(6,11)[c(9,4)]]",
     "<unended_start_tag tagname=\"a\" offset=\"3\" offset2=\"18\"/>"},
    {"name with markup characters", "<a:b-c.d_e/>", true, "a:b-c.d_e(0,12)", ""},
    {"names of sixteen characters and more",
     "<r><sixteen_chars_ab x=\"1\" y='>'/><seventeen_chars_x>t</seventeen_chars_x></r>", true,
     "r(0,78)[sixteen_chars_ab(3,31) seventeen_chars_x(34,40)]", ""},
    {"lone end tag names are escaped", "<a></&amp;></a>", false, "a(0,15)",
     "<lone_end_tag tagname=\"&amp;amp;\" offset=\"3\"/>"},
};

TEST(Parse, TreeAndResults) {
    for (const ParseCase& c : kParseCases) {
        CXmlDocument doc;
        // c_str() takes the zero-terminated form of the call, so the length is found by the parser
        // and not passed in.
        EXPECT_EQ(doc.SetDocumentText(Widen(c.text).c_str()), c.wellFormed) << c.name;
        EXPECT_EQ(doc.IsWellFormed(), c.wellFormed) << c.name;
        EXPECT_EQ(Tree(doc), c.tree) << c.name;
        EXPECT_EQ(Narrow(doc.GetResultText()), c.results) << c.name;
        EXPECT_TRUE(xmltest::IndexExact(doc)) << c.name;
    }
}

TEST(Parse, NullTextEmptiesTheDocument) {
    CXmlDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(u"<a/>"));
    // Null acts like the empty text of the table: not well formed, yet without an entry, whereas
    // "abc" gets no_root_element. The earlier element must be gone as well.
    EXPECT_FALSE(doc.SetDocumentText(nullptr));
    EXPECT_EQ(doc.GetDocumentText(), u"");
    EXPECT_EQ(doc.GetResultText(), u"");
    EXPECT_EQ(doc.GetRootElement(), 0);
    EXPECT_FALSE(doc.FindElement());
}

TEST(Parse, FlagsOfErrors) {
    CXmlDocument doc;
    // The lone </c> stands inside b, and </d> closes d while e is still open, so each kind of
    // error has an element of its own to mark.
    doc.SetDocumentText(u"<a><b></c></b><d><e></d></a>");
    const int a = doc.GetRootElement();
    const int b = doc.GetElementInfo(a).firstChild;
    const int d = doc.GetElementInfo(b).nextSibling;
    const int e = doc.GetElementInfo(d).firstChild;
    // Record 0 is no element; it carries the state of the whole document, which is why 0 can also
    // stand for "no element" in the links.
    EXPECT_TRUE(doc.GetElementInfo(0).flags & CXmlDocument::kRecordNotWellFormed);
    EXPECT_TRUE(doc.GetElementInfo(b).flags & CXmlDocument::kRecordContentError);
    // A content error marks the element that directly holds it and is not passed on to the parent
    // of a properly ended element.
    EXPECT_FALSE(doc.GetElementInfo(a).flags & CXmlDocument::kRecordContentError);
    EXPECT_TRUE(doc.GetElementInfo(e).flags & CXmlDocument::kRecordUnended);
    // The flag is what marks the start of a sibling list: previousSibling of a first child is not
    // 0, so a walk backwards has to stop here or it would go round.
    EXPECT_TRUE(doc.GetElementInfo(b).flags & CXmlDocument::kRecordFirstChild);
    EXPECT_EQ(doc.GetElementInfo(b).previousSibling, d); // the first child names the last
}

TEST(Parse, ContentErrorMovesUpFromAnUnendedElement) {
    CXmlDocument doc;
    // The </x> is met while b is open. When </a> then leaves b unended, b shrinks to its start
    // tag, so the stray end tag now lies in the content of a and the flag has to go with it.
    doc.SetDocumentText(u"<a><b></x></a>");
    const int a = doc.GetRootElement();
    const int b = doc.GetElementInfo(a).firstChild;
    EXPECT_TRUE(doc.GetElementInfo(a).flags & CXmlDocument::kRecordContentError);
    EXPECT_FALSE(doc.GetElementInfo(b).flags & CXmlDocument::kRecordContentError);
}

TEST(Parse, ResultTextStopsAt1000Characters) {
    std::u16string text = u"<a>";
    for (int i = 0; i < 100; ++i)
        text += u"</b>";
    text += u"</a>";
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(text.c_str()));
    // The offsets grow from 3 to 399, so an entry with a three-digit offset is the longest, at 40
    // characters. The first 25 entries make 973 characters and the 26th, for offset 103, brings
    // the text to 1013: an entry begun below the limit is written whole.
    const size_t entry = std::u16string(u"<lone_end_tag tagname=\"b\" offset=\"303\"/>").size();
    EXPECT_GE(doc.GetResultText().size(), 1000u);
    EXPECT_LT(doc.GetResultText().size(), 1000u + entry);
    // Only the entries are cut off. Parsing goes on to the end, and a covers 3 + 100 * 4 + 4 = 407
    // characters.
    EXPECT_EQ(Tree(doc), "a(0,407)");
}

TEST(Parse, ScannerEntriesPassTheLimit) {
    // The tree builder's entries stop at 1000 characters; the scanner's do not.
    std::u16string text = u"<a>";
    // The limit is passed at the 26th lone end tag, so 40 are enough to have the builder's entries
    // stopped before the scanner meets <1> at 3 + 40 * 4 = 163.
    for (int i = 0; i < 40; ++i)
        text += u"</b>";
    text += u"<1>";
    CXmlDocument doc;
    doc.SetDocumentText(text.c_str());
    EXPECT_NE(doc.GetResultText().find(u"<first_tag_syntax offset=\"163\"/>"),
              std::u16string::npos);
}

TEST(Parse, ZeroTerminatedTextEndsAtItsFirstNulWhereverItStands) {
    // Every length up to a few blocks at every placement in memory, with characters that are
    // not NUL in front of the text and after its terminator.
    std::vector<char16_t> memory(128, u'x');
    // Offsets count characters of two bytes, so twelve of them cover each even placement within a
    // 16-byte block. The highest index used is 11 + 39 = 50, well inside the buffer.
    for (size_t offset = 0; offset < 12; ++offset) {
        for (size_t length = 0; length < 40; ++length) {
            // Wipes the terminator of the round before, which stands one character ahead of the
            // new one and would end the text too early.
            std::fill(memory.begin(), memory.end(), u'x');
            memory[offset + length] = u'\0';
            CXmlDocument doc;
            doc.SetDocumentText(memory.data() + offset);
            EXPECT_EQ(doc.GetDocumentText().size(), length) << offset << " " << length;
        }
    }
}

TEST(Parse, ReparseReusesTheIndexAndForgetsTheCursor) {
    CXmlDocument doc;
    doc.SetDocumentText(u"<a><b/></a>");
    ASSERT_TRUE(doc.FindElement(u"a"));
    ASSERT_TRUE(doc.SavePosition(u"p"));
    EXPECT_TRUE(doc.SetDocumentText(u"<c/>"));
    // Positions are indexes into the records, so one kept from the old text would point at an
    // unrelated element of the new one; the cursor and the saved names are dropped together.
    EXPECT_EQ(doc.GetMainPosition(), 0);
    EXPECT_FALSE(doc.RestorePosition(u"p"));
    EXPECT_EQ(Tree(doc), "c(0,4)");
}

TEST(Parse, LongTextFromOwnStorageOrElsewhereParsesAlike) {
    // Long enough to be copied in several blocks while it is scanned, with lone end tags and
    // unended elements; once from a separate string, once from the document's own text.
    std::u16string text = u"<r>";
    // Every 97th piece opens a u that stays open until </r>, so these elements nest and their
    // children have to move up when the end is reached.
    for (int i = 0; text.size() < 100000; ++i)
        text += i % 97 ? u"<e a=\"1\">x</e>\r\n" : u"<u></x>";
    text += u"</r>";
    CXmlDocument fromElsewhere;
    fromElsewhere.SetDocumentText(text.data(), text.size());
    CXmlDocument fromOwnText;
    fromOwnText.SetDocumentText((u"<z/>" + text).c_str());
    // The source lies in the very storage that the call replaces, four characters in, behind <z/>.
    // Writing the new text before the old has been read would damage the source.
    fromOwnText.SetDocumentText(fromOwnText.GetDocumentText().data() + 4, text.size());
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of 100,000 characters.
    EXPECT_TRUE(fromElsewhere.GetDocumentText() == text);
    EXPECT_TRUE(fromOwnText.GetDocumentText() == text);
    EXPECT_TRUE(fromElsewhere.GetResultText() == fromOwnText.GetResultText());
    EXPECT_NE(fromElsewhere.GetResultText().find(u"lone_end_tag"), std::u16string::npos);
    EXPECT_EQ(Tree(fromElsewhere), Tree(fromOwnText));
    EXPECT_TRUE(xmltest::IndexExact(fromElsewhere));
}

TEST(Parse, ManyElementsSpanSegments) {
    // More elements than one 65,536-record segment, and growth beyond the reserve.
    std::u16string text = u"<r>";
    // With r this makes 150,001 elements, more than two full segments (131,072), so the walk below
    // crosses a segment border twice.
    for (int i = 0; i < 150000; ++i)
        text += u"<e/>";
    text += u"</r>";
    CXmlDocument doc;
    ASSERT_TRUE(doc.SetDocumentText(text.c_str()));
    int count = 0;
    int last = 0;
    // GetNextElement goes in document order and enters children, so starting at the root counts r
    // too and ends on the last e.
    for (int pos = doc.GetRootElement(); pos != 0; pos = doc.GetNextElement(pos)) {
        ++count;
        last = pos;
    }
    EXPECT_EQ(count, 150001);
    EXPECT_EQ(doc.GetElementInfo(last).start, 3 + 4 * 149999);
    // At 32 bytes a record the elements alone need 4,800,032 bytes; the upper bound keeps the
    // spare room from growth below the size of the records themselves.
    EXPECT_GE(doc.GetIndexMemoryBytes(), 150001u * 32);
    EXPECT_LT(doc.GetIndexMemoryBytes(), 150001u * 32 * 2);
    EXPECT_TRUE(xmltest::IndexExact(doc));
}

TEST(Parse, DeepUnendedNestingIsLinear) {
    // Every element is closed as unended at the end and moves up once; nothing recurses.
    std::u16string text;
    // No a is ever closed, so each b starts out one level deeper than the last. At the end every a
    // gives up its children, which leaves 50,000 a and 50,000 b side by side.
    for (int i = 0; i < 50000; ++i)
        text += u"<a><b/>";
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(text.c_str()));
    int count = 0;
    // Following nextSibling alone is enough to reach all elements, since none may be left below
    // another.
    for (int pos = doc.GetRootElement(); pos != 0; pos = doc.GetElementInfo(pos).nextSibling) {
        EXPECT_EQ(doc.GetElementInfo(pos).level, 0);
        ++count;
    }
    EXPECT_EQ(count, 100000);
    EXPECT_TRUE(xmltest::IndexExact(doc));
}

// ---------------------------------------------------------------------------------------------
// Limits of the record format
// ---------------------------------------------------------------------------------------------

TEST(ParseLimits, TooLongTextIsRefused) {
    // Only two characters of memory stand behind the huge length passed below, so reading the text
    // by that length would run out of bounds.
    const char16_t one[] = u"<";
    CXmlDocument doc;
    // The length is refused before the text is read.
    EXPECT_FALSE(doc.SetDocumentText(one, CXmlDocument::kMaxTextLength + 1));
    EXPECT_EQ(doc.GetDocumentText(), u"");
    // The refusal is the only entry; no_root_element is not added to it.
    EXPECT_EQ(Narrow(doc.GetResultText()), "<text_too_long/>");
    EXPECT_EQ(doc.GetRootElement(), 0);
}

TEST(ParseLimits, LongestStartTagIsAnElement) {
    std::u16string text = u"<a";
    // "<a" and "/>" take four characters, so the tag comes to exactly kMaxStartTagLength.
    text.append(CXmlDocument::kMaxStartTagLength - 4, u' ');
    text += u"/>";
    CXmlDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(text.c_str()));
    EXPECT_EQ(doc.GetElementInfo(doc.GetRootElement()).startTagLength,
              CXmlDocument::kMaxStartTagLength);
}

TEST(ParseLimits, TooLongStartTagIsAnErrorNode) {
    std::u16string text = u"<r><a";
    // Here the tag is two characters over the limit: 2 + (kMaxStartTagLength - 2) + 2.
    text.append(CXmlDocument::kMaxStartTagLength - 2, u' ');
    text += u"/></r>";
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(text.c_str()));
    EXPECT_EQ(Narrow(doc.GetResultText()), "<tag_too_long offset=\"3\"/>");
    // An error node gets no record, so r has no child and is itself marked as holding the error.
    EXPECT_EQ(doc.GetElementInfo(doc.GetRootElement()).firstChild, 0);
    EXPECT_TRUE(doc.GetElementInfo(doc.GetRootElement()).flags & CXmlDocument::kRecordContentError);
}

TEST(ParseLimits, TooLongEndTagLeavesTheElementUnended) {
    std::u16string fits = u"<a></a";
    // "</a" and ">" take four characters, which makes the end tag exactly as long as its field
    // allows; one more space in the second text passes the limit.
    fits.append(CXmlDocument::kMaxEndTagLength - 4, u' ');
    fits += u">";
    CXmlDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(fits.c_str()));
    EXPECT_EQ(doc.GetElementInfo(doc.GetRootElement()).endTagLength,
              CXmlDocument::kMaxEndTagLength);

    std::u16string tooLong = u"<a></a";
    tooLong.append(CXmlDocument::kMaxEndTagLength - 3, u' ');
    tooLong += u">";
    EXPECT_FALSE(doc.SetDocumentText(tooLong.c_str()));
    // The refused end tag closes nothing, so a stays open until the text runs out. offset2 is
    // therefore the text's length: 3 for <a> and 1024 for the end tag.
    EXPECT_EQ(Narrow(doc.GetResultText()),
              "<tag_too_long offset=\"3\"/><unended_start_tag tagname=\"a\" offset=\"0\" "
              "offset2=\"1027\"/>");
    EXPECT_TRUE(doc.GetElementInfo(doc.GetRootElement()).flags & CXmlDocument::kRecordUnended);
}

TEST(ParseLimits, NestingBeyondTheLevelFieldIsAnErrorNode) {
    const int depth = CXmlDocument::kMaxLevel + 1; // levels 0 .. kMaxLevel fit
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"<a>";
    // b would stand at level kMaxLevel + 1. Only b is refused: the end tags after it still match
    // the open elements, so a single entry results, at the offset behind depth start tags of three
    // characters.
    text += u"<b/>";
    for (int i = 0; i < depth; ++i)
        text += u"</a>";
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(text.c_str()));
    EXPECT_EQ(Narrow(doc.GetResultText()),
              "<nesting_too_deep offset=\"" + std::to_string(3 * depth) + "\"/>");
    int deepest = 0;
    // Goes down by first children; since b has no record, the walk ends on the innermost a.
    for (int pos = doc.GetRootElement(); pos != 0; pos = doc.GetElementInfo(pos).firstChild)
        deepest = pos;
    EXPECT_EQ(doc.GetElementInfo(deepest).level, CXmlDocument::kMaxLevel);
    EXPECT_TRUE(xmltest::IndexExact(doc));
}

} // namespace
