#include "platform/VexloDeviceCommon/files/XmlConfigUtils.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/VexloDeviceCommon/files/ConfigFileErrors.h"
#include "platform/VexloDeviceCommon/files/ConfigFileRead.h"
#include "platform/VexloDeviceCommon/files/XmlDocumentReader.h"
#include "platform/VexloDeviceCommon/files/XmlDocumentWriter.h"
#include "platform/VexloDeviceCommon/files/XmlNesting.h"
#include "platform/VexloDeviceCommon/files/XmlTextCheck.h"
#include "platform/VexloDeviceCommon/filesafety/AtomicFileWrite.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace vexlo::platform {
namespace {

std::string Absolute(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

bool IsFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

[[noreturn]] void SaveFailed(const std::string& path, const std::string& reason) {
    throw std::runtime_error(CannotSave(path) + reason);
}

}  // namespace

std::vector<std::string> XmlConfigUtils::SearchFolders() {
    std::vector<std::string> folders;
    if (const char* list = std::getenv("VEXLO_CONFIG_PATH")) {
        std::stringstream stream(list);
        for (std::string folder; std::getline(stream, folder, ':');) {
            if (!folder.empty()) folders.push_back(folder);
        }
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute()) {
        folders.push_back((fs::path(xdg) / "vexlo").string());
    } else if (home != nullptr && *home != '\0') {
        folders.push_back((fs::path(home) / ".config" / "vexlo").string());
    }
    folders.push_back("/etc/vexlo");
    return folders;
}

std::string XmlConfigUtils::FindFile(std::string name) {
    if (name.empty()) return {};
    const fs::path given(name);
    if (IsFile(given)) return Absolute(given);
    if (given.is_absolute()) return {};
    for (const std::string& folder : SearchFolders()) {
        const fs::path candidate = fs::path(folder) / given;
        if (IsFile(candidate)) return Absolute(candidate);
    }
    return {};
}

pt::ptree XmlConfigUtils::LoadTree(std::string path) { return ReadXmlDocument(ReadConfigFile(path), path); }

int XmlConfigUtils::SaveTree(pt::ptree tree, std::string path) {
    if (path.empty()) SaveFailed(path, "no configuration path is set");
    // Nothing is written that a load would refuse.
    const XmlText document = WriteXmlDocument(tree);
    if (document.nestedTooDeep) SaveFailed(path, NestedTooDeep());
    // The check walks the tree again only to name the value it refuses.
    if (!document.valuesHeld) CheckXmlText(tree, CannotSave(path));
    if (document.size > kMaxConfigFileBytes) {
        SaveFailed(path, "the document would take " + std::to_string(document.size) + " bytes, more than the " +
                             std::to_string(kMaxConfigFileBytes) + " that a load reads");
    }
    WriteFileAtomically(path, document.pieces);
    return 0;
}

// The document is ours to take apart: the node is swapped out, not copied.
pt::ptree XmlConfigUtils::ExtractConfig(pt::ptree document) {
    pt::ptree config;
    config.swap(document.get_child("Config"));
    return config;
}

pt::ptree XmlConfigUtils::CreateConfig() {
    pt::ptree config;
    config.put("FormatVersion", kFormatVersion);
    return config;
}

ConfigInfo XmlConfigUtils::GetConfigInfo() {
    std::string searchPath;
    for (const std::string& folder : SearchFolders()) {
        if (!searchPath.empty()) searchPath += ':';
        searchPath += folder;
    }
    return {"VexloDeviceCommon " VEXLO_VERSION " (XML configuration)", kFormatVersion, searchPath};
}

}  // namespace vexlo::platform

ConfigUtils::~ConfigUtils() = default;

ConfigUtils* GetConfigUtils() {
    static vexlo::platform::XmlConfigUtils utils;
    return &utils;
}
