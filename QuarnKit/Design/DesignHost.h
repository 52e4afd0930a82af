#pragma once

#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class Project;
class SettingsStore;
class VectorPath;

// What a design tool may read and change of the open document. A gesture is
// one live edit: begun at the press, ended or cancelled at the release.
class DesignHost {
public:
    using IDSet = std::set<Uuid>;

    virtual ~DesignHost() = default;

    // During a live edit tools assign intermediate states directly.
    virtual const Project& project() const = 0;
    virtual void setProject(Project project) = 0;
    virtual const IDSet& selection() const = 0;
    virtual void setSelection(IDSet selection) = 0;
    virtual bool snapToGrid() const = 0;
    virtual Units units() const = 0;
    // Rect2::empty when nothing is selected.
    virtual Rect2 selectionBounds() const = 0;
    virtual std::string activeToolID() const = 0;
    virtual void setActiveToolID(std::string id) = 0;
    // The ids with the other members of their groups and the detail paths of
    // the placed models they frame.
    virtual IDSet expandGroups(const IDSet& ids) const = 0;
    // One undoable edit; the new paths become the selection when asked.
    virtual void addPaths(std::vector<VectorPath> paths, bool select) = 0;
    virtual void deleteSelection() = 0;
    virtual void transformSelection(const Transform2D& transform) = 0;
    // Under the host's own label.
    virtual void beginLiveEdit() = 0;
    // Records one undo step with this label and clears redo. Hosts without
    // labels begin an ordinary live edit.
    virtual void beginLiveEditWithLabel(const std::string& label) {
        (void)label;
        beginLiveEdit();
    }
    // Drops the undo step of the live edit; the document stays as it is.
    virtual void cancelLiveEdit() = 0;
    // A document that differs from `before` becomes one edit under the undo
    // step recorded at the start.
    virtual void endLiveEdit(const Project& before) = 0;
    // The user's settings, read by tools at the moment of use; none in hosts without them.
    virtual SettingsStore* userSettings() { return nullptr; }
    // True when the host opened the object behind the path (a text's sheet).
    virtual bool openForEditing(const Uuid& pathID) {
        (void)pathID;
        return false;
    }
};

// The union of the paths' bounds (a curve's own bounds when there is one).
Rect2 boundsOfPaths(const Project& project, const std::set<Uuid>& ids);

} // namespace quarn
