#include "QuarnKit/Widgets/FormStyling.h"

#include "QuarnKit/Forms/FormCategory.h"
#include "QuarnKit/Widgets/FormCategoryChip.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quarn {

namespace {

// Closing the popup by clicking elsewhere clears the button's flag.
class PopoverFrame : public QFrame {
public:
    PopoverFrame(QWidget* parent, std::function<void()> closed) : QFrame(parent, Qt::Popup), closed_(std::move(closed)) {}

protected:
    void hideEvent(QHideEvent* e) override {
        QFrame::hideEvent(e);
        if (closed_) closed_();
    }

private:
    std::function<void()> closed_;
};

} // namespace

InfoButton::InfoButton(const QString& detail, QWidget* parent) : QToolButton(parent), detail_(detail) {
    if (const auto& icons = symbolIcons()) {
        setIcon(icons("info.circle"));
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        setText(QStringLiteral("i"));
    }
    setAutoRaise(true);
    setToolTip(detail);
    setAccessibleName(QStringLiteral("More about this setting"));
    setForegroundRole(QPalette::PlaceholderText);
    connect(this, &QToolButton::clicked, this, &InfoButton::toggle);
}

InfoButton::~InfoButton() { delete popover_; }

QWidget* makeLabelledRow(const QString& label, QWidget* content, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // A setting's name reads as the other titles do: grey stands for what is
    // disabled or a placeholder, and an optional setting is neither.
    auto* title = new QLabel(label, row);
    layout->addWidget(title);
    layout->addStretch(1);
    content->setParent(row);
    layout->addWidget(content);
    return row;
}

std::function<QIcon(const std::string& symbol)>& InfoButton::symbolIcons() {
    static std::function<QIcon(const std::string&)> icons;
    return icons;
}

void InfoButton::toggle() {
    if (showing_) {
        if (popover_) popover_->hide();
        showing_ = false;
        return;
    }
    if (!popover_) {
        popover_ = new PopoverFrame(nullptr, [this] { showing_ = false; });
        auto* layout = new QVBoxLayout(popover_);
        layout->setContentsMargins(popoverPadding, popoverPadding, popoverPadding, popoverPadding);
        auto* text = new QLabel(detail_, popover_);
        text->setWordWrap(true);
        text->setFixedWidth(popoverWidth);
        text->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        layout->addWidget(text);
    }
    showing_ = true;
    popover_->move(mapToGlobal(QPoint(width(), 0)));
    popover_->show();
}

QWidget* makeSectionChipHeader(const QString& title, QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(new FormCategoryChip(FormCategories::fromSectionHeading(title.toStdString()),
                                           FormCategoryChip::headerSize, header));
    auto* text = new QLabel(title, header);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    header->setAccessibleName(title);
    return header;
}

QWidget* makeFormCaption(const QString& text, const std::optional<QString>& detail, QWidget* parent) {
    auto* caption = new QWidget(parent);
    auto* layout = new QHBoxLayout(caption);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(text, caption);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    label->setFont(small);
    layout->addWidget(label, 1, Qt::AlignTop);
    if (detail) layout->addWidget(new InfoButton(*detail, caption), 0, Qt::AlignTop);
    return caption;
}

namespace {
constexpr const char* segmentProperty = "quarnSegment";
} // namespace

void markSegment(QAbstractButton* button) { button->setProperty(segmentProperty, true); }

bool isSegment(const QWidget* widget) { return widget && widget->property(segmentProperty).toBool(); }

} // namespace quarn
