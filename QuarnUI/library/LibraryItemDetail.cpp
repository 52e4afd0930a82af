/*
 * Edits one item of the user's library through a copy of its own, `item_`. show() fills the fields
 * and notes the texts it put there; commit() compares the fields with those texts to tell typed
 * changes from untouched ones, writes to the store and then updates the copy. redraw() swaps the
 * copy and leaves the fields alone for the same item. Captions and the share button are derived in
 * refreshFields() from the copy, the units and the model's server and account state.
 */
#include "QuarnUI/library/LibraryItemDetail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnCore/Library/CatalogEntry.h"
#include "QuarnUI/library/LibraryCaption.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// Blanks and tabs, never line breaks.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Narrows a range from both ends and cuts once. Two blanks, "Box", a blank and a tab give from 2
// and to 5, hence "Box"; text of blanks alone ends with from equal to to and gives an empty
// string.
QString trimmedBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from])) ++from;
    while (to > from && isBlank(text[to - 1])) --to;
    return text.mid(from, to - from);
}


// Empty parts are skipped together with their separator: "A", "" and "C" with " · " give "A · C".
std::string joined(const std::vector<std::string>& parts, const std::string& with) {
    std::string out;
    for (const std::string& part : parts)
        if (!part.empty()) out += (out.empty() ? "" : with) + part;
    return out;
}

} // namespace

// Having no value is the signal on which commit() gives up the whole save.
std::optional<std::string> LibraryItemDetail::editedTitle(const std::string& typed) {
    const QString title = trimmedBlanks(qs(typed));
    if (title.isEmpty()) return std::nullopt;
    return title.toStdString();
}

// "Box, ,LASER cut," gives "box" and "laser cut". The split drops the empty piece after the last
// comma, but the lone blank survives it and goes only after trimming.
std::vector<std::string> LibraryItemDetail::editedTags(const std::string& typed) {
    std::vector<std::string> tags;
    for (const QString& piece : qs(typed).split(u',', Qt::SkipEmptyParts)) {
        const QString tag = trimmedBlanks(piece).toLower();
        if (!tag.isEmpty()) tags.push_back(tag.toStdString());
    }
    return tags;
}

// The document, editing and library are kept as references and must outlive the widget. The three
// callbacks are called without a test, so each must hold a function.
LibraryItemDetail::LibraryItemDetail(const Document& document, const Editing& editing, LibraryModel& library,
                                     std::function<void(const LibraryDesign&)> place,
                                     std::function<void(const LibraryDesign&)> onRemove,
                                     std::function<void(const LibraryDesign&)> onShare, QWidget* parent)
    : QWidget(parent), document_(document), editing_(editing), library_(library), place_(std::move(place)), onRemove_(std::move(onRemove)),
      onShare_(std::move(onShare)) {
    setObjectName("item-detail");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    title_ = new QLineEdit(this);
    title_->setObjectName("item-title");
    title_->setPlaceholderText("Title");
    tags_ = new QLineEdit(this);
    tags_->setObjectName("item-tags");
    tags_->setPlaceholderText("Tags, separated by commas");
    QFont caption = tags_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    tags_->setFont(caption);
    connect(title_, &QLineEdit::returnPressed, this, [this] { commit(); });
    connect(tags_, &QLineEdit::returnPressed, this, [this] { commit(); });
    col->addWidget(title_);
    col->addWidget(tags_);
    facts_ = libraryCaption(this, "item-facts", 0.9);
    origin_ = libraryCaption(this, "item-origin", 0.8);
    notes_ = libraryCaption(this, "item-notes", 0.9);
    col->addWidget(facts_);
    col->addWidget(origin_);
    col->addWidget(notes_);

    auto* row = new QHBoxLayout;
    auto* add = new QPushButton(symbolIcon("plus.square.on.square"), "Add to Design", this);
    add->setObjectName("item-add");
    add->setDefault(true);
    // The callbacks receive `item_`, which has the title and tags last stored; text typed but not
    // yet committed is not in it. Before the first show() there is no item and a click does
    // nothing.
    connect(add, &QPushButton::clicked, this, [this] {
        if (item_) place_(*item_);
    });
    share_ = new QPushButton(symbolIcon("square.and.arrow.up"), "Share…", this);
    share_->setObjectName("item-share");
    connect(share_, &QPushButton::clicked, this, [this] {
        if (item_) onShare_(*item_);
    });
    auto* remove = new QPushButton(symbolIcon("trash"), QString(), this);
    remove->setObjectName("item-remove");
    remove->setToolTip("Remove from My Library");
    connect(remove, &QPushButton::clicked, this, [this] {
        if (item_) onRemove_(*item_);
    });
    row->addWidget(add);
    row->addWidget(share_);
    row->addStretch(1);
    row->addWidget(remove);
    col->addLayout(row);
}

void LibraryItemDetail::show(const LibraryDesign& item) {
    // Must come before `item_` is replaced, because commit() writes under the id held there. For
    // the same id nothing is committed, and the fields are filled anew over what was typed.
    if (item_ && item_->id != item.id) commit();
    std::string tags;
    for (const std::string& t : item.tags) {
        // Stops collecting once the text is past what one line shows, so a very long tag list
        // costs little. The stored tags stay complete in `item_`.
        if (tags.size() > std::size_t(OutsideText::mostLineCharacters)) break;
        tags += (tags.empty() ? "" : ", ") + OutsideText::name(t).text().toStdString();
    }
    item_ = item;
    shownTitle_ = OutsideText::name(item.title).text();
    shownTags_ = OutsideText::line(tags).text();
    title_->setText(shownTitle_);
    tags_->setText(shownTags_);
    refreshFields();
}

// The shown texts are left as they were too. If the title changed elsewhere and its field is
// untouched, a later commit() therefore keeps the new title from `item_`.
void LibraryItemDetail::redraw(const LibraryDesign& item) {
    if (!item_ || item_->id != item.id) return show(item);
    item_ = item;
    refreshFields();
}

void LibraryItemDetail::commit() {
    if (!item_) return;
    // What was shown of a title or tags from elsewhere, untouched, keeps them whole.
    const std::optional<std::string> title =
        title_->text() == shownTitle_ ? std::optional(item_->title) : editedTitle(title_->text().toStdString());
    if (!title) return; // an empty title saves nothing, not even the tags
    const std::vector<std::string> tags =
        tags_->text() == shownTags_ ? item_->tags : editedTags(tags_->text().toStdString());
    // Typing a blank after the stored title "Box" trims back to "Box", so with untouched tags
    // nothing is written.
    if (*title == item_->title && tags == item_->tags) return;
    try {
        library_.store().update(item_->id, *title, tags, std::nullopt);
    } catch (...) {
        return; // the fields keep the typed text; the lists stay as they were
    }
    // Reached only when the store took the change. After a failure the copy still differs from the
    // fields, so the next commit() tries again.
    item_->title = *title;
    item_->tags = tags;
    // The raw field texts are noted, blanks included, so they count as untouched from now on.
    shownTitle_ = title_->text();
    shownTags_ = tags_->text();
    // Comes last because it emits `changed`: a view that calls back into this editor then finds
    // the copy and the shown texts up to date.
    library_.refreshItems();
}

// Needs `item_` to be set; show() and redraw() assign it first.
void LibraryItemDetail::refreshFields() {
    const LibraryDesign& item = *item_;
    std::string format = item.format;
    // The cast matters: toupper() is undefined for a negative char, which a non-ASCII byte can be.
    for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string added = document_.formatDate(item.added, datetext::Style::medium, datetext::Style::none);
    facts_->setText(qs(joined({item.sizeText(editing_.units()), format, added.empty() ? "" : "added " + added}, " · ")));
    if (item.origin) {
        QString line = "Saved from the catalog";
        if (!item.origin->creator.empty())
            line += QString::fromUtf8(" · by ") + OutsideText::name(item.origin->creator).isolated();
        if (!item.origin->license.empty()) line += QString::fromUtf8(" · ") + qs(CatalogLicense::name(item.origin->license));
        origin_->setText(line);
    }
    // Without an origin the label is hidden, which also covers the line left from an earlier item.
    origin_->setVisible(static_cast<bool>(item.origin));
    outside::setText(*notes_, OutsideText::body(item.notes));
    notes_->setVisible(!item.notes.empty());
    // Only designs of the user's own, and only while a library server is connected.
    share_->setVisible(library_.server() && !item.origin);
    // Signed out, the button stays visible but disabled, and its tooltip says where to sign in. It
    // is also disabled while the model has a busy text.
    const bool signedIn = static_cast<bool>(library_.account());
    share_->setToolTip(signedIn ? "Publish this design to the Tavren Library"
                                : "Sign in (Settings → Library) to share designs");
    share_->setEnabled(signedIn && !library_.busy());
}

} // namespace quarn
