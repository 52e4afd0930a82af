#include "QuarnUI/assistant/views/ChatMarkdown.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <QUrl>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnUI/look/ShapeableText.h"

namespace quarn {

namespace {

const QString punctuation = QStringLiteral("\\`*_~[]()#-+!.>{}|\"'");

QString escaped(QStringView s) { return s.toString().toHtmlEscaped(); }

struct Parser {
    QString s;
    // Markers that never close make every scan run to the end: a reply full
    // of them would take quadratic time on the main thread. Past this many
    // steps, or this deep in nested spans, the reply is shown as plain text.
    mutable std::size_t steps;
    mutable bool exhausted = false;
    static constexpr int maxDepth = 200;

    explicit Parser(QString text)
        : s(std::move(text)), steps(32 * static_cast<std::size_t>(s.size()) + 2'000'000), allowed(steps) {}
    const std::size_t allowed;
    bool step(qsizetype count = 1) const {
        const auto n = static_cast<std::size_t>(count);
        if (steps < n) {
            steps = 0;
            exhausted = true;
        } else {
            steps -= n;
        }
        return !exhausted;
    }
    std::size_t used() const { return allowed - steps; }
    // Whether a character begins at `i`: a block is cut only there, so that
    // no block begins with the marks of a character the one before holds.
    mutable std::optional<std::vector<std::size_t>> characterStarts;
    bool characterBeginsAt(qsizetype i) const {
        if (i <= 0 || i >= s.size()) return true;
        const char16_t before = s[i - 1].unicode(), at = s[i].unicode();
        if (before < 0x80 && at < 0x80) return !(before == '\r' && at == '\n');
        if (!characterStarts)
            characterStarts = characters::boundaries(
                std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size())));
        return std::binary_search(characterStarts->begin(), characterStarts->end(), std::size_t(i));
    }
    // A code fence cut by the text's edges: the text begins inside a span of
    // `fenceIn` backticks, and its end closes a span of `fenceOut` left open.
    int fenceIn = 0, fenceOut = 0;

    // Where the closing `marker` of a span opened at `from` is, or -1. The
    // span must not start or end with a blank and must not be empty.
    qsizetype closing(qsizetype from, const QString& marker, qsizetype end) const {
        if (from >= end || s[from].isSpace()) return -1;
        for (qsizetype i = from; i + marker.size() <= end; ++i) {
            if (!step()) return -1;
            if (s[i] == '\\') { ++i; continue; }
            if (s[i] == '`') { // code spans hide markers
                qsizetype run = 0;
                const qsizetype c = codeEnd(i, end, &run);
                // A run that opens nothing is passed whole: it would fail again one backtick on.
                i = (c >= 0 ? c : i + run) - 1;
                continue;
            }
            if (QStringView(s).mid(i, marker.size()) == marker && i > from && !s[i - 1].isSpace()) {
                // "**" must not close a "*" span
                if (marker.size() == 1 && i + 1 < end && s[i + 1] == marker[0]) { ++i; continue; }
                if (tildeFence(i, end)) continue;
                return i;
            }
        }
        return -1;
    }
    // One past the end of the code span opening at `at`, or -1; `opening`
    // (when given) is the length of the backtick run at `at`, `open` whether
    // the span runs to the end unclosed (a fence cut there). Every backtick
    // counted is a step.
    qsizetype codeEnd(qsizetype at, qsizetype end, qsizetype* opening = nullptr, bool* open = nullptr) const {
        qsizetype run = 0;
        while (at + run < end && s[at + run] == '`') ++run;
        if (opening) *opening = run;
        if (!step(run)) return -1;
        for (qsizetype i = at + run; i < end;) {
            if (!step()) return -1;
            if (s[i] != '`') { ++i; continue; }
            qsizetype r = 0;
            while (i + r < end && s[i + r] == '`') ++r;
            if (!step(r)) return -1;
            if (r == run) return i + r;
            i += r;
        }
        if (run != fenceOut || end != s.size()) return -1;
        if (open) *open = true;
        return end;
    }
    // "~~" inside a run of three or more tildes (a tilde fence) is no strike-through.
    bool tildeFence(qsizetype at, qsizetype end) const {
        return s[at] == '~' && ((at + 2 < end && s[at + 2] == '~') || (at > 0 && s[at - 1] == '~'));
    }
    static QString codeHtml(const QString& code) {
        return "<code style=\"font-family:monospace\">" + code.toHtmlEscaped() + "</code>";
    }
    // The span the text begins inside: where its code ends and where its
    // closing run does (the text's end when it stays open).
    std::pair<qsizetype, qsizetype> leadingCode(qsizetype end) const {
        for (qsizetype i = 0; i < end;) {
            if (!step()) return {end, end};
            if (s[i] != '`') { ++i; continue; }
            qsizetype r = 0;
            while (i + r < end && s[i + r] == '`') ++r;
            if (r == fenceIn) return {i, i + r};
            i += r;
        }
        return {end, end};
    }

    // `cuts`, at the top level only: a block is closed at a line break the
    // loop reaches on its own (so no span crosses it) once it is long enough.
    QString render(qsizetype i, qsizetype end, int depth = 0, std::vector<QString>* cuts = nullptr,
                   qsizetype minChars = 0, std::vector<bool>* broken = nullptr) const {
        QString out;
        qsizetype blockStart = i;
        if (depth > maxDepth) exhausted = true;
        if (depth == 0 && i == 0 && fenceIn > 0) {
            const std::pair<qsizetype, qsizetype> code = leadingCode(end);
            out += codeHtml(s.left(code.first));
            i = code.second;
        }
        while (i < end && !exhausted) {
            const QChar c = s[i];
            if (c == '\\' && i + 1 < end && punctuation.contains(s[i + 1])) {
                out += escaped(QStringView(s).mid(i + 1, 1));
                i += 2;
                continue;
            }
            if (c == '`') {
                qsizetype run = 0;
                while (i + run < end && s[i + run] == '`') ++run;
                bool open = false;
                const qsizetype stop = codeEnd(i, end, nullptr, &open);
                if (stop < 0) {
                    out += escaped(QStringView(s).mid(i, run));
                    i += run;
                    continue;
                }
                QString code = s.mid(i + run, stop - (open ? 0 : run) - i - run);
                if (!open && code.size() > 2 && code.startsWith(' ') && code.endsWith(' '))
                    code = code.mid(1, code.size() - 2);
                out += codeHtml(code);
                i = stop;
                continue;
            }
            if (c == '[') {
                if (const auto link = renderLink(i, end, depth)) {
                    out += link->first;
                    i = link->second;
                    continue;
                }
            }
            bool spanned = false;
            for (const auto& [marker, open, close] : spans()) {
                if (QStringView(s).mid(i, marker.size()) != marker) continue;
                if (marker[0] == '_' && i > 0 && s[i - 1].isLetterOrNumber()) continue; // snake_case
                if (marker.size() == 2 && tildeFence(i, end)) continue;
                const qsizetype stop = closing(i + marker.size(), marker, end);
                if (stop < 0) continue;
                out += open + render(i + marker.size(), stop, depth + 1) + close;
                i = stop + marker.size();
                spanned = true;
                break;
            }
            if (spanned) continue;
            if (cuts && c == '\n' && i - blockStart >= minChars) {
                if (broken) broken->push_back(true);
                cuts->push_back(std::move(out));
                out.clear();
                blockStart = ++i;
                continue;
            }
            // A paragraph without breaks is cut too, after a space or else
            // between any two characters: one label laid out again
            // for every piece of a streaming paragraph would take all the time.
            const qsizetype length = i - blockStart;
            if (cuts && ((c == ' ' && length >= ChatMarkdown::paragraphChars && characterBeginsAt(i + 1)) ||
                         (length >= ChatMarkdown::solidChars && characterBeginsAt(i)))) {
                const qsizetype after = i + (c == ' ' ? 1 : 0);
                out += escaped(QStringView(s).mid(i, after - i));
                if (broken) broken->push_back(false);
                cuts->push_back(std::move(out));
                out.clear();
                blockStart = i = after;
                continue;
            }
            // A run of characters that start nothing, escaped at once.
            qsizetype run = i + 1;
            const qsizetype spaceCut = cuts ? blockStart + ChatMarkdown::paragraphChars : end;
            const qsizetype solidCut = cuts ? blockStart + ChatMarkdown::solidChars : end;
            while (run < end && !starts(s[run]) && !(s[run] == ' ' && run >= spaceCut) && run < solidCut) ++run;
            out += escaped(QStringView(s).mid(i, run - i));
            i = run;
        }
        return out;
    }
    static bool starts(QChar c) {
        return c == '\\' || c == '`' || c == '[' || c == '*' || c == '_' || c == '~' || c == '\n';
    }

    std::optional<std::pair<QString, qsizetype>> renderLink(qsizetype at, qsizetype end, int spanDepth) const {
        int depth = 0;
        qsizetype textEnd = -1;
        for (qsizetype i = at; i < end; ++i) {
            if (!step()) return std::nullopt;
            if (s[i] == '\\') { ++i; continue; }
            if (s[i] == '[') ++depth;
            else if (s[i] == ']' && --depth == 0) { textEnd = i; break; }
        }
        if (textEnd < 0 || textEnd + 1 >= end || s[textEnd + 1] != '(') return std::nullopt;
        qsizetype close = -1;
        for (qsizetype i = textEnd + 2, open = 0; i < end && close < 0; ++i) {
            if (!step()) return std::nullopt;
            if (s[i] == '(') ++open;
            else if (s[i] == ')' && open-- == 0) close = i;
        }
        if (close < 0) return std::nullopt;
        const QString url = s.mid(textEnd + 2, close - textEnd - 2).trimmed();
        if (url.isEmpty() || url.contains(' ')) return std::nullopt;
        const QString label = render(at + 1, textEnd, spanDepth + 1);
        if (!ChatMarkdown::linkAllowed(url)) return std::pair{label, close + 1};
        return std::pair{"<a href=\"" + QString::fromUtf8(QUrl(url).toEncoded()).toHtmlEscaped() + "\">" + label + "</a>",
                         close + 1};
    }

    struct Span {
        QString marker, open, close;
    };
    static const std::vector<Span>& spans() {
        static const std::vector<Span> all{
            {"**", "<b>", "</b>"}, {"__", "<b>", "</b>"}, {"~~", "<s>", "</s>"},
            {"*", "<i>", "</i>"},  {"_", "<i>", "</i>"},
        };
        return all;
    }
};

} // namespace

bool ChatMarkdown::linkAllowed(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme == "mailto") return !u.path().isEmpty();
    return (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

namespace {
QString wrapped(const QString& inner) { return "<span style=\"white-space:pre-wrap\">" + inner + "</span>"; }
} // namespace

namespace {

// The backticks of a fence line starting at `at` (up to three spaces, then
// three or more backticks), or 0.
int fenceRun(std::string_view text, std::size_t at, std::size_t* after) {
    std::size_t i = at;
    while (i < text.size() && i - at < 3 && text[i] == ' ') ++i;
    std::size_t run = 0;
    while (i + run < text.size() && text[i + run] == '`') ++run;
    *after = i + run;
    return run >= 3 ? int(run) : 0;
}

// The fence open after the line starting at `at`, given the one open before
// it. Only a whole line closes a fence, as one not ended may still grow,
// unless `textEnds`: the text is read as it stands.
int fenceAfterLine(std::string_view text, std::size_t at, int fence, bool textEnds) {
    std::size_t after = at;
    const int run = fenceRun(text, at, &after);
    if (!run) return fence;
    const std::size_t eol = std::min(text.find('\n', after), text.size());
    const std::string_view rest = text.substr(after, eol - after);
    if (fence == 0 && rest.find('`') == std::string_view::npos) return run;
    if (fence && run >= fence && (textEnds || eol < text.size()) &&
        rest.find_first_not_of(" \t\r") == std::string_view::npos)
        return 0;
    return fence;
}

// The fence open at the text's end, read from `begin` with `fence` open there.
int fenceAtEnd(std::string_view text, std::size_t begin, int fence) {
    for (std::size_t at = begin; at < text.size();) {
        if (at == 0 || text[at - 1] == '\n') fence = fenceAfterLine(text, at, fence, true);
        const std::size_t eol = text.find('\n', at);
        if (eol == std::string_view::npos) break;
        at = eol + 1;
    }
    return fence;
}
} // namespace

QString ChatMarkdown::html(const std::string& text) {
    Parser p(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // A fence never closed runs to the end as code.
    p.fenceOut = fenceAtEnd(text, 0, 0);
    QString body = p.render(0, p.s.size());
    if (p.exhausted) body = p.s.toHtmlEscaped();
    return wrapped(shapeable(body));
}

std::size_t ChatMarkdown::steps(const std::string& text) {
    Parser p(QString::fromUtf8(text.data(), qsizetype(text.size())));
    p.render(0, p.s.size());
    return p.used();
}

namespace {

// The byte after the first `scalars` scalars from `at`.
std::size_t afterScalars(std::string_view text, std::size_t at, std::size_t scalars) {
    for (; at < text.size(); ++at)
        if (!characters::isContinuationByte(text[at]) && scalars-- == 0) break;
    return at;
}

// Where the text's last whole scalar ends: a streamed text may end inside one.
std::size_t wholeEnd(std::string_view text) {
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 4 && characters::isContinuationByte(text[lead - 1])) --lead;
    if (lead == 0) return text.size();
    const auto c = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return text.size() - (lead - 1) < length ? lead - 1 : text.size();
}

// A piece cut at `at`, moved to where the character there ends: a piece
// never begins inside one. A character too long to show whole ends its piece
// with the scalars the shaper is given of it and one more, which it shows as
// the sign of the rest; the rest is left out. A character that reaches the
// text's end may go on, so its piece stays open.
ChatMarkdown::Piece cutPiece(std::string_view text, std::size_t begin, std::size_t at, int fenceIn, int fence) {
    using Piece = ChatMarkdown::Piece;
    if (at >= text.size()) return Piece{begin, text.size(), text.size(), fenceIn, fence, false};
    const characters::Extent c = characters::characterAt(text, begin, at);
    if (c.begin == at) return Piece{begin, at, at, fenceIn, fence, true};
    const std::size_t shown = afterScalars(text, c.begin, characters::mostShapedScalars + 1);
    const bool tooLong = shown < c.end;
    const std::size_t end = tooLong ? shown : c.end;
    if (c.end >= wholeEnd(text)) return Piece{begin, end, text.size(), fenceIn, fence, false};
    return Piece{begin, end, c.end, fenceIn, fence, true};
}

} // namespace

ChatMarkdown::Piece ChatMarkdown::piece(std::string_view text, std::size_t begin, int fenceIn) {
    Piece p{begin, text.size(), text.size(), fenceIn, fenceIn, false};
    int fence = fenceIn;
    bool lineStart = begin == 0 || text[begin - 1] == '\n';
    for (std::size_t i = begin; i < text.size(); ++i) {
        const std::size_t o = i - begin;
        const char c = text[i];
        if (lineStart) {
            lineStart = false;
            fence = fenceAfterLine(text, i, fence, false);
        }
        if (c == '\n' && o >= pieceBytes) {
            p = Piece{begin, i, i + 1, fenceIn, fence, true};
            return p;
        }
        if (c == ' ' && o >= 2 * pieceBytes) return cutPiece(text, begin, i + 1, fenceIn, fence);
        if (o >= 3 * pieceBytes && !characters::isContinuationByte(c)) return cutPiece(text, begin, i, fenceIn, fence);
        if (c == '\n') lineStart = true;
    }
    p.fenceOut = fence;
    return p;
}

std::vector<QString> ChatMarkdown::pieceBlocks(std::string_view text, const Piece& piece, qsizetype minChars,
                                              std::vector<bool>* lineBreakAfter) {
    const std::string_view own = text.substr(piece.begin, piece.end - piece.begin);
    // A fence cut by the piece's edges keeps its code look on both sides. It
    // is told to the parser, not written around the piece: backticks added
    // would join the fence's own where the piece begins or ends at one.
    // Bounded before it is read, so that the work on a long character is
    // that of what is shown of it.
    const QString shaped = shapeable(own);
    Parser p(shaped);
    p.fenceIn = piece.fenceIn;
    p.fenceOut = piece.closed ? piece.fenceOut : fenceAtEnd(text, piece.begin, piece.fenceIn);
    std::vector<QString> blocks;
    std::vector<bool> broken;
    QString last = p.render(0, p.s.size(), 0, &blocks, minChars, &broken);
    blocks.push_back(std::move(last));
    // A line break was left out after the piece (not the rest of a long character).
    const bool lineBreak = piece.next > piece.end && text[piece.end] == '\n';
    broken.push_back(lineBreak);
    if (p.exhausted) {
        blocks = {shaped.toHtmlEscaped()};
        broken = {lineBreak};
    }
    // Bounded for the shaper here, so every block shown or measured is.
    for (auto& b : blocks) b = wrapped(shapeable(b));
    if (lineBreakAfter) *lineBreakAfter = std::move(broken);
    return blocks;
}

QString ChatMarkdown::plainText(const QString& html) {
    QString out;
    out.reserve(html.size());
    for (qsizetype i = 0; i < html.size(); ++i) {
        const QChar c = html[i];
        if (c == '<') {
            const qsizetype close = html.indexOf('>', i);
            if (close < 0) break;
            i = close;
        } else if (c == '&') {
            const qsizetype semi = html.indexOf(';', i);
            if (semi < 0) {
                out += html.mid(i);
                break;
            }
            const QStringView name = QStringView(html).mid(i + 1, semi - i - 1);
            if (name == u"amp") out += '&';
            else if (name == u"lt") out += '<';
            else if (name == u"gt") out += '>';
            else if (name == u"quot") out += '"';
            else if (name.startsWith('#')) out += QChar(name.mid(1).toInt());
            else out += html.mid(i, semi - i + 1);
            i = semi;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<QString> ChatMarkdown::htmlBlocks(std::string_view text, qsizetype minChars) {
    std::vector<QString> blocks;
    Piece p = piece(text, 0);
    for (;;) {
        for (QString& b : pieceBlocks(text, p, minChars)) blocks.push_back(std::move(b));
        if (!p.closed) return blocks;
        p = piece(text, p.next, p.fenceOut);
    }
}

} // namespace quarn
