#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <QWidget>

#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/ViewRequests.h"

class QScrollArea;
class QVBoxLayout;

namespace quarn {

class Document;
class Editing;
class Imports;
class PathArray;
class PluginHost;
class RefreshBatcher;
class SettingsStore;
class Toolpaths;
class ViewRequests;
struct PlacedImage;
struct PlacedModel;
struct TextBlock;

// The inspector column: the empty state, or the sections for the selection
// (selection, arrange, delete, array, commands, 3D model or picture, emboss
// and engrave, the open-line warning). It rebuilds itself from the model after every change
// of the document or the selection and scrolls to a section on request.
class Inspector : public QWidget {
    Q_OBJECT
public:
    // Operations of other parts of the application that some buttons call;
    // a button whose operation is not installed is left out.
    struct Links {
        std::function<void()> beginArray;
        std::function<void()> breakApartSelectedArray;
        std::function<std::optional<std::string>(const PathArray&)> arrayShortRunNote;
        std::function<void(const TextBlock&)> beginEditText;
        std::function<void()> openTraceDetail;
    };

    static constexpr int minimumWidth = 230;
    static constexpr int idealWidth = 250;
    static constexpr int maximumWidth = 320;
    static constexpr int scrollMilliseconds = 340;

    struct Facets {
        const PluginHost& plugins;
        SettingsStore& settings;
        Toolpaths& toolpaths;
        Imports& imports;
        const Document& document;
        Editing& editing;
        ViewRequests& view;
        ModelChanges& changes;
    };

    explicit Inspector(Facets model, Links links = {}, QWidget* parent = nullptr);
    ~Inspector() override;

    static std::string openLineWarning(std::int64_t openPaths);

    // An unticked lock holds for the selection it was unticked for: a picture
    // chosen next is never stretched by a choice made for another item.
    bool lockAspect() const;
    // The heading of a section while it is shown.
    QWidget* sectionHeading(InspectorSection section) const;
    QScrollArea* scrollArea() const { return scroll_; }
    // Rebuilds at once rather than in the next turn.
    void rebuildNow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void takeScrollRequest();
    void addEmptyState();
    void addSelectionSection();
    void addArrangeSection();
    void addArraySection(const PathArray& array);
    void addCommandsSection();
    void addModelSection(const PlacedModel& model);
    void addPictureSection(const PlacedImage& image);
    // A section heading; one with a section can be scrolled to.
    void addHeading(const QString& title, std::optional<InspectorSection> section = std::nullopt);

    Facets model_;
    Links links_;
    bool lockAspect_ = true;
    std::set<Uuid> lockFor_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    RefreshBatcher* batcher_ = nullptr;
    ModelChanges::Change pending_;
    std::map<InspectorSection, QWidget*> anchors_;
};

} // namespace quarn
