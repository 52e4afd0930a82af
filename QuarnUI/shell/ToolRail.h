#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class Assistance;
class Editing;
class ModelChanges;
class PluginHost;
class ViewRequests;

// The floating column of square buttons over the canvas while the sidebar is
// collapsed: Show Sidebar, the design tools (a QR button after Text),
// Duplicate and Delete.
class ToolRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int bigButton = 44, bigGap = 4;
    static constexpr int smallButton = 36, smallGap = 2;
    static constexpr int inset = 6;

    struct Facets {
        PluginHost& plugins;
        Assistance& assistance;
        Editing& editing;
        ViewRequests& view;
        ModelChanges& changes;
    };

    ToolRail(Facets facets, QWidget* parent = nullptr);
    void setShowsTools(bool shows);
    // Present: the rail begins with Show Sidebar, which runs it.
    void setExpand(std::function<void()> expand);
    bool showsTools() const { return showsTools_; }
    bool compact() const { return compact_; }
    QToolButton* button(const QString& name) const;
    // Titles of the buttons and "|" for dividers, top to bottom.
    std::vector<std::string> entries() const;
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    int contentHeight(int side, int gap) const;

    Facets facets_;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* layout_;
    std::function<void()> expand_;
    bool showsTools_ = true;
    bool compact_ = false;
    std::vector<std::string> entries_;
};

} // namespace quarn
