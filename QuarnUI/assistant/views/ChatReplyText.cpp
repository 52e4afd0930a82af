#include "QuarnUI/assistant/views/ChatReplyText.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QResizeEvent>

namespace quarn {

ChatTextBlock::ChatTextBlock(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setOpenExternalLinks(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
}

void ChatTextBlock::setBlock(const QString& html) {
    if (html == text()) return;
    heights_.clear();
    setText(html);
}

int ChatTextBlock::heightForWidth(int width) const {
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const int h = QLabel::heightForWidth(width);
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, h);
    return h;
}

void ChatTextBlock::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.clear();
    QLabel::changeEvent(event);
}

// ---------------------------------------------------------------------------

namespace {
// The first blocks set the width a reply's bubble asks for; past them the
// bubble is as wide as a block of text gets anyway.
constexpr std::size_t widthBlocks = 8;
constexpr std::size_t cachedPieces = 4;
} // namespace

ChatReplyText::ChatReplyText(QWidget* parent) : QWidget(parent), measurer_(new ChatTextBlock(this)) {
    measurer_->hide();
    slicer_.setSingleShot(true);
    slicer_.setInterval(0);
    connect(&slicer_, &QTimer::timeout, this, [this] {
        work(sliceChars);
        relayout();
        if (busy()) schedule();
    });
}

void ChatReplyText::schedule() {
    if (!slicer_.isActive()) slicer_.start();
}

int ChatReplyText::estimate(qsizetype chars, int width) const {
    const QFontMetrics m(font());
    const qsizetype perLine = std::max<qsizetype>(1, std::max(width, 60) / std::max(1, m.averageCharWidth()));
    return int(chars / perLine + 1) * m.lineSpacing();
}

void ChatReplyText::setText(const std::string* text, std::size_t unchangedBytes) {
    text_ = text;
    // Pieces closed inside the bytes that stayed convert the same: they are kept.
    std::size_t keep = 0;
    while (keep < pieces_.size() && pieces_[keep].closed && pieces_[keep].next <= unchangedBytes) ++keep;
    const std::size_t firstDropped = keep < pieces_.size() ? std::size_t(firstBlock_[keep]) : blocks_.size();
    reuse_.assign(blocks_.begin() + std::ptrdiff_t(firstDropped), blocks_.end());
    reuseFrom_ = firstDropped;
    reuseMeasured_ = staleFrom_ > firstDropped ? staleFrom_ - firstDropped : 0;
    blocks_.resize(firstDropped);
    pieces_.resize(keep);
    firstBlock_.resize(keep);
    staleFrom_ = std::min(staleFrom_, firstDropped);
    otherStaleFrom_ = std::min(otherStaleFrom_, firstDropped);
    changedFrom_ = std::min(changedFrom_, firstDropped);
    std::erase_if(cache_, [keep](const auto& c) { return std::size_t(c.first) >= keep; });
    convertFrom_ = keep ? pieces_.back().next : 0;
    fenceAt_ = keep ? pieces_.back().fenceOut : 0;
    work(sliceChars);
    reuse_.clear();
    relayout();
    if (busy()) schedule();
}

void ChatReplyText::work(std::size_t budget) {
    if (!text_) return;
    std::size_t spent = 0;
    while (spent < budget && (pieces_.empty() || pieces_.back().closed)) {
        const ChatMarkdown::Piece p = ChatMarkdown::piece(*text_, convertFrom_, fenceAt_);
        convertPiece(p, spent);
        if (p.closed) {
            convertFrom_ = p.next;
            fenceAt_ = p.fenceOut;
        } else {
            convertFrom_ = text_->size();
        }
    }
    while (spent < budget && width_ > 0 && staleFrom_ < blocks_.size()) {
        Block& b = blocks_[staleFrom_];
        const std::vector<QString>& html = pieceHtml(b.piece);
        const QString block = html[staleFrom_ - std::size_t(firstBlock_[std::size_t(b.piece)])];
        measure(b, staleFrom_, block);
        spent += std::size_t(block.size());
        changedFrom_ = std::min(changedFrom_, staleFrom_);
        ++staleFrom_;
    }
}

void ChatReplyText::convertPiece(const ChatMarkdown::Piece& p, std::size_t& spent) {
    std::vector<QString> html = ChatMarkdown::pieceBlocks(*text_, p, blockChars);
    work_.convertedChars += p.end - p.begin;
    spent += p.end - p.begin;
    const int index = int(pieces_.size());
    pieces_.push_back(p);
    firstBlock_.push_back(int(blocks_.size()));
    for (const QString& h : html) {
        const std::size_t k = blocks_.size();
        Block b{.piece = index, .chars = h.size(), .digest = qHash(h)};
        const std::size_t r = k - reuseFrom_;
        if (r < reuse_.size() && r < reuseMeasured_ && reuse_[r].digest == b.digest && staleFrom_ == k) {
            b.height = reuse_[r].height;
            b.natural = reuse_[r].natural;
            staleFrom_ = k + 1;
        } else if (width_ > 0 && staleFrom_ == k) {
            measure(b, k, h);
            spent += std::size_t(h.size());
            staleFrom_ = k + 1;
            changedFrom_ = std::min(changedFrom_, k);
        } else {
            // The bubble's width comes from its first blocks before it has a width at all.
            if (k < widthBlocks) measure(b, k, h);
            b.height = r < reuse_.size() ? reuse_[r].height : estimate(b.chars, width_);
            changedFrom_ = std::min(changedFrom_, k);
        }
        blocks_.push_back(b);
    }
    cache_.emplace_back(index, std::move(html));
    if (cache_.size() > cachedPieces) cache_.erase(cache_.begin());
}

void ChatReplyText::measure(Block& b, std::size_t index, const QString& html) {
    measurer_->setBlock(html);
    if (width_ > 0) b.height = measurer_->heightForWidth(width_);
    b.natural = index < widthBlocks ? measurer_->sizeHint().width() : 0;
    ++work_.measuredBlocks;
}

const std::vector<QString>& ChatReplyText::pieceHtml(int piece) const {
    for (const auto& [p, html] : cache_)
        if (p == piece) return html;
    auto* self = const_cast<ChatReplyText*>(this);
    const ChatMarkdown::Piece& p = pieces_[std::size_t(piece)];
    self->work_.convertedChars += p.end - p.begin;
    if (cache_.size() == cachedPieces) cache_.erase(cache_.begin());
    cache_.emplace_back(piece, ChatMarkdown::pieceBlocks(*text_, p, blockChars));
    return cache_.back().second;
}

void ChatReplyText::relayout() {
    const std::size_t from = std::min(changedFrom_, blocks_.size());
    tops_.resize(blocks_.size() + 1);
    for (std::size_t k = from; k < blocks_.size(); ++k) tops_[k + 1] = tops_[k] + blocks_[k].height;
    changedFrom_ = blocks_.size();
    natural_ = 0;
    for (std::size_t k = 0; k < std::min(widthBlocks, blocks_.size()); ++k) natural_ = std::max(natural_, blocks_[k].natural);
    updateGeometry();
    syncVisible();
}

void ChatReplyText::syncVisible() {
    // Off screen the first block keeps its label, so the row still answers for its text.
    std::size_t first = 0, last = std::min<std::size_t>(1, blocks_.size());
    if (isVisible() && width_ > 0 && !blocks_.empty()) {
        const QRect seen = visibleRegion().boundingRect();
        if (!seen.isEmpty()) {
            // A screen above and below, so a short scroll finds its labels made.
            const int top = seen.top() - seen.height(), bottom = seen.bottom() + seen.height();
            first = std::size_t(std::upper_bound(tops_.begin(), tops_.end() - 1, top) - tops_.begin());
            first = first > 0 ? first - 1 : 0;
            last = std::size_t(std::lower_bound(tops_.begin(), tops_.end() - 1, bottom) - tops_.begin());
            last = std::clamp(last + 1, first + 1, blocks_.size());
        }
    }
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
    bool moved = false;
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
            label->setBlock(pieceHtml(b.piece)[k - std::size_t(firstBlock_[std::size_t(b.piece)])]);
            keys[k - first] = {k, b.digest};
        }
        if (width_ > 0) {
            const int h = label->heightForWidth(width_);
            if (h != b.height) {
                b.height = h;
                changedFrom_ = std::min(changedFrom_, k);
                moved = true;
            }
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
    if (moved) {
        for (std::size_t k = changedFrom_; k < blocks_.size(); ++k) tops_[k + 1] = tops_[k] + blocks_[k].height;
        changedFrom_ = blocks_.size();
        updateGeometry();
    }
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        const std::size_t k = first + i;
        labels_[i]->setGeometry(0, tops_[k], std::max(width_, 1), blocks_[k].height);
        labels_[i]->show();
    }
}

int ChatReplyText::heightForWidth(int) const { return tops_.back(); }

QSize ChatReplyText::sizeHint() const { return {natural_, tops_.back()}; }

QSize ChatReplyText::minimumSizeHint() const { return {0, 0}; }

void ChatReplyText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() != width_) {
        // A window's layout may try two widths in turn: the heights at the one
        // before stay beside the current ones. Other heights stand in until each
        // block is measured at the new width.
        const int w = event->size().width();
        if (w == otherWidth_) {
            for (Block& b : blocks_) std::swap(b.height, b.otherHeight);
            std::swap(staleFrom_, otherStaleFrom_);
        } else {
            for (Block& b : blocks_) b.otherHeight = b.height;
            otherStaleFrom_ = staleFrom_;
            staleFrom_ = 0;
        }
        otherWidth_ = width_;
        width_ = w;
        changedFrom_ = 0;
        work(sliceChars);
        relayout();
        if (busy()) schedule();
    } else {
        syncVisible();
    }
}

void ChatReplyText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        staleFrom_ = otherStaleFrom_ = 0;
        schedule();
    }
}

void ChatReplyText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncVisible();
}

} // namespace quarn
