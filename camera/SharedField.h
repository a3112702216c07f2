#pragma once

#include <atomic>
#include <type_traits>

// A field that a getter may read without the facade's lock while a writer,
// holding it, changes the field. Stores release and loads acquire, so that
// a reader that follows a pointer sees the object behind it built; on x86
// both are plain moves. Copies read and write the value, so structures of
// such fields stay copyable; the sequence count (FacadeLock) tells a reader
// whether what it read belongs together.
template <class T>
class SharedField {
public:
    SharedField() : value_(T{}) {}
    SharedField(T value) : value_(value) {}  // NOLINT(google-explicit-constructor): reads as a plain field
    SharedField(const SharedField& other) : value_(other.Load()) {}
    SharedField& operator=(const SharedField& other) {
        Store(other.Load());
        return *this;
    }
    SharedField& operator=(T value) {
        Store(value);
        return *this;
    }
    ~SharedField() = default;

    operator T() const { return Load(); }  // NOLINT(google-explicit-constructor)
    T operator->() const requires std::is_pointer_v<T> { return Load(); }

    T Load() const { return value_.load(std::memory_order_acquire); }
    void Store(T value) { value_.store(value, std::memory_order_release); }

private:
    std::atomic<T> value_;
};
