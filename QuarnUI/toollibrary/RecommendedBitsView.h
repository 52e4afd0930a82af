#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "QuarnCore/Tools/CatalogBit.h"

class QVBoxLayout;

namespace quarn {

class ToolLibrary;

// A design's recommended bits, each against the user's library: had, close or
// missing, with a store link for the last two.
class RecommendedBitsView : public QWidget {
    Q_OBJECT
public:
    enum class Status { have, similar, missing };
    // One row as it reads.
    struct Row {
        Status status;
        std::string title;                  // the toolpath's label, ": ", the display name
        std::optional<std::string> note;
        std::optional<std::string> inYourTools; // "In your tools: …" or "Close match in your tools: …"
        std::optional<std::string> storeLink;
        bool operator==(const Row&) const = default;
    };
    static Row row(const CatalogBit& bit, const std::vector<Tool>& library, const std::optional<std::string>& tag);

    RecommendedBitsView(std::vector<CatalogBit> bits, const ToolLibrary& library, QWidget* parent = nullptr);
    // The library changed: rows are worked out again.
    void refresh();
    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<CatalogBit> bits_;
    const ToolLibrary& library_;
    std::vector<Row> rows_;
    QVBoxLayout* rowsLayout_;
};

} // namespace quarn
