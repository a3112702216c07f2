// Implemented in platform/VexloDeviceCommon/ (XmlConfigUtils); virtual order fixed: plug-ins bind to it.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <string>

#include "vexlo/ConfigInfo.h"

// Finds, reads and writes configuration documents.
class ConfigUtils {
public:
    virtual ~ConfigUtils();
    virtual std::string FindFile(std::string name) = 0;
    virtual boost::property_tree::ptree LoadTree(std::string path) = 0;
    virtual int SaveTree(boost::property_tree::ptree tree, std::string path) = 0;
    virtual boost::property_tree::ptree ExtractConfig(boost::property_tree::ptree document) = 0;
    virtual boost::property_tree::ptree CreateConfig() = 0;
    virtual ConfigInfo GetConfigInfo() = 0;
};

ConfigUtils* GetConfigUtils();
