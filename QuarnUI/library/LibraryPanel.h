#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "QuarnCore/Library/CatalogEntry.h"
#include "QuarnCore/Library/DesignLibrary.h"
#include "QuarnUI/library/KeyedTask.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace quarn {

class Document;
class ElidingLabel;
class Editing;
class Imports;
class Library;
class LibraryModel;
class Messages;
class ModelChanges;
class Stores;
class DesignCardList;
class LibraryItemDetail;
class RecommendedBitsView;
class ShareDesignSheet;

// The Design Library tab: the source picker, the search field, the status row
// and the designs of the chosen source as a lazily painted grid of cards.
class LibraryPanel : public QWidget {
    Q_OBJECT
public:
    struct Facets {
        Stores& stores;
        Imports& imports;
        Library& designLibrary;
        const Document& document;
        const Editing& editing;
        Messages& messages;
        ModelChanges& changes;
    };

    explicit LibraryPanel(Facets facets, QWidget* parent = nullptr);
    // Over a library model of its own; the facets still place designs and show alerts.
    LibraryPanel(Facets facets, LibraryModel& library, QWidget* parent = nullptr);

    // The short name of a server address: host, ":port" when stated, then a path longer than "/".
    static std::string serverName(const std::string& address);
    // "N designs", "N+ designs" when more pages exist ("1 design" only without).
    static std::string countText(std::size_t count, bool more);
    // What the settings buttons run: the Settings window on its Library pane.
    static void setSettingsOpener(std::function<void()> open);

    QListView* grid() const { return grid_; }
    // The "Save to My Library" question, while it is open.
    QDialog* saveQuestion() const { return saveQuestion_; }
    // The removal confirmation, while an item waits for it.
    QMessageBox* removeQuestion() const;
    const std::optional<LibraryDesign>& confirmRemove() const { return confirmRemove_; }
    LibraryItemDetail* itemDetail() const { return itemDetail_; }
    // The publish sheet, while an item is being shared.
    ShareDesignSheet* shareSheet() const;
    const std::optional<LibraryDesign>& shareItem() const { return shareItem_; }
    // A My Library card's context menu; the caller owns it.
    QMenu* itemMenu(const LibraryDesign& item, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static std::function<void()>& settingsOpener();
    void refresh();
    void redraw();
    void refreshStatus();
    void refreshCategories();
    void runCatalogTask();
    void placePending();
    void refreshDetail(const std::vector<CatalogEntry>& listed);
    void refreshBits(const CatalogEntry& entry);
    void askSaveTitle();
    void placeItem(const LibraryDesign& item);
    void askRemove(const LibraryDesign& item);
    void hideItemDetail();
    void openShare(const LibraryDesign& item);
    void runServerTasks();

    Facets facets_;
    LibraryModel& library_;
    QButtonGroup* sources_ = nullptr;
    QLineEdit* search_ = nullptr;
    QWidget* status_ = nullptr;
    QLabel* loadingText_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* catalogRow_ = nullptr;
    QLabel* catalogName_ = nullptr;
    QLabel* catalogDetail_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QToolButton* gear_ = nullptr;
    QLabel* searchingText_ = nullptr;
    QPushButton* signIn_ = nullptr;
    QLabel* warning_ = nullptr;
    QWidget* filterBar_ = nullptr;
    QToolButton* categoryMenu_ = nullptr;
    QCheckBox* forSale_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;
    QListView* grid_ = nullptr;
    QWidget* detail_ = nullptr;
    ElidingLabel* detailTitle_ = nullptr;
    QLabel* byline_ = nullptr;
    QLabel* facts_ = nullptr;
    QWidget* hiddenRow_ = nullptr;
    QLabel* hidden_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* tags_ = nullptr;
    QWidget* bitsHolder_ = nullptr;
    RecommendedBitsView* bits_ = nullptr;
    std::string bitsOf_; // the entry the bits were made for
    QLabel* licence_ = nullptr;
    QLabel* plugin_ = nullptr;
    QPushButton* add_ = nullptr;
    QToolButton* star_ = nullptr;
    QToolButton* heart_ = nullptr;
    QToolButton* keep_ = nullptr;
    QLabel* busy_ = nullptr;
    QWidget* mineButtons_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    DesignCardList* cards_ = nullptr;
    QPointer<QDialog> saveQuestion_;
    LibraryItemDetail* itemDetail_ = nullptr;
    QWidget* itemDivider_ = nullptr;
    std::optional<LibraryDesign> confirmRemove_;
    QPointer<QMessageBox> removeQuestion_;
    std::optional<LibraryDesign> shareItem_;
    QPointer<ShareDesignSheet> shareSheet_;
    KeyedTask searchTask_;    // keyed by the server search key
    KeyedTask favoritesTask_; // the same key while a server's favourites are shown
    std::string categoriesOf_; // the catalog the category menu was made for
    bool refreshing_ = false;
    bool refreshAgain_ = false; // a change arrived while the panel was being redrawn
    bool tasksPosted_ = false;
};

// The Library tab; `openSettings` shows the Settings window on its Library pane.
void registerLibraryViews(std::function<void()> openSettings);

} // namespace quarn
