/*
 * Declares the browser dialog together with the state it draws from. The setters and file
 * operations change that state and refresh the widgets, and the getters let a caller read both.
 * The listing itself comes from CloudFilesBrowse, and the files come from a model that the sheet
 * refers to but does not own.
 */
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include "QuarnUI/cloud/CloudFilesBrowse.h"
#include "QuarnUI/model/ImportFlows.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QComboBox;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class CloudFileTile;
class CloudFilesModel;
class CloudStatusLine;
class RefreshBatcher;
class TaskQueue;

// The cloud files browser, shown for one pick: header, search, sort and
// filter chips, the grid of tiles, the cards and the footer. `finish` closes
// it and runs the follow-up once it has gone.
class CloudFilesSheet : public QDialog {
    Q_OBJECT
public:
    using Finish = std::function<void(std::function<void()> followUp)>;
    // Both the least number of tiles built when enough files are listed and the number added by
    // each showMoreTiles().
    static constexpr int tilesPerStep = 60;

    // `filterVariable`: QUARN_CLOUD_FILTER as the process has it, read once here.
    CloudFilesSheet(CloudFilesModel& cloud, TaskQueue& clock, CloudPick pick, Finish finish,
                    std::optional<std::string> filterVariable, QWidget* parent = nullptr);
    ~CloudFilesSheet() override;

    // State, as the content reads it.
    const CloudPick& pick() const { return pick_; }
    const std::string& search() const { return search_; }
    CloudFilesBrowse::Sort sort() const { return sort_; }
    const CloudFilesBrowse::Filter& filter() const { return filter_; }
    // May name a file that is not listed at the moment; selectedFile() gives the checked answer.
    const std::optional<std::string>& selected() const { return selected_; }
    // The id of the file whose local copy is being fetched; empty when no opening is under way.
    const std::optional<std::string>& opening() const { return opening_; }
    // The message on the problem card, until its OK button, the next opening or the next finished
    // file operation replaces or clears it.
    const std::optional<std::string>& problem() const { return problem_; }
    std::vector<CloudFile> shown() const;
    std::optional<CloudFile> selectedFile() const;

    void setSearch(const std::string& text);
    void setSort(CloudFilesBrowse::Sort sort);
    void setFilter(const CloudFilesBrowse::Filter& filter);
    void select(const std::string& id);
    // The open operation: a local copy, then the pick's `picked` after the sheet has gone.
    void openFile(const CloudFile& file);
    // Only puts the question; the model is called once the user has agreed. The same holds for
    // askDeleteNow().
    void askTrash(const CloudFile& file);
    void askDeleteNow(const CloudFile& file);
    void restoreFile(const CloudFile& file);

    // Pieces for tests and screenshots.
    QLineEdit* searchField() const { return searchField_; }
    QComboBox* sortMenu() const { return sortMenu_; }
    std::vector<QToolButton*> chipButtons() const { return chips_; }
    std::vector<CloudFileTile*> tiles() const;
    // Null while the grid is showing.
    QWidget* placeholder() const { return placeholder_; }
    QWidget* cardColumn() const { return cards_; }
    QPushButton* verbButton() const { return verb_; }
    QPushButton* localButton() const { return local_; }
    QPushButton* cancelButton() const { return cancel_; }
    QMessageBox* confirmation() const;
    CloudStatusLine* statusLine() const { return statusLine_; }
    // Builds the next tiles of the lazily filled grid.
    void showMoreTiles();
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls(QVBoxLayout* column);
    void refreshChips();
    void refreshList();
    void refreshCards();
    void refreshFooter();
    void confirm(const CloudFile& file, bool forGood);

    // Neither reference is owned, so both objects have to outlive the sheet.
    CloudFilesModel& cloud_;
    TaskQueue& clock_;
    CloudPick pick_;
    Finish finish_;
    std::string search_;
    CloudFilesBrowse::Sort sort_ = CloudFilesBrowse::Sort::date;
    CloudFilesBrowse::Filter filter_;
    std::optional<std::string> selected_;
    std::optional<std::string> opening_;
    std::optional<std::string> problem_;
    // Holds no useful value. Callbacks keep weak pointers to it, and these expire when the sheet
    // is destroyed.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    CloudStatusLine* statusLine_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QAction* searchSymbol_ = nullptr;
    QComboBox* sortMenu_ = nullptr;
    QWidget* chipRow_ = nullptr;
    std::vector<QToolButton*> chips_;
    // Runs parallel to chips_: entry i is the value behind button i.
    std::vector<CloudFilesBrowse::Chip> chipValues_;
    QWidget* area_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    QWidget* placeholder_ = nullptr;
    // The listing as last drawn, empty while the model has none. The first built_ entries have
    // tiles.
    std::vector<CloudFile> listed_;
    std::map<std::string, CloudFileTile*> tiles_;
    std::vector<std::string> tileOrder_;
    // Zero until the first refreshList(), and at least 1 from then on.
    int columns_ = 0;
    std::size_t built_ = 0;
    QWidget* cards_ = nullptr;
    QVBoxLayout* cardHolder_ = nullptr;
    QPushButton* local_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* verb_ = nullptr;
    // Becomes null by itself when the box is deleted, which allows the next question.
    QPointer<QMessageBox> confirm_;
    RefreshBatcher* batcher_ = nullptr;
};

} // namespace quarn
