#pragma once

#include <cstdint>

#include <QFlags>
#include <QObject>

namespace quarn {

// The application model's one change signal. The model is one of these, and
// each of its facets publishes through it, so a view that includes only the
// facets it shows still hears every change of the one model.
class ModelChanges : public QObject {
    Q_OBJECT
  public:
    // What changed; one signal carries a set of them.
    enum class Topic : std::uint32_t {
        Project = 1u << 0,
        Selection = 1u << 1,
        Dirty = 1u << 2,
        File = 1u << 3,
        History = 1u << 4,
        Toast = 1u << 5,
        Alert = 1u << 6,
        View = 1u << 7,
        Panels = 1u << 8,
        Sheets = 1u << 9,
        Windows = 1u << 10,
        Tool = 1u << 11,
        Layers = 1u << 12,
        Results = 1u << 13,
        Computing = 1u << 14,
        Recalc = 1u << 15,
        Arrays = 1u << 16,
        // The saved routers and lasers, or the selected one of either.
        Machines = 1u << 17,
        // A saved version of the open design was kept.
        Versions = 1u << 18,
        // The user's stores: tool library, custom posts, synced preferences.
        Stores = 1u << 24,
    };
    Q_DECLARE_FLAGS(Change, Topic)

    explicit ModelChanges(QObject* parent = nullptr) : QObject(parent) {}

    // Main thread only.
    void publish(Change change);

  Q_SIGNALS:
    void changed(quarn::ModelChanges::Change change);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ModelChanges::Change)

} // namespace quarn
