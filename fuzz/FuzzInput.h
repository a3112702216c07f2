#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

// The fuzzer's input, taken from the front: the calls to make and the bytes a
// device answers with, in the order they are needed. Past its end every read
// yields zeros, and Empty says so.
class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool Empty() const { return position_ == size_; }

    std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }

    // Fills bytes with what is left, zeros beyond the end.
    void Fill(std::span<std::uint8_t> bytes) {
        const std::size_t taken = bytes.size() < size_ - position_ ? bytes.size() : size_ - position_;
        if (taken > 0) std::memcpy(bytes.data(), data_ + position_, taken);
        if (taken < bytes.size()) std::memset(bytes.data() + taken, 0, bytes.size() - taken);
        position_ += taken;
    }

    // A value made of the next sizeof(T) bytes: any bit pattern, so doubles
    // include NaN, infinities and denormals.
    template <class T>
    T Value() {
        std::uint8_t bytes[sizeof(T)];
        Fill(bytes);
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};
