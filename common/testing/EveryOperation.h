#pragma once

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::test {

// One operation of a host interface, called as a host would call it on a
// facade that another thread is using.
template <class Api>
struct Operation {
    const char* name;
    std::function<void(Api&)> call;
};

// The operations the interface in header declares, in their order: every
// virtual, its destructor as "~Name". A table of operations is checked
// against it, so that one added to the interface is not left out.
inline std::vector<std::string> DeclaredOperations(const std::string& header) {
    std::ifstream file(header);
    const std::regex declaration(R"(^\s*virtual\s[^(]*?(~?\w+)\s*\()");
    std::vector<std::string> names;
    for (std::string line; std::getline(file, line);) {
        std::smatch match;
        if (std::regex_search(line, match, declaration)) names.push_back(match[1]);
    }
    return names;
}

// The names in table and extra (the destructor, which ends a test), sorted.
template <class Api>
std::vector<std::string> NamesOf(const std::vector<Operation<Api>>& table, const std::string& extra) {
    std::vector<std::string> names = {extra};
    for (const Operation<Api>& operation : table) names.push_back(operation.name);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Names the calling thread as the thread sanitizer's reports name it (at
// most 15 characters).
inline void NameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

// How many times a thread goes through a whole table: VEXLO_THREAD_SWEEPS
// when set (the thread sanitizer stage sets it), else fallback.
inline int Sweeps(int fallback) {
    const char* given = std::getenv("VEXLO_THREAD_SWEEPS");
    const int sweeps = given != nullptr ? std::atoi(given) : 0;
    return sweeps > 0 ? sweeps : fallback;
}

// A thread named name that goes through table sweeps times, calling each
// operation on api, and then sets done.
template <class Api>
std::thread SweepingThread(const char* name, Api& api, const std::vector<Operation<Api>>& table, int sweeps,
                           std::atomic<bool>& done) {
    return std::thread([name, &api, &table, sweeps, &done] {
        NameThisThread(name);
        for (int sweep = 0; sweep < sweeps; ++sweep) {
            for (const Operation<Api>& operation : table) operation.call(api);
        }
        done = true;
    });
}

}  // namespace vexlo::test
