#include "QuarnUI/shell/SettingsWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnUI/look/Icons.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SettingsPanes.h"

namespace quarn {

const std::vector<SettingsWindow::Tab>& SettingsWindow::tabs() {
    using P = ViewRequests::SettingsPane;
    static const std::vector<Tab> t{{P::drawing, "Drawing", "pencil.and.scribble"},
                                    {P::aiImages, "AI Images", "sparkles"},
                                    {P::aiChat, "AI Assistant", "bubble.left.and.text.bubble.right"},
                                    {P::library, "Library", "books.vertical"},
                                    {P::machines, "Machines", "gearshape.2"},
                                    {P::posts, "Post Processors", "doc.text"}};
    return t;
}

SettingsWindow::SettingsWindow(ViewRequests& view, ModelChanges& changes, AppModel& panes, QWidget* parent)
    : QDialog(parent), view_(view) {
    setWindowTitle("Settings");
    setObjectName("settings");
    setModal(false);
    setMinimumSize(680, 440);
    auto* col = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    for (const Tab& tab : tabs()) {
        QWidget* pane = nullptr;
        if (const SettingsPanes::Factory* f = SettingsPanes::factory(tab.pane)) pane = (*f)(panes);
        if (!pane) {
            pane = new QWidget;
            auto* l = new QVBoxLayout(pane);
            auto* note = new QLabel(QString("No %1 settings yet.").arg(QString(tab.title)));
            note->setAlignment(Qt::AlignCenter);
            l->addWidget(note);
        }
        if (tab.pane == ViewRequests::SettingsPane::drawing)
            pane->setFixedWidth(460);
        tabs_->addTab(pane, symbolIcon(tab.symbol), tab.title);
    }
    col->addWidget(tabs_);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(tabs().size()))
            view_.setSettingsPane(tabs()[index].pane);
    });
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&changes, &ModelChanges::changed);
    refresh();
}

void SettingsWindow::refresh() {
    const auto& t = tabs();
    for (std::size_t i = 0; i < t.size(); ++i)
        if (t[i].pane == view_.settingsPane()) {
            QSignalBlocker block(tabs_);
            tabs_->setCurrentIndex(static_cast<int>(i));
        }
}

} // namespace quarn
