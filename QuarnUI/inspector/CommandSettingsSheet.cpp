/*
 * Shows the parameters of one vector command and runs it on Apply. The form edits the values in
 * request_ directly, so it has to be deleted before those values are replaced or destroyed, which
 * shapes the destructor and the Defaults path. Accepting and rejecting both end in done(), which
 * clears the request held by Editing. Apply therefore copies what it needs, closes, and only then
 * runs the command.
 */
#include "QuarnUI/inspector/CommandSettingsSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Widgets/ParameterFormWidget.h"
#include "QuarnUI/inspector/InspectorStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {

// The command is used unchecked from the window title on, so a request must carry one.
CommandSettingsSheet::CommandSettingsSheet(const Document& document, Editing& editing,
                                           Editing::CommandSettingsRequest request, QWidget* parent)
    : QDialog(parent), document_(document), editing_(editing), request_(std::move(request)) {
    setObjectName("CommandSettingsSheet");
    setWindowTitle(QString::fromStdString(request_.command->title()));
    setFixedWidth(sheetWidth);
    setProperty("commitsNumbersWhileTyping", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(inset, inset, inset, 0);
    titleRow->setSpacing(8);
    auto* icon = new QLabel(this);
    QLabel* title = InspectorStyle::sheetTitle(QString::fromStdString(request_.command->title()), this);
    title->setObjectName("sheet.title");
    // The icon is drawn as high as the title's text, so it follows the font.
    const int side = QFontMetrics(title->font()).height();
    icon->setPixmap(ViewStyle::symbol(QString::fromStdString(request_.command->symbol()),
                                      palette().color(QPalette::WindowText))
                        .pixmap(side, side));
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    const std::string summary = request_.command->summary();
    if (!summary.empty()) {
        QLabel* text = InspectorStyle::secondaryText(QString::fromStdString(summary), false, this);
        text->setObjectName("sheet.summary");
        text->setContentsMargins(inset, 2, inset, 0);
        column->addWidget(text);
    }

    // The form has a layout of its own, so a rebuilt one lands in the same place above the
    // buttons.
    formHolder_ = new QVBoxLayout;
    formHolder_->setContentsMargins(inset, 12, inset, 0);
    column->addLayout(formHolder_);
    buildForm();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(inset, inset, inset, inset);
    auto* defaults = new QPushButton("Defaults", this);
    defaults->setObjectName("sheet.defaults");
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would press the
    // one with the focus. Defaults and Cancel opt out, which leaves Enter to Apply.
    defaults->setAutoDefault(false);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("sheet.cancel");
    cancel->setAutoDefault(false);
    auto* applyButton = new QPushButton("Apply", this);
    applyButton->setObjectName("sheet.apply");
    applyButton->setDefault(true);
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(applyButton);
    column->addLayout(buttons);

    connect(defaults, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
}

// Left to Qt, child widgets are deleted by the QWidget base destructor, which runs after request_
// is gone.
CommandSettingsSheet::~CommandSettingsSheet() {
    // The form's fields commit into the request's values as they go, so they
    // must go while the values are still there.
    delete form_;
}

void CommandSettingsSheet::buildForm() {
    // A field being edited commits as it goes, so the old form goes first.
    delete form_;
    // Created without a parent; adding it to the layout makes the sheet its owner.
    form_ = new ParameterFormWidget(request_.command->parameters(), request_.values, document_.project().job.units);
    form_->setObjectName("sheet.form");
    formHolder_->addWidget(form_);
}

void CommandSettingsSheet::restoreDefaults() {
    delete form_;
    // buildForm() deletes form_ again, so the pointer must be null by then or the same form would
    // be deleted twice.
    form_ = nullptr;
    request_.values = ParameterValues{};
    buildForm();
}

void CommandSettingsSheet::apply() {
    // A field still being edited hands its number over first.
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // Copied only after the focus was cleared, so the last number typed is included. Sanitizing
    // works on the copy.
    ParameterValues values = request_.values;
    values.sanitize(request_.command->parameters());
    // Closing runs done() and may lead to the sheet's end, so from accept() on only these locals
    // are used. The shared pointer keeps the command alive after the request is cleared.
    const std::shared_ptr<VectorCommand> command = request_.command;
    Editing& editing = editing_;
    accept();
    editing.run(command, values);
}

// Overridden here because accept() and reject() both pass through it, so the request is cleared
// however the sheet is closed.
void CommandSettingsSheet::done(int result) {
    QDialog::done(result);
    editing_.setCommandSettings(std::nullopt);
}

} // namespace quarn
