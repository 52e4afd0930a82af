/*
 * Offers placeholders to append to a text owned by someone else, and previews that text with its
 * fields filled in. The text is reached through the text_ and setText_ callbacks and no copy is
 * kept here, so the owner has to call refresh after changing it by other means. Opening the menu
 * rebuilds it from the current project, and picking an entry writes the longer text back and
 * updates the preview.
 */
#include "QuarnUI/sheets/FieldInsertRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Arrays/JobFields.h"
#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/sheets/JobSetupSheet.h"
#include "QuarnUI/sheets/SheetParts.h"

namespace quarn {

FieldInsertRow::FieldInsertRow(Fields& fields, const Document& document, ModelChanges& changes,
                               std::function<std::string()> text, std::function<void(std::string)> setText,
                               QWidget* parent)
    : QWidget(parent), fields_(fields), document_(document), changes_(changes), text_(std::move(text)),
      setText_(std::move(setText)) {
    setObjectName("FieldInsertRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setObjectName("insertField");
    button_->setText("Insert field");
    button_->setToolTip("Your job fields, the date, time, file or job name, material, or a counter that goes up by one "
                        "each time the job is saved as G-code or sent to the laser");
    button_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(button_);
    button_->setMenu(menu_);
    // Fields, their names and the previewed values can change between openings, so the entries are
    // made anew each time.
    connect(menu_, &QMenu::aboutToShow, this, [this] { fillMenu(); });
    row->addWidget(button_, 0, Qt::AlignTop);
    shows_ = SheetParts::caption({}, this);
    shows_->setObjectName("fieldShows");
    shows_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(shows_, 1);
    fillMenu();
    refresh();
}

// Built-in entries are sorted by their bare title before the value is added, so their order
// doesn't move as values change. An entry titled Material whose token yields Oak reads "Material:
// Oak".
FieldInsertRow::Menu FieldInsertRow::menuNow() const {
    const TextFieldValues values = fields_.fieldValues(document_.project());
    Menu m;
    for (const auto& item : JobFields::menuItems(*document_.project().jobFields, values)) m.jobFields.push_back({item.token, item.title});
    m.jobFields = DisplayOrder::sorted(m.jobFields, [](const Entry& e) { return e.title; });
    std::vector<Entry> builtIn;
    for (const auto& item : TextFields::menu) builtIn.push_back({std::string(item.token), std::string(item.title)});
    for (Entry& e : DisplayOrder::sorted(builtIn, [](const Entry& e) { return e.title; }))
        m.builtIn.push_back({e.token, e.title + ": " + TextFields::substitute(e.token, values)});
    return m;
}

// The values are needed for the test as well as the substitution. A text without fields gives an
// empty string, which refresh takes as the sign to hide the label.
QString FieldInsertRow::shows() const {
    const std::string text = text_();
    const TextFieldValues values = fields_.fieldValues(document_.project());
    if (!TextFields::containsFields(text, values)) return {};
    return "Shows: " + qs(TextFields::substitute(text, values));
}

void FieldInsertRow::refresh() {
    const QString s = shows();
    shows_->setText(s);
    shows_->setVisible(!s.isEmpty());
}

void FieldInsertRow::fillMenu() {
    // Clearing also deletes the actions the menu owns, and their connections go with them, so
    // repeated openings don't pile up handlers.
    menu_->clear();
    const Menu m = menuNow();
    auto add = [this](const Entry& e) {
        QAction* a = menu_->addAction(buttonText(qs(e.title)));
        a->setData(qs(e.token));
        // The handler keeps its own copy of the token because the entries live in a local that is
        // gone by the time of the click.
        const std::string token = e.token;
        connect(a, &QAction::triggered, this, [this, token] {
            // The text is fetched at the click, not when the menu was filled, so later typing is
            // kept. The token goes at the end, wherever the cursor is.
            setText_(text_() + token);
            refresh();
        });
    };
    if (!m.jobFields.empty()) {
        menu_->addSection("Job fields");
        for (const auto& e : m.jobFields) add(e);
    }
    menu_->addSection("Built in");
    for (const auto& e : m.builtIn) add(e);
    // "Edit Fields…" arrives with the Job Fields sheet.
    if (JobSetupSheet::fieldsSheet) {
        menu_->addSeparator();
        QAction* edit = menu_->addAction("Edit Fields…");
        connect(edit, &QAction::triggered, this, [this] {
            // The hook may return null, and then nothing opens.
            QDialog* sheet = JobSetupSheet::fieldsSheet(fields_, document_, changes_, window());
            if (!sheet) return;
            sheet->setWindowModality(Qt::WindowModal);
            // open returns at once, so the sheet can't be deleted here; it deletes itself once it
            // has finished.
            connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
            sheet->open();
        });
    }
}

} // namespace quarn
