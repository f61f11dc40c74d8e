// The index checker: compares a document's live element index with a fresh parse of its text.
#pragma once

#include <string>

class CXmlDocument;

namespace xml {

/// True when the live index of `doc` describes its current text exactly as a fresh parse of
/// that text does: the same elements in the same tree (parent, first child, next and previous
/// sibling, the first child's link to the last child), with the same start, length, tag
/// lengths, level and first-child, unended and released flags, and a document record spanning
/// the text. Parse diagnostics may outlive the error they report: the live index may carry a
/// content-error or not-well-formed flag that the fresh parse no longer finds, never the
/// reverse. The check holds after edits whose names the parser reads back as element and
/// attribute names. On disagreement, `why` (if not null) receives the first difference.
bool CheckElementIndex(const CXmlDocument &doc, std::string *why = nullptr);

} // namespace xml
