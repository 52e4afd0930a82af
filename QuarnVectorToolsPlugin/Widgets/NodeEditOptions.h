#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QIcon>
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace quarn {

class NodeEditTool;

// The node tool's panel: what is selected, the tool's last message and one
// button per node command, each enabled only when it can act. It holds no
// state: it follows the tool's change signal.
class NodeEditOptions : public QWidget {
    Q_OBJECT
public:
    using IconSource = std::function<QIcon(const std::string& symbol)>;

    NodeEditOptions(NodeEditTool& tool, IconSource icons, QWidget* parent = nullptr);

    QLabel* status() const { return status_; }
    QLabel* noteLine() const { return note_; }
    // By title: "Delete", "Add After", "Round", "Break", "Delete Line", "Curve", "Line", "Smooth", "Open / Close".
    QToolButton* button(const std::string& title) const;
    void refresh();

    // "1 line selected", "2 points selected", "No points selected".
    static std::string statusText(bool linePicked, std::size_t points);
    // The Smooth button's help, naming this desktop's corner modifier.
    static std::string smoothHelp();

private:
    struct Entry {
        std::string title;
        QToolButton* button;
        std::function<bool()> enabled;
    };

    QPointer<NodeEditTool> tool_; // the registry may replace the tool while the panel shows
    QLabel* status_;
    QLabel* note_;
    std::vector<Entry> entries_;
};

} // namespace quarn
