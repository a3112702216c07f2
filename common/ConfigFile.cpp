/*
 * Passes calls to the configuration library; a failed search leaves the earlier path unchanged.
 */
#include "common/ConfigFile.h"

bool ConfigFile::Find(std::string name) {
    std::string found = utils->FindFile(std::move(name));
    if (found.empty()) return false;
    path = std::move(found);
    return true;
}

ConfigInfo ConfigFile::GetConfigInfo() { return utils->GetConfigInfo(); }
