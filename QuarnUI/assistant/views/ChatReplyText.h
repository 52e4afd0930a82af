#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QElapsedTimer>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

#include "QuarnCore/AI/ChatText.h"
#include "QuarnUI/assistant/views/ChatMarkdown.h"

namespace quarn {

// One block of a reply's text, drawn from a document of its own: the reply
// it belongs to takes the mouse and the keys, so that a selection runs from
// block to block. Its height for a width is kept until its text or font
// changes, so a layout pass re-lays only the blocks that changed.
//
// A block cut from a paragraph goes on with the line the block before it
// ended in: its document begins with that line's text (`carried`, from the
// blocks before), so it breaks its lines as the whole paragraph would, and
// when `open` its own last line is left to the block after it.
class ChatTextBlock : public QLabel {
public:
    // A block `measuring` only lays out: it keeps no label text of its own.
    explicit ChatTextBlock(QWidget* parent, bool measuring = false);
    // Replaces the text only when it differs.
    void setBlock(const QString& html, const std::vector<QTextDocumentFragment>& carried = {}, int carriedChars = 0);
    void setOpen(bool open);
    int heightForWidth(int width) const override;
    struct Lines {
        int width = 0;
        int full = 0; // the height of all its lines
        int top = 0;  // the top of its last line
        int last = 0; // the characters of its last line, carried when open
    };
    const Lines& lines(int width) const;
    int carriedChars() const { return carried_; }
    // Its document's last `chars` characters, to carry on.
    QTextDocumentFragment tail(int chars) const;
    // The text of each line it draws at its width, the open last line left out.
    QStringList shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Its lines' widths where nothing wraps: a block that goes on with the
    // line of the one before is as wide as both.
    struct Natural {
        int widest = 0, first = 0, last = 0;
        bool oneLine = true;
    };
    Natural natural() const;
    // The place between characters nearest `point`, 0 … `length()`, counting
    // the carried characters.
    int position(QPoint point) const;
    // Its own characters, not counting the carried ones.
    int length() const;
    QString linkAt(QPoint point) const;
    // Its own characters from `from` to `to`, line breaks as line feeds.
    QString plainText(int from, int to) const;
    // Drawn highlighted, counting the carried characters; none when `from` is `to`.
    void setSelected(int from, int to);
    std::pair<int, int> selected() const { return {from_, to_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void layOut(int width) const;
    int documentLength() const;
    mutable QTextDocument document_;
    mutable std::vector<Lines> heights_;
    int from_ = 0, to_ = 0;
    int carried_ = 0;
    bool open_ = false;
    bool measuring_ = false;
    QString html_;
};

// A reply's text as a column of blocks. Only the blocks near the visible part
// of the window have a label and are laid out; the others keep an estimate of
// their height from their text's length, corrected when they come near, so a
// reply of megabytes holds little beside its text and costs nothing to lay out
// beyond what is seen. A growing reply converts only its last piece and what
// arrived; converting past `sliceChars` per event-loop turn (a long text
// replaced at once) goes on in later turns. A selection runs over the whole
// reply: dragged across blocks, or all of it with Select All; Copy puts its
// text on the clipboard.
class ChatReplyText : public QWidget {
public:
    static constexpr qsizetype blockChars = 512;
    // Characters converted per turn: a few milliseconds.
    static constexpr std::size_t sliceChars = 48 * 1024;

    explicit ChatReplyText(QWidget* parent);
    // Where the text is read each time, never copied: blocks coming into view
    // read it again. Between two calls of `setText` the text may only grow at
    // its end; the source answers null when it has changed otherwise or is gone.
    using Source = std::function<const ChatText*()>;
    // Shows the source's text, of which the first `unchangedBytes` are as in
    // the last call; call `syncVisible` once the view is where it will show it.
    void setText(Source source, std::size_t unchangedBytes);
    // Labels the blocks near the visible part; call when the view scrolls.
    void syncVisible();
    // Called with how far the text above the visible part moved down (up when
    // negative) as estimated heights there were replaced by laid-out ones, so
    // a scrolled view can keep what it shows in place.
    void onShift(std::function<void(int)> shifted) { shifted_ = std::move(shifted); }
    // The labelled blocks, top to bottom, from block `firstLabelled`.
    const std::vector<ChatTextBlock*>& labels() const { return labels_; }
    std::size_t firstLabelled() const { return firstLabelled_; }
    std::size_t blockCount() const { return blocks_.size(); }
    // True while converting goes on in later turns.
    bool busy() const { return source_ && (pieces_.empty() || pieces_.back().closed); }
    // The work done so far, for telling what one change cost.
    struct Work {
        std::size_t convertedChars = 0; // characters of text converted to rich text
        std::size_t measuredBlocks = 0; // blocks laid out to find their height
    };
    const Work& work() const { return work_; }

    // The selection's text, line breaks as line feeds; empty without one.
    QString selectedText() const;
    bool hasSelection() const;
    void selectAll();
    void clearSelection();
    void copy() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A place in the text: a block, and a place between its characters.
    struct Mark {
        std::size_t block = 0;
        int position = 0;
        auto operator<=>(const Mark&) const = default;
    };
    static constexpr int blockEnd = std::numeric_limits<int>::max();
    std::optional<Mark> markAt(QPoint point) const;
    // The part of block `k` selected, with `blockEnd` for its end.
    std::pair<int, int> selectedIn(std::size_t k) const;
    void showSelection();
    struct Height {
        int full = 0;
        int open = 0;         // without its last line, which the next block draws
        bool laidOut = false; // else an estimate
        int carried = 0;      // the characters it was laid out with from the blocks before
        int last = 0;         // the characters of its last line
    };
    struct Block {
        int piece = 0;
        Height height;      // at `width_`
        Height otherHeight; // at `otherWidth_`
        int natural = 0;    // the width it asks for, with the line it goes on with
        int naturalTail = 0; // the width of its last line, with the line it goes on with
        // Its share of its piece's characters and lines, for an estimate.
        double chars = 0, lines = 0;
        std::size_t digest = 0;
        int ownChars = 0;
        bool lineBreakAfter = false; // else the next block goes on with its line
    };
    // A block whose paragraph goes on from the block before; an open one
    // leaves its last line to the block after.
    bool continues(std::size_t k) const { return k > 0 && !blocks_[k - 1].lineBreakAfter; }
    bool isOpen(std::size_t k) const { return k + 1 < blocks_.size() && !blocks_[k].lineBreakAfter; }
    int pixels(std::size_t k) const;
    Height estimated(const Block& block, int width) const;
    const QString& blockHtml(std::size_t k) const;
    // The text block `k` goes on with: the ends of the blocks before it.
    std::vector<QTextDocumentFragment> carriedInto(std::size_t k, int chars);
    // Lays out block `k` in `into` (the blocks before it in its paragraph laid out).
    Height measure(std::size_t k, ChatTextBlock* into, QString html);
    std::size_t measured_ = 0; // the block in `measurer_`, whose end a next block carries
    std::size_t measuredDigest_ = 0;
    int measuredWidth_ = 0;
    // Sets a height laid out, and what no longer goes on from it.
    void setHeight(std::size_t k, const Height& height);
    // Lays out the blocks of `k`'s paragraph before it that are not; how far
    // that moved block `k` down.
    int layOutBefore(std::size_t k);
    // Heights laid out from a carry that changed are estimates again.
    void revalidate();
    // A mark in the document of labelled block `k`, counting what it carries.
    int placeIn(std::size_t k, int carried, const Mark& mark) const;
    // Converts until the slice's characters are spent.
    void work(std::size_t budget);
    void convertPiece(std::string_view text, const ChatMarkdown::Piece& piece, std::size_t& spent);
    const ChatText* text() const { return source_ ? source_() : nullptr; }
    int estimate(const Block& block, int width) const;
    const std::vector<QString>& pieceHtml(std::string_view text, int piece) const;
    enum class Labels { sync, keep };
    void relayout(Labels labels = Labels::sync);
    void schedule();
    void fontChanged();
    void layOutEager();

    Source source_;
    std::vector<ChatMarkdown::Piece> pieces_;
    std::vector<int> firstBlock_; // of each piece
    std::vector<Block> blocks_;
    std::vector<int> tops_{0}; // of each block, and the bottom
    int tail_ = 0;             // the estimated height of the text not converted yet
    std::size_t convertFrom_ = 0; // bytes converted so far
    int fenceAt_ = 0;             // the fence open where conversion goes on
    std::size_t changedFrom_ = 0; // the first block whose height moved since the last layout
    std::vector<Block> reuse_;    // the blocks being converted again, whose heights stay where their text does
    std::size_t reuseFrom_ = 0;
    int width_ = 0, otherWidth_ = 0;
    int natural_ = 0;
    int charWidth_ = 1, lineHeight_ = 1;
    ChatTextBlock* measurer_;
    std::vector<ChatTextBlock*> labels_;
    struct Key {
        std::size_t block = 0, digest = 0;
        int carried = 0;
        bool operator==(const Key&) const = default;
    };
    std::vector<Key> labelled_; // of each label
    QTextDocument scratch_;
    std::size_t firstLabelled_ = 0;
    mutable std::vector<std::pair<int, std::vector<QString>>> cache_;
    std::function<void(int)> shifted_;
    QTimer slicer_;
    QElapsedTimer sinceLabels_;
    static constexpr int labelMs = 100;
    Work work_;
    std::optional<Mark> anchor_, focus_; // the selection, from where it was begun
    bool dragging_ = false;
    QString pressedLink_;
};

} // namespace quarn
