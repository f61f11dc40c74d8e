// Parsing: the node scanner's rules, the tree builder's repairs and the result entries.
#include "xml/xml_document.h"
#include "xml/xml_index_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Utf8(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

/// The tree of a document as text: name(start,length) with children in brackets.
std::string Tree(const CXmlDocument &doc, int pos = 0)
{
    std::string out;
    for (int c = doc.GetElementInfo(pos).firstChild; c != 0;
         c = doc.GetElementInfo(c).nextSibling) {
        const xml::ElementInfo info = doc.GetElementInfo(c);
        out += Utf8(std::u16string(doc.GetElementName(c)));
        out += "(" + std::to_string(info.start) + "," + std::to_string(info.length) + ")";
        if (info.firstChild)
            out += "[" + Tree(doc, c) + "]";
        out += " ";
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

TEST(Parse, Smoke)
{
    CXmlDocument doc;
    EXPECT_TRUE(doc.SetDocumentText(u"<a><b/>x<c>t</c></a>"));
    EXPECT_EQ(Tree(doc), "a(0,20)[b(3,4) c(8,8)]");
    EXPECT_EQ(Utf8(doc.GetResultText()), "");
    std::string why;
    EXPECT_TRUE(xml::CheckElementIndex(doc, &why)) << why;
}

TEST(Parse, UnendedInner)
{
    CXmlDocument doc;
    EXPECT_FALSE(doc.SetDocumentText(u"<a><b><c/></b"));
    EXPECT_EQ(Utf8(doc.GetResultText()), "");
    EXPECT_EQ(Tree(doc), "");
}

} // namespace
