#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "QuarnCore/Cloud/CloudFileRecords.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quarn {

// One file of the account in the browser's grid: its thumbnail or kind
// symbol, name, kind and size, dates, folder and one status element. The
// browser owns the selection and the opening file and gives the actions.
class CloudFileTile : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> open, select, trash, restore, deleteNow;
        // When the tile comes on screen; fetches its thumbnail once.
        std::function<void()> shown;
    };
    // What the tile shows besides the file; the browser rebuilds it on every publish.
    struct State {
        bool selected = false;
        bool opening = false;
        std::optional<double> progress; // a download under way, 0 to 1
        QImage thumbnail;               // null: the kind's symbol
        double now = 0;                 // seconds since 2001
    };
    enum class Status { none, progress, opening, waiting, restore };

    CloudFileTile(CloudFile file, State state, Actions actions, QWidget* parent = nullptr);

    static std::string kindLabel(CloudFileKind kind);
    static std::string kindSymbol(CloudFileKind kind);
    // "Design · 410 KB"
    static std::string kindAndSize(const CloudFile& file);
    static std::string dateLine(const CloudFile& file, double now, const std::string& locale = {});
    // None for the top folders and files at the top of the account.
    static std::optional<std::string> folderLabel(const CloudFile& file);
    static Status status(const CloudFile& file, const State& state);
    // "Downloading… 45%"
    static std::string progressText(double fraction);
    // The context menu's entries, "" for a divider.
    static std::vector<std::string> menuEntries(const CloudFile& file);

    const CloudFile& file() const { return file_; }
    const State& state() const { return state_; }
    void setState(State state);
    Status shownStatus() const { return status(file_, state_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    CloudFile file_;
    State state_;
    Actions actions_;
    QWidget* thumb_ = nullptr;
    QLabel* dateLabel_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* statusBox_ = nullptr;
};

} // namespace quarn
