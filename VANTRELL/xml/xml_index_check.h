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
/// reverse. On disagreement, `why` (if not null) receives the first difference.
///
/// The check holds after any edits of a document without error flags (see HasErrorFlags) whose
/// names the parser reads back as element and attribute names. Around syntax errors and lone
/// end tags an edit can give the text a new meaning that no index correction could know (an
/// element removed from between "<" and "b/>" leaves a new element "<b/>"), so there the two may
/// disagree.
bool CheckElementIndex(const CXmlDocument& doc, std::string* why = nullptr);

/// True when a record of `doc` (the document record included) carries the content-error flag:
/// its text holds a syntax error, a lone end tag or a tag beyond the record format's limits.
bool HasErrorFlags(const CXmlDocument& doc);

} // namespace xml
