#include "common/ConfigFile.h"

std::string ConfigFile::FindFile(std::string name) { return utils->FindFile(std::move(name)); }

ConfigInfo ConfigFile::GetConfigInfo() { return utils->GetConfigInfo(); }
