#include "QuarnUI/assistant/views/ChatReplyText.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QUrl>

#include <cmath>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

ChatTextBlock::ChatTextBlock(QWidget* parent, bool measuring) : QLabel(parent), measuring_(measuring) {
    setTextFormat(Qt::RichText);
    // Links open from the reply, which takes the mouse: see its release.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(true);
    setMouseTracking(true);
    document_.setDocumentMargin(0);
    document_.setDefaultFont(font());
    document_.setUndoRedoEnabled(false);
}

void ChatTextBlock::setBlock(const QString& html, const std::vector<QTextDocumentFragment>& carried,
                             int carriedChars) {
    // A carry is told by its length: the blocks before stay as they are while this one's text does.
    if (html == html_ && carriedChars == carried_) return;
    html_ = html;
    // A label's own rich text is a second document: the measurer needs none.
    if (!measuring_) setText(html);
    document_.setHtml(html);
    if (carriedChars > 0) {
        QTextCursor cursor(&document_);
        for (const QTextDocumentFragment& f : carried) cursor.insertFragment(f);
    }
    carried_ = carriedChars;
    heights_.clear();
    from_ = to_ = 0;
    updateGeometry();
    update();
}

void ChatTextBlock::setOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    updateGeometry();
}

void ChatTextBlock::layOut(int width) const {
    if (document_.textWidth() != width) document_.setTextWidth(width);
}

const ChatTextBlock::Lines& ChatTextBlock::lines(int width) const {
    for (const Lines& l : heights_)
        if (l.width == width) return l;
    layOut(width);
    Lines l{width, int(std::ceil(document_.size().height())), 0, documentLength()};
    const QTextBlock last = document_.lastBlock();
    if (const QTextLayout* layout = last.layout(); layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineAt(layout->lineCount() - 1);
        l.top = int(std::ceil(document_.documentLayout()->blockBoundingRect(last).top() + line.y()));
        l.last = documentLength() - (last.position() + line.textStart());
    }
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.push_back(l);
    return heights_.back();
}

QStringList ChatTextBlock::shownLines() const {
    layOut(width());
    (void)document_.size(); // laid out when asked
    QStringList out;
    for (QTextBlock b = document_.begin(); b.isValid(); b = b.next())
        for (int i = 0; b.layout() && i < b.layout()->lineCount(); ++i) {
            const QTextLine line = b.layout()->lineAt(i);
            out << b.text().mid(line.textStart(), line.textLength());
        }
    if (open_ && !out.isEmpty()) out.removeLast();
    return out;
}

QTextDocumentFragment ChatTextBlock::tail(int chars) const {
    const int length = documentLength();
    QTextCursor cursor(&document_);
    cursor.setPosition(length);
    cursor.setPosition(std::max(0, length - chars), QTextCursor::KeepAnchor);
    return cursor.selection();
}

int ChatTextBlock::heightForWidth(int width) const {
    const Lines& l = lines(width);
    return open_ ? l.top : l.full;
}

QSize ChatTextBlock::sizeHint() const {
    document_.setTextWidth(-1);
    const int natural = int(std::ceil(document_.idealWidth()));
    return {natural, heightForWidth(natural)};
}

QSize ChatTextBlock::minimumSizeHint() const { return {0, 0}; }

ChatTextBlock::Natural ChatTextBlock::natural() const {
    document_.setTextWidth(-1);
    (void)document_.size(); // laid out when asked
    Natural out;
    int lines = 0;
    for (QTextBlock b = document_.begin(); b.isValid(); b = b.next())
        for (int i = 0; b.layout() && i < b.layout()->lineCount(); ++i) {
            const int width = int(std::ceil(b.layout()->lineAt(i).naturalTextWidth()));
            if (lines++ == 0) out.first = width;
            out.last = width;
            out.widest = std::max(out.widest, width);
        }
    out.oneLine = lines <= 1;
    return out;
}

int ChatTextBlock::position(QPoint point) const {
    layOut(width());
    return std::max(0, document_.documentLayout()->hitTest(point, Qt::FuzzyHit));
}

int ChatTextBlock::documentLength() const { return std::max(0, document_.characterCount() - 1); }

int ChatTextBlock::length() const { return std::max(0, documentLength() - carried_); }

QString ChatTextBlock::linkAt(QPoint point) const {
    layOut(width());
    return document_.documentLayout()->anchorAt(point);
}

QString ChatTextBlock::plainText(int from, int to) const {
    QTextCursor cursor(&document_);
    cursor.setPosition(carried_ + std::clamp(from, 0, length()));
    cursor.setPosition(carried_ + std::clamp(to, 0, length()), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
    return text;
}

void ChatTextBlock::setSelected(int from, int to) {
    from = std::clamp(from, 0, documentLength());
    to = std::clamp(to, 0, documentLength());
    if (from == from_ && to == to_) return;
    from_ = from;
    to_ = to;
    update();
}

void ChatTextBlock::paintEvent(QPaintEvent*) {
    layOut(width());
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    if (from_ != to_) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&document_);
        selection.cursor.setPosition(from_);
        selection.cursor.setPosition(to_, QTextCursor::KeepAnchor);
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        context.selections.push_back(selection);
    }
    document_.documentLayout()->draw(&painter, context);
}

void ChatTextBlock::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        document_.setDefaultFont(font());
        heights_.clear();
    }
}

// The reply the block belongs to selects: the mouse goes on to it.
void ChatTextBlock::mousePressEvent(QMouseEvent* event) { event->ignore(); }
void ChatTextBlock::mouseMoveEvent(QMouseEvent* event) {
    setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    event->ignore();
}
void ChatTextBlock::mouseReleaseEvent(QMouseEvent* event) { event->ignore(); }
void ChatTextBlock::mouseDoubleClickEvent(QMouseEvent* event) { event->ignore(); }

// ---------------------------------------------------------------------------

namespace {
// The first blocks set the width a reply's bubble asks for; past them the
// bubble is as wide as a block of text gets anyway.
constexpr std::size_t widthBlocks = 8;
constexpr std::size_t cachedPieces = 4;
// The blocks of a reply's first bytes are laid out at once wherever they
// are: a short reply's heights are all exact, and the cost stays bounded.
constexpr std::size_t eagerBytes = 64 * 1024;
} // namespace

ChatReplyText::ChatReplyText(QWidget* parent) : QWidget(parent), measurer_(new ChatTextBlock(this, true)) {
    measurer_->hide();
    scratch_.setDocumentMargin(0);
    scratch_.setUndoRedoEnabled(false);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    slicer_.setSingleShot(true);
    slicer_.setInterval(0);
    connect(&slicer_, &QTimer::timeout, this, [this] {
        // A text changed otherwise than at its end waits for the next `setText`.
        if (!text()) return;
        work(sliceChars);
        // Labels are laid out again at a steady rate while a backlog is
        // converted: the blocks that pass the view between times are never seen.
        const bool label = !busy() || !sinceLabels_.isValid() || sinceLabels_.elapsed() >= labelMs;
        relayout(label ? Labels::sync : Labels::keep);
        if (busy()) schedule();
    });
    const QFontMetrics m(font());
    charWidth_ = std::max(1, m.averageCharWidth());
    lineHeight_ = std::max(1, m.lineSpacing());
}

void ChatReplyText::schedule() {
    if (!slicer_.isActive()) slicer_.start();
}

int ChatReplyText::estimate(const Block& b, int width) const {
    // Each line's last row is half full on average.
    const double rows = b.lines * 0.5 + b.chars * charWidth_ / std::max(width, 60);
    return std::max(lineHeight_, int(rows * lineHeight_ + 0.5));
}

void ChatReplyText::setText(Source source, std::size_t unchangedBytes) {
    source_ = std::move(source);
    // Pieces closed inside the bytes that stayed convert the same: they are kept.
    std::size_t keep = 0;
    while (keep < pieces_.size() && pieces_[keep].closed && pieces_[keep].next <= unchangedBytes) ++keep;
    const std::size_t firstDropped = keep < pieces_.size() ? std::size_t(firstBlock_[keep]) : blocks_.size();
    // A selection in blocks converted again goes with them.
    if (anchor_ && std::max(anchor_->block, focus_->block) >= firstDropped) anchor_.reset(), focus_.reset();
    reuse_.assign(blocks_.begin() + std::ptrdiff_t(firstDropped), blocks_.end());
    reuseFrom_ = firstDropped;
    blocks_.resize(firstDropped);
    pieces_.resize(keep);
    firstBlock_.resize(keep);
    changedFrom_ = std::min(changedFrom_, firstDropped);
    std::erase_if(cache_, [keep](const auto& c) { return std::size_t(c.first) >= keep; });
    convertFrom_ = keep ? pieces_.back().next : 0;
    fenceAt_ = keep ? pieces_.back().fenceOut : 0;
    work(sliceChars);
    reuse_.clear();
    // Labelled by `syncVisible` once the view has moved to where it shows the
    // new text: labels laid out here would mostly be scrolled away at once.
    relayout(Labels::keep);
    if (busy()) schedule();
}

void ChatReplyText::work(std::size_t budget) {
    const ChatText* text = this->text();
    if (!text) return;
    std::size_t spent = 0;
    while (spent < budget && (pieces_.empty() || pieces_.back().closed)) {
        const ChatMarkdown::Piece p = ChatMarkdown::piece(*text, convertFrom_, fenceAt_);
        convertPiece(*text, p, spent);
        if (p.closed) {
            convertFrom_ = p.next;
            fenceAt_ = p.fenceOut;
        } else {
            convertFrom_ = text->size();
        }
    }
}

void ChatReplyText::convertPiece(std::string_view text, const ChatMarkdown::Piece& p, std::size_t& spent) {
    std::vector<bool> breaks;
    std::vector<QString> html = ChatMarkdown::pieceBlocks(text, p, blockChars, &breaks);
    work_.convertedChars += p.end - p.begin;
    spent += p.end - p.begin;
    const int index = int(pieces_.size());
    pieces_.push_back(p);
    firstBlock_.push_back(int(blocks_.size()));
    // The piece's characters and lines, shared among its blocks by their length.
    double chars = 0, lines = 1;
    for (std::size_t i = p.begin; i < p.end; ++i) {
        const char c = text[i];
        if (c == '\n') ++lines;
        else if (!characters::isContinuationByte(c)) ++chars;
    }
    qsizetype total = 0;
    for (const QString& h : html) total += h.size();
    for (std::size_t i = 0; i < html.size(); ++i) {
        const QString& h = html[i];
        const std::size_t k = blocks_.size();
        const double share = total > 0 ? double(h.size()) / double(total) : 0;
        Block b;
        b.piece = index;
        b.chars = chars * share;
        b.lines = lines * share;
        b.digest = qHash(h);
        b.lineBreakAfter = breaks[i];
        const std::size_t r = k - reuseFrom_;
        const bool reused = r < reuse_.size() && reuse_[r].digest == b.digest;
        if (reused) {
            b = reuse_[r];
            b.piece = index;
            b.lineBreakAfter = breaks[i];
        } else {
            b.ownChars = int(ChatMarkdown::plainText(h).size());
            b.height = estimated(b, width_);
            b.otherHeight = estimated(b, otherWidth_);
        }
        // The block before opens to go on in this one, and its height changes.
        changedFrom_ = std::min(changedFrom_, k > 0 ? k - 1 : k);
        blocks_.push_back(b);
        if (reused && continues(k)) {
            // Laid out from a carry the block before no longer gives.
            const Block& before = blocks_[k - 1];
            Block& self = blocks_[k];
            if (!before.height.laidOut || before.height.last != self.height.carried) self.height.laidOut = false;
            if (!before.otherHeight.laidOut || before.otherHeight.last != self.otherHeight.carried)
                self.otherHeight.laidOut = false;
        }
        // A paragraph being laid out goes on being laid out as it comes, a
        // block at a time: a block's lines go on from the block before.
        const bool chained = continues(k) && blocks_[k - 1].height.laidOut;
        if (!reused && k < widthBlocks) {
            measurer_->setBlock(h);
            measuredWidth_ = 0;
            // Its first line is drawn after the last line of the block before.
            const ChatTextBlock::Natural n = measurer_->natural();
            const int carried = continues(k) ? blocks_[k - 1].naturalTail : 0;
            blocks_[k].natural = std::max(n.widest, carried + n.first);
            blocks_[k].naturalTail = n.oneLine ? carried + n.first : n.last;
        }
        if (width_ > 0 && !blocks_[k].height.laidOut && (p.begin < eagerBytes || chained || k < widthBlocks)) {
            // The block's piece is not cached yet: its text is at hand.
            setHeight(k, measure(k, measurer_, h));
            ++work_.measuredBlocks;
            // Laying a block out takes about twice as long as converting it.
            spent += 2 * std::size_t(blocks_[k].ownChars);
        }
    }
    cache_.emplace_back(index, std::move(html));
    if (cache_.size() > cachedPieces) cache_.erase(cache_.begin());
}

ChatReplyText::Height ChatReplyText::estimated(const Block& block, int width) const {
    const int e = estimate(block, width);
    return {e, e, false, 0, 0};
}

int ChatReplyText::pixels(std::size_t k) const {
    const Height& h = blocks_[k].height;
    return isOpen(k) ? h.open : h.full;
}

const QString& ChatReplyText::blockHtml(std::size_t k) const {
    const Block& b = blocks_[k];
    return pieceHtml(*text(), b.piece)[k - std::size_t(firstBlock_[std::size_t(b.piece)])];
}

std::vector<QTextDocumentFragment> ChatReplyText::carriedInto(std::size_t k, int chars) {
    std::vector<QTextDocumentFragment> parts;
    scratch_.setDefaultFont(font());
    for (std::size_t j = k; chars > 0 && j-- > 0;) {
        // Converting the block before again is cheaper than keeping every block's document.
        const QString html = blockHtml(j);
        scratch_.setHtml(html);
        const int length = std::max(0, scratch_.characterCount() - 1);
        const int take = std::min(chars, length);
        QTextCursor cursor(&scratch_);
        cursor.setPosition(length);
        cursor.setPosition(length - take, QTextCursor::KeepAnchor);
        parts.insert(parts.begin(), cursor.selection());
        chars -= take;
    }
    return parts;
}

ChatReplyText::Height ChatReplyText::measure(std::size_t k, ChatTextBlock* into, QString html) {
    const int carried = continues(k) ? blocks_[k - 1].height.last : 0;
    std::vector<QTextDocumentFragment> carry;
    // Laying out a paragraph in order, the block before is still in the measurer.
    if (carried > 0 && into == measurer_ && measured_ + 1 == k && measuredWidth_ == width_ &&
        measuredDigest_ == blocks_[k - 1].digest && measurer_->carriedChars() == blocks_[k - 1].height.carried)
        carry.push_back(measurer_->tail(carried));
    else if (carried > 0)
        carry = carriedInto(k, carried);
    into->setBlock(html, carry, carried);
    const ChatTextBlock::Lines& l = into->lines(width_);
    if (into == measurer_) {
        measured_ = k;
        measuredDigest_ = blocks_[k].digest;
        measuredWidth_ = width_;
    }
    return {l.full, l.top, true, carried, l.last};
}

void ChatReplyText::setHeight(std::size_t k, const Height& height) {
    const int before = pixels(k);
    blocks_[k].height = height;
    if (pixels(k) != before) changedFrom_ = std::min(changedFrom_, k);
    for (std::size_t j = k + 1; j < blocks_.size() && continues(j) && blocks_[j].height.laidOut; ++j) {
        const Height& prev = blocks_[j - 1].height;
        if (prev.laidOut && prev.last == blocks_[j].height.carried) break;
        blocks_[j].height.laidOut = false;
    }
}

int ChatReplyText::layOutBefore(std::size_t k) {
    std::size_t j = k;
    while (continues(j) && !blocks_[j - 1].height.laidOut) --j;
    int moved = 0;
    for (; j < k; ++j) {
        const int before = pixels(j);
        setHeight(j, measure(j, measurer_, blockHtml(j)));
        moved += pixels(j) - before;
        ++work_.measuredBlocks;
    }
    return moved;
}

void ChatReplyText::revalidate() {
    for (std::size_t k = 1; k < blocks_.size(); ++k) {
        Height& h = blocks_[k].height;
        const Height& prev = blocks_[k - 1].height;
        if (continues(k) && h.laidOut && !(prev.laidOut && prev.last == h.carried)) h.laidOut = false;
    }
}

const std::vector<QString>& ChatReplyText::pieceHtml(std::string_view text, int piece) const {
    for (const auto& [p, html] : cache_)
        if (p == piece) return html;
    auto* self = const_cast<ChatReplyText*>(this);
    const ChatMarkdown::Piece& p = pieces_[std::size_t(piece)];
    self->work_.convertedChars += p.end - p.begin;
    if (cache_.size() == cachedPieces) cache_.erase(cache_.begin());
    cache_.emplace_back(piece, ChatMarkdown::pieceBlocks(text, p, blockChars));
    return cache_.back().second;
}

void ChatReplyText::relayout(Labels labels) {
    const std::size_t from = std::min(changedFrom_, blocks_.size());
    tops_.resize(blocks_.size() + 1);
    for (std::size_t k = from; k < blocks_.size(); ++k) tops_[k + 1] = tops_[k] + pixels(k);
    changedFrom_ = blocks_.size();
    // Text not converted yet counts at the last piece's estimate, so what
    // follows the reply is already where it will stay.
    tail_ = 0;
    const ChatText* text = this->text();
    if (text && busy() && convertFrom_ < text->size()) {
        const double rest = double(text->size() - convertFrom_);
        Block t;
        t.chars = rest;
        t.lines = rest / 80;
        if (!pieces_.empty() && pieces_.back().end > pieces_.back().begin) {
            double chars = 0, lines = 0;
            for (std::size_t k = std::size_t(firstBlock_.back()); k < blocks_.size(); ++k) {
                chars += blocks_[k].chars;
                lines += blocks_[k].lines;
            }
            const double bytes = double(pieces_.back().end - pieces_.back().begin);
            t.chars = rest * chars / bytes;
            t.lines = rest * lines / bytes;
        }
        tail_ = estimate(t, width_);
    }
    natural_ = 0;
    for (std::size_t k = 0; k < std::min(widthBlocks, blocks_.size()); ++k) natural_ = std::max(natural_, blocks_[k].natural);
    updateGeometry();
    if (labels == Labels::sync) syncVisible();
}

void ChatReplyText::syncVisible() {
    // Labels stay as they are until a changed text is given again.
    const ChatText* text = this->text();
    if (!text) return;
    // Off screen the first block keeps its label, so the row still answers for its text.
    std::size_t first = 0, last = std::min<std::size_t>(1, blocks_.size());
    int seenTop = 0;
    if (isVisible() && width_ > 0 && !blocks_.empty()) {
        const QRect seen = visibleRegion().boundingRect();
        if (!seen.isEmpty()) {
            // A little above and below, so a short scroll finds its labels made.
            seenTop = seen.top();
            const int top = seen.top() - seen.height() / 4, bottom = seen.bottom() + seen.height() / 4;
            first = std::size_t(std::upper_bound(tops_.begin(), tops_.end() - 1, top) - tops_.begin());
            first = first > 0 ? first - 1 : 0;
            last = std::size_t(std::lower_bound(tops_.begin(), tops_.end() - 1, bottom) - tops_.begin());
            last = std::clamp(last + 1, first + 1, blocks_.size());
        }
    }
    sinceLabels_.start();
    std::vector<ChatTextBlock*> next(last - first, nullptr);
    std::vector<Key> keys(last - first, Key{blocks_.size(), 0, 0});
    std::vector<ChatTextBlock*> spare;
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const std::size_t k = firstLabelled_ + i;
        if (k >= first && k < last) {
            next[k - first] = labels_[i];
            keys[k - first] = labelled_[i];
        } else {
            spare.push_back(labels_[i]);
        }
    }
    int shift = 0;
    for (std::size_t k = first; k < last; ++k) {
        ChatTextBlock*& label = next[k - first];
        if (!label) {
            if (!spare.empty()) {
                label = spare.back();
                spare.pop_back();
            } else {
                label = new ChatTextBlock(this);
            }
        }
        // A paragraph's lines at this width come from its start.
        // Those are above the view: what they moved moves what is seen.
        if (width_ > 0) shift += layOutBefore(k);
        const Block& b = blocks_[k];
        const int carried = width_ > 0 && continues(k) ? blocks_[k - 1].height.last : 0;
        const Key key{k, b.digest, carried};
        if (keys[k - first] != key) {
            // Held apart: converting the blocks before may drop this one's piece from the cache.
            const QString html = blockHtml(k);
            label->setBlock(html, carried > 0 ? carriedInto(k, carried) : std::vector<QTextDocumentFragment>{}, carried);
            keys[k - first] = key;
        }
        label->setOpen(isOpen(k));
        if (width_ > 0) {
            if (!b.height.laidOut) ++work_.measuredBlocks;
            const ChatTextBlock::Lines& l = label->lines(width_);
            const int before = pixels(k);
            setHeight(k, {l.full, l.top, true, carried, l.last});
            if (pixels(k) != before && tops_[k + 1] <= seenTop) shift += pixels(k) - before;
        }
    }
    // The label under the pointer may be handling the event that scrolled.
    for (ChatTextBlock* label : spare) {
        label->hide();
        label->deleteLater();
    }
    labels_ = std::move(next);
    labelled_ = std::move(keys);
    firstLabelled_ = first;
    const bool moved = changedFrom_ < blocks_.size();
    if (moved) {
        for (std::size_t k = changedFrom_; k < blocks_.size(); ++k) tops_[k + 1] = tops_[k] + pixels(k);
        changedFrom_ = blocks_.size();
        updateGeometry();
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const std::size_t k = first + i;
        labels_[i]->setGeometry(0, tops_[k], std::max(width_, 1), pixels(k));
        labels_[i]->show();
    }
    showSelection();
    if (shift && shifted_) shifted_(shift);
}

int ChatReplyText::heightForWidth(int) const { return tops_.back() + tail_; }

QSize ChatReplyText::sizeHint() const { return {natural_, tops_.back() + tail_}; }

QSize ChatReplyText::minimumSizeHint() const { return {0, 0}; }

void ChatReplyText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != width_) {
        // A window's layout may try two widths in turn: the heights at the one
        // before stay beside the current ones. Elsewhere estimates stand in
        // until a block comes near the view.
        const int w = event->size().width();
        for (std::size_t k = 0; k < blocks_.size(); ++k) {
            Block& b = blocks_[k];
            if (w == otherWidth_) {
                std::swap(b.height, b.otherHeight);
            } else {
                b.otherHeight = b.height;
                b.height = estimated(b, w);
            }
        }
        otherWidth_ = width_;
        width_ = w;
        revalidate();
        layOutEager();
        changedFrom_ = 0;
        relayout();
    } else {
        syncVisible();
    }
}

void ChatReplyText::layOutEager() {
    const ChatText* text = this->text();
    if (width_ <= 0 || !text) return;
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
        Block& b = blocks_[k];
        if (pieces_[std::size_t(b.piece)].begin >= eagerBytes) break;
        if (b.height.laidOut) continue;
        setHeight(k, measure(k, measurer_, blockHtml(k)));
        ++work_.measuredBlocks;
    }
}

void ChatReplyText::fontChanged() {
    const QFontMetrics m(font());
    charWidth_ = std::max(1, m.averageCharWidth());
    lineHeight_ = std::max(1, m.lineSpacing());
    otherWidth_ = 0;
    for (Block& b : blocks_) {
        b.height = estimated(b, width_);
        b.otherHeight = {};
    }
    for (auto& key : labelled_) key = Key{blocks_.size(), 0, 0};
    layOutEager();
    changedFrom_ = 0;
    relayout();
}

void ChatReplyText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fontChanged();
}

// Selection ------------------------------------------------------------------

std::optional<ChatReplyText::Mark> ChatReplyText::markAt(QPoint point) const {
    if (labels_.empty()) return std::nullopt;
    // Above the labels their start, below them their end: a drag past the
    // view's edge holds the whole of what it passed.
    if (point.y() < labels_.front()->y()) return Mark{firstLabelled_, 0};
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const ChatTextBlock* label = labels_[i];
        if (point.y() <= label->geometry().bottom()) {
            // The carried characters belong to the blocks before.
            std::size_t k = firstLabelled_ + i;
            int back = label->carriedChars() - label->position(point - label->pos());
            if (back <= 0) return Mark{k, -back};
            while (k > 0 && back > blocks_[k - 1].ownChars) back -= blocks_[--k].ownChars;
            return k > 0 ? Mark{k - 1, blocks_[k - 1].ownChars - back} : Mark{0, 0};
        }
    }
    return Mark{firstLabelled_ + labels_.size() - 1, labels_.back()->length()};
}

std::pair<int, int> ChatReplyText::selectedIn(std::size_t k) const {
    if (!anchor_) return {0, 0};
    const auto [a, b] = std::minmax(*anchor_, *focus_);
    if (k < a.block || k > b.block) return {0, 0};
    return {k == a.block ? a.position : 0, k == b.block ? b.position : blockEnd};
}

bool ChatReplyText::hasSelection() const { return anchor_ && *anchor_ != *focus_; }

int ChatReplyText::placeIn(std::size_t k, int carried, const Mark& mark) const {
    const auto own = [this](std::size_t j) { return blocks_[j].ownChars; };
    if (mark.block >= k) return carried + (mark.block == k ? std::min(mark.position, own(k)) : own(k));
    // Before the block: inside what it carries, or before all of it.
    int back = own(mark.block) - std::min(mark.position, own(mark.block));
    for (std::size_t j = mark.block + 1; j < k && back < carried; ++j) back += own(j);
    return std::max(0, carried - back);
}

void ChatReplyText::showSelection() {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const std::size_t k = firstLabelled_ + i;
        if (!anchor_) {
            labels_[i]->setSelected(0, 0);
            continue;
        }
        const auto [a, b] = std::minmax(*anchor_, *focus_);
        const int carried = labels_[i]->carriedChars();
        labels_[i]->setSelected(placeIn(k, carried, a), placeIn(k, carried, b));
    }
}

void ChatReplyText::selectAll() {
    if (blocks_.empty()) return;
    anchor_ = Mark{0, 0};
    focus_ = Mark{blocks_.size() - 1, blockEnd};
    showSelection();
}

void ChatReplyText::clearSelection() {
    anchor_.reset();
    focus_.reset();
    showSelection();
}

QString ChatReplyText::selectedText() const {
    const ChatText* text = this->text();
    if (!hasSelection() || !text) return {};
    const auto [a, b] = std::minmax(*anchor_, *focus_);
    QString out;
    for (std::size_t k = a.block; k <= b.block && k < blocks_.size(); ++k) {
        const auto [from, to] = selectedIn(k);
        if (k >= firstLabelled_ && k - firstLabelled_ < labels_.size()) {
            out += labels_[k - firstLabelled_]->plainText(from, to);
        } else {
            // Out of view: read from the block's text, as the label would show it.
            const Block& block = blocks_[k];
            const QString plain = ChatMarkdown::plainText(
                pieceHtml(*text, block.piece)[k - std::size_t(firstBlock_[std::size_t(block.piece)])]);
            out += plain.mid(from, to == blockEnd ? -1 : to - from);
        }
        if (k < b.block && blocks_[k].lineBreakAfter) out += '\n';
    }
    return out;
}

void ChatReplyText::copy() const {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

bool ChatReplyText::event(QEvent* event) {
    // The window's own Select All and Copy wait while the reply has the keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ChatReplyText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::SelectAll)) selectAll();
    else if (event->matches(QKeySequence::Copy)) copy();
    else return QWidget::keyPressEvent(event);
    event->accept();
}

void ChatReplyText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const QPoint at = event->position().toPoint();
    pressedLink_.clear();
    if (QWidget* under = childAt(at))
        if (auto* label = dynamic_cast<ChatTextBlock*>(under)) pressedLink_ = label->linkAt(at - label->pos());
    anchor_ = focus_ = markAt(at);
    dragging_ = bool(anchor_);
    showSelection();
    event->accept();
}

void ChatReplyText::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    if (const auto mark = markAt(event->position().toPoint())) focus_ = mark;
    showSelection();
    event->accept();
}

void ChatReplyText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    if (!hasSelection()) {
        const QPoint at = event->position().toPoint();
        QString link;
        if (QWidget* under = childAt(at))
            if (auto* label = dynamic_cast<ChatTextBlock*>(under)) link = label->linkAt(at - label->pos());
        if (!link.isEmpty() && link == pressedLink_ && ChatMarkdown::linkAllowed(link))
            QDesktopServices::openUrl(QUrl(link));
        clearSelection();
    }
    event->accept();
}

void ChatReplyText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncVisible();
}

} // namespace quarn
