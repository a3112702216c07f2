#include "platform/VexloDeviceCommon/transports/BoardSources.h"

#include <mutex>
#include <utility>
#include <vector>

namespace vexlo::platform {
namespace {

std::mutex sourcesMutex;

// Built on first use: sources register from other files' static initialisers.
std::vector<BoardSource>& Sources() {
    static std::vector<BoardSource> sources;
    return sources;
}

}  // namespace

void RegisterBoardSource(BoardSource source) {
    std::lock_guard lock(sourcesMutex);
    Sources().push_back(std::move(source));
}

void PrepareBoardSources() {
    std::vector<BoardSource> sources;
    {
        std::lock_guard lock(sourcesMutex);
        sources = Sources();
    }
    for (const BoardSource& source : sources) source();
}

}  // namespace vexlo::platform
