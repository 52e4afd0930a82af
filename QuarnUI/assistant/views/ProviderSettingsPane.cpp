/*
 * Builds a settings form for one AI provider at a time and keeps it in step with the stored
 * settings and the key ring. rebuild makes the widgets for the selected provider and load fills
 * address, model and key; showing the pane runs load, so the constructor reads no key. Address,
 * model and extra fields are stored on each edit, while key edits wait on a timer for saveKey,
 * which compares them with storedKey_. A switch must save, select, rebuild and load in that order,
 * because shown() follows the selection and rebuild destroys the fields.
 */
#include "QuarnUI/assistant/views/ProviderSettingsPane.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnCore/AI/ImageGeneratorRegistry.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Assistance.h"

namespace quarn {

namespace {

constexpr const char* blanks = " \t\r\n";

QString paneText(const std::string& s) {
    return QString::fromStdString(s);
}

// Plain text format shows any markup in a provider's help or in the note literally instead of
// rendering it.
QLabel* paneCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Compares by the user's locale instead of byte order. The list is taken by value, so the caller's
// own order is untouched.
std::vector<std::string> sortedForDisplay(std::vector<std::string> names) {
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return paneText(a).localeAwareCompare(paneText(b)) < 0; });
    return names;
}

} // namespace

ProviderAccountForm::ProviderAccountForm(AISettings& settings, std::vector<ProviderAccount> providers,
                                         std::function<std::string()> selection, std::function<void(std::string)> select,
                                         const std::string& title, const std::string& note, TaskQueue& clock,
                                         QWidget* parent)
    : QWidget(parent), settings_(settings), providers_(std::move(providers)), selection_(std::move(selection)),
      select_(std::move(select)), note_(note), clock_(clock) {
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(paneText(title), this);
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);

    auto* pickerRow = new QFormLayout;
    picker_ = new QComboBox(this);
    picker_->setObjectName("providerPicker");
    // Sorts pointers, not the accounts, so providers_ keeps the order it was given and provider()
    // falls back to the first of that order, not the first by name. The pointers stay valid
    // because providers_ is not changed here.
    std::vector<const ProviderAccount*> byName;
    for (const auto& p : providers_) byName.push_back(&p);
    std::stable_sort(byName.begin(), byName.end(), [](const ProviderAccount* a, const ProviderAccount* b) {
        return paneText(a->name).localeAwareCompare(paneText(b->name)) < 0;
    });
    for (const auto* p : byName) picker_->addItem(paneText(p->name), paneText(p->id));
    pickerRow->addRow("Provider", picker_);
    column->addLayout(pickerRow);

    empty_ = new QLabel("No AI providers are loaded.", this);
    empty_->setObjectName("noProviders");
    empty_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(empty_);
    details_ = new QWidget(this);
    column->addWidget(details_);
    column->addStretch(1);

    // Connected after the picker is filled: the first addItem makes index 0 current, and a handler
    // already in place would take that for the user's choice and overwrite the stored selection.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const std::string id = picker_->itemData(index).toString().toStdString();
        if (id == selection_()) return;
        // The key typed for the provider shown so far is not lost.
        saveKey(shown());
        // From here shown() means the new provider, so the old key had to be saved above, while
        // its field still existed and shown() still named its account.
        select_(id);
        rebuild();
        load(shown());
    });
    rebuild();
}

// The timer's callback must not outlive the form on the clock, so clock_ has to outlive the form.
// A callback already handed to the main thread finds its QPointer null and does nothing.
ProviderAccountForm::~ProviderAccountForm() {
    if (keyTimer_) clock_.cancel(keyTimer_);
}

// An id that matches no account, such as one stored for a provider that is no longer loaded,
// yields the first account; null comes back just when there are no accounts.
const ProviderAccount* ProviderAccountForm::provider(const std::string& id) const {
    for (const auto& p : providers_)
        if (p.id == id) return &p;
    return providers_.empty() ? nullptr : &providers_.front();
}

const ProviderAccount* ProviderAccountForm::shown() const {
    return provider(selection_());
}

void ProviderAccountForm::rebuild() {
    const ProviderAccount* account = shown();
    empty_->setVisible(!account);
    details_->setVisible(account != nullptr);
    if (account) {
        const int index = picker_->findData(paneText(account->id));
        // Without the blocker this would re-enter the picker's handler when the selection is
        // unknown: the fallback's id differs from selection_(), so merely displaying it would
        // store it as the choice and start a nested rebuild.
        const QSignalBlocker block(picker_);
        picker_->setCurrentIndex(index);
    }
    // Deleting a layout leaves its widgets alive, so the direct children are deleted separately,
    // and their own children go with them.
    delete details_->layout();
    for (QWidget* child : details_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    // load and saveKey test model_ and key_ to learn whether there are fields, and endpoint_ stays
    // null for a provider that needs no address.
    endpoint_ = model_ = nullptr;
    key_ = nullptr;
    if (!account) return;
    // The handlers below capture this copy, so an edit is stored under the provider its field was
    // made for, whatever the selection says by then.
    const std::string id = account->id;
    auto* column = new QVBoxLayout(details_);
    column->setContentsMargins(0, 0, 0, 0);
    form_ = new QFormLayout;
    column->addLayout(form_);

    if (account->needsEndpoint) {
        endpoint_ = new QLineEdit(details_);
        endpoint_->setObjectName("endpoint");
        endpoint_->setPlaceholderText(paneText(account->defaultEndpoint));
        connect(endpoint_, &QLineEdit::textChanged, this, [this, id](const QString& text) {
            settings_.defaults().setValue("ai.endpoint." + id, text::trim(text.toStdString(), blanks));
            settings_.notifyChanged();
        });
        form_->addRow("Server address", endpoint_);
    }

    auto* modelRow = new QHBoxLayout;
    model_ = new QLineEdit(details_);
    model_->setObjectName("model");
    model_->setPlaceholderText(!account->defaultModel.empty() ? paneText(account->defaultModel)
                               : account->needsEndpoint      ? QString("Server default")
                                                             : QString());
    connect(model_, &QLineEdit::textChanged, this, [this, id](const QString& text) {
        settings_.defaults().setValue("ai.model." + id, text::trim(text.toStdString(), blanks));
        settings_.notifyChanged();
    });
    modelRow->addWidget(model_, 1);
    if (!account->suggestedModels.empty()) {
        auto* menuButton = new QToolButton(details_);
        menuButton->setObjectName("suggestedModels");
        menuButton->setAutoRaise(true);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setIcon(symbolIcon("chevron.down"));
        menuButton->setToolTip("Suggested models");
        auto* menu = new QMenu(menuButton);
        // Picking a name goes through setText, so model_'s textChanged handler stores it just as
        // it does typed text.
        for (const auto& name : sortedForDisplay(account->suggestedModels))
            menu->addAction(paneText(name), this, [this, name] { model_->setText(paneText(name)); });
        menuButton->setMenu(menu);
        modelRow->addWidget(menuButton);
    }
    form_->addRow("Model", modelRow);

    key_ = new RevealableSecureField(account->needsAPIKey ? "API key" : "API key (optional)", QString(), false, details_);
    key_->setObjectName("apiKey");
    connect(key_->field(), &QLineEdit::textChanged, this, [this] {
        // load sets the key field from the key ring; without this check that would start a timer
        // to save the key just read.
        if (loading_) return;
        if (keyTimer_) clock_.cancel(keyTimer_);
        QPointer<ProviderAccountForm> self(this);
        const std::string id = shown() ? shown()->id : std::string();
        // Each keystroke replaces the timer: with edits at 0.0, 0.3 and 0.5 s, the save comes at
        // about 1.2 s. The id is remembered so that a late timer cannot save under a provider
        // chosen in the meantime.
        keyTimer_ = clock_.after(keySaveDelay, [self, id] {
            // The clock may run its timers off the main thread; the form lives there.
            QMetaObject::invokeMethod(qApp, [self, id] {
                if (!self) return;
                // Cleared first because this timer has already fired, and saveKey would otherwise
                // cancel it.
                self->keyTimer_ = 0;
                if (self->shown() && self->shown()->id == id) self->saveKey(self->shown());
            });
        });
    });
    // Return saves at once; saveKey also cancels the pending timer, so the same edit is not saved
    // twice.
    connect(key_, &RevealableSecureField::submitted, this, [this] { saveKey(shown()); });
    form_->addRow(account->needsAPIKey ? "API key" : "API key (optional)", key_);

    for (const auto& field : account->fields) {
        // The stored value goes in before textChanged is connected, so filling this field writes
        // nothing back. load does not refresh these fields; they are read anew in rebuild.
        auto* edit = new QLineEdit(paneText(settings_.extra(field.key, id)), details_);
        edit->setObjectName(paneText("extra." + field.key));
        edit->setPlaceholderText("Optional");
        edit->setToolTip(paneText(field.help));
        connect(edit, &QLineEdit::textChanged, this, [this, key = field.key, id](const QString& text) {
            settings_.setExtra(text::trim(text.toStdString(), blanks), key, id);
        });
        form_->addRow(paneText(field.label), edit);
        form_->addRow(QString(), paneCaption(paneText(field.help), details_));
    }

    auto* statusRow = new QHBoxLayout;
    statusIcon_ = new QLabel(details_);
    statusIcon_->setFixedSize(16, 16);
    statusText_ = new QLabel(details_);
    statusText_->setObjectName("keyStatus");
    statusText_->setTextFormat(Qt::PlainText);
    statusRow->addWidget(statusIcon_);
    statusRow->addWidget(statusText_, 1);
    if (account->signUpURL) {
        auto* link = new QPushButton(paneText("Get a " + account->name + " key…"), details_);
        link->setObjectName("signUpLink");
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        connect(link, &QPushButton::clicked, this, [url = *account->signUpURL] { QDesktopServices::openUrl(QUrl(paneText(url))); });
        statusRow->addWidget(link);
    }
    column->addLayout(statusRow);
    column->addWidget(paneCaption(paneText(note_), details_));
    // Rows made while the pane is on screen show now, not a turn of the event loop later.
    for (QWidget* w : details_->findChildren<QWidget*>())
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
    // The labels are new and blank, so the current status_ has to be drawn into them again.
    showStatus();
}

void ProviderAccountForm::load(const ProviderAccount* account) {
    if (!account || !model_) return;
    loading_ = true;
    // Filling the fields stores them, as typing would.
    model_->setText(paneText(settings_.defaults().string("ai.model." + account->id).value_or(account->defaultModel)));
    if (endpoint_)
        endpoint_->setText(paneText(settings_.defaults().string("ai.endpoint." + account->id).value_or(account->defaultEndpoint)));
    const KeyRead read = settings_.apiKey(account->keychainAccount);
    if (read.ok()) {
        storedKey_ = read.key;
        key_->field()->setText(paneText(read.key));
        status_ = {};
    } else {
        // After a failed read both the field and storedKey_ are empty. saveKey then sees no
        // difference, so hiding the pane does not overwrite a key that merely could not be read.
        storedKey_.clear();
        key_->field()->clear();
        status_ = {Status::Kind::failed, read.error->description()};
    }
    loading_ = false;
    showStatus();
}

// Shared by the timer, Return, a provider switch and hiding. It reads the key field as it is now,
// so the account passed must be the one the field was built for.
void ProviderAccountForm::saveKey(const ProviderAccount* account) {
    if (!account || !key_) return;
    if (keyTimer_) {
        clock_.cancel(keyTimer_);
        keyTimer_ = 0;
    }
    const std::string key = text::trim(key_->field()->text().toStdString(), blanks);
    // An unchanged key costs no key ring access and leaves the status as it was. Clearing a stored
    // key does count as a change, and the empty text is passed to write.
    if (key == storedKey_) return;
    const auto failure =
        KeychainStore::write(settings_.secrets(), key, account->keychainAccount, settings_.service());
    settings_.notifyChanged();
    if (failure) {
        status_ = {Status::Kind::failed, failure->description()};
    } else {
        // Updated on success alone: after a failure the typed key still differs from storedKey_,
        // so the next save tries again.
        storedKey_ = key;
        status_ = {Status::Kind::saved, {}};
    }
    showStatus();
}

void ProviderAccountForm::showStatus() {
    if (!statusText_) return;
    switch (status_.kind) {
    case Status::Kind::idle:
        statusIcon_->clear();
        statusText_->clear();
        break;
    case Status::Kind::saved:
        statusIcon_->setPixmap(symbolIcon("checkmark.circle").pixmap(14, 14));
        // Kind::saved also covers a key that was just cleared, hence the check for an empty
        // storedKey_.
        statusText_->setText(storedKey_.empty() ? "No key stored" : "Key saved in your keyring");
        statusText_->setForegroundRole(QPalette::PlaceholderText);
        break;
    case Status::Kind::failed:
        statusIcon_->setPixmap(tintedSymbolIcon("exclamationmark.triangle", QColor(255, 59, 48)).pixmap(14, 14));
        statusText_->setText(paneText(status_.message));
        // The tint below changes the palette's WindowText colour, so the label must draw with that
        // role; the saved case sets it back to PlaceholderText.
        statusText_->setForegroundRole(QPalette::WindowText);
        ViewStyle::tint(statusText_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::problemText(p)); });
        break;
    }
}

// Reads storage afresh on each show, so a key changed elsewhere while the pane was hidden appears,
// and an earlier saved or failed status is replaced.
void ProviderAccountForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    load(shown());
}

// Saves a key typed less than keySaveDelay ago without waiting for its timer.
void ProviderAccountForm::hideEvent(QHideEvent* event) {
    saveKey(shown());
    QWidget::hideEvent(event);
}

QWidget* makeImageSettingsPane(Assistance& assistance, TaskQueue& clock) {
    std::vector<ProviderAccount> accounts;
    for (const auto& generator : ImageGeneratorRegistry::shared().all()) accounts.push_back(ProviderAccount::of(*generator));
    AISettings& settings = assistance.ai();
    // Created without a parent, so the caller must take ownership. The callbacks hold settings by
    // reference, so the AISettings from assistance must outlive the form.
    return new ProviderAccountForm(
        settings, accounts, [&settings] { return settings.providerID(); },
        [&settings](std::string id) { settings.setProviderID(std::move(id)); }, "Image to Vectors",
        "Tavren sends your prompt to Google and pays nothing on your behalf: usage is billed to your own account. The "
        "Gemini key is shared with the Design Assistant and stored in your desktop keyring.",
        clock);
}

QWidget* makeChatSettingsPane(Assistance& assistance, TaskQueue& clock) {
    std::vector<ProviderAccount> accounts;
    for (const auto& provider : ChatProviderRegistry::shared().all()) accounts.push_back(ProviderAccount::of(*provider));
    AISettings& settings = assistance.ai();
    // Same form as the image pane, but the choice is read and stored through chatProviderID. The
    // same ownership and lifetime rules apply.
    return new ProviderAccountForm(
        settings, accounts, [&settings] { return settings.chatProviderID(); },
        [&settings](std::string id) { settings.setChatProviderID(std::move(id)); }, "Design Assistant",
        "The Design Assistant sends your request, a short summary of the design and, if you turn it on, a picture of "
        "the material to the provider you choose, billed to your own account. Keys are stored in your desktop keyring.",
        clock);
}

} // namespace quarn
