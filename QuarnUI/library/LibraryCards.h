/*
 * Feeds and paints a grid of design cards. A caller hands DesignCardList a full set of cards;
 * CardDelegate then reads each card by row and calls image() while painting. That call drives the
 * loading: a missing picture or the next page is requested from LibraryModel through a zero timer,
 * so the paint goes on at once with a blank tile. The picture appears when a later paint finds it
 * among the model's thumbnails.
 */
#pragma once

// The library panel's design cards: the list model the grid shows and the
// delegate that paints each card.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

// One card per design: what the delegate paints, the entry or item it stands for.
class DesignCardList : public QAbstractListModel {
public:
    // Either `entry` or `item` must be set, since image() reads `*item` whenever `entry` is null.
    // The key tells setCards whether a row still stands for the same design.
    struct Card {
        std::string key; // entry id, or item UUID
        OutsideText title;
        std::string subtitle;
        OutsideText tooltip;
        bool selected = false;
        bool starred = false;
        const CatalogEntry* entry = nullptr; // into the list's entries, valid until the next setCards
        std::optional<LibraryDesign> item;
    };
    explicit DesignCardList(LibraryModel& library, QObject* parent) : QAbstractListModel(parent), library_(library) {}

    // `entries` holds what the cards' `entry` point into; it moves in with them.
    void setCards(std::vector<Card> cards, std::vector<CatalogEntry> entries = {}) {
        // Equal keys in the same order mean the same rows, so only their contents are announced
        // and the view keeps its current index, which a reset clears. With keys a, b, c and b
        // newly selected, dataChanged covers rows 0 to 2; with a, c, b the model is reset.
        bool sameKeys = cards.size() == cards_.size();
        for (std::size_t i = 0; sameKeys && i < cards.size(); ++i) sameKeys = cards[i].key == cards_[i].key;
        if (sameKeys) {
            cards_ = std::move(cards);
            // Moving the vector hands over its buffer, so the addresses in the cards' `entry` stay
            // right. A copy here would leave them pointing into the caller's vector.
            entries_ = std::move(entries);
            // An empty list has no last row to name.
            if (!cards_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(cards_.size()) - 1));
            return;
        }
        beginResetModel();
        cards_ = std::move(cards);
        entries_ = std::move(entries);
        endResetModel();
    }
    const Card& card(int row) const { return cards_.at(static_cast<std::size_t>(row)); }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(cards_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Card& c = card(index.row());
        if (role == Qt::DisplayRole) return c.title.text();
        if (role == Qt::ToolTipRole) return c.tooltip.text();
        return {};
    }
    // The picture, asking for it the first time the card is painted, so
    // only cards that come into view fetch anything.
    std::optional<QImage> image(int row) {
        const Card& c = card(row);
        // The last card coming into view asks for the next page, once for each last card.
        if (!moreAfter_.empty() && c.key == moreAfter_ && pagedAfter_ != moreAfter_) {
            // Noted before the timer fires, so repaints of the last card meanwhile queue no second
            // request. The call waits for the event loop because replacing the cards in the middle
            // of a paint would invalidate the card being drawn.
            pagedAfter_ = moreAfter_;
            QTimer::singleShot(0, this, [this] { library_.loadMore(); });
        }
        const std::string key = c.entry ? LibraryModel::thumbnailKey(*c.entry) : LibraryModel::thumbnailKey(*c.item);
        if (const auto it = library_.thumbnails().find(key); it != library_.thumbnails().end()) return it->second;
        // insert() reports true for a new key alone, so repaints while a picture is under way, or
        // after it could not be had, ask for nothing until forgetAsked().
        if (asked_.insert(key).second) {
            // Copied because a setCards before the timer fires replaces the entries that the
            // card's pointer leads to.
            std::optional<CatalogEntry> entry;
            if (c.entry) entry = *c.entry;
            auto item = c.item;
            QTimer::singleShot(0, this, [this, entry, item] {
                if (entry) library_.loadThumbnail(*entry);
                else if (item) library_.loadThumbnail(*item);
            });
        }
        return std::nullopt;
    }
    // Lets pictures be requested again, for instance after the model's thumbnails were emptied;
    // otherwise their cards would stay blank.
    void forgetAsked() { asked_.clear(); }
    // The key of the last card while the server has a further page; empty otherwise.
    void setMoreAfter(std::string key) { moreAfter_ = std::move(key); }

private:
    LibraryModel& library_;
    std::vector<Card> cards_;
    std::vector<CatalogEntry> entries_;
    std::set<std::string> asked_;
    std::string moreAfter_;
    std::string pagedAfter_; // the last card that asked for the next page
};


// Reads the card from the list itself rather than through data(), taking just the row from the
// index, so the view must show that same list. The highlight follows the card's `selected`, not
// the view's own selection state.
class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(DesignCardList& cards, QObject* parent) : QStyledItemDelegate(parent), cards_(cards) {}
    // In a cell of this size 1 and then 4 come off each side, leaving 94 by 134. The square tile
    // takes 94 by 94 and the caption has the 40 below it.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {104, 144}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const DesignCardList::Card& c = cards_.card(index.row());
        // The view paints its cells with a shared painter, so pen, brush, font and hints are put
        // back at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect).adjusted(1, 1, -1, -1);
        const QColor accent = option.palette.color(QPalette::Highlight);
        if (c.selected) {
            QColor fill = accent;
            fill.setAlphaF(0.14);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(cell, 8, 8);
        }
        const QRectF inner = cell.adjusted(4, 4, -4, -4);
        const QRectF tile(inner.left(), inner.top(), inner.width(), inner.width());
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(255, 255, 255, 235));
        p->drawRoundedRect(tile, 6, 6);
        if (const auto image = cards_.image(index.row())) {
            // The picture keeps its proportions within 84 by 84: one of 400 by 200 becomes 84 by
            // 42, with 21 free above and below. Smaller pictures are enlarged.
            const QRectF room = tile.adjusted(5, 5, -5, -5);
            QSizeF size = QSizeF(image->size()).scaled(room.size(), Qt::KeepAspectRatio);
            const QRectF target(room.center().x() - size.width() / 2, room.center().y() - size.height() / 2,
                                size.width(), size.height());
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, *image);
        }
        if (c.starred) {
            QFont f = option.font;
            f.setPointSizeF(f.pointSizeF() * 0.8);
            p->setFont(f);
            p->setPen(QColor(0xE8, 0xB4, 0x00));
            p->drawText(tile.adjusted(4, 2, -4, -4), Qt::AlignTop | Qt::AlignRight, QString::fromUtf8("★"));
        }
        // The frame comes after the picture so that it lies on top.
        QColor outline = option.palette.color(QPalette::PlaceholderText);
        outline.setAlphaF(0.25);
        p->setPen(c.selected ? QPen(accent, 2) : QPen(outline, 1));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(tile, 6, 6);

        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.9);
        p->setFont(caption);
        p->setPen(option.palette.color(QPalette::Text));
        const QFontMetricsF fm(caption);
        // Two lines are reserved even for a short title, so the subtitle's place does not depend
        // on the title's length.
        const QRectF titleBox(inner.left(), tile.bottom() + 3, inner.width(), fm.lineSpacing() * 2);
        p->drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, c.title.text());
        if (!c.subtitle.empty()) {
            QFont caption2 = option.font;
            caption2.setPointSizeF(caption2.pointSizeF() * 0.8);
            p->setFont(caption2);
            p->setPen(option.palette.color(QPalette::PlaceholderText));
            const QRectF sub(inner.left(), titleBox.bottom() + 1, inner.width(), QFontMetricsF(caption2).lineSpacing());
            p->drawText(sub, Qt::AlignHCenter | Qt::AlignTop,
                        QFontMetricsF(caption2).elidedText(qs(c.subtitle), Qt::ElideRight, sub.width()));
        }
        p->restore();
    }

private:
    // Not const, because image() records what it has asked for even though paint() is const.
    DesignCardList& cards_;
};

} // namespace quarn
