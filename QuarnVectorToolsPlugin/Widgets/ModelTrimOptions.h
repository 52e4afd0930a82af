#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace quarn {

class ModelTrimTool;

// The trim tool's panel: how to loop round a bump, and the tool's last message.
class ModelTrimOptions : public QWidget {
    Q_OBJECT
public:
    explicit ModelTrimOptions(ModelTrimTool& tool, QWidget* parent = nullptr);

    QLabel* help() const { return help_; }
    QLabel* noteLine() const { return note_; }
    void refresh();

private:
    QPointer<ModelTrimTool> tool_;
    QLabel* help_;
    QLabel* note_;
};

} // namespace quarn
