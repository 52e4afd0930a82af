#pragma once

#include <memory>
#include <utility>

namespace quarn {

// Copy-on-write holder: copies share one immutable value until one of them is
// written, so a document with many lists copies in O(number of lists) and undo
// snapshots cost little more than their differences. Equality compares identity
// before contents.
template <class T> class Cow {
public:
    Cow() : ptr_(emptyValue()) {}
    Cow(T value) : ptr_(std::make_shared<T>(std::move(value))) {}

    const T& operator*() const { return *ptr_; }
    const T* operator->() const { return ptr_.get(); }
    const T& get() const { return *ptr_; }

    // The value for writing; detaches from every other holder first.
    T& mutate() {
        if (ptr_.use_count() != 1) ptr_ = std::make_shared<T>(*ptr_);
        return *ptr_;
    }
    void set(T value) { ptr_ = std::make_shared<T>(std::move(value)); }

    bool sharesStorageWith(const Cow& o) const { return ptr_ == o.ptr_; }

    friend bool operator==(const Cow& a, const Cow& b) { return a.ptr_ == b.ptr_ || *a.ptr_ == *b.ptr_; }

private:
    // One shared empty value per type, so default-constructed holders do not allocate.
    static const std::shared_ptr<T>& emptyValue() {
        static const std::shared_ptr<T> value = std::make_shared<T>();
        return value;
    }

    std::shared_ptr<T> ptr_;
};

} // namespace quarn
