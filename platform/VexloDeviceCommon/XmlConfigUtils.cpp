#include "platform/VexloDeviceCommon/XmlConfigUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/xml_parser.hpp>

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

namespace vexlo::platform {
namespace {

bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// The XML reader turns attributes into "<xmlattr>" children and keeps the
// layout between elements as text of the enclosing node; neither is
// configuration.
void StripMarkup(pt::ptree& node) {
    for (auto it = node.begin(); it != node.end();) {
        if (it->first == "<xmlattr>" || it->first == "<xmlcomment>") {
            it = node.erase(it);
        } else {
            StripMarkup(it->second);
            ++it;
        }
    }
    if (!node.empty() && IsBlank(node.data())) node.data().clear();
}

std::string Absolute(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

bool IsFile(const fs::path& path) {
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing, so a search can go on to the next folder.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

[[noreturn]] void SaveFailed(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot save configuration to \"" + path + "\": " + reason);
}

// Mode for a new file: that of the file it replaces, else what the umask allows.
mode_t TargetMode(const fs::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void WriteAtomically(const fs::path& target, const std::string& content) {
    const std::string shown = target.string();
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) SaveFailed(shown, std::strerror(errno));

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        SaveFailed(shown, std::strerror(error));
    };
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, TargetMode(target)) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        SaveFailed(shown, std::strerror(error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        SaveFailed(shown, std::strerror(error));
    }
}

}  // namespace

std::vector<std::string> XmlConfigUtils::SearchFolders() {
    std::vector<std::string> folders;
    if (const char* list = std::getenv("VEXLO_CONFIG_PATH")) {
        std::stringstream stream(list);
        for (std::string folder; std::getline(stream, folder, ':');) {
            // Empty entries are skipped: "/a::/b" gives /a and /b, and the gap does not stand for
            // the working folder.
            if (!folder.empty()) folders.push_back(folder);
        }
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME counts as unset, and the folder under HOME is used instead.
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
    // An absolute name must not go on to the folders: joining it to one with '/' would give the
    // same absolute path again.
    if (given.is_absolute()) return {};
    for (const std::string& folder : SearchFolders()) {
        const fs::path candidate = fs::path(folder) / given;
        if (IsFile(candidate)) return Absolute(candidate);
    }
    return {};
}

pt::ptree XmlConfigUtils::LoadTree(std::string path) {
    pt::ptree document;
    pt::read_xml(path, document, pt::xml_parser::no_comments);
    StripMarkup(document);
    return document;
}

int XmlConfigUtils::SaveTree(pt::ptree tree, std::string path) {
    if (path.empty()) SaveFailed(path, "no configuration path is set");
    std::ostringstream text;
    pt::write_xml(text, tree, pt::xml_writer_make_settings<std::string>(' ', 2));
    if (!text) SaveFailed(path, "the document could not be written as XML");
    WriteAtomically(path, text.str());
    return 0;
}

pt::ptree XmlConfigUtils::ExtractConfig(pt::ptree document) { return document.get_child("Config"); }

pt::ptree XmlConfigUtils::CreateConfig() {
    pt::ptree config;
    config.put("FormatVersion", kFormatVersion);
    return config;
}

ConfigInfo XmlConfigUtils::GetConfigInfo() {
    // Joins all folders in search order, the built-in ones included, so the result can be longer
    // than VEXLO_CONFIG_PATH.
    std::string searchPath;
    for (const std::string& folder : SearchFolders()) {
        if (!searchPath.empty()) searchPath += ':';
        searchPath += folder;
    }
    return {"VexloDeviceCommon 1.0 (XML configuration)", kFormatVersion, searchPath};
}

}  // namespace vexlo::platform

ConfigUtils::~ConfigUtils() = default;

ConfigUtils* GetConfigUtils() {
    // Built on the first call, which C++ makes safe across threads, and kept until the process
    // ends; callers must not delete it.
    static vexlo::platform::XmlConfigUtils utils;
    return &utils;
}
