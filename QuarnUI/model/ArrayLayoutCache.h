#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "QuarnCore/Project/TextBlock.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

// Laid-out letters of array copies, least recently used first out. Keyed by
// the whole text block (its rendered text included). Every operation is O(1).
class ArrayLayoutCache {
public:
    static constexpr std::size_t defaultLimit = 1024;

    ArrayLayoutCache() = default;
    ArrayLayoutCache(const ArrayLayoutCache&) = delete;
    ArrayLayoutCache& operator=(const ArrayLayoutCache&) = delete;

    // Counts a hit or a miss; a hit becomes the most recently used.
    std::optional<std::vector<VectorPath>> lookup(const TextBlock& block);
    // Stores or replaces the entry as the most recently used, then evicts down to the limit.
    void insert(std::vector<VectorPath> paths, const TextBlock& block);
    // Drops every entry and every letter; the limits and the counters stay.
    void removeAll();

    std::size_t limit = defaultLimit;
    // The letters the texts missed here are laid out from: copies whose texts
    // differ still share a letter that stands at the same spot.
    TextGeometry::LetterCache letters;
    std::size_t hits = 0;
    std::size_t misses = 0;

    std::size_t size() const { return entries_.size(); }
    bool contains(const TextBlock& block) const { return entries_.contains(Probe{block, std::hash<TextBlock>{}(block)}); }
    // The next to be evicted, and the most recently used.
    const TextBlock* head() const { return head_ ? &head_->block : nullptr; }
    const TextBlock* tail() const { return tail_ ? &tail_->block : nullptr; }

private:
    struct Node {
        TextBlock block;
        std::size_t hash = 0;
        std::vector<VectorPath> paths;
        Node* prev = nullptr;
        Node* next = nullptr;
    };
    // A block with its hash: a node keeps its block's, so its eviction hashes nothing.
    struct Probe {
        const TextBlock& block;
        std::size_t hash;
    };
    struct NodeHash {
        using is_transparent = void;
        std::size_t operator()(const std::unique_ptr<Node>& n) const { return n->hash; }
        std::size_t operator()(const Probe& p) const { return p.hash; }
    };
    struct NodeEqual {
        using is_transparent = void;
        static const TextBlock& of(const std::unique_ptr<Node>& n) { return n->block; }
        static const TextBlock& of(const Probe& p) { return p.block; }
        bool operator()(const auto& a, const auto& b) const { return of(a) == of(b); }
    };
    void unlink(Node* node);
    void append(Node* node);

    std::unordered_set<std::unique_ptr<Node>, NodeHash, NodeEqual> entries_;
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

} // namespace quarn
