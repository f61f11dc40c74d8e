// How the cost of an edit and of a search by attribute value grows with the document: a
// catalogue of 1 KB, 100 KB, 10 MB and 100 MB, edited near its start, in its middle and at its
// end, and searched for an item by its id, beside the same work with pugixml in the same run.
// Prints a table of the processor times (which a loaded machine disturbs less than real time)
// and their ratios (pugixml time / our time: above 1 is faster than pugixml) at the end.
// The attribute edits are compared twice: with pugixml holding the attribute (the first
// comparison, kept as it was), and with pugixml looking the attribute up by its name in each
// call, as SetAttributeAt does (the like-for-like one).
// The searches are measured in two states of the catalogue, each set up by the search itself so
// that the figures do not depend on what ran before: after an edit near the start
// (FindByAttribute*: an attribute of the second item set and back, which leaves the text's gap
// and the index's pending shift there, as the edits before them in a full run used to), and as
// parsed, never edited (FindByAttribute*AsParsed: the catalogue parsed again when it was
// edited).
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xml/bench_support.h"
#include "xml/xml_document.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The catalogue, in both engines
// ---------------------------------------------------------------------------------------------

/// Catalogue sizes in characters (the text is ASCII: as many bytes in UTF-8).
struct Size {
    const char* label;
    std::size_t characters;
};
const Size kSizes[] = {
    {"1KB", 1u << 10}, {"100KB", 100u << 10}, {"10MB", 10u << 20}, {"100MB", 100u << 20}};

/// Where in the catalogue an edit or a search is made: the item at this share of the items.
struct Place {
    const char* label;
    double share;
};
const Place kPlaces[] = {{"start", 0.0}, {"middle", 0.5}, {"end", 1.0}};

/// A catalogue of items with two attributes and a text, one a line, as a generated document
/// of about `characters` characters.
std::string CatalogueText(std::size_t characters, std::size_t& items) {
    std::string text = "<catalog>\r\n";
    text.reserve(characters + 128);
    char line[160];
    for (items = 0; text.size() + 16 < characters; ++items) {
        const int length = std::snprintf(
            line, sizeof line, "<item id=\"%zu\" price=\"%zu.%02zu\">Part number %zu</item>\r\n",
            items, 10 + items % 90, items % 100, 100000 + items);
        text.append(line, std::size_t(length));
    }
    text += "</catalog>\r\n";
    return text;
}

/// The engine's document with its cursor in reach, as the message layer has it, so that each
/// iteration starts from the same place.
class Document : public CXmlDocument {
public:
    using CXmlDocument::TextChanges;
    void Place(int parent, int main) {
        ResetPosition();
        m_iPosParent = parent;
        m_iPos = main;
        m_nNodeType = main != 0 ? kNodeElement : kNodeNone;
    }
};

/// One catalogue parsed by both engines, with the item at each place found once.
struct Catalogue {
    std::string utf8;
    std::u16string utf16;
    std::size_t items = 0;
    Document ours;
    int oursRoot = 0;
    std::vector<int> oursItems; ///< by place
    pugi::xml_document theirs;
    std::vector<pugi::xml_node> theirItems;

    /// The text changes of `ours` when it was parsed last.
    std::uint64_t changesAtParse = 0;

    explicit Catalogue(std::size_t characters) {
        utf8 = CatalogueText(characters, items);
        utf16 = bench::Widen(utf8);
        ParseOurs();
        theirs.load_buffer(utf8.data(), utf8.size());
        oursRoot = ours.GetRootElement();
        const pugi::xml_node root = theirs.first_child();
        for (const Place& place : kPlaces) {
            const std::size_t wanted = ItemAt(place);
            int pos = ours.GetElementInfo(oursRoot).firstChild;
            pugi::xml_node node = root.first_child();
            for (std::size_t i = 0; i < wanted; ++i) {
                pos = ours.GetElementInfo(pos).nextSibling;
                node = node.next_sibling();
            }
            oursItems.push_back(pos);
            theirItems.push_back(node);
        }
    }

    std::size_t ItemAt(const Place& place) const {
        return std::size_t(place.share * double(items - 1));
    }

    /// Our catalogue as parsed: parsed again when it was edited since (the same positions).
    void OursAsParsed() {
        if (ours.TextChanges() != changesAtParse)
            ParseOurs();
    }

private:
    void ParseOurs() {
        ours.SetDocumentText(utf16.data(), utf16.size());
        changesAtParse = ours.TextChanges();
    }
};

/// The catalogues are large: each is made once, when first measured, and kept.
Catalogue& CatalogueOf(const Size& size) {
    static std::map<std::size_t, std::unique_ptr<Catalogue>> made;
    std::unique_ptr<Catalogue>& catalogue = made[size.characters];
    if (!catalogue) {
        catalogue = std::make_unique<Catalogue>(size.characters);
    }
    return *catalogue;
}

// ---------------------------------------------------------------------------------------------
// The work: each leaves the document as it found it after every iteration
// ---------------------------------------------------------------------------------------------

std::size_t PlaceIndex(const Place& place) {
    return std::size_t(&place - kPlaces);
}

/// A new element inserted before the item, then removed again. The first edit after edits
/// elsewhere (or after the parse) also moves the text's gap and the index's pending shift from
/// there, which costs the distance: each measurement starts with one edit untimed, so that it
/// shows what an edit costs near the edit before.
bool InsertRemoveOnce(Document& doc, int root, int item) {
    doc.Place(root, item);
    if (!doc.AddElementEx(u"note", nullptr, CXmlDocument::kAddBefore)) {
        return false;
    }
    doc.RemoveElementAt(doc.GetMainPosition());
    return true;
}

void InsertRemoveOurs(benchmark::State& state, Catalogue& c, const Place& place) {
    Document& doc = c.ours;
    const int item = c.oursItems[PlaceIndex(place)];
    if (!InsertRemoveOnce(doc, c.oursRoot, item)) {
        state.SkipWithError("insert failed");
        return;
    }
    for (auto _ : state) {
        InsertRemoveOnce(doc, c.oursRoot, item);
    }
}

void InsertRemoveTheirs(benchmark::State& state, Catalogue& c, const Place& place) {
    const pugi::xml_node item = c.theirItems[PlaceIndex(place)];
    pugi::xml_node root = item.parent();
    for (auto _ : state) {
        pugi::xml_node note = root.insert_child_before("note", item);
        root.remove_child(note);
    }
}

/// The item's id set to a longer value and back, so that the text after it moves each time.
void AttributeOurs(benchmark::State& state, Catalogue& c, const Place& place) {
    Document& doc = c.ours;
    const int item = c.oursItems[PlaceIndex(place)];
    doc.Place(c.oursRoot, item);
    const std::u16string id = doc.GetAttributeAt(item, u"id");
    doc.SetAttributeAt(item, u"id", u"changed-id"); // untimed: see InsertRemoveOnce
    doc.SetAttributeAt(item, u"id", id.c_str());
    for (auto _ : state) {
        doc.SetAttributeAt(item, u"id", u"changed-id");
        doc.SetAttributeAt(item, u"id", id.c_str());
    }
}

// pugixml holding the attribute: no lookup by name, which SetAttributeAt makes in every call.
// Kept as the first comparison; AttributeTheirsByName below is the like-for-like one.
void AttributeTheirs(benchmark::State& state, Catalogue& c, const Place& place) {
    pugi::xml_attribute attribute = c.theirItems[PlaceIndex(place)].attribute("id");
    const std::string id = attribute.value();
    for (auto _ : state) {
        attribute.set_value("changed-id");
        attribute.set_value(id.c_str());
    }
}

// pugixml doing what SetAttributeAt does: the attribute looked up by its name in each call.
void AttributeTheirsByName(benchmark::State& state, Catalogue& c, const Place& place) {
    pugi::xml_node item = c.theirItems[PlaceIndex(place)];
    const std::string id = item.attribute("id").value();
    for (auto _ : state) {
        item.attribute("id").set_value("changed-id");
        item.attribute("id").set_value(id.c_str());
    }
}

/// An attribute of the item set to a longer value and back, and then the same at the other end
/// of the catalogue: each edit is far from the one before, so that it also carries the text's
/// gap and the index's pending shift across the document (the cost of the distance between
/// edits; the place is that of the first of the two).
void AlternateOurs(benchmark::State& state, Catalogue& c, const Place& place) {
    Document& doc = c.ours;
    const int near = c.oursItems[PlaceIndex(place)];
    const int far = c.oursItems[PlaceIndex(place) == 2 ? 0 : 2];
    doc.Place(c.oursRoot, near);
    const std::u16string nearId = doc.GetAttributeAt(near, u"id");
    const std::u16string farId = doc.GetAttributeAt(far, u"id");
    for (auto _ : state) {
        doc.SetAttributeAt(near, u"id", u"changed-id");
        doc.SetAttributeAt(near, u"id", nearId.c_str());
        doc.SetAttributeAt(far, u"id", u"changed-id");
        doc.SetAttributeAt(far, u"id", farId.c_str());
    }
}

void AlternateTheirs(benchmark::State& state, Catalogue& c, const Place& place) {
    pugi::xml_attribute near = c.theirItems[PlaceIndex(place)].attribute("id");
    pugi::xml_attribute far = c.theirItems[PlaceIndex(place) == 2 ? 0 : 2].attribute("id");
    const std::string nearId = near.value(), farId = far.value();
    for (auto _ : state) {
        near.set_value("changed-id");
        near.set_value(nearId.c_str());
        far.set_value("changed-id");
        far.set_value(farId.c_str());
    }
}

void AlternateTheirsByName(benchmark::State& state, Catalogue& c, const Place& place) {
    pugi::xml_node near = c.theirItems[PlaceIndex(place)];
    pugi::xml_node far = c.theirItems[PlaceIndex(place) == 2 ? 0 : 2];
    const std::string nearId = near.attribute("id").value(), farId = far.attribute("id").value();
    for (auto _ : state) {
        near.attribute("id").set_value("changed-id");
        near.attribute("id").set_value(nearId.c_str());
        far.attribute("id").set_value("changed-id");
        far.attribute("id").set_value(farId.c_str());
    }
}

/// The catalogue as parsed, then an attribute of its second item set to a longer value and
/// back, as a message's edit near the start of a document: the text keeps its gap there, after
/// the first item and before the others, and the index its pending shift from there on.
void EditedNearStart(Catalogue& c, const Place&) {
    c.OursAsParsed();
    Document& doc = c.ours;
    const int second = doc.GetElementInfo(c.oursItems[0]).nextSibling;
    const std::u16string id = doc.GetAttributeAt(second, u"id");
    doc.SetAttributeAt(second, u"id", u"changed-id");
    doc.SetAttributeAt(second, u"id", id.c_str());
}

void AsParsed(Catalogue& c, const Place&) {
    c.OursAsParsed();
}

using Prepare = void (*)(Catalogue&, const Place&);

/// The item found by its id: by a path (item[@id='...']), and by pugixml's loop over the
/// children (find_child_by_attribute), in the catalogue as `prepare` leaves it.
template <Prepare prepare>
void SearchOurs(benchmark::State& state, Catalogue& c, const Place& place) {
    prepare(c, place);
    Document& doc = c.ours;
    const std::u16string path =
        u"item[@id='" + bench::Widen(std::to_string(c.ItemAt(place))) + u"']";
    const int wanted = c.oursItems[PlaceIndex(place)];
    for (auto _ : state) {
        doc.Place(0, c.oursRoot);
        if (!doc.FindChildElement(path.c_str()) || doc.GetChildPosition() != wanted) {
            state.SkipWithError("search failed");
            break;
        }
    }
}

/// The same search by the direct call.
template <Prepare prepare>
void FindCallOurs(benchmark::State& state, Catalogue& c, const Place& place) {
    prepare(c, place);
    const Document& doc = c.ours;
    const std::u16string id = bench::Widen(std::to_string(c.ItemAt(place)));
    const int wanted = c.oursItems[PlaceIndex(place)];
    for (auto _ : state) {
        const int found = doc.FindChildWithAttribute(c.oursRoot, u"item", u"id", id);
        if (found != wanted) {
            state.SkipWithError("search failed");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

void SearchTheirs(benchmark::State& state, Catalogue& c, const Place& place) {
    const std::string id = std::to_string(c.ItemAt(place));
    const pugi::xml_node root = c.theirs.first_child();
    const pugi::xml_node wanted = c.theirItems[PlaceIndex(place)];
    for (auto _ : state) {
        const pugi::xml_node found = root.find_child_by_attribute("item", "id", id.c_str());
        if (found != wanted) {
            state.SkipWithError("search failed");
            break;
        }
        benchmark::DoNotOptimize(found);
    }
}

using Measure = void (*)(benchmark::State&, Catalogue&, const Place&);

/// Who does a piece of work: ours, pugixml, and pugixml doing what our call does where its
/// first form does less (the attribute edits: it holds the attribute, ours looks it up).
enum class Engine { Ours, Theirs, TheirsByName };

struct Work {
    const char* name;
    Measure ours;
    Measure theirs;
    Measure theirsByName = nullptr; ///< Null where `theirs` is already like for like.

    Measure Of(Engine engine) const {
        switch (engine) {
        case Engine::Ours:
            return ours;
        case Engine::Theirs:
            return theirs;
        case Engine::TheirsByName:
            return theirsByName;
        }
        return nullptr;
    }
};
const Work kWork[] = {
    {"InsertRemove", InsertRemoveOurs, InsertRemoveTheirs},
    {"SetAttribute", AttributeOurs, AttributeTheirs, AttributeTheirsByName},
    {"SetAttributeFarApart", AlternateOurs, AlternateTheirs, AlternateTheirsByName},
    {"FindByAttributePath", SearchOurs<EditedNearStart>, SearchTheirs},
    {"FindByAttributeCall", FindCallOurs<EditedNearStart>, SearchTheirs},
    {"FindByAttributePathAsParsed", SearchOurs<AsParsed>, SearchTheirs},
    {"FindByAttributeCallAsParsed", FindCallOurs<AsParsed>, SearchTheirs},
};

std::string BenchmarkName(const Work& work, const Size& size, const Place& place, Engine engine) {
    const char* const engines[] = {"/vantrell", "/pugixml", "/pugixml-by-name"};
    return std::string(work.name) + "/" + size.label + "/" + place.label +
           engines[static_cast<int>(engine)];
}

/// The table of `work`, ours against `theirs`.
void PrintTable(std::FILE* out, const bench::Report& reporter, const Work& work, Engine theirs) {
    if (theirs == Engine::Theirs)
        std::fprintf(out, "\n%s: processor ns per iteration, x pugixml (its time / ours)\n",
                     work.name);
    else
        std::fprintf(out,
                     "\n%s, pugixml looking the attribute up by name in each call as ours does "
                     "(node.attribute(name).set_value): processor ns per iteration, x pugixml\n",
                     work.name);
    std::fprintf(out, "  %-7s", "size");
    for (const Place& place : kPlaces) {
        std::fprintf(out, " %12s %12s %8s", (std::string(place.label) + " ours").c_str(), "pugixml",
                     "x");
    }
    std::fprintf(out, "\n");
    for (const Size& size : kSizes) {
        std::fprintf(out, "  %-7s", size.label);
        for (const Place& place : kPlaces) {
            const auto* ours = reporter.Find(BenchmarkName(work, size, place, Engine::Ours));
            const auto* other = reporter.Find(BenchmarkName(work, size, place, theirs));
            if (ours == nullptr || other == nullptr) {
                std::fprintf(out, " %12s %12s %8s", "-", "-", "-");
                continue;
            }
            std::fprintf(out, " %12.1f %12.1f %8.2f", ours->cpuNanoseconds, other->cpuNanoseconds,
                         other->cpuNanoseconds / ours->cpuNanoseconds);
        }
        std::fprintf(out, "\n");
    }
    // How our cost grows: the largest size against the smallest, at each place.
    std::fprintf(out, "  %-7s", "growth");
    for (const Place& place : kPlaces) {
        const auto* small = reporter.Find(BenchmarkName(work, kSizes[0], place, Engine::Ours));
        const auto* large = reporter.Find(BenchmarkName(work, kSizes[2], place, Engine::Ours));
        if (small && large) {
            std::fprintf(out, " %12s %12s %8s",
                         (std::to_string(int(large->cpuNanoseconds / small->cpuNanoseconds + 0.5)) +
                          "x 10MB/1KB")
                             .c_str(),
                         "", "");
        }
    }
    std::fprintf(out, "\n");
}

void PrintSummary(const bench::Report& reporter) {
    std::FILE* out = reporter.Table();
    for (const Work& work : kWork) {
        PrintTable(out, reporter, work, Engine::Theirs);
        if (work.theirsByName != nullptr)
            PrintTable(out, reporter, work, Engine::TheirsByName);
    }
}

} // namespace

int main(int argc, char** argv) {
    for (const Work& work : kWork) {
        for (const Size& size : kSizes) {
            for (const Place& place : kPlaces) {
                for (Engine engine : {Engine::Ours, Engine::Theirs, Engine::TheirsByName}) {
                    if (work.Of(engine) == nullptr)
                        continue;
                    benchmark::RegisterBenchmark(
                        BenchmarkName(work, size, place, engine).c_str(),
                        [&work, &size, &place, engine](benchmark::State& state) {
                            work.Of(engine)(state, CatalogueOf(size), place);
                        });
                }
            }
        }
    }
    return bench::RunAndSummarise(argc, argv, PrintSummary);
}
