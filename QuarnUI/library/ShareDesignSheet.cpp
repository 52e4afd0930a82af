/*
 * Builds a dialog with two pages, the form and the published state, and shows one of them at a
 * time. Edits, picker choices and the model's changed signal all lead to refresh(), which derives
 * texts, visibility and the Publish button from the current state. It also has the pickers
 * refilled when the categories or licences differ from those last used. Publishing hands the
 * form's values to the model, and its answer sets either the error or the published design before
 * the next refresh.
 */
#include "QuarnUI/library/ShareDesignSheet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnCore/Library/CatalogEntry.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnUI/library/LibraryItemDetail.h"
#include "QuarnUI/library/LibraryCaption.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

// The list is a function-local static, so the reference stays valid after the call.
const std::vector<CloudLicense>& ShareDesignSheet::builtInLicenses() {
    static const std::vector<CloudLicense> licenses = {{"CC0-1.0", "Public domain (CC0)", true},
                                                       {"CC-BY-4.0", "Attribution", true}};
    return licenses;
}

std::vector<CloudLicense> ShareDesignSheet::licenses() const {
    return library_.serverLicenses().empty() ? builtInLicenses() : library_.serverLicenses();
}

// Fields are prefilled before their signals are connected, so prefilling causes no refresh; the
// single call at the end fills the pickers and picks the page.
ShareDesignSheet::ShareDesignSheet(LibraryDesign item, LibraryModel& library, std::function<void()> onPublished,
                                   QWidget* parent)
    : QDialog(parent), item_(std::move(item)), library_(library), onPublished_(std::move(onPublished)) {
    setObjectName("share-design");
    setWindowTitle("Share to the Tavren Library");
    setFixedWidth(460);
    auto* col = new QVBoxLayout(this);
    col->setSpacing(12);
    auto* heading = new QLabel("Share to the Tavren Library", this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    col->addWidget(heading);

    form_ = new QWidget(this);
    auto* formCol = new QVBoxLayout(form_);
    formCol->setContentsMargins(0, 0, 0, 0);
    formCol->setSpacing(12);
    auto* fields = new QFormLayout;
    title_ = new QLineEdit(form_);
    title_->setObjectName("share-title");
    fields->addRow("Title", title_);
    summary_ = new QPlainTextEdit(form_);
    summary_->setObjectName("share-summary");
    summary_->setPlaceholderText("One or two sentences");
    summary_->setTabChangesFocus(true);
    // Between two and four lines high: with a line spacing of 16 and a frame width of 1, frame is
    // 10 and the box may be 42 to 74 pixels high.
    const int line = summary_->fontMetrics().lineSpacing();
    const int frame = 2 * summary_->frameWidth() + 8;
    summary_->setMinimumHeight(2 * line + frame);
    summary_->setMaximumHeight(4 * line + frame);
    fields->addRow("Description", summary_);
    category_ = new QComboBox(form_);
    category_->setObjectName("share-category");
    fields->addRow("Category", category_);
    licensePicker_ = new QComboBox(form_);
    licensePicker_->setObjectName("share-license");
    fields->addRow("License", licensePicker_);
    tags_ = new QLineEdit(form_);
    tags_->setObjectName("share-tags");
    tags_->setPlaceholderText("Separated by commas");
    fields->addRow("Tags", tags_);
    formCol->addLayout(fields);
    note_ = libraryCaption(form_, "share-note");
    formCol->addWidget(note_);
    errorLabel_ = libraryCaption(form_, "share-error", 0.9, QColor(0xC6, 0x28, 0x28));
    formCol->addWidget(errorLabel_);
    auto* buttons = new QHBoxLayout;
    busy_ = libraryCaption(form_, "share-busy");
    busy_->setWordWrap(false);
    buttons->addWidget(busy_);
    buttons->addStretch(1);
    auto* cancel = new QPushButton("Cancel", form_);
    cancel->setObjectName("share-cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    publish_ = new QPushButton("Publish", form_);
    publish_->setObjectName("share-publish");
    publish_->setDefault(true);
    connect(publish_, &QPushButton::clicked, this, [this] { publish(); });
    buttons->addWidget(cancel);
    buttons->addWidget(publish_);
    formCol->addLayout(buttons);
    col->addWidget(form_);

    done_ = new QWidget(this);
    auto* doneCol = new QVBoxLayout(done_);
    doneCol->setContentsMargins(0, 0, 0, 0);
    auto* successRow = new QHBoxLayout;
    auto* check = new QLabel(done_);
    check->setPixmap(symbolIcon("checkmark.circle.fill").pixmap(16, 16));
    successRow->addWidget(check, 0, Qt::AlignTop | Qt::AlignHCenter);
    success_ = new QLabel(done_);
    success_->setObjectName("share-success");
    // The text contains the design's title; a label left to detect the format could take markup in
    // it as rich text.
    success_->setTextFormat(Qt::PlainText);
    success_->setWordWrap(true);
    successRow->addWidget(success_, 1);
    doneCol->addLayout(successRow);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    auto* doneButton = new QPushButton("Done", done_);
    doneButton->setObjectName("share-done");
    doneButton->setDefault(true);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::accept);
    doneRow->addWidget(doneButton);
    doneCol->addLayout(doneRow);
    col->addWidget(done_);
    col->addStretch(1);

    // Prefilled from the item.
    title_->setText(OutsideText::name(item_.title).text());
    summary_->setPlainText(qs(item_.notes));
    std::string tags;
    for (const std::string& t : item_.tags) tags += (tags.empty() ? "" : ", ") + t;
    tags_->setText(qs(tags));
    // Takes the place of the default licence. Whether it is on offer is settled later, when
    // fillPickers() passes it through offeredLicense().
    if (item_.origin && !item_.origin->license.empty()) license_ = item_.origin->license;

    connect(title_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(category_, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(licensePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that no row is chosen; the licence held so far then stays.
        if (index >= 0) license_ = licensePicker_->itemData(index).toString().toStdString();
        refresh();
    });
    // The model's busy state, its licences and the loaded catalog can all change while the sheet
    // is open.
    connect(&library_, &LibraryModel::changed, this, [this] { refresh(); });
    refresh();
}

// Runs on every refresh of the form, hence also on each keystroke in the title, so it rebuilds the
// pickers only when their contents differ.
void ShareDesignSheet::fillPickers() {
    std::vector<CatalogCategory> categories;
    if (const auto& loaded = library_.loaded()) categories = loaded->index.categories;
    const std::vector<CloudLicense> offered = licenses();
    // The separators keep different lists from giving the same key: id "a" with name "bc" and id
    // "ab" with name "c" would otherwise both read "abc". '\x1d' parts the categories from the
    // licences.
    std::string key;
    for (const CatalogCategory& c : categories) key += c.id + '\x1f' + c.name + '\x1e';
    key += '\x1d';
    for (const CloudLicense& l : offered) key += l.id + '\x1f' + l.name + '\x1e';
    if (key == pickersOf_) return;
    pickersOf_ = key;

    // Clearing and refilling would emit currentIndexChanged and so enter refresh(), and this
    // method again, with the picker half filled.
    const QSignalBlocker quietCategories(category_);
    const QString chosenCategory = category_->currentData().toString();
    category_->clear();
    category_->addItem("Choose…", QString());
    for (const CatalogCategory& c : DisplayOrder::sorted(categories, [](const CatalogCategory& c) { return c.name; }))
        outside::addItem(*category_, OutsideText::name(c.name), qs(c.id));
    // A category that is gone gives -1, which becomes row 0, "Choose…"; its empty data keeps
    // Publish disabled.
    category_->setCurrentIndex(std::max(0, category_->findData(chosenCategory)));

    // Here the signal would also overwrite license_, since the first row added to an empty combo
    // box becomes the current one.
    const QSignalBlocker quietLicences(licensePicker_);
    licensePicker_->clear();
    const std::vector<CloudLicense> shown = shownLicenses(offered);
    for (const CloudLicense& l : shown) outside::addItem(*licensePicker_, OutsideText::name(l.name), qs(l.id));
    // Set by hand because the blocked signal cannot do it. The picker, the note and the value sent
    // then agree.
    license_ = offeredLicense(license_, shown);
    licensePicker_->setCurrentIndex(licensePicker_->findData(qs(license_)));
}

std::vector<CloudLicense> ShareDesignSheet::shownLicenses(const std::vector<CloudLicense>& offered) {
    return DisplayOrder::sorted(offered, [](const CloudLicense& l) { return l.name; });
}

// With the two built-in licences sorted by name, "Attribution" comes first, so an unknown id gives
// "CC-BY-4.0". An empty list returns the wanted id unchanged.
std::string ShareDesignSheet::offeredLicense(const std::string& wanted, const std::vector<CloudLicense>& shown) {
    // A licence the server does not offer (its list lacks "CC-BY-4.0") gives way to the first one it does.
    for (const CloudLicense& l : shown)
        if (l.id == wanted) return wanted;
    return shown.empty() ? wanted : shown.front().id;
}

// Once published_ is set, the form is hidden and the rest is skipped, so later model changes only
// write the success text again.
void ShareDesignSheet::refresh() {
    form_->setVisible(!published_);
    done_->setVisible(static_cast<bool>(published_));
    if (published_) {
        success_->setText(QString::fromUtf8("“") + OutsideText::name(published_->entry.title).isolated() +
                          QString::fromUtf8("” is published. It shows up in searches straight away."));
        adjustSize(); // the form's room is not needed any more
        return;
    }
    // Must come before the note and the button state, as it may change both the licence and the
    // chosen category.
    fillPickers();
    note_->setText(CatalogLicense::allowsCommercialUse(license_) ? "Others may sell what they make from it."
                                                                 : "Others may not sell what they make from it.");
    errorLabel_->setText(qs(error_.empty() ? "" : "⚠ " + error_));
    errorLabel_->setVisible(!error_.empty());
    const bool busy = static_cast<bool>(library_.busy());
    busy_->setText(qs(library_.busy().value_or("")));
    busy_->setVisible(busy);
    const bool titled = static_cast<bool>(LibraryItemDetail::editedTitle(title_->text().toStdString()));
    // Needs an idle library, a title that editedTitle() accepts and a category other than the
    // "Choose…" row.
    publish_->setEnabled(!busy && titled && !category_->currentData().toString().isEmpty());
}

// Does not test the form again: the button's enabled state guards it, so a direct caller must see
// to the title and category first. The old error is cleared and the refresh hides it before the
// new attempt starts.
void ShareDesignSheet::publish() {
    error_.clear();
    const std::vector<std::string> tags = LibraryItemDetail::editedTags(tags_->text().toStdString());
    const std::string title = LibraryItemDetail::editedTitle(title_->text().toStdString()).value_or("");
    const std::string summary = summary_->toPlainText().trimmed().toStdString();
    const std::string category = category_->currentData().toString().toStdString();
    refresh();
    // Becomes null when the sheet is destroyed. The callback therefore reaches the sheet only
    // through it, and carries its own copy of onPublished and a pointer to the model, which must
    // outlive the share.
    QPointer<ShareDesignSheet> self(this);
    LibraryModel* library = &library_;
    // The share runs to its end even when the sheet is closed meanwhile.
    library_.share(item_, title, summary, category, license_, tags,
                   [self, library, onPublished = onPublished_](CloudResult<CloudDesign> r) {
                       if (!r.value) {
                           if (self) {
                               // The form keeps its values, so the user can publish again after
                               // reading the error.
                               self->error_ = LibraryModel::describe(r.error);
                               self->refresh();
                           }
                           return;
                       }
                       // The sheet is brought up to date before onPublished runs, as that may
                       // close or delete it; nothing after this block uses it.
                       if (self) {
                           self->published_ = *r.value;
                           self->refresh();
                       }
                       if (onPublished) onPublished();
                       // Runs even when the sheet is gone, so the search results can take in the
                       // new design.
                       library->searchServer();
                   });
}

} // namespace quarn
