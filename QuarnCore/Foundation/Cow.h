#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace quarn {

// Value storage shared between copies until one of them is written, so that
// copying a record (and a whole document of records) costs a reference count.
// A default holder shares one process-wide empty value and allocates nothing.
template <class T>
class Cow {
public:
    Cow() = default;
    Cow(T value) : p_(std::make_shared<T>(std::move(value))) {}

    const T& get() const { return p_ ? *p_ : emptyValue(); }
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    void set(T value) { p_ = std::make_shared<T>(std::move(value)); }

    // A value of our own to change in place; copies it first when shared. The
    // reference is valid until this holder is copied from or assigned to.
    T& mutate() {
        if (!p_) {
            p_ = std::make_shared<T>();
        } else if (p_.use_count() > 1) {
            p_ = std::make_shared<T>(*p_);
        } else {
            // The last other owner may have let go on another thread just now:
            // its reads must be over before we write.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *p_;
    }

    // Whether two holders share one storage (copies not yet written).
    bool sharesStorageWith(const Cow& o) const { return p_ == o.p_; }

    friend bool operator==(const Cow& a, const Cow& b) {
        return a.p_ == b.p_ || a.get() == b.get();
    }

private:
    static const T& emptyValue() {
        static const T empty{};
        return empty;
    }

    std::shared_ptr<T> p_;
};

} // namespace quarn
