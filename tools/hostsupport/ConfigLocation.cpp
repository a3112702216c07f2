/*
 * Works out which configuration file is meant and where it is. ConfigName turns what the user gave
 * into a name, SearchedPlaces spreads that name over the search folders, and FirstFound takes the
 * first place with a regular file.
 */
#include "tools/hostsupport/ConfigLocation.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

std::string ConfigName(const std::string& given, const std::string& defaultName) {
    if (given.empty()) return defaultName;
    // Absolute, so that the plug-in's search does not join it onto its search folders.
    std::error_code error;
    const fs::path absolute = fs::absolute(given, error).lexically_normal();
    // A path that does not exist is no directory either, so it is kept as a file name.
    if (fs::is_directory(absolute, error)) return (absolute / defaultName).string();
    return absolute.string();
}

std::vector<std::string> SearchedPlaces(const std::string& name, const std::string& searchPath) {
    std::vector<std::string> places{name};
    if (fs::path(name).is_absolute()) return places;
    std::istringstream folders(searchPath);
    for (std::string folder; std::getline(folders, folder, ':');) {
        // Empty parts are skipped: \"/a::/b\" gives two folders.
        if (!folder.empty()) places.push_back((fs::path(folder) / name).string());
    }
    return places;
}

std::string FirstFound(const std::vector<std::string>& places) {
    for (const std::string& place : places) {
        std::error_code error;
        if (fs::is_regular_file(place, error)) return fs::absolute(place, error).lexically_normal().string();
    }
    return {};
}

std::string ListPlaces(const std::vector<std::string>& places) {
    std::string list;
    for (const std::string& place : places) {
        if (!list.empty()) list += ", ";
        list += place;
    }
    return list;
}
