// CXmlDocument: life cycle, parsing and the inspection walks.
#include "xml/xml_document.h"

#include "xml/xml_index.h"
#include "xml/xml_internal.h"

CXmlDocument::CXmlDocument()
{
    InitDocument();
    SetDocumentText(nullptr);
}

CXmlDocument::~CXmlDocument() = default;

void CXmlDocument::InitDocument()
{
    m_pSavedPositions.reset();
    m_pElementIndex = std::make_unique<xml::CElementIndex>();
    m_nDocFlags = 0;
    m_pFileMode.reset();
}

bool CXmlDocument::SetDocumentText(const char16_t *text)
{
    return SetDocumentText(text, text ? std::char_traits<char16_t>::length(text) : 0);
}

bool CXmlDocument::SetDocumentText(const char16_t *, size_t) { return false; }
bool CXmlDocument::IsWellFormed() const { return false; }
bool CXmlDocument::FindElement(const char16_t *) { return false; }
bool CXmlDocument::FindChildElement(const char16_t *) { return false; }
bool CXmlDocument::EnterElement() { return false; }
void CXmlDocument::ResetPosition() {}
void CXmlDocument::ResetChildPosition() {}
bool CXmlDocument::SavePosition(const char16_t *) { return false; }
bool CXmlDocument::RestorePosition(const char16_t *) { return false; }
std::u16string CXmlDocument::GetAttributeAt(int, const char16_t *) const { return {}; }
std::u16string CXmlDocument::GetDataAt(int) const { return {}; }
bool CXmlDocument::SetAttributeAt(int, const char16_t *, const char16_t *) { return false; }
bool CXmlDocument::SetAttributeNumber(int, const char16_t *, int32_t) { return false; }
bool CXmlDocument::SetDataAt(int, const char16_t *) { return false; }
bool CXmlDocument::AddElementEx(const char16_t *, const char16_t *, unsigned) { return false; }
int CXmlDocument::RemoveElementAt(int) { return 0; }
xml::ElementInfo CXmlDocument::GetElementInfo(int) const { return {}; }
int CXmlDocument::GetRootElement() const { return 0; }
int CXmlDocument::GetNextElement(int) const { return 0; }
std::u16string_view CXmlDocument::GetElementName(int) const { return {}; }
size_t CXmlDocument::GetIndexMemoryBytes() const { return m_pElementIndex->MemoryBytes(); }

namespace xml {
void AddResultEntry(std::u16string &, const char16_t *, const char16_t *, unsigned, int, int) {}
bool CheckElementIndex(const CXmlDocument &, std::string *) { return false; }
} // namespace xml
