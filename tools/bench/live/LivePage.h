#pragma once

#include <span>
#include <string_view>

// The page and what it loads, built into the bench from tools/bench/live/page.
struct PageFile {
    std::string_view path;
    std::string_view contentType;
    std::string_view text;
};

std::span<const PageFile> PageFiles();
