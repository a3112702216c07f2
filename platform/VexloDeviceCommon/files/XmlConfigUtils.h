#pragma once

#include <string>
#include <vector>

#include "common/ConfigUtils.h"

namespace vexlo::platform {

// Configuration documents as XML files whose root element is "Config".
//
// FindFile looks, in this order, at the name as given (relative to the
// working folder), then in each folder of VEXLO_CONFIG_PATH (':'-separated),
// then in $XDG_CONFIG_HOME/vexlo (or ~/.config/vexlo), then in /etc/vexlo.
class XmlConfigUtils : public ConfigUtils {
public:
    static constexpr int kFormatVersion = 1;

    std::string FindFile(std::string name) override;
    boost::property_tree::ptree LoadTree(std::string path) override;
    int SaveTree(boost::property_tree::ptree tree, std::string path) override;
    boost::property_tree::ptree ExtractConfig(boost::property_tree::ptree document) override;
    boost::property_tree::ptree CreateConfig() override;
    ConfigInfo GetConfigInfo() override;

    // The folders searched after the name itself, in search order.
    static std::vector<std::string> SearchFolders();
};

}  // namespace vexlo::platform
