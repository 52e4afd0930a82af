#pragma once

#include <vector>

#include <QDialog>

#include "QuarnUI/model/ViewRequests.h"

class QTabWidget;
class QToolButton;

namespace quarn {

class AppModel;
class ModelChanges;
class RefreshBatcher;

// The Settings window: six tabs whose selection is the model's settings pane.
// Each pane is registered with SettingsPanes by the subsystem that owns it.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    struct Tab {
        ViewRequests::SettingsPane pane;
        const char* title;
        const char* symbol;
    };
    static const std::vector<Tab>& tabs();

    // The panes are made from the whole model, which the window only hands on.
    SettingsWindow(ViewRequests& view, ModelChanges& changes, AppModel& panes, QWidget* parent = nullptr);
    QTabWidget* tabWidget() const { return tabs_; }
    void refresh();

private:
    ViewRequests& view_;
    QTabWidget* tabs_;
};

} // namespace quarn
