/*
 * Copies the example configuration files into a folder the user can edit, by default one under the
 * user's configuration directory. The registered callback stores the work in run; that work picks
 * and creates the folder, finds the examples and copies the files not yet there. A second run
 * therefore fills gaps without touching what an earlier one left.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "tools/bench/BenchFiles.h"
#include "tools/bench/Commands.h"
#include "tools/bench/Failure.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kExampleFiles[] = {"camera.cfg", "stepper.cfg", "instrument.json"};

// The folder the plug-ins search after VEXLO_CONFIG_PATH.
fs::path UserConfigFolder() {
    // A relative XDG_CONFIG_HOME is ignored like an unset one, and HOME decides.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg) / "vexlo";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') throw Failure("HOME is not set; name the folder: vexlo-bench init DIR");
    return fs::path(home) / ".config" / "vexlo";
}

void Run(const std::string& given) {
    const fs::path folder = given.empty() ? UserConfigFolder() : fs::path(given);
    std::error_code error;
    // A folder that already exists is no error here.
    fs::create_directories(folder, error);
    if (error) throw Failure("cannot create the folder " + folder.string() + ": " + error.message());
    const fs::path examples = LocateBenchFiles().demoFolder;
    for (const char* name : kExampleFiles) {
        // The check below looks at the link itself, so a symbolic link whose target is gone also
        // counts as present and is kept.
        const fs::path target = folder / name;
        // A file already there may hold someone's edits.
        if (fs::exists(fs::symlink_status(target))) {
            std::printf("kept %s as it was\n", target.c_str());
            continue;
        }
        // Without an overwrite option the copy fails on an existing target. Files copied before a
        // failure stay.
        fs::copy_file(examples / name, target, error);
        if (error)
            throw Failure("cannot copy " + (examples / name).string() + " to " + target.string() + ": " +
                          error.message());
        std::printf("copied %s\n", target.c_str());
    }
    std::printf("edit them there; the plug-ins find camera.cfg and stepper.cfg in %s\n", folder.c_str());
}

}  // namespace

void AddInitCommand(CLI::App& parent, const BenchOptions&, CommandRun& run) {
    // Stays empty when DIR is not given, which Run takes as the default folder.
    auto folder = std::make_shared<std::string>();
    CLI::App* command = parent.add_subcommand(
        "init", "Copy the example configuration to a folder of your own to edit (default: ~/.config/vexlo)");
    command->add_option("DIR", *folder, "the folder (default: $XDG_CONFIG_HOME/vexlo or ~/.config/vexlo)");
    command->callback([&run, folder] { run = [folder] { Run(*folder); }; });
}
