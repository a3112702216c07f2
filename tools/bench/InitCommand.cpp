/*
 * Copies the example configuration into a folder the user can edit, then prints the command to try
 * next. Files already in the folder are kept, so the command can be repeated. The advice depends
 * on how the plug-ins would find the folder: by their search path, as the working folder, or only
 * when it is named. Paths in the suggested command are absolute and quoted for a shell, so it can
 * be pasted from another folder.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/CameraSession.h"
#include "tools/bench/Commands.h"
#include "tools/hostsupport/Failure.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExampleFiles[] = {"camera.cfg", "stepper.cfg", "instrument.json"};

// The folder the plug-ins search after VEXLO_CONFIG_PATH.
fs::path UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative value is passed over, and HOME decides instead.
    if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg) / "vexlo";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') throw Failure("HOME is not set; name the folder: vexlo-bench init DIR");
    return fs::path(home) / ".config" / "vexlo";
}

// "the working folder, /a, /b": where the plug-ins look before the folder,
// which they search; empty when they never search it.
std::string SearchedBefore(const fs::path& folder) {
    std::string before = "the working folder";
    std::istringstream folders(CameraSearchPath());
    for (std::string searched; std::getline(folders, searched, ':');) {
        std::error_code error;
        // Compares the folders themselves and not their spelling, so a link to the folder matches
        // too. With the path /a:/b:/c and the folder /b the result is "the working folder, /a". A
        // searched folder that does not exist sets error, counts as no match and is listed.
        if (fs::equivalent(folder, searched, error)) return before;
        before += ", " + searched;
    }
    return {};
}

// The word as a shell reads it back: quoted unless it holds only safe characters.
std::string ShellWord(const std::string& word) {
    // An empty word needs quotes as well, or the shell would drop the argument.
    const bool safe = !word.empty() && word.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_+-=.,/:@%") == std::string::npos;
    if (safe) return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void Run(const std::string& given, const std::string& program) {
    const fs::path folder = given.empty() ? UserConfigFolder() : fs::path(given);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw Failure("cannot create the folder " + folder.string() + ": " + error.message());
    const fs::path examples = LocateBenchFiles().demoFolder;
    for (const char* name : kExampleFiles) {
        const fs::path target = folder / name;
        // A file already there may hold someone's edits.
        if (fs::exists(fs::symlink_status(target))) {
            std::printf("kept %s as it was\n", target.c_str());
            continue;
        }
        // A failure stops the loop; files copied before it stay, and a repeated run reports them
        // as kept.
        fs::copy_file(examples / name, target, error);
        if (error)
            throw Failure("cannot copy " + (examples / name).string() + " to " + target.string() + ": " +
                          error.message());
        std::printf("copied %s\n", target.c_str());
    }
    // Normalizing "/a/b/" leaves an empty last part, which would otherwise end up in the advice as
    // a trailing slash.
    fs::path absolute = fs::absolute(folder, error).lexically_normal();
    if (!absolute.has_filename()) absolute = absolute.parent_path();  // "DIR/" and "." end in a separator
    std::string next = ShellWord(program) + " camera info";
    // The search path is tried first: a folder on it is found from any working folder, so the
    // command needs no --config. The other two cases add it, the working folder too, because the
    // user may move elsewhere.
    if (const std::string before = SearchedBefore(absolute); !before.empty()) {
        std::printf("edit them there; the plug-ins search %s when no camera.cfg or stepper.cfg is in %s\n",
                    absolute.c_str(), before.c_str());
    } else if (fs::equivalent(absolute, fs::current_path(), error)) {
        std::printf(
            "edit them there; the plug-ins find them in the working folder while it is %s, and elsewhere "
            "when named: --config %s for the bench, VEXLO_CONFIG_PATH=%s for any host\n",
            absolute.c_str(), ShellWord(absolute.string()).c_str(), ShellWord(absolute.string()).c_str());
        next += " --config " + ShellWord(absolute.string());
    } else {
        std::printf(
            "edit them there; the plug-ins do not search %s, so name it: --config %s for the bench, "
            "VEXLO_CONFIG_PATH=%s for any host\n",
            absolute.c_str(), ShellWord(absolute.string()).c_str(), ShellWord(absolute.string()).c_str());
        next += " --config " + ShellWord(absolute.string());
    }
    // Added in every case, since the instrument file is passed by its path.
    next += " --simulate " + ShellWord((absolute / "instrument.json").string());
    std::printf("next, on the simulated instrument (without --simulate, on the devices):\n  %s\n", next.c_str());
}

}  // namespace

void AddInitCommand(CLI::App& parent, const BenchOptions& options, CommandRun& run) {
    auto folder = std::make_shared<std::string>();
    CLI::App* command = parent.add_subcommand(
        "init", "Copy the example configuration to a folder of your own to edit (default: ~/.config/vexlo)");
    command->add_option("DIR", *folder, "the folder (default: $XDG_CONFIG_HOME/vexlo or ~/.config/vexlo)");
    // options.program is read when the stored run is called, not when the command is registered.
    command->callback([&run, &options, folder] { run = [&options, folder] { Run(*folder, options.program); }; });
}
