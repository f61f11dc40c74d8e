// Editing: the exact text of every edit, and the index after each one.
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

void ExpectIndexExact(const CXmlDocument &doc)
{
    std::string why;
    EXPECT_TRUE(xml::CheckElementIndex(doc, &why)) << why << "\n" << Utf8(doc.GetDocumentText());
}

TEST(Edit, MessageForm)
{
    CXmlDocument doc;
    ASSERT_TRUE(doc.AddElementEx(u"SIP", nullptr, 0));
    EXPECT_EQ(Utf8(doc.GetDocumentText()), "<SIP/>\r\n");
    ExpectIndexExact(doc);
    ASSERT_TRUE(doc.SetAttributeNumber(doc.GetMainPosition(), u"Version", 1));
    EXPECT_EQ(Utf8(doc.GetDocumentText()), "<SIP Version=\"1\"/>\r\n");
    ExpectIndexExact(doc);
    ASSERT_TRUE(doc.AddElementEx(u"CMD", nullptr, CXmlDocument::kAddAsChild));
    ExpectIndexExact(doc);
    ASSERT_TRUE(doc.EnterElement());
    ASSERT_TRUE(doc.SetAttributeAt(doc.GetMainPosition(), u"OC", u"2322"));
    ASSERT_TRUE(doc.SetAttributeAt(doc.GetMainPosition(), u"OE", u"00"));
    ExpectIndexExact(doc);
    ASSERT_TRUE(doc.AddElementEx(u"STATUS", u"0", CXmlDocument::kAddAsChild));
    ExpectIndexExact(doc);
    EXPECT_EQ(Utf8(doc.GetDocumentText()),
              "<SIP Version=\"1\">\r\n<CMD OC=\"2322\" OE=\"00\">\r\n<STATUS>0</STATUS>\r\n"
              "</CMD>\r\n</SIP>\r\n");
    EXPECT_EQ(Utf8(doc.GetChildData()), "0");
    EXPECT_EQ(Utf8(doc.GetAttribute(u"OC")), "2322");
    ASSERT_TRUE(doc.SetDataAt(doc.GetChildPosition(), u"13"));
    ExpectIndexExact(doc);
    EXPECT_EQ(Utf8(doc.GetDocumentText()),
              "<SIP Version=\"1\">\r\n<CMD OC=\"2322\" OE=\"00\">\r\n<STATUS>13</STATUS>\r\n"
              "</CMD>\r\n</SIP>\r\n");
    const int previous = doc.RemoveElementAt(doc.GetMainPosition());
    EXPECT_EQ(previous, 0);
    ExpectIndexExact(doc);
    EXPECT_EQ(Utf8(doc.GetDocumentText()), "<SIP Version=\"1\">\r\n</SIP>\r\n");
}

} // namespace
