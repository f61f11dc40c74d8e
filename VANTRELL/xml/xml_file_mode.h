// The state of a CXmlDocument's file mode: the open file and what the streaming reader or
// writer keeps between operations.
#pragma once

#include "xml/xml_file_stream.h"

#include <cstddef>
#include <string>
#include <vector>

namespace xml {

struct CFileMode {
    /// An element whose start tag has been read or written but not yet its end tag.
    struct OpenElement {
        std::u16string name;
        bool lineBreak = true; ///< Writer: the end tag is followed by "\r\n".
    };

    CFileStream stream;
    /// Open elements, outermost first.
    std::vector<OpenElement> open;
    /// Reader: the levels entered with EnterElement; FindElement looks at the elements of the
    /// innermost one (children of the element entered last).
    std::vector<std::size_t> levels;
    /// Reader: where the next node starts in the document text (the text before it is no longer
    /// needed once the next element is found).
    std::size_t scanOffset = 0;
    /// Writer: the element in the text (the tail) was added without a line break.
    bool tailWithoutLineBreak = false;
    /// Top-level elements read or written so far.
    int topLevelElements = 0;
    /// A node with a syntax error or an end tag without its start tag was read.
    bool syntaxError = false;

    std::size_t Level() const { return levels.empty() ? 0 : levels.back(); }
};

} // namespace xml
