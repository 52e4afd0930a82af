/*
 * Holds each layout in a node that the hash set owns and that also stands in a linked list, oldest
 * at head_ and newest at tail_. A lookup finds the node through the set and moves it to the tail;
 * an insert adds there and evicts from the head. Set and list must hold the same nodes, since the
 * list's pointers are plain and own nothing.
 */
#include "QuarnUI/model/ArrayLayoutCache.h"

namespace quarn {

std::optional<std::vector<VectorPath>> ArrayLayoutCache::lookup(const TextBlock& block) {
    const auto it = entries_.find(Probe{block, std::hash<TextBlock>{}(block)});
    if (it == entries_.end()) {
        ++misses;
        return std::nullopt;
    }
    ++hits;
    Node* node = it->get();
    if (node != tail_) {
        unlink(node);
        append(node);
    }
    return node->paths;
}

void ArrayLayoutCache::insert(std::vector<VectorPath> paths, const TextBlock& block) {
    const std::size_t hash = std::hash<TextBlock>{}(block);
    if (const auto it = entries_.find(Probe{block, hash}); it != entries_.end()) {
        // Unlinked first, because erasing frees the node its neighbours still point to.
        unlink(it->get());
        entries_.erase(it);
    }
    auto node = std::make_unique<Node>(Node{block, hash, std::move(paths)});
    Node* raw = node.get();
    entries_.insert(std::move(node));
    append(raw);
    // With a limit of 0 even the entry just added goes, and the loop ends on an empty list.
    while (limit < entries_.size() && head_) {
        Node* oldest = head_;
        unlink(oldest);
        // The node is the set's own: found by its block before it goes.
        entries_.erase(entries_.find(Probe{oldest->block, oldest->hash}));
    }
}

void ArrayLayoutCache::removeAll() {
    entries_.clear();
    letters.clear();
    head_ = nullptr;
    tail_ = nullptr;
}

void ArrayLayoutCache::unlink(Node* node) {
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
}

void ArrayLayoutCache::append(Node* node) {
    node->prev = tail_;
    node->next = nullptr;
    (tail_ ? tail_->next : head_) = node;
    tail_ = node;
}

} // namespace quarn
