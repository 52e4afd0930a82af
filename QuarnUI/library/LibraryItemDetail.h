#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Library/DesignLibrary.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

class Document;
class Editing;
class LibraryModel;

// The editor of the selected My Library item: title and tags, its facts and
// origin, and the buttons that add, share or remove it. The typed texts are
// written to the store on Return, when the editor goes away and before it
// moves to another item.
class LibraryItemDetail : public QWidget {
    Q_OBJECT
public:
    LibraryItemDetail(const Document& document, const Editing& editing, LibraryModel& library,
                      std::function<void(const LibraryDesign&)> place,
                      std::function<void(const LibraryDesign&)> onRemove,
                      std::function<void(const LibraryDesign&)> onShare, QWidget* parent = nullptr);

    // Commits what was typed for the item shown, then shows `item` with its own texts.
    void show(const LibraryDesign& item);
    // Shows `item`'s stored fields without touching the typed texts (the same item redrawn).
    void redraw(const LibraryDesign& item);
    const std::optional<LibraryDesign>& item() const { return item_; }

    // Writes the typed title and tags to the store when they say something new.
    void commit();

    // The trimmed title, or nothing when it is empty.
    static std::optional<std::string> editedTitle(const std::string& typed);
    // Split at commas, trimmed, lower-cased, empty pieces dropped; order and repeats kept.
    static std::vector<std::string> editedTags(const std::string& typed);

    QLineEdit* titleField() const { return title_; }
    QLineEdit* tagsField() const { return tags_; }
    QPushButton* shareButton() const { return share_; }

private:
    void refreshFields();

    const Document& document_;
    const Editing& editing_;
    LibraryModel& library_;
    std::function<void(const LibraryDesign&)> place_;
    std::function<void(const LibraryDesign&)> onRemove_;
    std::function<void(const LibraryDesign&)> onShare_;
    std::optional<LibraryDesign> item_;
    // The title and tags as the fields were given them.
    QString shownTitle_, shownTags_;
    QLineEdit* title_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QLabel* facts_ = nullptr;
    QLabel* origin_ = nullptr;
    QLabel* notes_ = nullptr;
    QPushButton* share_ = nullptr;
};

} // namespace quarn
