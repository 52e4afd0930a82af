#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QDialog>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnUI/toollibrary/ToolLibraryRules.h"

class QCheckBox;
class QLabel;
class QStackedWidget;
class QToolButton;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class AppModel;
class Document;
class DialogService;
class Messages;
class ModelChanges;
class PluginHost;
class Stores;
class TaskQueue;
class ViewRequests;
class RefreshBatcher;
class ToolEditor;
class ToolListView;
class ToolMaterialsRow;

// The user's bit library: the list with its search and folder tree on the
// left, the selected bit's materials and editor on the right. Every change
// goes straight into the store; "Done" only closes.
class ToolLibrarySheet : public QDialog {
    Q_OBJECT
public:
    struct Facets {
        const PluginHost& plugins;
        TaskQueue& clock;
        DialogService& dialogs;
        Stores& stores;
        const Document& document;
        Messages& messages;
        ViewRequests& view;
        ModelChanges& changes;
    };

    ToolLibrarySheet(Facets facets, std::optional<Uuid> selected, QWidget* parent = nullptr);
    ~ToolLibrarySheet() override;

    std::optional<Uuid> selected() const { return selected_; }
    const std::string& search() const { return search_; }
    void setSearch(const std::string& text);
    void setOnlyMaterial(bool on);
    void select(std::optional<Uuid> id);

    void add();
    void duplicate();
    void remove();
    void removeFolder(const std::string& path);
    void importTools();
    void importTools(const std::filesystem::path& file);

    ToolListView* list() const { return list_; }
    ToolEditor* editor() const { return editor_; }
    ToolMaterialsRow* materials() const { return materials_; }
    QLabel* footer() const { return footer_; }
    QLabel* placeholder() const { return placeholder_; }
    QToolButton* duplicateButton() const { return duplicate_; }
    QToolButton* deleteButton() const { return delete_; }
    QToolButton* removeFolderButton() const { return removeFolder_; }
    QToolButton* importButton() const { return import_; }
    QCheckBox* onlySwitch() const { return only_; }
    QPushButton* doneButton() const { return done_; }
    // The list column's width for a main area `width` wide.
    static int listWidth(int width);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void libraryChanged();
    void refresh();
    ToolLibraryRules::Filter filter() const;
    void chooseAfterRemoval();

    Facets facets_;
    std::optional<Uuid> selected_;
    std::string search_;
    bool onlyMaterial_ = false;
    // Set while the store reports that writing the file fails.
    bool saveFailing_ = false;
    std::optional<std::filesystem::file_time_type> failedStamp_;
    std::function<void(const ToolLibrary::Problem&)> previousProblem_;
    std::function<void()> previousChange_;
    // The store's revision the selection was last chosen for.
    std::uint64_t shownRevision_ = 0;
    // The store's revision the list last drew, so that it hears which bits were edited since.
    std::optional<std::uint64_t> listRevision_;

    RefreshBatcher* batcher_;
    QWidget* listColumn_;
    ToolListView* list_;
    QCheckBox* only_;
    QToolButton* duplicate_;
    QToolButton* delete_;
    QToolButton* removeFolder_;
    QToolButton* import_;
    QStackedWidget* pane_;
    QLabel* placeholder_;
    QWidget* bitPane_;
    QVBoxLayout* linkSlot_;
    QWidget* link_ = nullptr;
    ToolMaterialsRow* materials_;
    ToolEditor* editor_;
    QLabel* footer_;
    QPushButton* done_;
};

// The sheet as File ▸ Tool Library… opens it: nothing selected at first.
QDialog* makeToolLibrarySheet(AppModel& model, QWidget* parent);

} // namespace quarn
