/*
 * Builds the labels, form boxes and buttons that share the inspector's look. The functions keep no
 * state: each returns a new widget that belongs to the parent it is given, or to the caller when
 * that is null. Secondary text goes through the caption builder, which takes its colour from the
 * tone lookup.
 */
#include "QuarnUI/inspector/InspectorStyle.h"

#include <QFontMetrics>
#include <QFormLayout>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QToolButton>

#include "QuarnKit/Widgets/ElidingLabel.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn::InspectorStyle {

QColor toneColor(Tone tone, const QPalette& palette) {
    switch (tone) {
    case Tone::secondary: return ViewStyle::secondary(palette);
    case Tone::caution: return ViewStyle::warningText(palette);
    case Tone::problem: return ViewStyle::problemText(palette);
    }
    // Reached only by a value outside the enumerators, which then gets the secondary colour.
    return ViewStyle::secondary(palette);
}

QWidget* heading(const QString& title, QWidget* parent) { return new SectionHeader(title, parent); }

QLabel* secondaryText(const QString& text, bool caption, QWidget* parent) {
    // The parameter hides the function of the same name, so the call has to be qualified.
    return InspectorStyle::caption(text, Tone::secondary, parent, caption);
}

QLabel* sheetTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    // A font sized in pixels reports a point size of -1, so 10 is used instead. A 13 point font
    // becomes 17.
    f.setPointSizeF((f.pointSizeF() > 0 ? f.pointSizeF() : 10) * 17.0 / 13.0);
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLabel* caption(const QString& text, Tone tone, QWidget* parent, bool captionSize) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (captionSize) label->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, label->font()));
    // The tone is captured by value and the colour is worked out from the palette handed in, not
    // from one fixed here.
    ViewStyle::tint(label,
                    [tone](QPalette& pal) { pal.setColor(QPalette::WindowText, toneColor(tone, pal)); });
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLabel* calloutName(const QString& text, QWidget* parent) {
    auto* label = new ElidingLabel(parent, Qt::ElideMiddle);
    label->setMinimumWidth(20);
    // Ignoring the width hint keeps a long name from widening the column; the layout may shrink
    // the label to 20 pixels.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, label->font()));
    label->setFullText(text);
    label->setToolTip(text);
    return label;
}

QWidget* twoColumnForm(QWidget* parent, QFormLayout*& form) {
    auto* box = new QWidget(parent);
    // The box owns the form, so the caller adds rows through the reference but must not delete it.
    form = new QFormLayout(box);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    return box;
}

QToolButton* button(const QString& title, const QString& symbol, const QString& help, bool small, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(title);
    b->setIcon(symbol.isEmpty() ? QIcon() : symbolIcon(symbol.toStdString()));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setToolTip(help);
    b->setAccessibleName(title);
    if (small) {
        b->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, b->font()));
        b->setIconSize(QSize(12, 12));
    } else {
        b->setIconSize(QSize(16, 16));
    }
    return b;
}

} // namespace quarn::InspectorStyle
