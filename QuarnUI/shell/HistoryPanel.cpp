/*
 * Draws the undo and redo steps, the saved versions and the change log as one scrolling column,
 * rebuilt from scratch at each refresh instead of patched row by row. A change notice first
 * decides whether the cached version list must be read again, then asks the batcher for a refresh.
 * The step and Restore buttons only call into the document and leave the widgets alone; the column
 * catches up through the notice. Drawing uses the cached versions, so reloadVersions() has to come
 * before refresh() where both are needed.
 */
#include "QuarnUI/shell/HistoryPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Foundation/ByteCount.h"
#include "QuarnKit/Widgets/ElidingLabel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/shell/EditShortcuts.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

// A row on a faint rounded tint, as every undo, redo and version row is drawn.
class HistoryRow : public QWidget {
public:
    explicit HistoryRow(QWidget* parent) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(HistoryPanel::rowInsetX, HistoryPanel::rowInsetY, HistoryPanel::rowInsetX,
                                   HistoryPanel::rowInsetY);
        layout->setSpacing(6);
    }
    // The cast holds because the constructor installs a QHBoxLayout, and a widget keeps its first
    // layout until that one is deleted.
    QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }

protected:
    // A plain QWidget paints nothing of its own here, so the tint is drawn by hand, without an
    // outline. The colour is taken from the palette at each paint and follows a palette change;
    // the labels and the button paint on top.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ViewStyle::secondary(palette(), HistoryPanel::rowFillOpacity));
        p.drawRoundedRect(QRectF(rect()), HistoryPanel::rowRadius, HistoryPanel::rowRadius);
    }
};

QLabel* styledLabel(const QString& text, ViewStyle::TextStyle style, bool secondary, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Labels can carry text from a design, and QLabel would otherwise guess the format and render
    // anything that looks like rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ViewStyle::font(style, parent->font()));
    if (secondary) {
        ViewStyle::tint(label,
                        [](QPalette& pal) { pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal)); });
    }
    return label;
}

// One line, cut with an ellipsis when the panel is narrow.
QLabel* oneLineLabel(const QString& text, QWidget* parent) {
    auto* label = new ElidingLabel(parent);
    // With an ignored width hint a long text can't force the column wider than the panel; the
    // label takes what the layout gives it, and the tooltip keeps the whole text.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setFullText(text);
    label->setToolTip(text);
    return label;
}

QToolButton* miniButton(const QString& text, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, parent->font()));
    return button;
}

QString utf8(const std::string& text) { return QString::fromStdString(text); }

} // namespace

HistoryPanel::HistoryPanel(Document& document, ModelChanges& changes, QWidget* parent)
    : QWidget(parent), document_(document) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = ViewStyle::columnScroll(this);
    outer->addWidget(scroll_);

    // Taken before the connection below, so that the first notice is compared with the state the
    // panel was built from.
    lastDirty_ = document_.dirty();
    lastProjectID_ = document_.project().projectID;
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    // The version list is read again only for the cases tested here; any other notice just
    // redraws. A second edit of a design that is already dirty, for example, leaves the list
    // alone, while a save that turns dirty from true to false reloads it.
    connect(&changes, &ModelChanges::changed, this, [this](ModelChanges::Change change) {
        // A save's version shows once it is kept; a new project id is another
        // design's list.
        if (change.testFlag(ModelChanges::Topic::Versions) || document_.dirty() != lastDirty_ ||
            document_.project().projectID != lastProjectID_) {
            lastDirty_ = document_.dirty();
            lastProjectID_ = document_.project().projectID;
            reloadVersions();
        }
        batcher_->request();
    });
    reloadVersions();
    refresh();
}

HistoryPanel::~HistoryPanel() = default;

// Each show reads the versions again, so the list is current when the tab opens even if no notice
// announced a new one.
void HistoryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadVersions();
    refresh();
}

// Fills the cache that addVersionsSection() draws. Nothing is redrawn here, so a caller follows up
// with refresh() or a batcher request.
void HistoryPanel::reloadVersions() { versions_ = document_.versions().versions(document_.project().projectID); }

QString HistoryPanel::time(double date) const {
    return utf8(document_.formatDate(date, datetext::Style::shortStyle, datetext::Style::shortStyle));
}

// Builds the new column completely before the old one is taken out, then swaps them in the scroll
// area.
void HistoryPanel::refresh() {
    // Read while the old content is still in place and written back after the swap, so that a step
    // or an edit doesn't throw the reader back to the top.
    const int scrolled = scroll_->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setObjectName("historyContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    build(*column);
    column->addStretch(1);
    // The old content may hold the very button whose click led here. setWidget() would delete it
    // at once, so it is taken out first and left to the event loop to delete.
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(content);
    scroll_->verticalScrollBar()->setValue(scrolled);
}

// The sections appear in the order of these calls. Each one finds the parent for its widgets
// through column.parentWidget(), so the column must already be installed on a widget, as refresh()
// does.
void HistoryPanel::build(QVBoxLayout& column) {
    addUndoSection(column);
    addRedoSection(column);
    addVersionsSection(column);
    addChangeLogSection(column);
}

void HistoryPanel::addUndoSection(QVBoxLayout& column) {
    QWidget* host = column.parentWidget();
    column.addWidget(new SectionHeader("Undo", host));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    // "Undo <label>" for the top entry; the bare verb, disabled, with nothing to step.
    auto stepButton = [&](const char* name, const char* symbol, const QString& verb,
                          const std::vector<Document::UndoEntry>& stack, void (Document::*step)()) {
        auto* button = new QToolButton(host);
        button->setObjectName(name);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(symbolIcon(symbol));
        // The top of a stack is its last element, so back() names the step that the next click
        // takes; the empty case is tested first because back() needs an element.
        button->setText(stack.empty() ? verb : verb + " " + OutsideText::name(stack.back().label).text());
        button->setEnabled(!stack.empty());
        // The member pointer is captured by value, since the parameters of stepButton are gone by
        // the time of a click.
        connect(button, &QToolButton::clicked, this, [this, step] { (document_.*step)(); });
        return button;
    };
    auto* undo = stepButton("undoButton", "arrow.uturn.backward", "Undo", document_.undoStack(), &Document::undo);
    auto* redo = stepButton("redoButton", "arrow.uturn.forward", "Redo", document_.redoStack(), &Document::redo);
    buttons->addWidget(undo);
    buttons->addWidget(redo);
    buttons->addStretch(1);
    column.addLayout(buttons);

    auto* hint = styledLabel(EditShortcuts::hint(), ViewStyle::TextStyle::caption2, true, host);
    hint->setObjectName("keyHint");
    column.addWidget(hint);

    // Expected with the next step to undo first, because row 0 is wired to a single undo. This is
    // the opposite end from the stack above, where that entry is at the back.
    const std::vector<std::string> history = document_.undoHistory();
    if (history.empty()) {
        column.addWidget(styledLabel("No changes to undo in this session.", ViewStyle::TextStyle::caption, true, host));
        return;
    }
    addStepRows(column, history, undoRows, "Undo", "Undo to here", "undoRowButton", [this] { document_.undo(); });
    // Counts what the cap left out: with 55 entries, 40 rows are drawn and the line reads "…and 15
    // more".
    if (history.size() > undoRows)
        column.addWidget(styledLabel(QString::fromUtf8("…and %1 more").arg(history.size() - undoRows),
                                     ViewStyle::TextStyle::caption2, true, host));
}

void HistoryPanel::addRedoSection(QVBoxLayout& column) {
    const std::vector<std::string> history = document_.redoHistory();
    // With nothing to redo the whole section is left out, heading included, whereas the undo
    // section keeps its heading and shows a sentence instead.
    if (history.empty()) return;
    QWidget* host = column.parentWidget();
    auto* header = new SectionHeader("Redo", host);
    header->setObjectName("redoHeader");
    column.addWidget(header);
    addStepRows(column, history, redoRows, "Redo", "Redo to here", "redoRowButton", [this] { document_.redo(); });
}

// Row n steps n + 1 times, back to the state before that entry.
void HistoryPanel::addStepRows(QVBoxLayout& column, const std::vector<std::string>& labels, std::size_t limit,
                               const QString& first, const QString& later, const char* buttonName,
                               const std::function<void()>& step) {
    QWidget* host = column.parentWidget();
    for (std::size_t i = 0; i < std::min(labels.size(), limit); ++i) {
        auto* row = new HistoryRow(host);
        auto* label = oneLineLabel(OutsideText::name(labels[i]).text(), row);
        label->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
        row->row()->addWidget(label, 1);
        // Row 0 is a single step and gets the short wording; the rows below it also undo or redo
        // everything listed above them.
        auto* button = miniButton(i == 0 ? first : later, row);
        button->setObjectName(buttonName);
        // Both captures are copies: the caller's function object is a temporary that ends with
        // addStepRows(), long before a click. With rows C, B, A, the button on B has i = 1 and
        // steps twice, through C and then B, leaving A in place.
        connect(button, &QToolButton::clicked, this, [step, i] {
            for (std::size_t n = 0; n <= i; ++n) step();
        });
        row->row()->addWidget(button);
        column.addWidget(row);
    }
}

void HistoryPanel::addVersionsSection(QVBoxLayout& column) {
    QWidget* host = column.parentWidget();
    column.addWidget(new SectionHeader("Saved versions", host));
    if (versions_.empty()) {
        // A design without a file has to be saved first, so the two empty texts tell these
        // situations apart.
        const char* text = document_.fileURL()
                               ? "No earlier versions yet. Each save keeps a copy you can come back to."
                               : "Save the job to start keeping versions. Each save keeps a copy you can come back to.";
        auto* label = styledLabel(text, ViewStyle::TextStyle::caption, true, host);
        label->setWordWrap(true);
        label->setObjectName("versionsEmpty");
        column.addWidget(label);
        return;
    }
    for (const VersionStore::Version& version : versions_) {
        auto* row = new HistoryRow(host);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        const QString when = time(version.date);
        const QString size = QString::fromStdString(fileByteCount(version.size));
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        // A labelled version shows its label as the title and moves the time down beside the size;
        // without a label the time becomes the title and only the size is left for the second
        // line.
        if (version.label) {
            title = styledLabel(utf8(*version.label), ViewStyle::TextStyle::callout, false, row);
            title->setWordWrap(true);
            // Caps the wrapped title at two lines plus two pixels of slack: a line spacing of 17
            // gives 36. A longer label is cut off there, so one version can't fill the panel.
            title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 2);
            detail = styledLabel(when + QString::fromUtf8(" · ") + size, ViewStyle::TextStyle::caption2, true, row);
        } else {
            title = styledLabel(when, ViewStyle::TextStyle::callout, false, row);
            detail = styledLabel(size, ViewStyle::TextStyle::caption2, true, row);
        }
        title->setObjectName("versionTitle");
        detail->setObjectName("versionDetail");
        text->addWidget(title);
        text->addWidget(detail);
        row->row()->addLayout(text, 1);
        auto* restore = miniButton("Restore", row);
        restore->setObjectName("restoreButton");
        // The version is captured by value because reloadVersions() replaces versions_, and a
        // restore may trigger that while the handler is still running; a reference into the vector
        // would then dangle.
        connect(restore, &QToolButton::clicked, this, [this, version] { document_.restoreVersion(version); });
        row->row()->addWidget(restore, 0, Qt::AlignVCenter);
        column.addWidget(row);
    }
    column.addWidget(
        styledLabel("Restoring is undoable and keeps the change log.", ViewStyle::TextStyle::caption2, true, host));
}

void HistoryPanel::addChangeLogSection(QVBoxLayout& column) {
    QWidget* host = column.parentWidget();
    column.addWidget(new SectionHeader("Change log", host));
    const std::vector<ChangeEntry>& log = *document_.project().changeLog;
    if (log.empty()) {
        column.addWidget(
            styledLabel("Edits are recorded here and saved with the file.", ViewStyle::TextStyle::caption, true, host));
        return;
    }
    auto* entries = new QVBoxLayout;
    entries->setSpacing(4);
    const std::size_t shown = std::min(log.size(), changeLogRows);
    for (std::size_t n = 0; n < shown; ++n) {
        // New entries are at the end of the log, so it is read backwards. With 250 entries and a
        // cap of 100, n = 0 gives index 249 and n = 99 gives index 150.
        const ChangeEntry& entry = log[log.size() - 1 - n];
        auto* label = oneLineLabel(utf8(entry.label), host);
        label->setObjectName("changeLabel");
        label->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
        entries->addWidget(label);
        entries->addWidget(styledLabel(time(entry.date) + QString::fromUtf8(" · ") +
                                           QString("%1 vectors, %2 toolpaths").arg(entry.pathCount).arg(entry.toolpathCount),
                                       ViewStyle::TextStyle::caption2, true, host));
    }
    column.addLayout(entries);
    // Appears only when entries were left out; exactly 100 entries are all shown and need no note.
    if (log.size() > changeLogRows) {
        auto* more = styledLabel(QString("Showing the last %1 of %2 entries.").arg(changeLogRows).arg(log.size()),
                                 ViewStyle::TextStyle::caption2, true, host);
        more->setObjectName("changeLogMore");
        column.addWidget(more);
    }
}

} // namespace quarn
