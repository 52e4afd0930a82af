/*
 * Learns, without running anything, which short names in a prolog stand for which drawing
 * operators, and holds fixed name tables for known producers. learnProlog splits the bytes into
 * tokens, keeps the last few at each procedure level and, on meeting a defining name, hands a
 * match to defineProc or alias. Both resolve names against what `table` holds at that moment, so
 * definitions have to be read in file order and the basic operators have to be in `table`
 * beforehand. Names in `seeded` keep their operators. Procedures that draw but can't be learned
 * are remembered in drawingProcs.
 */
#include <algorithm>
#include <initializer_list>

#include "QuarnCore/Import/EPS/EPSImporter.h"

namespace quarn::EPSImporter {

namespace {

OpTable makeTable(std::initializer_list<std::pair<const char*, OpList>> entries) {
    OpTable t;
    for (const auto& [name, ops] : entries) t.emplace(name, ops);
    return t;
}

// What the prolog learner keeps of one token.
struct PrologItem {
    enum class Kind { lit, name, proc, other };
    Kind kind = Kind::other;
    std::string text;
    Proc proc;
};

} // namespace

// The six tables are built on the first call, whichever producer is asked for, and live until the
// program ends, so the returned reference stays valid. They are kept apart because one name can
// differ between producers: "f" closes the path before filling in corelOps but not in
// illustratorOps.
const OpTable& Scanner::producerOps(Producer p) {
    using enum Op;
    static const OpTable corelOps = makeTable({
        {"F", {fill}}, {"S", {stroke}}, {"B", {fillstroke}}, {"@B", {fillstroke}},
        {"f", {closepath, fill}}, {"s", {closepath, stroke}}, {"b", {closepath, fillstroke}},
        {"@b", {closepath, fillstroke}}, {"v", {curvetoV}}, {"V", {curvetoV}}, {"y", {curvetoY}},
        {"Y", {curvetoY}}, {"@c", {closepath}}, {"@sv", {save}}, {"@rs", {restore}}, {"@rax", {restore, save}},
    });
    static const OpTable illustratorOps = makeTable({
        {"mo", {moveto}}, {"li", {lineto}}, {"cv", {curveto}}, {"cp", {closepath}}, {"np", {newpath}},
        {"f", {fill}}, {"ef", {eofill}}, {"@", {stroke}}, {"clp", {clip, newpath}}, {"eclp", {eoclip, newpath}},
        {"nclp", {newpath, clip}}, {"ct", {concat}}, {"cf", {currentfile}}, {"fl", {filter}}, {"ddf", {put}},
        {"pgsv", {save}}, {"pgrs", {restore}}, {"img", {image}},
    });
    static const OpTable legacyOps = makeTable({
        {"m", {moveto}}, {"l", {lineto}}, {"L", {lineto}}, {"c", {curveto}}, {"C", {curveto}},
        {"v", {curvetoV}}, {"V", {curvetoV}}, {"y", {curvetoY}}, {"Y", {curvetoY}}, {"h", {closepath}},
        {"H", {closepath}}, {"f", {closepath, fill}}, {"F", {fill}}, {"s", {closepath, stroke}}, {"S", {stroke}},
        {"b", {closepath, fillstroke}}, {"B", {fillstroke}}, {"n", {newpath}}, {"N", {newpath}},
    });
    static const OpTable popplerOps = makeTable({
        {"q", {gsave}}, {"Q", {grestore}}, {"re", {rect}}, {"f", {fill}}, {"f*", {eofill}}, {"S", {stroke}},
        {"Sf", {stroke}}, {"Ws", {clip, newpath}}, {"Tj", {text}}, {"TJm", {text}}, {"TJmV", {text}},
    });
    static const OpTable cairoOps = makeTable({
        {"cm", {concat6}}, {"re", {rect}}, {"cairo_image", {image}}, {"cairo_imagemask", {imagemask}},
        {"Tj", {text}}, {"TJ", {text}},
    });
    static const OpTable ghostscriptOps = makeTable({
        {"q", {gsave}}, {"Q", {grestore}}, {"cm", {concat6}}, {"re", {rect}}, {"v", {curvetoV}}, {"y", {curvetoY}},
        {"s", {closepath, stroke}}, {"B", {fillstroke}}, {"B*", {fillstroke}}, {"b", {closepath, fillstroke}},
        {"b*", {closepath, fillstroke}}, {"Tj", {text}}, {"TJ", {text}},
    });
    switch (p) {
    case Producer::ghostscript: return ghostscriptOps;
    case Producer::corel: return corelOps;
    case Producer::illustrator: return illustratorOps;
    case Producer::illustratorLegacy: return legacyOps;
    case Producer::poppler: return popplerOps;
    case Producer::cairo: return cairoOps;
    }
    return cairoOps;
}

// Copies the operators oldName has now, so redefining oldName later doesn't change newName. After
// `/m /moveto load def`, m holds what moveto held. If oldName is unknown, nothing changes.
void Scanner::alias(const std::string& newName, const std::string& oldName) {
    if (seeded.contains(newName)) return;
    if (const auto it = table.find(oldName); it != table.end()) {
        OpList ops = it->second;
        table[newName] = std::move(ops);
    }
}

void Scanner::defineProc(const std::string& name, const Proc& proc) {
    // A procedure that draws something of its own but is not learned is remembered, so that running it can be reported.
    const auto notLearned = [&] {
        if (proc.paints && proc.builds) drawingProcs.insert(name);
        else drawingProcs.erase(name);
    };
    // learnProlog clears onlyNames for a number, string, literal or nested procedure in the body,
    // so `{2 setlinewidth stroke}` is refused here.
    if (!proc.onlyNames || proc.names.empty() || proc.names.size() > prologProcNames) return notLearned();
    if (proc.names.size() == 2 && proc.names[1] == "def") {
        // Names that define other names are kept apart from macros. After `/bd {bind def} def`,
        // learnProlog takes `/f {closepath fill} bd` as a definition of f.
        if (proc.names[0] == "bind") {
            bindDefiners.insert(name);
            return;
        }
        if (proc.names[0] == "load") {
            loadDefiners.insert(name);
            return;
        }
    }
    if (seeded.contains(name)) return;
    OpList ops;
    // Nothing is stored until every name has resolved, so a procedure with one unknown name is
    // never learned in part. Sixteen names of 16 operators each just fit the cap of 256.
    for (const std::string& n : proc.names) {
        const auto it = table.find(n);
        // A macro made of macros is expanded here; a runaway chain of them defines nothing.
        if (it == table.end() || ops.size() + it->second.size() > maxMacroOps) return notLearned();
        ops.insert(ops.end(), it->second.begin(), it->second.end());
    }
    drawingProcs.erase(name);
    table[name] = std::move(ops);
}

void Scanner::learnProlog(std::size_t end) {
    if (end == 0) return;
    Lexer lx{b, 0};
    // One item list for each open procedure plus one for the top level, so `frames` stays one
    // longer than `open`.
    std::vector<std::vector<PrologItem>> frames(1);
    std::vector<Proc> open;
    // The longest pattern, `/x {...} bind def`, needs three items before the defining name, so six
    // are enough.
    constexpr std::size_t keptItems = 6;

    const auto define = [&](const std::vector<PrologItem>& items, const std::string& name) {
        const std::size_t n = items.size();
        const auto item = [&](std::size_t k) -> const PrologItem& { return items[n - 1 - k]; };
        using K = PrologItem::Kind;
        if (name == "def" || bindDefiners.contains(name)) {
            if (n >= 3 && item(1).kind == K::proc && item(2).kind == K::lit) return defineProc(item(2).text, item(1).proc);
            if (n >= 4 && item(1).kind == K::name && item(1).text == "bind" && item(2).kind == K::proc && item(3).kind == K::lit)
                return defineProc(item(3).text, item(2).proc);
            if (n >= 4 && item(1).kind == K::name && item(1).text == "load" && item(2).kind == K::lit && item(3).kind == K::lit)
                return alias(item(3).text, item(2).text);
            return;
        }
        if (loadDefiners.contains(name) && n >= 3 && item(1).kind == K::lit && item(2).kind == K::lit)
            alias(item(2).text, item(1).text);
    };
    const auto pushItem = [&](PrologItem it) {
        std::vector<PrologItem>& frame = frames.back();
        // The test looks at the innermost frame, so a definition written inside a procedure body
        // is learned too, as if it had been run.
        if (it.kind == PrologItem::Kind::name &&
            (it.text == "def" || bindDefiners.contains(it.text) || loadDefiners.contains(it.text))) {
            std::vector<PrologItem> items = frame;
            items.push_back(it);
            define(items, it.text);
        }
        frame.push_back(std::move(it));
        if (frame.size() > keptItems) frame.erase(frame.begin());
    };
    const auto jumpTo = [&](std::string_view marker) {
        // Lands on the marker itself, which is then read as an ordinary comment. With no marker
        // the position becomes `end` and the loop stops.
        const auto at = EPSFilters::find(b, marker, lx.pos);
        lx.pos = at ? *at : end;
    };

    while (lx.pos < end) {
        std::optional<Token> t = lx.next();
        if (!t) break;
        switch (t->kind) {
        case Token::Kind::name: {
            if (!open.empty()) {
                Proc& p = open.back();
                note(p, t->text);
                ++p.count;
                // The 17th name clears onlyNames, so defineProc refuses the procedure instead of
                // learning just its first 16 names.
                if (p.names.size() < prologProcNames) p.names.push_back(t->text);
                else p.onlyNames = false;
            }
            const bool isEexec = t->text == "eexec";
            pushItem({PrologItem::Kind::name, std::move(t->text), {}});
            // What follows eexec is encrypted and can't be read as tokens, so reading resumes
            // after the 11 characters of "cleartomark".
            if (isEexec) {
                const auto at = EPSFilters::find(b, "cleartomark", lx.pos);
                lx.pos = at ? *at + 11 : end;
            }
            break;
        }
        case Token::Kind::comment:
            if (t->text.starts_with("%%BeginBinary")) jumpTo("%%EndBinary");
            else if (t->text.starts_with("%%BeginData")) jumpTo("%%EndData");
            break;
        case Token::Kind::procBegin:
            if (!open.empty()) open.back().onlyNames = false;
            open.push_back(Proc{});
            frames.emplace_back();
            break;
        case Token::Kind::procEnd:
            if (!open.empty()) {
                Proc p = std::move(open.back());
                open.pop_back();
                // The marks pass outward, so a procedure whose drawing sits in a nested one still
                // counts as drawing.
                if (!open.empty()) {
                    open.back().paints = open.back().paints || p.paints;
                    open.back().builds = open.back().builds || p.builds;
                }
                // The frame is dropped before the push, so the finished procedure lands in the
                // enclosing list, next to the literal that names it.
                if (frames.size() > 1) frames.pop_back();
                pushItem({PrologItem::Kind::proc, {}, std::move(p)});
            }
            break;
        case Token::Kind::literal:
            if (!open.empty()) open.back().onlyNames = false;
            pushItem({PrologItem::Kind::lit, std::move(t->text), {}});
            break;
        default:
            if (!open.empty()) open.back().onlyNames = false;
            // A blank item holds the token's place, so `/x 5 {fill} def` isn't taken for a
            // definition of x.
            pushItem({});
            break;
        }
    }
}

} // namespace quarn::EPSImporter
