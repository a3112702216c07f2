/*
 * Gives a process its own folder and hands out paths in it by name. A name written again replaces
 * the earlier contents, so one static instance serves run after run without piling up files.
 */
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Files for one fuzzer process, in memory where the system offers it (saves
// flush to disk; on a disk that would set the pace), removed at exit.
class ScratchFiles {
public:
    ScratchFiles() {
        const std::filesystem::path shm = "/dev/shm";
        const auto base = std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path();
        std::string name = (base / "vexlo-fuzz-XXXXXX").string();
        // mkdtemp overwrites the six X's in place, so name must be a writable string; the folder's
        // real path is known only afterwards.
        if (::mkdtemp(name.data()) == nullptr) {
            std::perror("scratch folder");
            std::abort();
        }
        folder_ = name;
    }
    ~ScratchFiles() {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy's destructor would remove the folder while the other object still uses it.
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;

    std::string Path(const char* name) const { return (folder_ / name).string(); }

    std::string Write(const char* name, const std::uint8_t* data, std::size_t size) const {
        const std::string path = Path(name);
        // The temporary stream is closed at the end of this statement, so the data is in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    }

    // A file that cannot be opened reads as an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path folder_;
};
