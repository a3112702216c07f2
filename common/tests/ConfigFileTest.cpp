/*
 * Checks how ConfigFile drives its library and its callbacks, with an in-memory library in place
 * of real files. The fixture points file_ at utils_; a test then fills utils_.document and calls
 * Load, or hands records to Save and looks at utils_.saved. The reader and writer callbacks append
 * to the same log as the library's methods, so one vector shows how both kinds of call interleave.
 */
#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <string>
#include <vector>

#include "common/ConfigFile.h"

namespace {

namespace pt = boost::property_tree;

// A library that serves one document and logs every call, so the tests see
// what ConfigFile asks for and in which order.
class RecordingConfigUtils : public ConfigUtils {
public:
    std::string FindFile(std::string) override { return ""; }
    // The path is only logged and any path gives the same tree, so a test must fill document
    // before it calls Load.
    ConfigTree LoadTree(std::string path) override {
        log.push_back("LoadTree " + path);
        return document;
    }
    int SaveTree(ConfigTree tree, std::string path) override {
        log.push_back("SaveTree " + path);
        saved = tree;
        return 0;
    }
    // Raises ptree_bad_path when there is no Config node, so tests put their entries under
    // "Config.Controllers".
    ConfigTree ExtractConfig(ConfigTree loaded) override {
        log.push_back("ExtractConfig");
        return loaded.get_child("Config");
    }
    // One key is there from the start, so a test can tell whether Controllers is added after what
    // the library supplied.
    ConfigTree CreateConfig() override {
        log.push_back("CreateConfig");
        ConfigTree config;
        config.put("FormatVersion", "1");
        return config;
    }
    ConfigInfo GetConfigInfo() override { return {}; }

    ConfigTree document;
    ConfigTree saved;
    std::vector<std::string> log;
};

// Connection comes first: Entry{"1", "A"} has connection 1 and module A.
struct Entry {
    std::string connection;
    std::string module;
};

// A null connection leaves the key out altogether, so that reading it raises instead of giving an
// empty text.
ConfigTree ControllerNode(const char* module, const char* connection) {
    ConfigTree node;
    node.put("Module", module);
    if (connection != nullptr) node.put("Connection", connection);
    return node;
}

class ConfigFileTest : public ::testing::Test {
protected:
    ConfigFileTest() { file_.utils = &utils_; }

    // Reads Connection before Module, as the camera entries do.
    auto Reader() {
        // Logs only after both texts are read, so an entry that raises leaves no "read" line.
        return [this](const ConfigTree& node) {
            auto entry = std::make_unique<Entry>();
            entry->connection = ConfigTreeAccess::Text(node, "Connection");
            entry->module = ConfigTreeAccess::Text(node, "Module");
            utils_.log.push_back("read " + entry->module);
            return entry;
        };
    }

    RecordingConfigUtils utils_;
    ConfigFile file_;
};

TEST_F(ConfigFileTest, LoadReadsEveryChildOfControllersInOrder) {
    ConfigTree controllers;
    controllers.add_child("Controller", ControllerNode("A", "1"));
    // The differing key shows that entries are taken by position under Controllers, whatever they
    // are called.
    controllers.add_child("Other", ControllerNode("B", "2"));
    utils_.document.add_child("Config.Controllers", controllers);

    const auto records = file_.Load("/x/camera.cfg", Reader());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]->connection, "2");
    EXPECT_EQ(utils_.log, (std::vector<std::string>{"LoadTree /x/camera.cfg", "ExtractConfig", "read A", "read B"}));
}

TEST_F(ConfigFileTest, AFaultInALaterEntryEndsTheWholeLoad) {
    ConfigTree controllers;
    controllers.add_child("Controller", ControllerNode("A", "1"));
    // The first entry is sound, yet the exception leaves Load without handing back any record.
    controllers.add_child("Controller", ControllerNode("B", nullptr));
    utils_.document.add_child("Config.Controllers", controllers);
    try {
        file_.Load("camera.cfg", Reader());
        FAIL() << "loaded";
    } catch (const pt::ptree_bad_path& error) {
        EXPECT_STREQ(error.what(), "No such node (Connection)");
    }
}

TEST_F(ConfigFileTest, SaveAsksForTheConfigNodeFirstAndPutsControllersLast) {
    RecordList<Entry> records;
    records.push_back(std::make_unique<Entry>(Entry{"1", "A"}));
    records.push_back(std::make_unique<Entry>(Entry{"2", "B"}));
    file_.Save("/x/saved.cfg", records, [this](const Entry& entry) {
        utils_.log.push_back("write " + entry.module);
        return ControllerNode(entry.module.c_str(), entry.connection.c_str());
    });

    EXPECT_EQ(utils_.log, (std::vector<std::string>{"CreateConfig", "write A", "write B", "SaveTree /x/saved.cfg"}));
    ASSERT_EQ(utils_.saved.size(), 1u);
    EXPECT_EQ(utils_.saved.front().first, "Config");
    const ConfigTree& config = utils_.saved.front().second;
    std::vector<std::string> keys;
    for (const auto& child : config) keys.push_back(child.first);
    // FormatVersion came from CreateConfig, so its place in front shows that Save extends that
    // node and does not build its own.
    EXPECT_EQ(keys, (std::vector<std::string>{"FormatVersion", "Controllers"}));
    std::vector<std::string> modules;
    for (const auto& child : config.get_child("Controllers")) {
        EXPECT_EQ(child.first, "Controller");
        modules.push_back(child.second.get<std::string>("Module"));
    }
    EXPECT_EQ(modules, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
