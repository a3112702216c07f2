#pragma once

#include <functional>

namespace vexlo::platform {

// A source of Phidgets boards beside the real ones, which registers itself:
// asked before every board opens, it makes sure its boards are in
// our Phidgets layer, and does nothing when it has none. It may throw
// std::runtime_error, which fails the open.
using BoardSource = std::function<void()>;

// Adds a source after those registered before it; sources register while
// their library loads and stay for the life of the process.
void RegisterBoardSource(BoardSource source);

// Runs every registered source in order; a board that opens calls it first.
void PrepareBoardSources();

}  // namespace vexlo::platform
