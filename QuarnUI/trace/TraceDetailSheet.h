#pragma once

#include <QDialog>

#include "QuarnUI/trace/TraceDetailSheetModel.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace quarn {

class AppModel;
class AdviceCard;

// The Trace Model Detail sheet: finds detail in a placed model, or outlines
// it at a height, and traces it into vectors.
class TraceDetailSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;

    using Facets = TraceDetailSheetModel::Facets;

    explicit TraceDetailSheet(Facets facets, QWidget* parent = nullptr, TraceDetailSheetModel::Executor executor = {});
    ~TraceDetailSheet() override;
    TraceDetailSheetModel& state() { return state_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    TraceDetailSheetModel state_;
    QLabel* subtitle_ = nullptr;
    std::vector<QAbstractButton*> modeButtons_;
    QStackedWidget* pages_ = nullptr;
    std::vector<QAbstractButton*> whichTiles_;
    std::vector<QAbstractButton*> sideTiles_;
    QSlider* sensitivity_ = nullptr;
    QLabel* sensitivityValue_ = nullptr;
    QSlider* height_ = nullptr;
    QLabel* heightCaption_ = nullptr;
    AdviceCard* countCard_ = nullptr;
    AdviceCard* levelCard_ = nullptr;
    QWidget* preview_ = nullptr;
    QPushButton* asImage_ = nullptr;
    QPushButton* trace_ = nullptr;
    bool refreshing_ = false;
};

// The sheet registry's factory.
QDialog* makeTraceDetailSheet(AppModel& model, QWidget* parent);

} // namespace quarn
