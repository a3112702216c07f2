#pragma once

#include <string>
#include <utility>

#include "common/ConfigUtils.h"

namespace vexlo::test {

// The library's ConfigUtils, but whose search finds nothing, whatever the
// machine holds in the folders searched (a lab's /etc/vexlo included).
class NothingFoundUtils : public ConfigUtils {
public:
    std::string FindFile(std::string) override { return ""; }
    boost::property_tree::ptree LoadTree(std::string path) override { return utils_->LoadTree(std::move(path)); }
    int SaveTree(boost::property_tree::ptree tree, std::string path) override {
        return utils_->SaveTree(tree, std::move(path));
    }
    boost::property_tree::ptree ExtractConfig(boost::property_tree::ptree document) override {
        return utils_->ExtractConfig(document);
    }
    boost::property_tree::ptree CreateConfig() override { return utils_->CreateConfig(); }
    ConfigInfo GetConfigInfo() override { return utils_->GetConfigInfo(); }

private:
    ConfigUtils* utils_ = GetConfigUtils();
};

}  // namespace vexlo::test
