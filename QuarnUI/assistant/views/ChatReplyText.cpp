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
#include <QTextCursor>
#include <QUrl>

#include <cmath>

#include "QuarnCore/Foundation/Characters.h"

namespace quarn {

ChatTextBlock::ChatTextBlock(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    // Links open from the reply, which takes the mouse: see its release.
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(true);
    setMouseTracking(true);
    document_.setDocumentMargin(0);
    document_.setDefaultFont(font());
    document_.setUndoRedoEnabled(false);
}

void ChatTextBlock::setBlock(const QString& html) {
    if (html == text()) return;
    setText(html);
    document_.setHtml(html);
    heights_.clear();
    from_ = to_ = 0;
    updateGeometry();
    update();
}

void ChatTextBlock::layOut(int width) const {
    if (document_.textWidth() != width) document_.setTextWidth(width);
}

int ChatTextBlock::heightForWidth(int width) const {
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    layOut(width);
    const int h = int(std::ceil(document_.size().height()));
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, h);
    return h;
}

QSize ChatTextBlock::sizeHint() const {
    document_.setTextWidth(-1);
    const int natural = int(std::ceil(document_.idealWidth()));
    return {natural, heightForWidth(natural)};
}

QSize ChatTextBlock::minimumSizeHint() const { return {0, 0}; }

int ChatTextBlock::position(QPoint point) const {
    layOut(width());
    return std::max(0, document_.documentLayout()->hitTest(point, Qt::FuzzyHit));
}

int ChatTextBlock::length() const { return std::max(0, document_.characterCount() - 1); }

QString ChatTextBlock::linkAt(QPoint point) const {
    layOut(width());
    return document_.documentLayout()->anchorAt(point);
}

QString ChatTextBlock::plainText(int from, int to) const {
    QTextCursor cursor(&document_);
    cursor.setPosition(std::clamp(from, 0, length()));
    cursor.setPosition(std::clamp(to, 0, length()), QTextCursor::KeepAnchor);
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, '\n').replace(QChar::LineSeparator, '\n');
    return text;
}

void ChatTextBlock::setSelected(int from, int to) {
    from = std::clamp(from, 0, length());
    to = std::clamp(to, 0, length());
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

ChatReplyText::ChatReplyText(QWidget* parent) : QWidget(parent), measurer_(new ChatTextBlock(this)) {
    measurer_->hide();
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
        if (r < reuse_.size() && reuse_[r].digest == b.digest) {
            b = reuse_[r];
            b.piece = index;
            b.lineBreakAfter = breaks[i];
        } else {
            b.height = {estimate(b, width_), false};
            b.otherHeight = {estimate(b, otherWidth_), false};
            // The bubble's width comes from its first blocks, before it has a width at all.
            if (k < widthBlocks || (p.begin < eagerBytes && width_ > 0)) {
                measurer_->setBlock(h);
                if (k < widthBlocks) b.natural = measurer_->sizeHint().width();
                if (width_ > 0) b.height = {measurer_->heightForWidth(width_), true};
                ++work_.measuredBlocks;
            }
        }
        changedFrom_ = std::min(changedFrom_, k);
        blocks_.push_back(b);
    }
    cache_.emplace_back(index, std::move(html));
    if (cache_.size() > cachedPieces) cache_.erase(cache_.begin());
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
    for (std::size_t k = from; k < blocks_.size(); ++k) tops_[k + 1] = tops_[k] + blocks_[k].height.pixels;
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
    std::vector<std::pair<std::size_t, std::size_t>> keys(last - first, {blocks_.size(), 0});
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
        Block& b = blocks_[k];
        if (keys[k - first] != std::pair{k, b.digest}) {
            label->setBlock(pieceHtml(*text, b.piece)[k - std::size_t(firstBlock_[std::size_t(b.piece)])]);
            keys[k - first] = {k, b.digest};
        }
        if (width_ > 0 && !b.height.laidOut) ++work_.measuredBlocks;
        if (width_ > 0) {
            const int h = label->heightForWidth(width_);
            if (h != b.height.pixels) {
                if (tops_[k + 1] <= seenTop) shift += h - b.height.pixels;
                changedFrom_ = std::min(changedFrom_, k);
            }
            b.height = {h, true};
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
        for (std::size_t k = changedFrom_; k < blocks_.size(); ++k) tops_[k + 1] = tops_[k] + blocks_[k].height.pixels;
        changedFrom_ = blocks_.size();
        updateGeometry();
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const std::size_t k = first + i;
        labels_[i]->setGeometry(0, tops_[k], std::max(width_, 1), blocks_[k].height.pixels);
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
                b.height = {estimate(b, w), false};
            }
        }
        otherWidth_ = width_;
        width_ = w;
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
        measurer_->setBlock(pieceHtml(*text, b.piece)[k - std::size_t(firstBlock_[std::size_t(b.piece)])]);
        b.height = {measurer_->heightForWidth(width_), true};
        ++work_.measuredBlocks;
    }
}

void ChatReplyText::fontChanged() {
    const QFontMetrics m(font());
    charWidth_ = std::max(1, m.averageCharWidth());
    lineHeight_ = std::max(1, m.lineSpacing());
    otherWidth_ = 0;
    for (Block& b : blocks_) {
        b.height = {estimate(b, width_), false};
        b.otherHeight = {};
    }
    for (auto& key : labelled_) key = {blocks_.size(), 0};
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
        if (point.y() <= label->geometry().bottom())
            return Mark{firstLabelled_ + i, label->position(point - label->pos())};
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

void ChatReplyText::showSelection() {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const auto [from, to] = selectedIn(firstLabelled_ + i);
        labels_[i]->setSelected(from, to);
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
