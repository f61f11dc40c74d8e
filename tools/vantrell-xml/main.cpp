// vantrell-xml: reads an XML file with the engine of the module and reports what the engine
// found: as JSON on standard output (the encoding and how it was found, every entry of the load
// and of the parse, the problems, every element in document order with its depth, name,
// position, length and, for elements without child elements, its text), and on standard error
// one line per problem in the form editors jump to (FILE:LINE:COLUMN: error: message). The file
// is read through the engine's file mode, so any encoding the system converts is read; the
// document can be written back in a chosen encoding. `--help` describes the options.
#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>

#include "json_text.h"
#include "platform/text.h"
#include "platform/tooling/code_page_convert.h"
#include "platform/tooling/stdio_file.h"
#include "problems.h"
#include "result_entries.h"
#include "xml/xml_document.h"
#include "xml/xml_encoding.h"

#ifndef VANTRELL_VERSION
#error "the build defines VANTRELL_VERSION, the project version"
#endif

namespace {

// Exit statuses, with the meanings kHelp promises to callers. Zero also ends --help and --version,
// and a run whose problems are all warnings, provided the written file lost nothing.
constexpr int kExitWellFormed = 0;
// Also the status of a well-formed document when writing it replaced characters.
constexpr int kExitProblems = 1;
// Returned through Fail, and only before main has printed any JSON.
constexpr int kExitFailure = 2;

/// Lines on standard error at most; the JSON lists every problem.
constexpr std::size_t kMaxProblemLines = 100;

// Raw string that --help prints as it stands. A change to ParseOptions, to the exit statuses or to
// the checks of --strict has to be made here as well.
constexpr const char* kHelp =
    R"(usage: vantrell-xml [OPTIONS] FILE

Reads FILE with the module's XML engine and prints what the engine found as JSON:
the encoding and how it was found, the entries of the load and of the parse, the
problems, and every element with its depth, name, start and length (in UTF-16
units) and, for elements without child elements, its text. Each problem is also
a line on standard error: FILE:LINE:COLUMN: error: message (line and column
counted in characters of the text as read).

The engine repairs rather than rejects: it reads every document, records what
it had to repair, and goes on. Without --strict the document counts as not
well-formed for what the engine repairs: a "<" that starts no tag, a text that
ends inside a tag, an end tag without its start tag, a start tag never ended,
no element, a second root element.

options:
  --input-encoding NAME  read FILE in encoding NAME ("latin1", "Shift_JIS", ...)
                         instead of finding it (byte-order mark, XML declaration,
                         HTML meta charset, valid UTF-8, else the ANSI code page)
  --write OUT            write the document to OUT; its XML declaration names the
                         encoding written, and characters the encoding cannot
                         represent are reported (exit status 1)
  --encoding NAME        the encoding of OUT (default UTF-8; "UTF-16", "latin1",
                         "EUC-JP", "MacCyrillic", ...)
  --strict               also fail on what a conforming XML parser rejects without
                         a document type definition: duplicate attributes, an
                         attribute without a quoted value, an undefined entity, a
                         "&" that starts no reference, "<" in an attribute value,
                         characters XML does not allow, text outside the root
                         element, and what reading the file met (an unknown
                         declared encoding, NUL characters, a cut character)
  --quiet, --noout       no JSON: print only the problem lines
  --help                 print this help and exit
  --version              print the version and exit

exit status: 0 the document is well-formed (and OUT holds exactly it), 1 it is
not (or OUT lost characters), 2 the command line is wrong or a file cannot be
read or written.
)";

// The command line after ParseOptions. An empty string means the option was not given; that is
// unambiguous because ParseOptions refuses empty values.
struct Options {
    std::string input;
    std::string inputEncoding;
    std::string output;
    std::string outputEncoding;
    bool strict = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

/// The options, or the reason they are wrong.
std::string ParseOptions(int argc, char** argv, Options& options) {
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Options that take a value share one path: the pointer selects the member to fill, and
        // null means the argument is a switch, an unknown option or FILE. If such an option is
        // repeated, the last value wins.
        std::string* value = argument == "--input-encoding" ? &options.inputEncoding
                             : argument == "--write"        ? &options.output
                             : argument == "--encoding"     ? &options.outputEncoding
                                                            : nullptr;
        if (value != nullptr) {
            // The increment moves on to the value, so the loop does not read it again as an
            // option. The value is taken whatever it begins with; only a missing or empty one is
            // refused.
            if (++i == argc || std::string_view(argv[i]).empty())
                return std::string(argument) + " needs a value";
            *value = argv[i];
        } else if (argument == "--strict") {
            options.strict = true;
        } else if (argument == "--quiet" || argument == "--noout") {
            options.quiet = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument.starts_with("-") && argument != "-") {
            // A lone "-" does not come here: it is taken as a FILE name.
            return "unknown option \"" + std::string(argument) + "\"";
        } else if (!options.input.empty()) {
            // A second FILE is refused rather than replacing the first, and both names go into the
            // message.
            return "more than one FILE (\"" + options.input + "\" and \"" + std::string(argument) +
                   "\")";
        } else {
            options.input = argument;
        }
    }
    // An empty string means no error. This test comes before the checks for FILE and --write, so
    // --help works alone; an unknown option beside it has already failed above.
    if (options.help || options.version)
        return {};
    if (options.input.empty())
        return "no FILE given";
    // Without --write the encoding would have no effect, so the combination is refused instead of
    // being ignored.
    if (!options.outputEncoding.empty() && options.output.empty())
        return "--encoding names the encoding of --write OUT, and there is no --write";
    return {};
}

/// A UTF-16 copy for the engine; null for an empty option.
const char16_t* OrNull(const std::u16string& text) {
    // The pointer leads into the given string, so the caller has to keep that string alive and
    // unchanged while the engine uses it.
    return text.empty() ? nullptr : text.c_str();
}

/// Why a file operation failed, as the end of a sentence: the system's message for a file
/// error, or what the engine reported.
std::string FailureReason(const std::u16string& result) {
    // The first entry with a known name and the attribute its message needs decides the reason;
    // other entries are passed over.
    for (const tool::ResultEntry& entry : tool::ParseResultEntries(result)) {
        const std::u16string* encoding = entry.Find(u"encoding");
        if (entry.name == u"file_error" && entry.Find(u"msg"))
            return platform::Utf16ToUtf8(*entry.Find(u"msg"));
        if (entry.name == u"conversion_error" && encoding)
            return "the system refused to convert " + platform::Utf16ToUtf8(*encoding);
        if (entry.name == u"unknown_encoding" && encoding)
            return "the encoding \"" + platform::Utf16ToUtf8(*encoding) +
                   "\" is not known or not converted on this system";
    }
    // With no entry recognised, the raw result text is shown, so that the user still sees what the
    // engine recorded.
    return result.empty() ? "the engine gave no reason" : platform::Utf16ToUtf8(result);
}

/// Problems that make the document not well-formed: errors, and with --strict every one.
bool IsError(const tool::Problem& problem, bool strict) {
    return strict || problem.severity == tool::Problem::Severity::kError;
}

// ---------------------------------------------------------------------------------------------
// JSON
// ---------------------------------------------------------------------------------------------

void AppendEntries(std::string& out, const char* key, const std::vector<tool::ResultEntry>& entries,
                   const tool::TextPositions* positions) {
    // Writes one array member of the report object. The leading comma means that another member
    // must already stand before it. The key is written without escaping, so it has to be plain
    // text such as "load".
    out += ",\n  \"";
    out += key;
    out += "\": [";
    // The first separator has no comma and the later ones do, so no comma trails the last item.
    // With no entries the loop is skipped and the member ends as an empty pair of brackets.
    const char* separator = "\n    ";
    for (const tool::ResultEntry& entry : entries) {
        out += separator;
        out += "{\"entry\": ";
        tool::AppendJsonString(out, entry.name);
        for (const auto& [name, value] : entry.attributes) {
            out += ", ";
            tool::AppendJsonString(out, name);
            out += ": ";
            // A value is written as a bare number only if its name is one of the numeric ones and
            // it also parses as a number. Otherwise it goes out as a quoted string, which keeps
            // the JSON valid for odd values.
            const auto number = entry.Number(name);
            if (tool::IsNumericAttribute(name) && number)
                out += std::to_string(*number);
            else
                tool::AppendJsonString(out, value);
        }
        // An offset in UTF-16 units gets its line and column beside it. Callers pass null for
        // entries that should not be placed in the text, as Json does for those of the save.
        if (const auto offset = entry.Number(u"offset"); offset && positions) {
            const auto position = positions->At(std::size_t(*offset));
            out += ", \"line\": " + std::to_string(position.line) +
                   ", \"column\": " + std::to_string(position.column);
        }
        out += "}";
        separator = ",\n    ";
    }
    out += entries.empty() ? "]" : "\n  ]";
}

// Follows the separator scheme of AppendEntries. Severity is the one in effect for this run: under
// --strict a warning is written as an error, in agreement with the problem lines and the exit
// status.
void AppendProblems(std::string& out, const std::vector<tool::Problem>& problems,
                    const tool::TextPositions& positions, bool strict) {
    out += ",\n  \"problems\": [";
    const char* separator = "\n    ";
    for (const tool::Problem& problem : problems) {
        out += separator;
        out += IsError(problem, strict) ? "{\"severity\": \"error\"" : "{\"severity\": \"warning\"";
        // A problem of the whole file has no place in the text, so line and column are left out
        // instead of being filled with a made-up position.
        if (problem.offset != tool::Problem::kWholeFile) {
            const auto position = positions.At(problem.offset);
            out += ", \"line\": " + std::to_string(position.line) +
                   ", \"column\": " + std::to_string(position.column);
        }
        out += ", \"message\": ";
        // Messages are kept in UTF-8 and AppendJsonString takes UTF-16, hence the conversion.
        tool::AppendJsonString(out, platform::Utf8ToUtf16(problem.message));
        out += "}";
        separator = ",\n    ";
    }
    out += problems.empty() ? "]" : "\n  ]";
}

// Writes one object of the "elements" array without separator or line end; Json adds those between
// elements.
void AppendElement(std::string& out, const CXmlDocument& document, int pos) {
    const xml::ElementInfo info = document.GetElementInfo(pos);
    out += "    {\"depth\": " + std::to_string(info.level) + ", \"name\": ";
    tool::AppendJsonString(out, document.GetElementName(pos));
    out += ", \"start\": " + std::to_string(info.start) +
           ", \"length\": " + std::to_string(info.length);
    // First child 0 means no child elements. An element with children gets no "text" member, as
    // its children follow as objects of their own.
    if (info.firstChild == 0) {
        out += ", \"text\": ";
        tool::AppendJsonString(out, document.GetDataAt(pos));
    }
    out += "}";
}

/// What was read and found, in one JSON object.
struct Report {
    // References, not copies: the options and the document in main have to outlive the report.
    const Options& options;
    const CXmlDocument& document;
    // Only a starting value until main has filled the problems and derived it from them.
    bool wellFormed;
    tool::EncodingFound encoding;
    std::vector<tool::ResultEntry> load;
    std::vector<tool::ResultEntry> parse;
    // Stays empty without --write, and Json then leaves out the "save" member altogether.
    std::vector<tool::ResultEntry> save;
    std::vector<tool::Problem> problems;
};

// Builds the whole object in memory and returns it with a closing line end. The order of the calls
// is the order of the members in the output.
std::string Json(const Report& report, const tool::TextPositions& positions) {
    std::string out = "{\n  \"file\": ";
    tool::AppendJsonString(out, platform::Utf8ToUtf16(report.options.input));
    out += ",\n  \"wellFormed\": ";
    out += report.wellFormed ? "true" : "false";
    out += ",\n  \"encoding\": {\"name\": ";
    tool::AppendJsonString(out, report.encoding.name);
    out += ", \"how\": ";
    tool::AppendJsonString(out, platform::Utf8ToUtf16(report.encoding.how));
    out += "}";
    AppendEntries(out, "load", report.load, &positions);
    AppendEntries(out, "result", report.parse, &positions);
    AppendProblems(out, report.problems, positions, report.options.strict);
    // Depends on the option, not on the entries: a save that recorded nothing still shows as an
    // empty array.
    if (!report.options.output.empty())
        AppendEntries(out, "save", report.save, nullptr);
    out += ",\n  \"elements\": [";
    const char* separator = "\n";
    const CXmlDocument& document = report.document;
    // Position 0 stands for the document itself, so the walk begins at its first child. A position
    // of 0 also ends the walk, and a document without elements skips it.
    for (int pos = document.GetElementInfo(0).firstChild; pos != 0;
         pos = document.GetNextElement(pos)) {
        out += separator;
        AppendElement(out, document, pos);
        separator = ",\n";
    }
    out += document.GetElementInfo(0).firstChild != 0 ? "\n  ]\n}\n" : "]\n}\n";
    return out;
}

// ---------------------------------------------------------------------------------------------
// Problem lines
// ---------------------------------------------------------------------------------------------

void PrintProblems(const Report& report, const tool::TextPositions& positions) {
    // Counts the lines written, so that the rest can be given as a number: of 150 problems, 100
    // are printed and the next pass reports 50 more. Exactly 100 problems end the loop without
    // that extra line.
    std::size_t printed = 0;
    for (const tool::Problem& problem : report.problems) {
        if (printed == kMaxProblemLines) {
            std::cerr << report.options.input << ": " << report.problems.size() - printed
                      << " more problems (the JSON lists them all)\n";
            break;
        }
        std::cerr << report.options.input;
        // Without a position the line is FILE: error: message, the same form with the two numbers
        // left out.
        if (problem.offset != tool::Problem::kWholeFile) {
            const auto position = positions.At(problem.offset);
            std::cerr << ":" << position.line << ":" << position.column;
        }
        std::cerr << (IsError(problem, report.options.strict) ? ": error: " : ": warning: ")
                  << problem.message << "\n";
        ++printed;
    }
}

// True as soon as one entry of the save tells of characters the target encoding could not hold.
// main turns this into a message and exit status 1.
bool SaveLost(const std::vector<tool::ResultEntry>& save) {
    for (const tool::ResultEntry& entry : save) {
        if (entry.name == u"conversion_loss")
            return true;
    }
    return false;
}

/// Every problem of the report's document, in the order of the text.
std::vector<tool::Problem> Problems(const Report& report) {
    // Needs the load and parse entries already in the report; its problems member is not read
    // here.
    const std::u16string& text = report.document.GetDocumentText();
    std::vector<tool::Problem> problems = tool::ParseProblems(report.document, report.parse);
    for (tool::Problem& problem : tool::LoadProblems(report.load, text))
        problems.push_back(std::move(problem));
    // These checks scan the whole text again, so they run only on request. What they find are
    // warnings that IsError raises to errors under the same option.
    if (report.options.strict) {
        for (tool::Problem& problem : tool::StrictProblems(text))
            problems.push_back(std::move(problem));
    }
    // Merges the sources by position. The sort is stable, so problems at one offset keep the order
    // parse, load, strict.
    std::stable_sort(
        problems.begin(), problems.end(),
        [](const tool::Problem& a, const tool::Problem& b) { return a.offset < b.offset; });
    return problems;
}

// Adds the program name and the full stop, so callers pass a sentence without one. Returning the
// status lets main leave with a single return statement.
int Fail(const std::string& sentence) {
    std::cerr << "vantrell-xml: " << sentence << ".\n";
    return kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // A wrong command line ends the run before any file is touched.
    if (const std::string wrong = ParseOptions(argc, argv, options); !wrong.empty())
        return Fail(wrong + "; see vantrell-xml --help");
    if (options.help) {
        std::cout << kHelp;
        return kExitWellFormed;
    }
    if (options.version) {
        std::cout << "vantrell-xml " VANTRELL_VERSION "\n";
        return kExitWellFormed;
    }
    // Gives the engine the functions for converting text, finding the ANSI code page and opening
    // files. This comes before Load, the first call here that works with a file.
    xml::SetFileModeServices({&platform::ConvertToUtf16, &platform::ConvertFromUtf16,
                              &platform::GetAnsiCodePage, &platform::OpenStdioFile,
                              &platform::LastStdioError});
    // The converted strings are named variables because Load gets pointers into them.
    const std::u16string input = platform::Utf8ToUtf16(options.input);
    const std::u16string inputEncoding = platform::Utf8ToUtf16(options.inputEncoding);
    CXmlDocument document;
    std::u16string loadResult;
    // Two results come from one call: loadResult receives the entries of reading the file, while
    // the document's own result text holds those of the parse, or the reason when the load fails.
    if (!document.Load(input.c_str(), OrNull(inputEncoding), &loadResult))
        return Fail("cannot read " + options.input + ": " +
                    FailureReason(document.GetResultText()));

    // The values stand in the order of Report's members, so a new member needs its place here too.
    // The parse entries are copied out now, because the document's result text describes the save
    // after Save has run.
    Report report{options,
                  document,
                  true,
                  {},
                  tool::ParseResultEntries(loadResult),
                  tool::ParseResultEntries(document.GetResultText()),
                  {},
                  {}};
    // Three steps that build on each other: the encoding from the load entries, the problems from
    // load and parse, and the verdict from the problems. The verdict uses IsError, so warnings do
    // not spoil it unless --strict is set.
    report.encoding = tool::FindEncoding(report.load, !options.inputEncoding.empty());
    report.problems = Problems(report);
    report.wellFormed = std::none_of(
        report.problems.begin(), report.problems.end(),
        [&](const tool::Problem& problem) { return IsError(problem, options.strict); });

    bool lost = false;
    if (!options.output.empty()) {
        const std::u16string output = platform::Utf8ToUtf16(options.output);
        const std::u16string encoding = platform::Utf8ToUtf16(options.outputEncoding);
        // The document is written even if it has problems. A failed write ends the run with status
        // 2 and without JSON or problem lines.
        if (!document.Save(output.c_str(), OrNull(encoding)))
            return Fail("cannot write " + options.output + ": " +
                        FailureReason(document.GetResultText()));
        report.save = tool::ParseResultEntries(document.GetResultText());
        lost = SaveLost(report.save);
    }

    const tool::TextPositions positions(document.GetDocumentText());
    if (!options.quiet)
        std::cout << Json(report, positions);
    PrintProblems(report, positions);
    if (lost) {
        std::cerr << options.output << ": error: characters that "
                  << (options.outputEncoding.empty() ? "UTF-8" : options.outputEncoding)
                  << " cannot represent were replaced; the file does not hold the document "
                     "exactly\n";
    }
    // Zero needs both a well-formed document and a lossless write; either failing gives 1.
    return report.wellFormed && !lost ? kExitWellFormed : kExitProblems;
}
