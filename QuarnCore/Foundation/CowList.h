#pragma once

#include <cstddef>
#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

#include "QuarnCore/Foundation/Cow.h"

namespace quarn {

// A list whose storage is shared between copies in fixed-size chunks: a copy
// costs one reference count, and writing one element detaches only the chunk
// index and that element's chunk. So many snapshots of a long list, each one
// element apart, cost little more than one list. Reads look like a const
// std::vector; `*list` and `list->` are the list itself, so code written for a
// Cow<std::vector<T>> reads the same. Every chunk but the last is full.
template <class T> class CowList {
public:
    static constexpr std::size_t chunkSize = 64;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;
        const_iterator(const CowList* list, std::size_t i) : list_(list), i_(i) {}
        reference operator*() const { return (*list_)[i_]; }
        pointer operator->() const { return &(*list_)[i_]; }
        reference operator[](difference_type n) const { return (*list_)[i_ + n]; }
        const_iterator& operator++() { return ++i_, *this; }
        const_iterator operator++(int) { auto c = *this; ++i_; return c; }
        const_iterator& operator--() { return --i_, *this; }
        const_iterator operator--(int) { auto c = *this; --i_; return c; }
        const_iterator& operator+=(difference_type n) { return i_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return i_ -= n, *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.i_ <=> b.i_; }

    private:
        const CowList* list_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = const_iterator;
    using value_type = T;
    using size_type = std::size_t;

    CowList() = default;
    CowList(std::vector<T> values) { assign(std::move(values)); }
    CowList(std::initializer_list<T> values) { assign(std::vector<T>(values)); }

    const CowList& operator*() const { return *this; }
    const CowList* operator->() const { return this; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& operator[](std::size_t i) const { return (*(*chunks_)[i / chunkSize])[i % chunkSize]; }
    const T& at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("CowList index");
        return (*this)[i];
    }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    std::vector<T> vector() const { return std::vector<T>(begin(), end()); }
    operator std::vector<T>() const { return vector(); }

    // The element for writing; detaches its chunk from every copy.
    T& mutableAt(std::size_t i) { return chunks_.mutate()[i / chunkSize].mutate()[i % chunkSize]; }
    T& mutableBack() { return mutableAt(size_ - 1); }
    void push_back(T value) {
        auto& chunks = chunks_.mutate();
        if (size_ % chunkSize == 0) chunks.emplace_back(std::vector<T>{});
        auto& last = chunks.back().mutate();
        if (last.capacity() < chunkSize) last.reserve(chunkSize);
        last.push_back(std::move(value));
        ++size_;
    }
    void pop_back() {
        auto& chunks = chunks_.mutate();
        chunks.back().mutate().pop_back();
        if (chunks.back()->empty()) chunks.pop_back();
        --size_;
    }
    // Changes every element in place; `change` returns whether it changed one,
    // so chunks of untouched elements stay shared.
    template <class F> void modifyEach(F&& change) {
        for (std::size_t c = 0; c < chunks_->size(); ++c) {
            const std::vector<T>& chunk = *(*chunks_)[c];
            for (std::size_t k = 0; k < chunk.size(); ++k) {
                T copy = chunk[k];
                if (change(copy)) chunks_.mutate()[c].mutate()[k] = std::move(copy);
            }
        }
    }
    // Removes the matching elements; a list with none keeps all its storage.
    template <class P> std::size_t eraseIf(P&& remove) {
        std::vector<T> kept;
        kept.reserve(size_);
        for (const T& e : *this)
            if (!remove(e)) kept.push_back(e);
        const std::size_t removed = size_ - kept.size();
        if (removed) assign(std::move(kept));
        return removed;
    }
    void assign(std::vector<T> values) {
        std::vector<Cow<std::vector<T>>> chunks;
        chunks.reserve((values.size() + chunkSize - 1) / chunkSize);
        for (std::size_t at = 0; at < values.size(); at += chunkSize) {
            const std::size_t end = std::min(values.size(), at + chunkSize);
            chunks.emplace_back(std::vector<T>(std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(at)),
                                               std::make_move_iterator(values.begin() + static_cast<std::ptrdiff_t>(end))));
        }
        size_ = values.size();
        chunks_ = std::move(chunks);
    }

    // Elements [first, last) become `values`. As many values as elements are
    // written in place, detaching only their chunks; otherwise the chunks
    // wholly before `first` stay shared and the rest is chunked anew.
    void replace(std::size_t first, std::size_t last, std::vector<T> values) { replaceFrom(first, last, values); }
    // As replace, the values moved out of `values`, which keeps its room.
    void replaceFrom(std::size_t first, std::size_t last, std::vector<T>& values) {
        if (first > last || last > size_) throw std::out_of_range("CowList range");
        if (values.size() == last - first) {
            for (std::size_t i = 0; i < values.size(); ++i) mutableAt(first + i) = std::move(values[i]);
            return;
        }
        // Chunked straight from the three runs, without a list of the whole tail.
        const std::size_t kept = first / chunkSize;
        const std::size_t size = size_ - (last - first) + values.size();
        std::vector<Cow<std::vector<T>>> chunks((*chunks_).begin(), (*chunks_).begin() + static_cast<std::ptrdiff_t>(kept));
        chunks.reserve((size + chunkSize - 1) / chunkSize);
        std::vector<T> chunk;
        auto put = [&](T value) {
            if (chunk.empty()) chunk.reserve(chunkSize);
            chunk.push_back(std::move(value));
            if (chunk.size() == chunkSize) chunks.emplace_back(std::exchange(chunk, {}));
        };
        for (std::size_t i = kept * chunkSize; i < first; ++i) put((*this)[i]);
        for (T& v : values) put(std::move(v));
        for (std::size_t i = last; i < size_; ++i) put((*this)[i]);
        if (!chunk.empty()) chunks.emplace_back(std::move(chunk));
        size_ = size;
        chunks_ = std::move(chunks);
    }

    // As on Cow, so a list can stand where a whole-vector holder stood.
    void set(std::vector<T> values) { assign(std::move(values)); }

    std::size_t chunkCount() const { return chunks_->size(); }
    // Chunk c's storage, elements c · chunkSize onwards. While a copy of it is
    // held, writing the list detaches that chunk, so a chunk that is still the
    // held storage still holds the same elements.
    const Cow<std::vector<T>>& chunk(std::size_t c) const { return (*chunks_)[c]; }

    bool sharesStorageWith(const CowList& o) const { return chunks_.sharesStorageWith(o.chunks_); }
    // Whether the chunk holding element i is one storage in both lists, so
    // that its elements are equal without being compared.
    bool sharesChunkAt(const CowList& o, std::size_t i) const {
        const std::size_t c = i / chunkSize;
        return c < chunks_->size() && c < o.chunks_->size() && (*chunks_)[c].sharesStorageWith((*o.chunks_)[c]);
    }

    // Shared chunks compare by identity before contents.
    friend bool operator==(const CowList& a, const CowList& b) { return a.size_ == b.size_ && a.chunks_ == b.chunks_; }

private:
    Cow<std::vector<Cow<std::vector<T>>>> chunks_;
    std::size_t size_ = 0;
};

} // namespace quarn
