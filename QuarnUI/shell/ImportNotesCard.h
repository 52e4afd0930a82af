#pragma once

#include <functional>

#include <QWidget>

#include "QuarnCore/Import/ImportReport.h"

namespace quarn {

// An import's report: its title, its sections of notes headed and marked by
// kind, and "OK".
class ImportNotesCard : public QWidget {
public:
    static constexpr int cardWidth = 480;
    static constexpr int maxListHeight = 460;
    ImportNotesCard(const ImportReport& report, bool scrolls, std::function<void()> done, QWidget* parent = nullptr);
    static QString heading(ImportNote::Kind kind);
};

} // namespace quarn
