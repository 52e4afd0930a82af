#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnUI/model/VersionStore.h"

class QScrollArea;
class QVBoxLayout;

namespace quarn {

class Document;
class ModelChanges;
class RefreshBatcher;

// The History tab: what can be undone and redone, with buttons to step back
// to any point; the saved versions of the open design with Restore; and the
// design's change log, newest first.
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t undoRows = 40;
    static constexpr std::size_t redoRows = 20;
    static constexpr std::size_t changeLogRows = 100;
    static constexpr int rowInsetX = 6;
    static constexpr int rowInsetY = 2;
    static constexpr double rowRadius = 5;
    static constexpr double rowFillOpacity = 0.07;

    HistoryPanel(Document& document, ModelChanges& changes, QWidget* parent = nullptr);
    ~HistoryPanel() override;

    const std::vector<VersionStore::Version>& versions() const { return versions_; }
    // Rebuilds the content now rather than on the next turn.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadVersions();
    void build(QVBoxLayout& column);
    void addUndoSection(QVBoxLayout& column);
    void addRedoSection(QVBoxLayout& column);
    void addStepRows(QVBoxLayout& column, const std::vector<std::string>& labels, std::size_t limit,
                     const QString& first, const QString& later, const char* buttonName,
                     const std::function<void()>& step);
    void addVersionsSection(QVBoxLayout& column);
    void addChangeLogSection(QVBoxLayout& column);
    QString time(double date) const;

    Document& document_;
    RefreshBatcher* batcher_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::vector<VersionStore::Version> versions_;
    bool lastDirty_ = false;
    Uuid lastProjectID_;
};

} // namespace quarn
