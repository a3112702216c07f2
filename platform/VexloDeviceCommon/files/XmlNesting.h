#pragma once

#include <cstddef>
#include <string_view>

namespace vexlo::platform {

// How deeply the elements of a configuration document may nest. A real file
// nests about ten deep; the reader and every walk over the tree recurse once
// per level, and this bound keeps them within a small thread stack.
inline constexpr std::size_t kMaxXmlDepth = 100;

// The line (from 1) of the first start tag of text that opens an element
// more than kMaxXmlDepth deep, or 0 when there is none. Comments, CDATA
// sections, processing instructions, the document type and quoted attribute
// values are skipped as the reader skips them, so no element escapes the
// count; text that ends inside one of them is left for the reader to refuse.
std::size_t LineNestedTooDeep(std::string_view text);

}  // namespace vexlo::platform
