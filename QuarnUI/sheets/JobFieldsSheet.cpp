/*
 * Edits a working copy of the project's job fields, taken when the sheet is built, and writes it
 * back only through done(). The changes made here end in refresh(), which brings the list, the
 * settings of the selected field and the Done button in line with the copy. Model changes reach
 * the same refresh() through a batcher, but they renew just the values shown in captions and
 * previews, not the copy. Widgets are kept across refreshes: rows are rebuilt when the number of
 * fields changes, the settings when another field is selected.
 */
#include "QuarnUI/sheets/JobFieldsSheet.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/sheets/JobFieldSettings.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LaunchScroll.h"
#include "QuarnUI/look/LayersStyle.h"

namespace quarn {

namespace {

// One field of the list: its symbol, name and next value; a click selects it.
class FieldListRow : public QToolButton {
public:
    FieldListRow(QWidget* parent) : QToolButton(parent) {
        setAutoRaise(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(4, 4, 4, 4);
        line->setSpacing(10);
        symbol = new QLabel(this);
        symbol->setFixedWidth(22);
        line->addWidget(symbol);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        title = new QLabel(this);
        QFont medium = title->font();
        medium.setWeight(QFont::Medium);
        title->setFont(medium);
        caption = new QLabel(this);
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        caption->setFont(small);
        caption->setForegroundRole(QPalette::PlaceholderText);
        text->addWidget(title);
        text->addWidget(caption);
        line->addLayout(text, 1);
        asked = new QLabel(this);
        asked->setToolTip("Asked before running");
        asked->setPixmap(symbolIcon("questionmark.bubble").pixmap(16, 16));
        line->addWidget(asked);
        check = new QLabel(this);
        check->setPixmap(tintedSymbolIcon("checkmark", LayersStyle::actionBlue).pixmap(16, 16));
        line->addWidget(check);
        // The labels cover the button and would otherwise be the widgets under the mouse; letting
        // events through leaves hover and click to the row itself.
        for (QLabel* l : {symbol, title, caption, asked, check}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // QToolButton sizes itself from its own text and icon, which stay unset here. The content sits
    // in the layout, so both hints come from there; without them a row would be too small for its
    // two lines.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

    QLabel* symbol;
    QLabel* title;
    QLabel* caption;
    QLabel* asked;
    QLabel* check;
};

} // namespace

JobFieldsSheet::JobFieldsSheet(Fields& fields, const Document& document, ModelChanges& changes, QWidget* parent)
    : QDialog(parent), fields_(fields), document_(document), draft_(document.project()) {
    setObjectName("JobFieldsSheet");
    setWindowTitle("Job Fields");
    setFixedSize(sheetWidth, sheetHeight);
    setProperty("commitsNumbersWhileTyping", true);
    const SheetParts::TitledBody parts = SheetParts::titledBody(this, "Job Fields", 20);
    QLabel* intro = SheetParts::caption(
        "Values that change from run to run: names, numbers, dates. Put them in text or a barcode with Insert field.",
        this);
    intro->setContentsMargins(20, 4, 20, 0);
    parts.column->addWidget(intro);

    QFormLayout* form = nullptr;
    // formSection hands its layout back through form, so this call has to come before the first
    // addRow.
    QGroupBox* listBox = SheetParts::formSection({}, form, parts.body);
    empty_ = SheetParts::caption("No fields yet.", listBox);
    empty_->setObjectName("noFields");
    form->addRow(empty_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(0);
    form->addRow(rows_);
    add_ = new QToolButton(listBox);
    add_->setObjectName("addField");
    add_->setText("Add Field");
    add_->setIcon(tintedSymbolIcon("plus.circle", LayersStyle::actionBlue));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(add_);
    for (JobField::Kind k : JobFieldTexts::addMenuKinds()) {
        QAction* a = menu->addAction(qs(std::string(JobField::label(k))));
        connect(a, &QAction::triggered, this, [this, k] { add(k); });
    }
    add_->setMenu(menu);
    form->addRow(add_);
    parts.sections->addWidget(listBox);
    settingsSlot_ = new QVBoxLayout;
    parts.sections->addLayout(settingsSlot_);
    parts.sections->addStretch(1);
    parts.scroll->setWidget(parts.body);
    launchScrollAnchor(parts.scroll);
    parts.column->addWidget(parts.scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 20, 20, 20);
    footer->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    done_ = new QPushButton("Done", this);
    done_->setObjectName("done");
    done_->setDefault(true);
    // The lambda picks the done() without arguments, which checks and applies the draft; QDialog's
    // done(int) would close the sheet without writing anything back.
    connect(done_, &QPushButton::clicked, this, [this] { done(); });
    footer->addWidget(cancel_);
    footer->addWidget(done_);
    parts.column->addLayout(footer);
    // Captions and previews follow the project's values (date, file name, counter).
    (new RefreshBatcher([this] { refresh(); }, this))->watch(&changes, &ModelChanges::changed);
    // Comes last because it uses the list, the settings slot and the Done button created above.
    refresh();
}

void JobFieldsSheet::add(JobField::Kind kind) {
    draft_.add(kind);
    refresh();
}

void JobFieldsSheet::select(const Uuid& id) {
    draft_.selected = id;
    refresh();
}

void JobFieldsSheet::deleteSelected() {
    const auto i = draft_.selectedIndex();
    // With nothing selected there is nothing to delete.
    if (!i) return;
    draft_.requestDelete(*i);
    // A pending delete waits for the user's answer, and the message box refreshes the sheet once
    // it closes. Otherwise the sheet is redrawn at once.
    if (draft_.pendingDelete)
        askToDelete();
    else
        refresh();
}

void JobFieldsSheet::askToDelete() {
    auto* box = new QMessageBox(this);
    box->setObjectName("deleteField");
    box->setIcon(QMessageBox::Warning);
    box->setText(qs(draft_.deleteTitle()));
    box->setInformativeText(qs(draft_.deleteMessage()));
    QPushButton* del = box->addButton("Delete", QMessageBox::DestructiveRole);
    del->setObjectName("delete");
    box->addButton(QMessageBox::Cancel)->setObjectName("cancel");
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    // open() returns immediately, so the answer is handled here and not after the call.
    connect(box, &QMessageBox::finished, this, [this, box, del] {
        // Any way out but Delete keeps the field.
        if (box->clickedButton() == del)
            draft_.confirmDelete();
        else
            draft_.cancelDelete();
        // The box is still emitting finished, so it may only be deleted later. confirm_ is a
        // QPointer and turns null by itself when that happens.
        box->deleteLater();
        refresh();
    });
    confirm_ = box;
    box->open();
}

void JobFieldsSheet::done() {
    // Guards calls that do not come from the button, which is disabled while a problem exists.
    if (draft_.hasProblem()) return;
    fields_.applyJobFieldEdits(draft_.drafts);
    accept();
}

void JobFieldsSheet::refresh() {
    rebuildRows();
    rebuildSettings();
    done_->setEnabled(!draft_.hasProblem());
}

void JobFieldsSheet::rebuildRows() {
    const TextFieldValues values = fields_.fieldValues(document_.project());
    empty_->setVisible(draft_.drafts.empty());
    // A row belongs to a position, not to a field. Renaming or selecting keeps the widgets and
    // only rewrites their content below; going from 2 fields to 3 clears both rows and builds
    // three.
    if (shownRows_ != draft_.drafts.size()) {
        SheetParts::clear(rows_);
        for (std::size_t i = 0; i < draft_.drafts.size(); ++i) {
            auto* row = new FieldListRow(rows_->parentWidget());
            connect(row, &QToolButton::clicked, this, [this, i] {
                // The field is looked up at the time of the click, so the row selects whatever now
                // stands at its position. The bounds check covers a list that has become shorter
                // since.
                if (i < draft_.drafts.size()) select(draft_.drafts[i].id);
            });
            rows_->addWidget(row);
        }
        shownRows_ = draft_.drafts.size();
    }
    for (std::size_t i = 0; i < draft_.drafts.size(); ++i) {
        const JobField& f = draft_.drafts[i];
        // The cast holds because only FieldListRow widgets are added to this layout, one for each
        // draft and in the same order.
        auto* row = static_cast<FieldListRow*>(rows_->itemAt(static_cast<int>(i))->widget());
        row->setObjectName(qs("row-" + std::to_string(i)));
        row->symbol->setPixmap(tintedSymbolIcon(std::string(JobFieldTexts::symbol(f.kind)), LayersStyle::actionBlue)
                                   .pixmap(18, 18));
        row->title->setText(qs(JobFieldTexts::rowTitle(f)));
        row->caption->setText(qs(JobFieldTexts::rowCaption(f, values)));
        row->asked->setVisible(f.askBeforeRunning);
        row->check->setVisible(draft_.selected == f.id);
        row->setAccessibleName(qs(JobFieldTexts::rowTitle(f)));
    }
}

void JobFieldsSheet::rebuildSettings() {
    const TextFieldValues values = fields_.fieldValues(document_.project());
    const JobField* f = draft_.selectedField();
    const std::optional<Uuid> id = f ? std::optional<Uuid>(f->id) : std::nullopt;
    // Edits to the same field skip this block and update the existing widget. Replacing it on each
    // edit would destroy the input the user is typing in.
    if (id != settingsFor_) {
        if (settings_) SheetParts::retire(settings_);
        // Cleared before the early return, so settings() gives null when no field is selected.
        settings_ = nullptr;
        settingsFor_ = id;
        if (!f) return;
        const Uuid fid = *id;
        // Both callbacks find the field by id, since a pointer into drafts would dangle once the
        // list grows or shrinks. If the field is gone, get returns a default JobField and set
        // changes no entry.
        auto get = [this, fid] {
            for (const JobField& g : draft_.drafts)
                if (g.id == fid) return g;
            return JobField{};
        };
        auto set = [this, fid](JobField g) {
            for (JobField& h : draft_.drafts)
                if (h.id == fid) h = std::move(g);
            refresh();
        };
        // Deleting goes by the selection, which matches this widget because it is built for the
        // selected field.
        settings_ = new JobFieldSettings({get, set}, draft_.problem(*f), values, [this] { deleteSelected(); },
                                         settingsSlot_->parentWidget());
        settingsSlot_->addWidget(settings_);
        return;
    }
    if (settings_ && f) settings_->refresh(draft_.problem(*f), values);
}

} // namespace quarn
