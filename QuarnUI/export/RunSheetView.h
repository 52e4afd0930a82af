#pragma once

#include <QDialog>

#include "QuarnUI/model/RunSheetModel.h"

class QPushButton;
class QVBoxLayout;

namespace quarn {

class Document;
class Exports;
class Machines;
class ModelChanges;
class Toolpaths;
class ToolpathReadinessNotices;
class WholeJobLine;

// The operator's checklist at the machine: the job's files in run order, one
// card each with its tick and note, the operator's own steps between them, and
// printing.
class RunSheetView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 720;

    // What the sheet and its notices and whole-job line read and change.
    struct Facets {
        Toolpaths& toolpaths;
        Exports& exports;
        Document& document;
        const Machines& machines;
        ModelChanges& changes;
    };

    explicit RunSheetView(Facets model, QWidget* parent = nullptr);
    void refresh();
    QPushButton* printButton() const { return print_; }
    RunSheetHeader header() const;
    WholeJobLine* wholeJobLine() const { return whole_; }

private:
    void rebuildCards();
    QWidget* stepCard(const RunSheetStep& step, int number);
    QWidget* addButton(const std::optional<std::string>& anchor);

    Facets model_;
    RunSheetModel sheet_;
    QPushButton* print_ = nullptr;
    ToolpathReadinessNotices* notices_ = nullptr;
    WholeJobLine* whole_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    bool refreshQueued_ = false;
};

} // namespace quarn
