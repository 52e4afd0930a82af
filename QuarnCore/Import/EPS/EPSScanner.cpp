/*
 * Interprets the page part of an EPS file as a small PostScript machine and turns its painting
 * operators into a list of shapes. The constructor finds where the body starts and builds the
 * table that maps names to operators; the scan loop then pushes operands, and names go through
 * exec to the operator switch. Path operators store points already transformed by the current
 * matrix in the graphics state, and painting moves that path into shapes through record. Operand
 * stack, mark counters, graphics state and output budget are shared by the methods, so code that
 * removes operands must keep the counters in step. Operands that don't fit usually clear the
 * stack, and the scan goes on.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "QuarnCore/Import/EPS/EPSImporter.h"

namespace quarn::EPSImporter {

namespace {

// Indexed by the numeric value of Op, so the order here must match the order of the enumerators.
// Most entries are also the spelling under which standardOps registers the operator.
constexpr std::array<std::string_view, opCount> opNames{
    "moveto", "rmoveto", "lineto", "rlineto", "curveto", "rcurveto", "curvetoV", "curvetoY", "closepath", "arc",
    "arcn", "rect", "fill", "eofill", "stroke", "fillstroke", "rectfill", "rectstroke", "rectclip", "newpath",
    "clip", "eoclip", "gsave", "grestore", "save", "restore", "concat", "concat6", "translate", "scale",
    "rotate", "setmatrix", "matrix", "currentmatrix", "image", "colorimage", "imagemask", "text",
    "currentfile", "filter", "put", "load", "setcolorspace", "setgray", "setrgbcolor", "setcmykcolor", "eexec"};

// Names exec passes over with the stack untouched. In "/m {moveto} bind def", clearing at bind
// would take away the key and procedure that def needs.
constexpr std::array<std::string_view, 6> neutralNames{"bind", "readonly", "executeonly", "noaccess", "cvx", "cvlit"};

// Compares geometry within a tolerance and leaves the closed flag out of it. A line never equals a
// cubic, even if both trace the same points.
bool sameSegments(const Shape& x, const Shape& y) {
    constexpr double eps = 1e-6;
    if (x.curve.start.distance(y.curve.start) > eps || x.curve.segments.size() != y.curve.segments.size()) return false;
    for (std::size_t i = 0; i < x.curve.segments.size(); ++i) {
        const PathSegment& s = x.curve.segments[i];
        const PathSegment& t = y.curve.segments[i];
        if (s.isLine() && t.isLine()) {
            if (s.to.distance(t.to) > eps) return false;
        } else if (s.isCubic() && t.isCubic()) {
            if (s.c1.distance(t.c1) > eps || s.c2.distance(t.c2) > eps || s.to.distance(t.to) > eps) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Whether the page uses a name of `table` that `other` does not have, among its first tokens.
bool bodyUses(ByteView b, std::size_t bodyStart, const OpTable& table, const OpTable& other) {
    // Bounds the work on a long page; a name that first appears later than this counts as not
    // used.
    constexpr int tokensLooked = 100'000;
    Lexer lx{b, bodyStart};
    for (int i = 0; i < tokensLooked; ++i) {
        const std::optional<Token> t = lx.next();
        if (!t) break;
        if (t->kind == Token::Kind::name && table.contains(t->text) && !other.contains(t->text)) return true;
    }
    return false;
}

// Operators that put marks on the page. A procedure that reaches one of them is noted as painting.
constexpr std::array<Op, 10> paintingOps{Op::fill,  Op::eofill, Op::stroke,   Op::fillstroke, Op::rectfill,
                                         Op::rectstroke, Op::image, Op::colorimage, Op::imagemask, Op::text};
// Operators that bring geometry of their own. The rectangle, image and text operators are in both
// lists because they need no path built beforehand, while fill and stroke only paint what is
// already there.
constexpr std::array<Op, 17> buildingOps{Op::moveto,   Op::rmoveto,  Op::lineto,     Op::rlineto, Op::curveto,
                                         Op::rcurveto, Op::curvetoV, Op::curvetoY,   Op::arc,     Op::arcn,
                                         Op::rect,     Op::rectfill, Op::rectstroke, Op::image,   Op::colorimage,
                                         Op::imagemask, Op::text};

// True for an array of exactly six numbers. Callers dereference numbers() and call matrixOf on the
// strength of this check.
bool isMatrix(const Operand& o) {
    if (o.kind != Operand::Kind::array) return false;
    const auto n = o.numbers();
    return n && n->size() == 6;
}

// Needs at least six elements; the size is not checked here.
Transform2D matrixOf(const std::vector<double>& m) { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }

// What copying a graphics state copies of its path.
std::size_t pathSegments(const GState& g) {
    std::size_t n = 0;
    for (const SubPath& sp : g.path) n += sp.segments.size();
    return n;
}

} // namespace

std::string_view rawValue(Op op) { return opNames[static_cast<std::size_t>(op)]; }

// The depth is one more than that of the deepest element, so an empty array has depth 1. It must
// be computed before the elements are moved away. closeArray uses it to refuse nesting beyond
// maxDepth.
Operand Operand::makeArray(OperandArray a) {
    int depth = 0;
    for (const Operand& o : a) depth = std::max(depth, o.depth);
    Operand out{Kind::array, std::make_shared<const OperandArray>(std::move(a)), depth + 1};
    return out;
}

Operand Operand::makeDict(OperandDict d) {
    int depth = 0;
    for (const auto& [k, o] : d) depth = std::max(depth, o.depth);
    return {Kind::dict, std::make_shared<const OperandDict>(std::move(d)), depth + 1};
}

// All or nothing: one element that is not a number gives nullopt. An empty array gives an empty
// vector, which still counts as success, so callers must check the size.
std::optional<std::vector<double>> Operand::numbers() const {
    if (kind != Kind::array) return std::nullopt;
    std::vector<double> out;
    out.reserve(array().size());
    for (const Operand& o : array()) {
        if (o.kind != Kind::number) return std::nullopt;
        out.push_back(o.number());
    }
    return out;
}

// Built once, on first use, and shared by the scanners.
const OpTable& Scanner::standardOps() {
    static const OpTable table = [] {
        OpTable t;
        for (int i = 0; i < opCount; ++i) {
            const auto op = static_cast<Op>(i);
            switch (op) {
            // These spellings are internal labels, so a file that happens to use such a name must
            // not trigger the operator through this table. Text is reached through the show family
            // below instead.
            case Op::curvetoV: case Op::curvetoY: case Op::rect: case Op::fillstroke: case Op::concat6: case Op::text:
                break;
            default:
                t.emplace(std::string(rawValue(op)), OpList{op});
            }
        }
        for (const char* name : {"show", "ashow", "widthshow", "awidthshow", "xshow", "yshow", "xyshow", "glyphshow",
                                 "kshow", "cshow", "charpath"})
            t.emplace(name, OpList{Op::text});
        return t;
    }();
    return table;
}

// Order matters: the body start decides which tokens the producer checks read, the producer
// decides the seeded names, and those must be in the table before the prolog is learned.
Scanner::Scanner(Bytes bytes) : b(std::move(bytes)) {
    lexer.b = b;
    // The end of the prolog is preferred; the first page marker is the fallback. With neither,
    // bodyStart keeps its initial value.
    if (const auto e = EPSFilters::find(b, "%%EndProlog", 0)) bodyStart = *e;
    else if (const auto p = EPSFilters::find(b, "%%Page:", 0)) bodyStart = *p;
    detectedProducer = producer(b, bodyStart);
    // Illustrator's oldest files name it as the creator but use only the oldest
    // table's short names; the modern table would leave their page blank.
    if (detectedProducer == Producer::illustrator &&
        bodyUses(b, bodyStart, producerOps(Producer::illustratorLegacy), producerOps(Producer::illustrator)) &&
        !bodyUses(b, bodyStart, producerOps(Producer::illustrator), producerOps(Producer::illustratorLegacy)))
        detectedProducer = Producer::illustratorLegacy;
    if (detectedProducer) seeded = producerOps(*detectedProducer);
    table = standardOps();
    for (const auto& [name, ops] : seeded) table[name] = ops;
    learnProlog(bodyStart);
    // Applied a second time so that the producer's own meanings win over whatever learnProlog put
    // under the same names. def keeps to the same rule by not replacing seeded names with operator
    // lists.
    for (const auto& [name, ops] : seeded) table[name] = ops;
    lexer.pos = bodyStart;
}

// The counters let exec and the closing methods know whether a mark is open without searching the
// stack. Marks must therefore enter through here.
void Scanner::push(Operand o) {
    if (o.kind == Operand::Kind::arrayMark) ++openArrayMarks_;
    if (o.kind == Operand::Kind::dictMark) ++openDictMarks_;
    stack.push_back(std::move(o));
}

// The stack must not be empty; callers check the size first.
Operand Scanner::pop() {
    Operand o = std::move(stack.back());
    stack.pop_back();
    if (o.kind == Operand::Kind::arrayMark) --openArrayMarks_;
    if (o.kind == Operand::Kind::dictMark) --openDictMarks_;
    return o;
}

// A table entry decides the answer by itself; drawingProcs is asked only for names the table
// lacks.
bool Scanner::paints(const std::string& name) const {
    if (const auto it = table.find(name); it != table.end())
        return std::ranges::any_of(it->second, [](Op op) { return std::ranges::find(paintingOps, op) != paintingOps.end(); });
    return drawingProcs.contains(name);
}

bool Scanner::builds(const std::string& name) const {
    if (const auto it = table.find(name); it != table.end())
        return std::ranges::any_of(it->second, [](Op op) { return std::ranges::find(buildingOps, op) != buildingOps.end(); });
    return drawingProcs.contains(name);
}

// Both flags only ever turn on, so one drawing name anywhere in a procedure is enough to mark it.
void Scanner::note(Proc& proc, const std::string& name) const {
    proc.paints = proc.paints || paints(name);
    proc.builds = proc.builds || builds(name);
}

bool Scanner::spend(std::size_t units) {
    // Taking the smaller value first keeps the unsigned subtraction from wrapping. With a limit of
    // 100 and 90 produced, 10 units still fit and 11 do not; a refused request is not charged but
    // ends the whole scan.
    if (units > outputLimit - std::min(outputLimit, produced)) {
        outputExhausted = true;
        stopped = true;
        return false;
    }
    produced += units;
    return true;
}

void Scanner::clearStack() {
    stack.clear();
    openArrayMarks_ = 0;
    openDictMarks_ = 0;
}

// Collects what lies above the nearest array mark into one operand. The search for the mark has no
// lower bound of its own and relies on openArrayMarks_ being exact.
void Scanner::closeArray() {
    if (openArrayMarks_ == 0) return clearStack();
    std::size_t mark = stack.size();
    while (stack[--mark].kind != Operand::Kind::arrayMark) {
    }
    OperandArray items;
    items.reserve(stack.size() - mark - 1);
    for (std::size_t i = mark + 1; i < stack.size(); ++i) {
        // A mark swallowed by the array leaves the stack, so its count must go too. For "[ 1 << 2
        // ]" the dictionary mark becomes an item and openDictMarks_ drops back to 0; otherwise a
        // later ">>" would search for a mark that is gone.
        if (stack[i].kind == Operand::Kind::dictMark) --openDictMarks_;
        if (stack[i].kind == Operand::Kind::arrayMark) --openArrayMarks_;
        items.push_back(std::move(stack[i]));
    }
    stack.resize(mark);
    --openArrayMarks_;
    Operand array = Operand::makeArray(std::move(items));
    if (array.depth > maxDepth) return clearStack();
    stack.push_back(std::move(array));
}

// Works like closeArray but reads the operands above the mark as key and value pairs.
void Scanner::closeDict() {
    if (openDictMarks_ == 0) return clearStack();
    std::size_t mark = stack.size();
    while (stack[--mark].kind != Operand::Kind::dictMark) {
    }
    OperandDict dict;
    for (std::size_t i = mark + 1; i < stack.size(); ++i) {
        if (stack[i].kind == Operand::Kind::dictMark) --openDictMarks_;
        if (stack[i].kind == Operand::Kind::arrayMark) --openArrayMarks_;
    }
    // Pairs whose key is not a literal are skipped, and a repeated key keeps its last value. In
    // "<< /A 1 /B >>" the last key has no value: i is 3, i + 1 equals the size 4, and the loop
    // ends with just A stored.
    for (std::size_t i = mark + 1; i + 1 < stack.size(); i += 2)
        if (stack[i].kind == Operand::Kind::literal) dict[stack[i].text()] = std::move(stack[i + 1]);
    stack.resize(mark);
    --openDictMarks_;
    Operand d = Operand::makeDict(std::move(dict));
    if (d.depth > maxDepth) return clearStack();
    stack.push_back(std::move(d));
}

// Remembers the last search for each marker, so that many opening comments without a matching end
// don't each read the rest of the file.
std::optional<std::size_t> Scanner::findMarker(std::string_view marker, std::size_t from) {
    auto it = lastMarker_.find(marker);
    // Remembered as (where the search began, what it found).
    if (it != lastMarker_.end()) {
        const auto& [searchedFrom, found] = it->second;
        // If a search from 100 found 500, a request from 300 gets 500 at once, while one from 600
        // must search again. If the search from 100 found nothing, nothing can be found from 300
        // either.
        if (searchedFrom <= from && (!found || *found >= from)) return found;
    }
    const auto found = EPSFilters::find(b, marker, from);
    lastMarker_[std::string(marker)] = std::pair{from, found};
    return found;
}

// Reads tokens until the input ends or something sets stopped. Operands are pushed, names are
// executed, and a procedure becomes a single operand without being run.
void Scanner::run() {
    while (!stopped) {
        std::optional<Token> token = lexer.next();
        if (!token) break;
        // Tokens inside a marked data block are still interpreted, since the block can hold the
        // operator that uses the data. After blockTokenLimit tokens the rest is taken as data: the
        // lexer jumps to the end and the token in hand is dropped.
        if (blockEnd) {
            ++blockTokens;
            if (lexer.pos >= *blockEnd) {
                blockEnd.reset();
            } else if (blockTokens > blockTokenLimit) {
                lexer.pos = *blockEnd;
                blockEnd.reset();
                continue;
            }
        }
        if (stack.size() > maxStack) clearStack();
        switch (token->kind) {
        case Token::Kind::number: push(Operand::makeNumber(token->number)); break;
        case Token::Kind::literal: push(Operand::makeLiteral(std::move(token->text))); break;
        case Token::Kind::string: push(Operand::makeString()); break;
        case Token::Kind::name: exec(token->text); break;
        case Token::Kind::comment: comment(token->text); break;
        case Token::Kind::procBegin: push(Operand::makeProc(readProc())); break;
        // The matching brace is consumed by readProc, so one that arrives here is stray and is
        // ignored.
        case Token::Kind::procEnd: break;
        case Token::Kind::arrayBegin: push(Operand::makeMark(Operand::Kind::arrayMark)); break;
        case Token::Kind::dictBegin: push(Operand::makeMark(Operand::Kind::dictMark)); break;
        case Token::Kind::arrayEnd: closeArray(); break;
        case Token::Kind::dictEnd: closeDict(); break;
        }
    }
}

// The order of the lookups decides which meaning wins: operators first, then defining words,
// neutral names, booleans and variables. A name that matches none of them clears the stack,
// because how many operands it would take is not known.
void Scanner::exec(const std::string& name) {
    if (const auto it = table.find(name); it != table.end()) {
        for (const Op op : it->second) run(op);
        return;
    }
    if (name == "def" || bindDefiners.contains(name)) return def();
    if (loadDefiners.contains(name)) {
        if (stack.size() >= 2 && stack.back().kind == Operand::Kind::literal &&
            stack[stack.size() - 2].kind == Operand::Kind::literal) {
            // The existing name is on top and the new one below it, so the order of these two pops
            // matters.
            const Operand oldName = pop();
            const Operand newName = pop();
            alias(newName.text(), oldName.text());
        } else {
            clearStack();
        }
        return;
    }
    if (std::find(neutralNames.begin(), neutralNames.end(), name) != neutralNames.end()) return;
    if (name == "true" || name == "false") return push(Operand::makeBool(name == "true"));
    if (const auto it = vars.find(name); it != vars.end()) return push(it->second);
    // Inside an open array or dictionary an unknown name is kept as an element. Clearing here
    // would remove the mark and lose the whole collection.
    if (openArrayMarks_ > 0 || openDictMarks_ > 0) return push(Operand::makeName(name));
    // "x dup scale" scales both axes by x; clearing the number would leave the drawing unscaled.
    if (name == "dup" && !stack.empty() && stack.back().kind == Operand::Kind::number) {
        // The look ahead runs on a copy, so the real lexer still delivers the next token to the
        // main loop.
        Lexer ahead = lexer;
        const std::optional<Token> next = ahead.next();
        if (next && next->kind == Token::Kind::name)
            if (const auto it = table.find(next->text); it != table.end() && !it->second.empty() && it->second.front() == Op::scale)
                return push(stack.back());
    }
    if (drawingProcs.contains(name)) ++drawingProcsSkipped;
    clearStack();
}

// Expects a literal key with its value on top. Operator lists, which load produces, go into the
// table: "/m /moveto load def" makes m run moveto. Procedures go to defineProc and other values
// become variables.
void Scanner::def() {
    if (stack.size() < 2 || stack[stack.size() - 2].kind != Operand::Kind::literal) return clearStack();
    Operand value = pop();
    const std::string key = pop().text();
    if (value.kind == Operand::Kind::ops) {
        if (!seeded.contains(key)) table[key] = value.ops();
    } else if (value.kind == Operand::Kind::proc) {
        defineProc(key, value.proc());
    } else {
        drawingProcs.erase(key);
        vars[key] = std::move(value);
    }
}

// Reads up to the matching closing brace; the opening one is already consumed. For "{ m 3 { l } if
// }" the names are m and if, count is 2 and onlyNames is false. If the input ends early, what was
// gathered so far is returned.
Proc Scanner::readProc() {
    Proc proc;
    int depth = 1;
    while (std::optional<Token> t = lexer.next()) {
        if (t->kind == Token::Kind::procEnd) {
            if (--depth == 0) break;
            continue;
        }
        if (t->kind == Token::Kind::procBegin) {
            ++depth;
            proc.onlyNames = false;
            continue;
        }
        if (t->kind == Token::Kind::comment) continue;
        // Must come before the text is moved into names below. It runs at every depth, so drawing
        // inside a nested procedure also marks the outer one.
        if (t->kind == Token::Kind::name) note(proc, t->text);
        if (depth > 1) continue;
        if (t->kind == Token::Kind::name) {
            ++proc.count;
            // Beyond bodyProcNames further names are counted but not kept, and clearing onlyNames
            // tells that the list is incomplete.
            if (proc.names.size() < bodyProcNames) proc.names.push_back(std::move(t->text));
            else proc.onlyNames = false;
        } else {
            proc.onlyNames = false;
        }
    }
    return proc;
}

void Scanner::comment(const std::string& text) {
    const auto startsWith = [&](std::string_view p) { return text.starts_with(p); };
    if (startsWith("%%BeginDocument")) {
        ++documentDepth;
    } else if (startsWith("%%EndDocument")) {
        // Kept from going below zero, so that a stray end comment doesn't make a later trailer
        // look as if it were inside an embedded document.
        documentDepth = std::max(0, documentDepth - 1);
    } else if (documentDepth == 0 && (startsWith("%%Trailer") || startsWith("%%EOF") || startsWith("%AI9_PrivateDataBegin"))) {
        stopped = true;
    } else if (startsWith("%%BeginBinary") || startsWith("%%BeginData")) {
        const auto end = findMarker(startsWith("%%BeginBinary") ? "%%EndBinary" : "%%EndData", lexer.pos);
        // Without an end marker the block reaches to the end of the file, so the token limit in
        // the main loop then ends the scan there.
        blockEnd = end.value_or(b.size());
        blockTokens = 0;
    } else if (startsWith("%%BeginFont")) {
        // Unlike data blocks, fonts are skipped whole, with none of their tokens interpreted.
        lexer.pos = findMarker("%%EndFont", lexer.pos).value_or(b.size());
    }
}

// Takes the top n numbers in the order they were pushed, or clears the stack if they are missing
// or mixed with other kinds. From 1 2 3, asking for two returns 2 and 3 and leaves 1.
std::optional<std::vector<double>> Scanner::numbers(std::size_t n) {
    if (stack.size() < n) {
        clearStack();
        return std::nullopt;
    }
    for (std::size_t i = stack.size() - n; i < stack.size(); ++i)
        if (stack[i].kind != Operand::Kind::number) {
            clearStack();
            return std::nullopt;
        }
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = stack.size() - n; i < stack.size(); ++i) out.push_back(stack[i].number());
    // Shrinking without pop is fine for the counters because the operands removed were just
    // checked to be numbers, not marks.
    stack.resize(stack.size() - n);
    return out;
}

// Transform operators may be given a matrix on top, as in "2 2 matrix scale". The numbers below it
// are then consumed, the matrix goes back on the stack, and nullopt tells the caller to leave the
// current matrix alone.
std::optional<std::vector<double>> Scanner::transformOperands(std::size_t n) {
    if (!stack.empty() && isMatrix(stack.back())) {
        Operand m = pop();
        numbers(n);
        push(std::move(m));
        return std::nullopt;
    }
    return numbers(n);
}

// Accepts either one array of numbers or four loose numbers. An array of ten gives two rectangles
// and its last two numbers are dropped. An array holding something else falls through to numbers,
// which clears the stack.
std::vector<std::array<double, 4>> Scanner::rects() {
    std::vector<std::array<double, 4>> out;
    if (!stack.empty() && stack.back().kind == Operand::Kind::array) {
        if (const auto v = stack.back().numbers()) {
            pop();
            for (std::size_t i = 0; i + 4 <= v->size(); i += 4) out.push_back({(*v)[i], (*v)[i + 1], (*v)[i + 2], (*v)[i + 3]});
            return out;
        }
    }
    if (const auto v = numbers(4)) out.push_back({(*v)[0], (*v)[1], (*v)[2], (*v)[3]});
    return out;
}

void Scanner::moveTo(Vec2 p) {
    // A moveto right after another just shifts the start, so no empty subpaths pile up.
    if (gs.path.empty() || !gs.path.back().segments.empty() || gs.path.back().closed) gs.path.push_back(SubPath{p, {}, false});
    else gs.path.back().start = p;
    gs.current = p;
}

// Points arrive already transformed. Without a current point the segment is ignored.
void Scanner::add(const PathSegment& segment) {
    if (!gs.current) return;
    // Drawing on after closepath starts a new subpath at the current point, which closePath has
    // set to the start of the closed one.
    if (gs.path.empty() || gs.path.back().closed) gs.path.push_back(SubPath{*gs.current, {}, false});
    gs.path.back().segments.push_back(segment);
    gs.current = segment.to;
}

void Scanner::closePath() {
    if (gs.path.empty() || gs.path.back().closed || gs.path.back().segments.empty()) return;
    SubPath& sp = gs.path.back();
    // The closing line is added only if the end is away from the start, so a path already drawn
    // back to its start gets no segment of zero length.
    if (sp.segments.back().to.distance(sp.start) > 1e-9) sp.segments.push_back(PathSegment::line(sp.start));
    sp.closed = true;
    gs.current = sp.start;
}

void Scanner::arc(double x, double y, double r, double a1, double a2, bool clockwise) {
    // Written as a negated comparison so that NaN is rejected along with huge angles.
    if (!(std::abs(a1) < 1e7) || !(std::abs(a2) < 1e7)) return;
    // Brings the sweep into 0 to 360 degrees in the direction of travel. An arc from 350 to 10
    // gives -340, the remainder is 340 and the sweep 20. From 0 to 720 it is capped at 360.
    // Clockwise from 0 to 90 gives 270, negated below.
    double sweep = clockwise ? a1 - a2 : a2 - a1;
    if (sweep >= 0) {
        sweep = std::min(sweep, 360.0);
    } else {
        const double rem = std::fmod(-sweep, 360.0);
        sweep = rem == 0 ? 0 : 360 - rem;
    }
    if (clockwise) sweep = -sweep;
    const Transform2D& t = gs.ctm;
    constexpr double rad = std::numbers::pi / 180;
    const auto at = [&](double theta) { return Vec2{x + r * std::cos(theta), y + r * std::sin(theta)}; };
    const Vec2 start = t.apply(at(a1 * rad));
    // An arc is joined to an existing current point by a straight line, and otherwise starts a
    // subpath of its own.
    if (!gs.current) moveTo(start);
    else add(PathSegment::line(start));
    if (std::abs(sweep * rad) <= 1e-12 || !(r > 0)) return;
    // Pieces cover at most 90 degrees: 270 gives three, 100 gives two of 50. The small subtraction
    // stops rounding noise on an exact multiple from adding a piece.
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 90 - 1e-9)));
    const double u = sweep / n * rad;
    // Length of the control arms for a cubic that approximates the piece; for 90 degrees it is
    // about 0.5523 times the radius. It is negative for clockwise arcs, which turns the arms the
    // right way round.
    const double k = 4.0 / 3.0 * std::tan(u / 4) * r;
    for (int i = 0; i < n; ++i) {
        const double t0 = a1 * rad + i * u, t1 = t0 + u;
        const Vec2 c1{x + r * std::cos(t0) - k * std::sin(t0), y + r * std::sin(t0) + k * std::cos(t0)};
        const Vec2 c2{x + r * std::cos(t1) + k * std::sin(t1), y + r * std::sin(t1) - k * std::cos(t1)};
        add(PathSegment::cubic(t.apply(c1), t.apply(c2), t.apply(at(t1))));
    }
}

// Uses up the path: its segments are moved into shapes, and path and current point are reset. With
// closing set, open subpaths are closed by a line where needed; a stroke leaves them open.
void Scanner::paint(bool closing) {
    std::vector<Shape> painted;
    for (SubPath& sp : gs.path) {
        // A moveto with nothing drawn after it leaves no shape.
        if (sp.segments.empty()) continue;
        Shape s{PathCurve(sp.start, std::move(sp.segments)), closing ? true : sp.closed};
        if (closing && !sp.closed && s.curve.end().distance(s.curve.start) > 1e-9)
            s.curve.segments.push_back(PathSegment::line(s.curve.start));
        painted.push_back(std::move(s));
    }
    gs.path.clear();
    gs.current.reset();
    record(std::move(painted));
}

// Appends a batch of shapes unless it repeats the previous one, as when a path is filled inside
// gsave and grestore and then stroked. Such a repeat costs nothing from the output budget.
void Scanner::record(std::vector<Shape> painted) {
    if (painted.empty()) return;
    if (painted.size() == lastPaintCount) {
        // Relies on the last lastPaintCount entries of shapes being the previous batch.
        const std::size_t first = shapes.size() - lastPaintCount;
        bool same = true;
        for (std::size_t i = 0; i < painted.size() && same; ++i) same = sameSegments(painted[i], shapes[first + i]);
        if (same) return;
    }
    std::size_t units = 0;
    for (const Shape& shape : painted) units += shape.curve.segments.size() + unitsPerShape;
    if (!spend(units)) return;
    lastPaintCount = painted.size();
    shapes.insert(shapes.end(), std::make_move_iterator(painted.begin()), std::make_move_iterator(painted.end()));
}

void Scanner::run(Op op) {
    const Transform2D& m = gs.ctm;
    // Transforms a distance, not a point, so the translation of the matrix is left out. The result
    // can be added to the current point, which is already transformed.
    const auto offset = [&](double dx, double dy) { return Vec2{m.a * dx + m.c * dy, m.b * dx + m.d * dy}; };
    switch (op) {
    case Op::moveto:
        if (const auto v = numbers(2)) moveTo(m.apply({(*v)[0], (*v)[1]}));
        break;
    case Op::rmoveto:
        // The operands are consumed even when there is no current point to move from.
        if (const auto v = numbers(2); v && gs.current) moveTo(*gs.current + offset((*v)[0], (*v)[1]));
        break;
    case Op::lineto:
        if (const auto v = numbers(2)) add(PathSegment::line(m.apply({(*v)[0], (*v)[1]})));
        break;
    case Op::rlineto:
        if (const auto v = numbers(2); v && gs.current) add(PathSegment::line(*gs.current + offset((*v)[0], (*v)[1])));
        break;
    case Op::curveto:
        if (const auto v = numbers(6))
            add(PathSegment::cubic(m.apply({(*v)[0], (*v)[1]}), m.apply({(*v)[2], (*v)[3]}), m.apply({(*v)[4], (*v)[5]})));
        break;
    case Op::rcurveto:
        if (const auto v = numbers(6); v && gs.current) {
            const Vec2 cp = *gs.current;
            add(PathSegment::cubic(cp + offset((*v)[0], (*v)[1]), cp + offset((*v)[2], (*v)[3]), cp + offset((*v)[4], (*v)[5])));
        }
        break;
    // The current point serves as the first control point, so four numbers are enough.
    case Op::curvetoV:
        if (const auto v = numbers(4); v && gs.current)
            add(PathSegment::cubic(*gs.current, m.apply({(*v)[0], (*v)[1]}), m.apply({(*v)[2], (*v)[3]})));
        break;
    // Here the end point doubles as the second control point.
    case Op::curvetoY:
        if (const auto v = numbers(4)) {
            const Vec2 end = m.apply({(*v)[2], (*v)[3]});
            add(PathSegment::cubic(m.apply({(*v)[0], (*v)[1]}), end, end));
        }
        break;
    case Op::closepath: closePath(); break;
    case Op::arc:
    case Op::arcn:
        if (const auto v = numbers(5)) arc((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], op == Op::arcn);
        break;
    case Op::rect:
        if (const auto v = numbers(4)) {
            const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
            moveTo(m.apply({x, y}));
            add(PathSegment::line(m.apply({x + w, y})));
            add(PathSegment::line(m.apply({x + w, y + h})));
            add(PathSegment::line(m.apply({x, y + h})));
            closePath();
        }
        break;
    // Both fill rules end in the same call; the winding rule is not kept in the shape.
    case Op::fill: case Op::eofill: case Op::fillstroke: paint(true); break;
    case Op::stroke: paint(false); break;
    case Op::rectfill:
    // Goes straight to record, so the path under construction and its current point survive.
    case Op::rectstroke: {
        std::vector<Shape> painted;
        for (const auto& [x, y, w, h] : rects()) {
            const Vec2 p0 = m.apply({x, y});
            painted.push_back({PathCurve(p0, {PathSegment::line(m.apply({x + w, y})), PathSegment::line(m.apply({x + w, y + h})),
                                              PathSegment::line(m.apply({x, y + h})), PathSegment::line(p0)}),
                               true});
        }
        record(std::move(painted));
        break;
    }
    // Called just to take the operands off the stack; the rectangles are discarded.
    case Op::rectclip: rects(); break;
    case Op::newpath:
        gs.path.clear();
        gs.current.reset();
        break;
    // The path stays in place, so a following stroke or fill can still paint it.
    case Op::clip: case Op::eoclip: break;
    case Op::gsave:
        // The saved state holds a copy of the path, so its segments are charged to the same budget
        // as the output.
        if (spend(pathSegments(gs))) gstack.push_back(gs);
        break;
    case Op::grestore:
        if (!gstack.empty()) {
            gs = std::move(gstack.back());
            gstack.pop_back();
        }
        break;
    case Op::save:
        // Also notes the height of gstack, so that restore can drop states pushed since. With a
        // save at height 1 and two gsaves after it, restore cuts the height from 3 back to 1.
        if (spend(pathSegments(gs))) saves.emplace_back(gs, gstack.size());
        break;
    case Op::restore:
        if (!saves.empty()) {
            gs = std::move(saves.back().first);
            // The smaller value is used because grestore may have taken the stack below the noted
            // height, and resizing must not add blank states.
            gstack.resize(std::min(gstack.size(), saves.back().second));
            saves.pop_back();
        }
        break;
    case Op::concat:
        if (!stack.empty() && isMatrix(stack.back())) gs.ctm = gs.ctm.concatenating(matrixOf(*pop().numbers()));
        else clearStack();
        break;
    case Op::concat6:
        if (const auto v = numbers(6)) gs.ctm = gs.ctm.concatenating(matrixOf(*v));
        break;
    case Op::translate:
        if (const auto v = transformOperands(2)) gs.ctm = gs.ctm.concatenating(Transform2D::translation((*v)[0], (*v)[1]));
        break;
    case Op::scale:
        if (const auto v = transformOperands(2)) gs.ctm = gs.ctm.concatenating(Transform2D::scale((*v)[0], (*v)[1]));
        break;
    case Op::rotate:
        if (const auto v = transformOperands(1)) {
            const double theta = (*v)[0] * std::numbers::pi / 180;
            const double s = std::sin(theta), k = std::cos(theta);
            // At 90 degrees this is 0, 1, -1, 0, which takes the direction (1, 0) to (0, 1).
            gs.ctm = gs.ctm.concatenating(Transform2D(k, s, -s, k, 0, 0));
        }
        break;
    case Op::setmatrix:
        if (!stack.empty()) {
            const Operand top = pop();
            // Replaces the current matrix instead of combining with it. An operand that is no
            // matrix is simply consumed.
            if (isMatrix(top)) gs.ctm = matrixOf(*top.numbers());
        }
        break;
    case Op::matrix: push(array(Transform2D::identity)); break;
    case Op::currentmatrix:
        // The matrix operand is just a placeholder to fill: it is swapped for the current one,
        // which a later setmatrix can put back.
        if (!stack.empty() && isMatrix(stack.back())) {
            pop();
            push(array(gs.ctm));
        } else {
            clearStack();
        }
        break;
    case Op::image: case Op::colorimage: case Op::imagemask: image(op); break;
    case Op::text:
        ++textCount;
        // The show operators take different operands, so the whole stack is cleared rather than a
        // fixed number.
        clearStack();
        break;
    case Op::currentfile: push(Operand::makeFile(PSFile{true, {}})); break;
    case Op::filter: filter(); break;
    case Op::put: {
        if (stack.size() < 2) return clearStack();
        Operand value = pop();
        const Operand key = pop();
        // Removes the container that was written to, but leaves a mark alone so that an enclosing
        // array or dictionary can still be closed.
        if (!stack.empty() && !stack.back().isMark()) pop();
        if (key.kind == Operand::Kind::literal) vars[key.text()] = std::move(value);
        break;
    }
    case Op::load:
        if (!stack.empty() && stack.back().kind == Operand::Kind::literal) {
            // Only names in the operator table can be loaded. The result is a list of operators
            // that def can bind to a new name.
            if (const auto it = table.find(stack.back().text()); it != table.end()) {
                OpList ops = it->second;
                pop();
                push(Operand::makeOps(std::move(ops)));
                break;
            }
        }
        clearStack();
        break;
    case Op::setcolorspace: setColorSpace(); break;
    // For the three color operators the values are consumed and just the number of components is
    // kept in the graphics state, so grestore brings the earlier number back.
    case Op::setgray:
        numbers(1);
        gs.colorComponents = 1;
        break;
    case Op::setrgbcolor:
        numbers(3);
        gs.colorComponents = 3;
        break;
    case Op::setcmykcolor:
        numbers(4);
        gs.colorComponents = 4;
        break;
    case Op::eexec:
        clearStack();
        // What follows eexec is encrypted and can't be read as tokens. Scanning resumes just after
        // the 11 letters of cleartomark, or ends if that word never comes.
        if (const auto at = EPSFilters::find(b, "cleartomark", lexer.pos)) lexer.pos = *at + 11;
        else stopped = true;
        break;
    }
}

} // namespace quarn::EPSImporter
