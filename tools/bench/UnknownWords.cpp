/*
 * Checks a command line against the commands and options registered with CLI11 and words a message
 * about the first command or long option it cannot place. The walk in UnknownWord starts at the
 * root and moves down as command words match, so each word is judged against the command reached
 * so far. Options are looked up from there through the parents. When a lookup fails, the candidate
 * names are gathered and the one with the smallest edit distance is suggested.
 */
#include "tools/bench/UnknownWords.h"

#include <algorithm>
#include <vector>

namespace {

// Levenshtein distance kept in a single row: before round i, row[j] is the cost of turning the
// first i-1 characters of a into the first j of b. "capure" against "capture" gives 1, for the
// inserted t.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // At this point row[j] is still the previous round's value and row[j - 1] already this
            // round's; diagonal is the previous round's row[j - 1], saved before it was
            // overwritten.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Nearest(const std::string& word, const std::vector<std::string>& known) {
    std::string nearest;
    std::size_t best = 0;
    for (const std::string& candidate : known) {
        const std::size_t distance = EditDistance(word, candidate);
        // The strict comparison lets the earlier candidate win a tie; an empty list gives an empty
        // string.
        if (nearest.empty() || distance < best) {
            nearest = candidate;
            best = distance;
        }
    }
    return nearest;
}

std::string CommandPath(const CLI::App* app) {
    std::string path = app->get_name();
    for (const CLI::App* parent = app->get_parent(); parent != nullptr; parent = parent->get_parent()) {
        path = parent->get_name() + " " + path;
    }
    return path;
}

// The option as the command or one of its parents knows it (options fall through).
const CLI::Option* FindOption(const CLI::App* app, const std::string& name) {
    for (; app != nullptr; app = app->get_parent()) {
        if (const CLI::Option* option = app->get_option_no_throw(name)) return option;
    }
    return nullptr;
}

std::vector<std::string> LongNames(const CLI::App* app) {
    std::vector<std::string> names{"--help"};
    for (; app != nullptr; app = app->get_parent()) {
        for (const CLI::Option* option : app->get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        }
    }
    return names;
}

}  // namespace

std::string UnknownWord(const CLI::App& app, int argc, const char* const* argv) {
    const CLI::App* current = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word.rfind("--", 0) == 0) {
            const std::string name = word.substr(0, word.find('='));
            const CLI::Option* option = FindOption(current, name);
            if (option == nullptr) {
                if (name == "--help" || name == "--version") continue;
                return "unknown option " + name + " for \"" + CommandPath(current) + "\"; the nearest is " +
                       Nearest(name, LongNames(current));
            }
            // "--name value" steps over the value, so that it is not taken for a command; in
            // "--name=value" the name is shorter than the word and nothing more is skipped.
            if (option->get_expected_min() > 0 && name.size() == word.size()) ++i;  // its value
            continue;
        }
        if (word.rfind('-', 0) == 0) continue;
        // The filter accepts every registered subcommand; without one, CLI11 would list those
        // already parsed.
        const std::vector<const CLI::App*> commands = current->get_subcommands([](const CLI::App*) { return true; });
        if (commands.empty()) continue;  // a command's own value, such as a folder
        const auto found = std::find_if(commands.begin(), commands.end(),
                                        [&](const CLI::App* command) { return command->get_name() == word; });
        if (found == commands.end()) {
            std::vector<std::string> names;
            for (const CLI::App* command : commands) names.push_back(command->get_name());
            return "unknown command \"" + word + "\" for \"" + CommandPath(current) + "\"; the nearest is \"" +
                   Nearest(word, names) + "\"";
        }
        current = *found;
    }
    return {};
}
