#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/Units.h"

class QFormLayout;
class QLabel;

namespace quarn {

// The bit's drawn cross-section.
class ToolProfileView : public QWidget {
    Q_OBJECT
public:
    explicit ToolProfileView(QWidget* parent = nullptr);
    void setTool(const Tool& tool);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Tool tool_;
};

// Edits one tool field by field. Every write goes by the tool's id into the
// record as it is when the field commits, so a list that changed meanwhile
// never receives a stale copy.
class ToolEditor : public QWidget {
    Q_OBJECT
public:
    using Read = std::function<std::optional<Tool>(const Uuid&)>;
    using Write = std::function<void(const Uuid&, const std::function<void(Tool&)>&)>;

    ToolEditor(Read read, Write write, QWidget* parent = nullptr);
    // Rebuilds the rows when the tool, its type or the units change; otherwise
    // refreshes the shown values.
    void show(const Uuid& id, Units units);
    std::optional<Uuid> toolId() const { return id_; }
    // The titles of the rows shown, in order.
    QStringList rowTitles() const;
    // The value field of a row, by its title.
    QWidget* field(const QString& title) const;

private:
    void rebuild(const Tool& tool);
    void refreshValues(const Tool& tool);
    void addSectionTitle(const QString& title);
    void addCaption(const QString& text);

    Read read_;
    Write write_;
    QFormLayout* form_;
    std::optional<Uuid> id_;
    std::optional<ToolType> type_;
    Units units_;
    ToolProfileView* profile_ = nullptr;
};

} // namespace quarn
