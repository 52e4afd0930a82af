/*
 * Runs a type-ahead search in which the keyboard focus never leaves the text field. Each change of
 * text passes through textChanged() to rebuild(), which ranks the accepted bits into matches_ and
 * writes one list row per match, and then to showState(), which decides what is visible. Row
 * numbers in the list are indexes into matches_, so the two are always refilled together. Mouse
 * and keys meet in setHighlight() and pick(), and pick() hands the chosen bit to onPick.
 */
#include "QuarnUI/toollibrary/ToolSearchField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Tools/ToolSearch.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

ToolSearchField::ToolSearchField(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    auto* glass = ViewStyle::secondarySymbol("magnifyingglass", 14, this);
    field_ = new QLineEdit(this);
    field_->setObjectName("toolSearch");
    field_->setPlaceholderText(placeholder);
    // Named, so a sheet that rebuilds its rows can give the caret back to it.
    field_->setAccessibleName(placeholder);
    // The filter sees the arrow, Enter and Escape keys before the line edit does, so they can
    // steer the list while the caret stays in the field.
    field_->installEventFilter(this);
    clear_ = new QToolButton(this);
    clear_->setObjectName("toolSearchClear");
    clear_->setIcon(ViewStyle::symbol("xmark.circle.fill", ViewStyle::secondary(palette())));
    clear_->setToolTip("Clear");
    clear_->setAutoRaise(true);
    row->addWidget(glass);
    row->addWidget(field_, 1);
    row->addWidget(clear_);
    col->addLayout(row);
    list_ = new QListWidget(this);
    list_->setObjectName("toolSuggestions");
    // Without mouse tracking, itemEntered would fire only with a button held down, and the
    // highlight would not follow the pointer.
    list_->setMouseTracking(true);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setUniformItemSizes(true);
    col->addWidget(list_);
    noMatch_ = new QLabel(this);
    noMatch_->setObjectName("toolNoMatch");
    noMatch_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    noMatch_->setContentsMargins(4, 0, 0, 0);
    ViewStyle::tint(noMatch_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    col->addWidget(noMatch_);

    connect(field_, &QLineEdit::textChanged, this, [this] { textChanged(); });
    connect(clear_, &QToolButton::clicked, this, [this] { field_->clear(); });
    connect(list_, &QListWidget::itemEntered, this, [this](QListWidgetItem* item) { setHighlight(list_->row(item)); });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { pick(list_->row(item)); });
    showState();
}

// Drops the picked-out bits so that the next search filters the new list. The current text is
// searched again at once, but the highlight and a dismissed list stay as they are and
// onTextChanged is not called.
void ToolSearchField::setTools(std::shared_ptr<const std::vector<Tool>> tools, std::function<bool(const Tool&)> keep) {
    source_ = std::move(tools);
    keep_ = std::move(keep);
    tools_.reset();
    rebuild();
}

void ToolSearchField::setUnits(Units units) {
    if (units == units_) return;
    units_ = units;
    rebuild();
}

void ToolSearchField::setText(const QString& text) {
    // QLineEdit::setText() moves the caret to the end and clears the undo history, even for equal
    // text. The check lets an owner echo the text back while the user is typing in the middle of
    // it.
    if (field_->text() != text) field_->setText(text);
}

QString ToolSearchField::text() const { return field_->text(); }

// New text starts again at the best match and reopens a list closed with Escape. The callback
// comes last, so an owner that reads matches() from it gets the new ones.
void ToolSearchField::textChanged() {
    highlight_ = 0;
    dismissed_ = false;
    rebuild();
    if (onTextChanged) onTextChanged(field_->text());
}

void ToolSearchField::rebuild() {
    matches_.clear();
    const std::string query = field_->text().toStdString();
    // Nothing typed matches nothing: the bits are not picked out for it.
    if (!query.empty()) {
        // Filled on the first search after setTools() and kept for later keystrokes, so `keep`
        // runs once per bit and not once per letter.
        if (!tools_) {
            tools_.emplace();
            if (source_)
                for (const Tool& t : *source_)
                    if (!keep_ || keep_(t)) tools_->push_back(t);
        }
        for (auto& m : ToolSearch::rank(*tools_, query, maxRows)) matches_.push_back(std::move(m.tool));
    }
    list_->clear();
    const QFontMetrics metrics = list_->fontMetrics();
    for (const Tool& t : matches_) {
        // A bit's name and folder may come from a library made elsewhere.
        auto* item = new QListWidgetItem(
            OutsideText::name(ToolNaming::shortName(t)).elided(metrics, outside::roomWidth(metrics)) + "\n" +
                OutsideText::name(ToolLibraryRules::detail(t, units_)).elided(metrics, outside::roomWidth(metrics)),
            list_);
        item->setToolTip(OutsideText::name(t.name).text() + "\n" +
                         OutsideText::name(ToolHierarchy::breadcrumb(t.group)).text());
        item->setSizeHint(QSize(0, rowHeight));
        item->setData(Qt::UserRole, QString::fromStdString(t.id.string()));
    }
    // Nine matches give min(9, 6) * 40 = 240 pixels plus the frame at top and bottom, and the
    // other three rows are reached by scrolling. Two matches give 80. This relies on the size hint
    // of rowHeight set on each item.
    list_->setFixedHeight(std::min<int>(static_cast<int>(matches_.size()), visibleRows) * rowHeight +
                          2 * list_->frameWidth());
    showState();
}

// The list and the no-match line exclude each other, and both hide when the field is empty or the
// list was dismissed.
void ToolSearchField::showState() {
    const bool typed = !field_->text().isEmpty();
    clear_->setVisible(typed);
    list_->setVisible(typed && !dismissed_ && !matches_.empty());
    noMatch_->setVisible(typed && !dismissed_ && matches_.empty());
    noMatch_->setText("No bits match \u201C" + field_->text() + "\u201D.");
    // The highlight can point past the end after a search with fewer results, or at 0 in an empty
    // list, so it is checked before use.
    if (highlight_ >= 0 && highlight_ < list_->count()) {
        list_->setCurrentRow(highlight_);
        list_->scrollToItem(list_->item(highlight_));
    }
}

void ToolSearchField::setHighlight(int row) {
    highlight_ = row;
    showState();
}

void ToolSearchField::pick(int row) {
    if (row < 0 || row >= static_cast<int>(matches_.size())) return;
    // A copy, because onPick may lead the owner to call setTools(), and rebuild() would then empty
    // matches_ while the bit is still in use.
    const Tool tool = matches_[static_cast<std::size_t>(row)];
    if (onPick) onPick(tool);
    if (keepText) {
        dismissed_ = true;
        showState();
    } else {
        // Clearing goes through textChanged(), which hides the list and reports the empty text to
        // the owner after onPick has run.
        field_->clear();
    }
}

void ToolSearchField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is drawn in a colour taken from the palette, so it has to be made again when the
    // palette changes.
    if (event->type() == QEvent::PaletteChange)
        clear_->setIcon(ViewStyle::symbol("xmark.circle.fill", ViewStyle::secondary(palette())));
}

bool ToolSearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const int last = static_cast<int>(matches_.size()) - 1;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (highlight_ >= 0 && highlight_ <= last) {
            pick(highlight_);
            return true;
        }
        // With text but no match to pick, Enter is swallowed here and does not travel on to the
        // window. In an empty field it passes through.
        return !field_->text().isEmpty();
    case Qt::Key_Down:
        if (last < 0) return false;
        dismissed_ = false;
        // The ends do not wrap: with last = 2, Down on row 2 gives min(3, 2) = 2, and Up on row 0
        // gives max(-1, 0) = 0. Down also reopens a dismissed list.
        setHighlight(std::min(highlight_ + 1, last));
        return true;
    case Qt::Key_Up:
        if (last < 0) return false;
        setHighlight(std::max(highlight_ - 1, 0));
        return true;
    case Qt::Key_Escape:
        // The first Escape closes the list and keeps the text; a second one is let through, so a
        // surrounding window can react to it.
        if (!field_->text().isEmpty() && !dismissed_) {
            dismissed_ = true;
            showState();
            return true;
        }
        return false;
    default: return false;
    }
}

} // namespace quarn
