/*
 * Lays out a warning symbol beside a wrapped text, both sized by the callout font, and keeps the
 * widget's accessible name equal to the text shown.
 */
#include "QuarnUI/look/CalmNote.h"

#include <QHBoxLayout>
#include <QLabel>

#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

CalmNote::CalmNote(const QString& text, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    const QFont callout = ViewStyle::font(ViewStyle::TextStyle::callout, font());
    symbol_ = new QLabel(this);
    symbol_->setObjectName("calmNoteSymbol");
    // As high as one line of the text, so that with both at the top the symbol sits level with the
    // first line.
    const int side = QFontMetrics(callout).height();
    symbol_->setPixmap(ViewStyle::symbol("exclamationmark.circle", color()).pixmap(side, side));
    symbol_->setAccessibleName(QString()); // the note reads as its text alone
    row->addWidget(symbol_, 0, Qt::AlignTop);
    text_ = new QLabel(text, this);
    text_->setObjectName("calmNoteText");
    text_->setFont(callout);
    text_->setWordWrap(true);
    // Keeps markup in the text from being taken as rich text.
    text_->setTextFormat(Qt::PlainText);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text_, 1, Qt::AlignTop);
    setAccessibleName(text);
}

// Both must be set, as the accessible name does not follow the label.
void CalmNote::setText(const QString& text) {
    text_->setText(text);
    setAccessibleName(text);
}

QString CalmNote::text() const { return text_->text(); }

} // namespace quarn
