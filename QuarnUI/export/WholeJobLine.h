#pragma once

#include <memory>

#include <QWidget>

class QLabel;

namespace quarn {

class Exports;
class LaserController;
class Machines;
class ModelChanges;

// Where a job of several run-sheet steps stands, in one line, whichever
// machine runs it. Hidden while the model gives no line. It follows the model
// and both machine controllers (one made after the line appeared is picked up
// at the model's next change). Its contents margins lie outside its background.
class WholeJobLine : public QWidget {
    Q_OBJECT
public:
    WholeJobLine(const Exports& exports, const Machines& machines, ModelChanges& changes, QWidget* parent = nullptr);
    QString text() const;
    void refresh();
    // The machine windows show this line under their progress block.
    static void fillMachineWindowSlot();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshSoon();
    void restyle();
    void follow(LaserController* controller, const LaserController*& followed, std::shared_ptr<void>& token);

    const Exports& exports_;
    const Machines& machines_;
    QLabel* symbol_;
    QLabel* text_;
    std::shared_ptr<void> cncToken_, laserToken_;
    const LaserController* cncFollowed_ = nullptr;
    const LaserController* laserFollowed_ = nullptr;
    bool queued_ = false;
};

} // namespace quarn
