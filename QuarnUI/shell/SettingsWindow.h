#pragma once

#include <functional>
#include <map>

#include <QDialog>
#include <QLineEdit>

#include "QuarnUI/model/AppModel.h"

class QTabWidget;
class QToolButton;

namespace quarn {

class RefreshBatcher;

// The Settings window: six tabs whose selection is the model's settings pane.
// Each pane is registered by the subsystem that owns it.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget*(AppModel&)>;
    struct Tab {
        AppModel::SettingsPane pane;
        const char* title;
        const char* symbol;
    };
    static const std::vector<Tab>& tabs();
    static void registerPane(AppModel::SettingsPane pane, PaneFactory factory);

    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);
    QTabWidget* tabWidget() const { return tabs_; }
    void refresh();

private:
    AppModel& model_;
    QTabWidget* tabs_;
};

// A password field with an eye button that shows the text in clear; the
// focus stays in the field, and leaving the screen masks it again.
class RevealableSecureField : public QWidget {
    Q_OBJECT
public:
    RevealableSecureField(const QString& title, const QString& prompt, bool newPassword, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QToolButton* eye() const { return eye_; }
    bool revealed() const { return revealed_; }
    void toggle();

Q_SIGNALS:
    void submitted();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void apply();
    QLineEdit* field_;
    QToolButton* eye_;
    bool revealed_ = false;
};

} // namespace quarn
