#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vexlo::test {

// A folder of its own under the system's temporary folder, removed with all
// it holds when the object goes, so that no test sees another's files.
class TemporaryFolder {
public:
    // The folder is named prefix followed by a dash and six random characters.
    explicit TemporaryFolder(const std::string& prefix) {
        const std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        std::string name = pattern;
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder from " + pattern + ": " +
                                     std::generic_category().message(errno));
        }
        path_ = name;
    }
    ~TemporaryFolder() {
        // A destructor must not throw; what cannot be removed is left to the system.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Writes text to a file under the folder, making the folders on its way,
    // and returns the file's full path.
    std::string Write(const std::filesystem::path& relative, const std::string& text) const {
        const std::filesystem::path path = path_ / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path);
        file << text;
        file.close();
        if (!file) throw std::runtime_error("cannot write " + path.string());
        return path.string();
    }

private:
    std::filesystem::path path_;
};

}  // namespace vexlo::test
