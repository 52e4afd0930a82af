// The custom dialect: G-code shaped by a user's definition, several bits in
// one file when asked.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Post/PostProcessor.h"
#include "QuarnCore/Post/detail/WriterSupport.h"

namespace quarn {

namespace {

// A number as the file states it; text that does not read counts as 0.
double readBack(std::string_view s) {
    double v = 0;
    const char* first = s.data();
    // std::from_chars rejects a leading plus sign, so "+5" is read from the 5 on.
    if (!s.empty() && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
    return ec == std::errc() ? v : 0.0;
}

// Variables whose text comes from free-form names. expandLine() drops these outside a comment, so
// a new variable holding a user's name must be listed here too.
bool isNameVariable(const std::string& name) {
    return name == "jobName" || name == "toolName" || name == "nextTool" || name == "postName";
}

// Grbl-family controllers act on "!", "?", "~" and control bytes wherever
// they stand, comments included, whichever program sends the file.
void stripControllerBytes(std::string& s) {
    std::erase_if(s, [](char c) {
        // The cast matters where char is signed: bytes of UTF-8 letters would be negative, compare
        // below 0x20 and be erased.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || c == '!' || c == '?' || c == '~';
    });
}

// Writes one program from front to back. The last* strings hold the words most recently written,
// so a repeated word can be left out; the line counter and the output run on as well, so an
// instance serves a single write(). It keeps references to the post, job and sections, which must
// outlive it.
class CustomWriter {
public:
    CustomWriter(const PostProcessor& post, const JobSetup& job, const std::vector<PostProcessor::BitSection>& sections,
                 bool oneFile, const PostProcessor::TextSink* sink)
        : post_(post), job_(job), sections_(sections), oneFile_(oneFile),
          c_(post.custom ? *post.custom : fallback(post)), lines_(c_.crlf ? "\r\n" : "\n", sink) {
        // X and Y offsets are subtracted from move positions while the Z offset is added. With ox_
        // at 100, a move to x 150 is written as X50. safe_ already includes the Z offset and must
        // not be shifted again.
        const Vec2 o = job.originOffset();
        ox_ = o.x;
        oy_ = o.y;
        zo_ = job.zOffset();
        safe_ = job.safeZ + zo_;
        counter_ = std::clamp<std::int64_t>(c_.lineStart, 0, 99999);
        // A step of at least 1 keeps line numbers rising: a stored 0 or -5 becomes 1.
        step_ = std::clamp<std::int64_t>(c_.lineStep, 1, 1000);
        // A definition from sync may hold any number: keep the feed in its range.
        if (c_.rapidFeed)
            rapidText_ = post.feed(static_cast<double>(std::clamp<std::int64_t>(*c_.rapidFeed, 1, CustomPost::maxRapidFeed)));
        // Comment lines of a post whose files stream to a Grbl-family
        // controller are also reduced to what its comments may hold.
        streaming_ = post.streamFamily().has_value();
        // The words are built once here, as G0 to G4 or G00 to G04. Motion words are compared as
        // text later, so they all have to come from this table.
        for (std::size_t n = 0; n < gWords_.size(); ++n)
            gWords_[n] = postdetail::prefixed(c_.twoDigitG ? "G0" : "G", std::to_string(n));
    }

    // Runs header, sections with a change between each pair, then end. Positions are appended to
    // marks and bitMarks without clearing them first. With no sections, the header and end are
    // still written.
    std::string write(std::vector<std::int64_t>& marks, std::vector<std::int64_t>& bitMarks) {
        header();
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            bitMarks.push_back(count());
            section(i, marks);
            // The last section gets no change() here; its own toolChange, if set, is handled by
            // end().
            if (i + 1 < sections_.size()) change(i);
        }
        end();
        return lines_.take();
    }

private:
    static CustomPost fallback(const PostProcessor& post) {
        CustomPost c;
        c.name = post.name;
        return c;
    }

    std::int64_t count() const { return lines_.count(); }

    // Adds a line that the controller executes, with its N word when numbering is on. Comments and
    // "%" go straight to lines_, so they neither carry nor use up a number: start 10 and step 10
    // give N10, N20 however many comments lie between.
    void code(std::string_view line) {
        if (c_.lineNumbers) {
            numbered_.assign("N");
            char digits[24];
            numbered_.append(digits, std::to_chars(digits, digits + sizeof digits, counter_).ptr);
            numbered_.append(" ").append(line);
            lines_.add(numbered_);
            counter_ += step_;
        } else {
            lines_.add(line);
        }
    }
    void note(const std::optional<std::string>& line) { lines_.addIf(line); }
    void comment(const std::string& text) {
        if (post_.includeComments) lines_.add(post_.commentLine(post_.commentText(text)));
    }

    // G0 … G4, written once: every step needs one.
    const std::string& g(int n) const { return gWords_[static_cast<std::size_t>(n)]; }

    // The words must begin with a space, as in " Z5" giving "G0 Z5". The last* strings are left as
    // they were, which works because section() sets them afresh after every change.
    void rapid(const std::string& words) {
        std::string line = g(0) + words;
        if (rapidText_) line += " F" + *rapidText_;
        code(line);
    }

    CustomPost::DwellUnits pauseUnits() const { return c_.pauseUnits(); }

    std::string dwell(double seconds, int places) const {
        const auto u = pauseUnits();
        return g(4) + " " + std::string(CustomPost::word(u)) + CustomPost::number(u, seconds, places);
    }

    // Takes the tool from the section's first toolpath. The result is null past the end or for a
    // section without toolpaths, so callers have to check it. The pointer refers into sections_.
    const Tool* tool(std::size_t i) const {
        if (i >= sections_.size() || sections_[i].toolpaths.empty()) return nullptr;
        return &sections_[i].toolpaths.front().result.tool;
    }

    // Values for the template variables as seen from section i. An index past the end is allowed,
    // as when a job has no sections: the tool name is then empty, the number "1", the diameter and
    // speed 0.
    std::map<std::string, std::string> vars(std::size_t i) const {
        const Tool* t = tool(i);
        std::map<std::string, std::string> v;
        v["jobName"] = post_.commentText(job_.name);
        v["date"] = CustomPost::today();
        v["generator"] = PostProcessor::generator();
        v["postName"] = post_.commentText(c_.name);
        v["units"] = post_.units == Units::inches ? "in" : "mm";
        v["unitsCode"] = post_.units == Units::inches ? "G20" : "G21";
        v["materialX"] = post_.num(job_.width);
        v["materialY"] = post_.num(job_.height);
        v["materialZ"] = post_.num(job_.thickness);
        v["safeZ"] = post_.num(safe_);
        v["toolName"] = post_.commentText(t ? t->name : "");
        v["toolNumber"] = i < sections_.size() ? std::to_string(sections_[i].toolNumber) : "1";
        v["toolDiameter"] = post_.num(t ? t->diameter : 0);
        v["spindleRPM"] = std::to_string(t ? postdetail::spindleSpeed(post_, *t) : 0);
        std::string next;
        // The next tool comes from the following section if there is one. For the last section it
        // comes from that section's toolChange, which covers a job split over several files.
        if (i + 1 < sections_.size()) {
            if (const Tool* n = tool(i + 1)) next = n->name;
        } else if (i < sections_.size() && sections_[i].toolChange) {
            next = sections_[i].toolChange->nextTool;
        }
        v["nextTool"] = post_.commentText(next);
        return v;
    }

    // Names from a synced library can hold G-code words, so they count only
    // inside a comment of their line.
    std::string expandLine(const std::string& line, const std::map<std::string, std::string>& values) const {
        // Works on a single line, since the comment flags start out false on each call.
        // "T{toolNumber} M6" with tool 2 gives "T2 M6", while "{toolName}" gives nothing unless a
        // "(" or ";" stands open before it.
        if (line.find('{') == std::string::npos) return line;
        std::string out;
        bool paren = false, semicolon = false;
        std::size_t i = 0;
        while (i < line.size()) {
            const char ch = line[i];
            if (ch == '{') {
                std::size_t j = i + 1;
                while (j < line.size() && ((line[j] >= 'a' && line[j] <= 'z') || (line[j] >= 'A' && line[j] <= 'Z'))) ++j;
                if (j > i + 1 && j < line.size() && line[j] == '}') {
                    const std::string key = line.substr(i + 1, j - i - 1);
                    const auto it = values.find(key);
                    // An unknown variable stays as typed, braces included. Inserted values are not
                    // scanned again, so a name cannot open a comment or pull in another variable.
                    if (it == values.end()) out.append(line, i, j - i + 1);
                    else if (!isNameVariable(key) || paren || semicolon) out += it->second;
                    i = j + 1;
                    continue;
                }
            }
            // A ";" comment runs to the end of the line, so its flag is not reset, unlike the one
            // for parentheses.
            if (ch == '(') paren = true;
            else if (ch == ')') paren = false;
            else if (ch == ';') semicolon = true;
            out += ch;
            ++i;
        }
        return out;
    }

    // Writes a user's template line by line. Splitting comes before stripping because the line
    // break is itself a control byte and would vanish, and stripping follows expansion so that
    // inserted values are covered too.
    void text(const std::string& templ, const std::map<std::string, std::string>& values) {
        const std::string cleaned = CustomPost::cleanText(templ);
        std::size_t start = 0;
        while (start <= cleaned.size()) {
            std::size_t end = cleaned.find('\n', start);
            if (end == std::string::npos) end = cleaned.size();
            std::string piece = expandLine(cleaned.substr(start, end - start), values);
            stripControllerBytes(piece);
            piece = text::trim(piece, " \t");
            // Moved on before the empty check; otherwise an empty line would make the loop repeat
            // forever.
            start = end + 1;
            // Nothing left, not even for a line number to stand alone.
            if (piece.empty()) continue;
            if (piece.front() == '(' || piece.front() == ';' || piece == "%") {
                if (streaming_ && piece.front() == '(') {
                    // The closing parenthesis is cut off before the text is reduced and then put
                    // back, so "(abc)" passes on "abc". An unclosed comment gets closed here.
                    const bool closed = piece.size() > 1 && piece.back() == ')';
                    piece = "(" + post_.commentText(piece.substr(1, piece.size() - (closed ? 2 : 1))) + ")";
                } else if (streaming_ && piece.front() == ';') {
                    piece = ";" + post_.commentText(piece.substr(1));
                }
                lines_.add(piece);
            } else {
                code(piece);
            }
        }
        // The template may have set another motion mode, so the next step has to state its G word
        // again.
        lastMotion_.clear();
    }

    void header() {
        const std::string unitWord(post_.unitsWord());
        if (c_.percent) lines_.add("%");
        comment(job_.name + " - generated by " + PostProcessor::generator());
        comment("Post processor: " + c_.name);
        const auto u = pauseUnits();
        comment("Pauses: " + g(4) + " " + (u == CustomPost::DwellUnits::secondsS ? "S" : "P") + " in " +
                std::string(CustomPost::label(u)));
        comment(fmt::format("Material: {} x {} x {} {}", post_.num(job_.width), post_.num(job_.height),
                            post_.num(job_.thickness), unitWord));
        comment(fmt::format("XY zero: {}, Z zero: {}", job_.xyOrigin.label(), job_.zOrigin.label()));
        note(post_.floorHeader(job_, sections_.empty() ? std::nullopt : sections_.front().clearedFloor));
        std::vector<std::int64_t> seen;
        for (std::size_t i = 0; i < sections_.size(); ++i) {
            const std::int64_t n = sections_[i].toolNumber;
            // Sections sharing a tool number are listed once, under the first one's tool.
            if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
            seen.push_back(n);
            if (const Tool* t = tool(i)) comment(fmt::format("Tool {}: {}", n, t->name));
        }
        std::string names;
        for (const auto& s : sections_) {
            for (const auto& tp : s.toolpaths) {
                if (!names.empty()) names += ", ";
                names += tp.spec.name;
            }
        }
        comment("Toolpaths: " + names);
        if (!post_.spindleCodes) comment("Turn the router on before starting");

        std::vector<std::string> words;
        if (c_.absolute) words.push_back("G90");
        if (c_.plane) words.push_back("G17");
        std::string starts = CustomPost::cleanText(c_.startCodes);
        // Line breaks turn into spaces before control bytes are removed; the other way round,
        // "G64" and "G54" on two lines would fuse into "G64G54".
        std::replace(starts.begin(), starts.end(), '\n', ' ');
        stripControllerBytes(starts);
        starts = text::trim(starts, " ");
        if (!starts.empty()) words.push_back(starts);
        std::string joined;
        for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
        for (auto& line : PostProcessor::startCodeLines(joined, c_.startCodesOnePerLine)) code(line);
        if (c_.unitsCode) code(post_.units == Units::inches ? "G20" : "G21");
        text(c_.header, vars(0));
    }

    void section(std::size_t i, std::vector<std::int64_t>& marks) {
        const auto& s = sections_[i];
        const Tool* t = tool(i);
        const auto v = vars(i);
        // In one file, each mode but pause writes the tool change text before every section. In
        // separate files only m6 does. Pause stops with M0 in both cases.
        if (oneFile_ && c_.toolChange != CustomPost::ToolChangeMode::pause) {
            text(c_.toolChangeText, v);
        } else if (c_.toolChange == CustomPost::ToolChangeMode::m6) {
            text(c_.toolChangeText, v);
        } else if (c_.toolChange == CustomPost::ToolChangeMode::pause) {
            if (t) comment("Fit the " + t->name + ", then press Start");
            code("M0");
        }
        // Z goes to safe height before the spindle starts and before any X or Y move, as the bit's
        // position is not known here.
        const std::string safe = post_.num(safe_);
        std::string line = g(0) + " Z" + safe;
        if (rapidText_) line += " F" + *rapidText_;
        code(line);
        lastMotion_ = g(0);
        if (post_.spindleCodes && t) {
            text(c_.spindleOn, v);
            // The definition's spin-up time is in milliseconds and wins over the post's delay in
            // seconds: 3000 becomes 3. A set value of 0 means no pause, not a return to the post's
            // delay.
            const double spinUp = c_.spinUpMs
                                      ? static_cast<double>(std::clamp<std::int64_t>(*c_.spinUpMs, 0, 600000)) / 1000
                                      : post_.spindleDelay;
            if (spinUp > 0) code(dwell(spinUp, -1));
        }
        if (c_.coolant == CustomPost::Coolant::flood) code("M8");
        else if (c_.coolant == CustomPost::Coolant::mist) code("M7");
        // Empty text equals no number, so the first move of the section writes both X and Y. Z is
        // known to be at safe height and may be left out.
        lastX_.clear();
        lastY_.clear();
        lastZ_ = safe;
        lastF_.clear();
        // Carries the end of one toolpath into the next, so its first step knows where it starts.
        // A toolpath without moves leaves it unchanged.
        std::optional<Vec3> start;
        for (const auto& tp : s.toolpaths) {
            comment("Toolpath: " + tp.spec.name);
            // Taken after the toolpath's comment, so the mark counts that line as already written.
            marks.push_back(count());
            std::vector<Step> steps = post_.stepsOf(tp.result.moves, start, {ox_, oy_}, 0);
            // The R form cannot describe a full circle, whose start and end coincide, so arcs are
            // divided first.
            if (c_.arcs == CustomPost::ArcMode::r) steps = post_.quarterTurns(steps, start);
            for (const Step& st : steps) writeStep(st, tp.result.tool);
            if (!tp.result.moves.empty()) start = tp.result.moves.back().to;
        }
    }

    void writeStep(const Step& st, const Tool& tool) {
        const Move& m = st.move;
        // Numbers go into reused buffers and the line into one reused string:
        // a million steps must not cost an allocation per word.
        const std::string_view x = post_.numText(m.to.x - ox_, bx_), y = post_.numText(m.to.y - oy_, by_),
                               z = post_.numText(m.to.z + zo_, bz_);
        line_.clear();
        const auto word = [&](std::string_view letter, std::string_view text) {
            if (!line_.empty()) line_ += ' ';
            line_.append(letter).append(text);
        };
        // Leaves out a G word equal to the last one unless the definition wants it repeated. G4 is
        // not modal, so a dwell in between does not disturb this.
        auto motion = [&](int n) {
            const std::string& w = g(n);
            if (c_.repeatMotion || w != lastMotion_) word(w, {});
            lastMotion_ = w;
        };
        // F stays in force on the controller, so it is written when its text changes: two cuts at
        // 500 in a row carry one F word.
        auto feedWord = [&](double rate) {
            const std::string_view f = post_.feedText(rate, bf_);
            if (f != lastF_) word("F", f);
            lastF_.assign(f);
        };
        bool write = true;
        if (st.kind == Step::Kind::arc) {
            motion(st.clockwise ? 2 : 3);
            word("X", x);
            word("Y", y);
            if (c_.repeatCoords || z != lastZ_) word("Z", z);
            const std::string_view is = post_.numText(st.offset.x, bi_), js = post_.numText(st.offset.y, bj_);
            if (c_.arcs == CustomPost::ArcMode::r) {
                // I, J and the end points are read back from their rounded text, so that radius
                // and sign agree with the numbers in the file. Offsets of 3 and 4 give R5.
                const double I = readBack(is), J = readBack(js);
                const double cross = (readBack(x) - readBack(lastX_)) * J - (readBack(y) - readBack(lastY_)) * I;
                const bool negative = (st.clockwise && cross > 0) || (!st.clockwise && cross < 0);
                // The radius is already in the file's units.
                word(negative ? "R-" : "R", PostProcessor::fixedText(std::sqrt(I * I + J * J),
                                                                     post_.coordinateDecimals(), br_, true));
            } else {
                word("I", is);
                word("J", js);
            }
            // A feedScale of 0.5 halves the cutting feed; without one the tool's rate applies in
            // full. Plunges below use their own rate, unscaled.
            feedWord(static_cast<double>(m.feedScale.value_or(1.0f)) * tool.feedRate);
        } else if (x == lastX_ && y == lastY_ && z == lastZ_) {
            write = false;
        } else {
            motion(m.kind == MoveKind::rapid ? 0 : 1);
            if (c_.repeatCoords || x != lastX_) word("X", x);
            if (c_.repeatCoords || y != lastY_) word("Y", y);
            if (c_.repeatCoords || z != lastZ_) word("Z", z);
            if (m.kind == MoveKind::rapid) {
                if (rapidText_) {
                    word("F", *rapidText_);
                    // The rapid's F replaces the cutting feed on the controller. Recording it
                    // makes the next cut state its own feed again.
                    lastF_ = *rapidText_;
                }
            } else if (m.kind == MoveKind::plunge) {
                feedWord(tool.plungeRate);
            } else {
                feedWord(static_cast<double>(m.feedScale.value_or(1.0f)) * tool.feedRate);
            }
        }
        if (write) {
            code(line_);
            // Copies are needed, as x, y and z are views into buffers that the next step
            // overwrites.
            lastX_.assign(x);
            lastY_.assign(y);
            lastZ_.assign(z);
        }
        if (m.dwell) code(dwell(*m.dwell / 1000, 3));
    }

    void park(const ToolChange& tc, std::size_t i) {
        const std::string safe = post_.num(safe_);
        // Travel height is the higher of safe height and park height. With safe at 5 and park at
        // 2, the bit rises to 5, crosses over and then drops to 2; with park at 20 it rises to 20
        // and needs no second Z move.
        const double parkZ = std::max(safe_, tc.position.z + zo_);
        if (post_.num(parkZ) != lastZ_) rapid(" Z" + post_.num(parkZ));
        if (c_.coolant != CustomPost::Coolant::off) code("M9");
        if (post_.spindleCodes) text(c_.spindleOff, vars(i));
        note(post_.changeComment(tc, job_));
        rapid(" X" + post_.num(tc.position.x - ox_) + " Y" + post_.num(tc.position.y - oy_));
        if (post_.num(tc.position.z + zo_) != post_.num(parkZ)) rapid(" Z" + post_.num(tc.position.z + zo_));
    }

    // Ends section i when another follows. A section with its own toolChange parks there;
    // otherwise the bit lifts to safe height before coolant and spindle go off. section() then
    // fits the next tool.
    void change(std::size_t i) {
        if (sections_[i].toolChange) {
            park(*sections_[i].toolChange, i);
            return;
        }
        const std::string safe = post_.num(safe_);
        if (lastZ_ != safe) rapid(" Z" + safe);
        if (c_.coolant != CustomPost::Coolant::off) code("M9");
        if (post_.spindleCodes) text(c_.spindleOff, vars(i));
        if (const Tool* next = tool(i + 1); next && post_.includeComments) {
            lines_.add(post_.commentLine(post_.commentText(
                post_.bitChangeText(next->name, sections_[i + 1].clearedFloor, false, job_))));
        }
    }

    void end() {
        // Without sections the index is 0, which vars() accepts. A toolChange on the last section
        // parks there and takes the place of the end position.
        const std::size_t last = sections_.empty() ? 0 : sections_.size() - 1;
        if (!sections_.empty() && sections_.back().toolChange) {
            park(*sections_.back().toolChange, last);
        } else {
            const std::string safe = post_.num(safe_);
            if (lastZ_ != safe) rapid(" Z" + safe);
            if (c_.endPosition == CustomPost::EndPosition::origin) {
                rapid(" X" + post_.num(0) + " Y" + post_.num(0));
            }
            if (c_.coolant != CustomPost::Coolant::off) code("M9");
            if (post_.spindleCodes) text(c_.spindleOff, vars(last));
        }
        text(c_.footer, vars(last));
        if (post_.programEnd) {
            std::string last = *post_.programEnd;
            // Line breaks are removed as well, so the program end stays a single line, and nothing
            // is written if no text remains.
            stripControllerBytes(last);
            last = text::trim(last, " \t");
            if (!last.empty()) code(last);
        }
        if (c_.percent) lines_.add("%");
    }

    const PostProcessor& post_;
    const JobSetup& job_;
    const std::vector<PostProcessor::BitSection>& sections_;
    bool oneFile_;
    // Must be declared before lines_: members are initialised in declaration order, and lines_
    // picks its line ending from c_.crlf.
    CustomPost c_;
    double ox_ = 0, oy_ = 0, zo_ = 0, safe_ = 0;
    std::int64_t counter_ = 10, step_ = 10;
    // Feed text for rapids, set if the definition asks for one. While empty, rapids carry no F
    // word.
    std::optional<std::string> rapidText_;
    bool streaming_ = false;
    postdetail::Lines lines_;
    std::array<std::string, 5> gWords_;
    std::string lastMotion_, lastX_, lastY_, lastZ_, lastF_;
    // Two separate strings, because code() builds numbered_ while still reading from line_.
    std::string line_, numbered_;
    // One buffer per word, since the texts of a step are in use at the same time and sharing one
    // would overwrite another.
    PostProcessor::NumberBuffer bx_, by_, bz_, bi_, bj_, bf_, br_;
};

} // namespace

std::string PostProcessor::renderCustom(const JobSetup& job, const std::vector<BitSection>& sections, bool oneFile,
                                        std::vector<std::int64_t>& marks, std::vector<std::int64_t>& bitMarks,
                                        const TextSink* sink) const {
    // The writer lives for this one call, so its references to the arguments stay valid and no
    // state passes from one file to the next.
    return CustomWriter(*this, job, sections, oneFile, sink).write(marks, bitMarks);
}

} // namespace quarn
