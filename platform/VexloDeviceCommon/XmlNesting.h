#pragma once

#include <cstddef>
#include <string>

namespace vexlo::platform {

// How deeply the elements of a configuration document may nest. A real file
// nests about ten deep; every walk over the tree recurses once per level,
// and this bound keeps them within a small thread stack.
inline constexpr std::size_t kMaxXmlDepth = 100;

// Why a document nested deeper than kMaxXmlDepth is neither loaded nor saved.
inline std::string NestedTooDeep() {
    return "its elements nest more than " + std::to_string(kMaxXmlDepth) + " levels deep";
}

}  // namespace vexlo::platform
