#pragma once

#include <string_view>

#include <QFontMetrics>
#include <QString>
#include <QStringView>

namespace quarn {

// Text that came from outside the program (a file's names, a server's or a
// peer's words, a controller's lines) made fit to show. Qt's text layout
// pays for a character by its length and for a text by its length, and
// lets explicit direction marks turn what follows them around: so no
// character is longer than the shaper takes in a moment, a text holds no
// more than a view of its kind can show (the rest is cut at a whole
// character and marked with an ellipsis), and `isolated` keeps its
// direction from reaching the words of ours around it.
// Only the makers below make one, and views fed from outside take one:
// a view cannot show such text without this bound.
class OutsideText {
public:
    // A name (of a layer, a bit, a design, a machine): one line, as long as
    // any row, menu or title can show.
    static constexpr qsizetype mostNameCharacters = 256;
    // A line a controller or a log writes.
    static constexpr qsizetype mostLineCharacters = 4096;
    // A description, a summary, a message: many lines.
    static constexpr qsizetype mostBodyCharacters = 65536;
    // A message shown whole in a row of a conversation, a label laid out
    // and painted whole each time: many lines, no more than a moment's work.
    static constexpr qsizetype mostMessageCharacters = 4096;

    // Line breaks and other control characters become spaces.
    static OutsideText name(QStringView text);
    static OutsideText name(std::string_view utf8);
    static OutsideText line(QStringView text);
    static OutsideText line(std::string_view utf8);
    // Keeps its line breaks.
    static OutsideText body(QStringView text);
    static OutsideText body(std::string_view utf8);
    static OutsideText message(QStringView text);
    static OutsideText message(std::string_view utf8);

    OutsideText() = default;

    const QString& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    // Whether characters were left out of it.
    bool wasCut() const { return cut_; }

    // Within `width` pixels of `metrics`, cut at a whole character with an
    // ellipsis where it does not fit.
    QString elided(const QFontMetrics& metrics, int width, Qt::TextElideMode mode = Qt::ElideRight) const;
    // For a sentence or a title of ours that holds it: its explicit
    // embeddings, overrides and isolates all end where it ends, and its
    // right-to-left words leave ours in their order. Text that could do
    // neither comes as it is.
    QString isolated() const;

    friend bool operator==(const OutsideText&, const OutsideText&) = default;

private:
    OutsideText(QString text, bool cut) : text_(std::move(text)), cut_(cut) {}
    static OutsideText made(QStringView text, qsizetype mostCharacters, bool oneLine);

    QString text_;
    bool cut_ = false;
};

} // namespace quarn
