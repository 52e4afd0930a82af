#pragma once

#include <string>
#include <vector>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"

namespace quarn {

// One folder of the tool library's tree.
struct ToolTreeNode {
    std::string id;   // the tiers from the root joined with " / "; empty for "My Tools"
    std::string name; // this node's tier
    std::vector<ToolTreeNode> children;
    std::vector<Tool> tools; // bits whose path ends here, in library order
    int count = 0;           // bits here and below

    bool operator==(const ToolTreeNode&) const = default;

    // The children's bits in child order, then this node's own.
    std::vector<Tool> allTools() const;

    // The folder tree of a library: laser settings left out, "My Tools" first
    // when some bit has no folder, siblings in sibling order.
    static std::vector<ToolTreeNode> tree(const std::vector<Tool>& library);
};

} // namespace quarn
