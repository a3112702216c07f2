#pragma once

#include <cstdint>
#include <vector>

#include "tools/bench/record/RecordedFrame.h"

// Where a recorder's frames go: a file, or in a test something slower.
// Called on the recorder's writer thread only; a failure throws, with the
// reason as its text.
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // Appends the frames, in their order; those of one channel come in the
    // order of their sequence.
    virtual void Append(const std::vector<RecordedFrame>& frames) = 0;
    // Makes every frame appended so far reach the disk and a reader.
    virtual void Flush() = 0;
    // The size on disk, in bytes.
    virtual std::uintmax_t Size() const = 0;
};
