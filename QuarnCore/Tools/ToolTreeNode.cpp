/*
 * Builds the folder tree from a flat list of bits and flattens it again. Bits with a folder path
 * are grouped tier by tier in a recursive pass; those without one are collected apart and put in
 * front as a node of their own. The nodes hold copies of the bits, so the tree does not depend on
 * the library afterwards.
 */
#include "QuarnCore/Tools/ToolTreeNode.h"

#include <algorithm>

namespace quarn {

namespace {

// Points into the library passed to tree(), which has to stay unchanged while the tree is built.
struct TreeItem {
    std::vector<std::string> tiers;
    const Tool* tool;
};

// Every item needs more than depth tiers: tree() sets empty paths aside, and the recursion passes
// on just the items with a further tier.
std::vector<ToolTreeNode> treeBranches(const std::vector<const TreeItem*>& items, std::size_t depth,
                                       const std::vector<std::string>& prefix) {
    std::vector<std::string> names;
    std::vector<std::vector<const TreeItem*>> groups;
    for (const TreeItem* item : items) {
        const std::string& tier = item->tiers[depth];
        auto it = std::find(names.begin(), names.end(), tier);
        if (it == names.end()) {
            names.push_back(tier);
            groups.push_back({item});
        } else {
            groups[static_cast<std::size_t>(it - names.begin())].push_back(item);
        }
    }
    // names and groups share an index, so a list of indices is sorted instead of either one.
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ToolHierarchy::siblingsInOrder(names[a], names[b]);
    });
    std::vector<ToolTreeNode> nodes;
    for (std::size_t index : order) {
        std::vector<std::string> path = prefix;
        path.push_back(names[index]);
        ToolTreeNode node;
        node.id = ToolHierarchy::join(path);
        node.name = names[index];
        std::vector<const TreeItem*> deeper;
        for (const TreeItem* item : groups[index]) {
            if (item->tiers.size() > depth + 1) deeper.push_back(item);
            else node.tools.push_back(*item->tool);
        }
        if (!deeper.empty()) node.children = treeBranches(deeper, depth + 1, path);
        // Takes in the whole group: one bit in A and two in A / B give A a count of 3.
        node.count = static_cast<int>(groups[index].size());
        nodes.push_back(std::move(node));
    }
    return nodes;
}

} // namespace

std::vector<Tool> ToolTreeNode::allTools() const {
    std::vector<Tool> out;
    for (const ToolTreeNode& child : children) {
        auto sub = child.allTools();
        out.insert(out.end(), sub.begin(), sub.end());
    }
    out.insert(out.end(), tools.begin(), tools.end());
    return out;
}

std::vector<ToolTreeNode> ToolTreeNode::tree(const std::vector<Tool>& library) {
    std::vector<TreeItem> items;
    std::vector<Tool> loose;
    for (const Tool& t : library) {
        if (t.isLaser()) continue;
        auto parts = ToolHierarchy::tiers(t.group);
        if (parts.empty()) loose.push_back(t);
        else items.push_back({std::move(parts), &t});
    }
    std::vector<const TreeItem*> pointers;
    // Taken once items is complete, since growing the vector could move its elements.
    for (const TreeItem& item : items) pointers.push_back(&item);
    std::vector<ToolTreeNode> roots = pointers.empty() ? std::vector<ToolTreeNode>{} : treeBranches(pointers, 0, {});
    if (!loose.empty()) {
        ToolTreeNode own;
        own.name = std::string(ToolHierarchy::ownTools);
        // Read before the move below empties loose.
        own.count = static_cast<int>(loose.size());
        own.tools = std::move(loose);
        roots.insert(roots.begin(), std::move(own));
    }
    return roots;
}

} // namespace quarn
