// What the simulator shows: one line per host action, module answer, notification and tone,
// each with the time since the run began.
//
// The module's console trace writes to the same standard output, each line starting with its
// line break. So that both interleave line by line while the module traces to the console, our
// lines then go the same way: each starts with a line break and the last one is ended at exit.
// Otherwise each line ends with its break, so that a program reading our output gets each line
// as it is written.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

namespace host {

class Output {
public:
    /// `showXml`: also print the text of every message that crosses the boundary.
    /// `breakFirst`: start each line with its break, as the module's console trace does.
    Output(bool showXml, bool breakFirst)
        : m_showXml(showXml), m_breakFirst(breakFirst), m_lineOpen(breakFirst) {}
    /// Ends the last line.
    ~Output();

    /// "[  1.234] actor   text". Safe from any thread (tones arrive on their own).
    void Line(const char* actor, const std::string& text);
    /// The message text, indented under the line it belongs to (only with showXml).
    void Xml(const std::u16string& text);
    /// Lines without time stamp (banners, summary, help); `text` may hold several.
    void Plain(const std::string& text);
    /// An error or failure on standard error, on a line of its own.
    void Error(const std::string& text);

    /// Shows `prompt` and keeps showing it below lines that arrive while the user types.
    void Prompt(const std::string& prompt);
    /// The prompt has been answered: with `lineEnded`, the user ended a line and the terminal is
    /// at the start of a new one; else the input ended or was interrupted on the prompt's line.
    void InputEnded(bool lineEnded);

private:
    /// Writes `text` (without a final line break) as a line of its own.
    void Write(const std::string& text);

    bool m_showXml;
    bool m_breakFirst;
    std::mutex m_lock;
    /// The last line written has not been ended yet. With breakFirst, at the start too: the
    /// module may have traced before our first line.
    bool m_lineOpen;
    std::string m_prompt; ///< shown now, empty when not
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace host
