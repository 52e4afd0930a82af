#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace quarn {

// A type-ahead bit picker: a field with the best matches listed below it while
// text is entered, picked with the mouse or the keys.
class ToolSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxRows = 12;
    static constexpr int rowHeight = 40;
    static constexpr int visibleRows = 6;

    ToolSearchField(const QString& placeholder, QWidget* parent = nullptr);

    // The bits of a shared list that `keep` accepts; they are picked out only
    // once a search is typed, so the owner calls this again after each change.
    void setTools(std::shared_ptr<const std::vector<Tool>> tools, std::function<bool(const Tool&)> keep);
    void setUnits(Units units);
    void setText(const QString& text);
    QString text() const;
    bool keepText = false;
    std::function<void(const Tool&)> onPick;
    // Every change of the text, typed or set.
    std::function<void(const QString&)> onTextChanged;

    QLineEdit* field() const { return field_; }
    QListWidget* list() const { return list_; }
    QLabel* noMatch() const { return noMatch_; }
    QToolButton* clearButton() const { return clear_; }
    int highlight() const { return highlight_; }
    const std::vector<Tool>& matches() const { return matches_; }
    void pick(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void textChanged();
    void rebuild();
    void showState();
    void setHighlight(int row);

    QLineEdit* field_;
    QToolButton* clear_;
    QListWidget* list_;
    QLabel* noMatch_;
    std::shared_ptr<const std::vector<Tool>> source_;
    std::function<bool(const Tool&)> keep_;
    // The searched bits, picked out of source_ when first needed.
    std::optional<std::vector<Tool>> tools_;
    std::vector<Tool> matches_;
    Units units_;
    int highlight_ = 0;
    bool dismissed_ = false;
};

} // namespace quarn
