// The order that makes a save survive a crash of the machine, not only of the
// process: the new file is synced, then renamed over the target, then the
// target's folder is synced. This program links the library that notes the
// C library's syncs and renames as the saves make them.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/ConfigUtils.h"
#include "common/testing/CapturedOutput.h"
#include "common/testing/ConfigXml.h"
#include "common/testing/FileSyncLog.h"
#include "common/testing/LoadedPlugin.h"
#include "common/testing/ScopedEnvironment.h"
#include "common/testing/TemporaryFolder.h"
#include "vexlo/CameraApi.h"

namespace {

namespace fs = std::filesystem;

class SaveDurabilityTest : public ::testing::Test {
protected:
    // What went otherwise than sync, rename, sync of the folder while save
    // replaced target; empty when nothing did.
    std::string FaultOf(const std::function<void()>& save, const fs::path& target) const {
        std::ofstream(log_, std::ios::trunc).close();
        save();
        return vexlo::test::DurabilityFault(vexlo::test::ReadFileSyncLog(log_), target);
    }

    const vexlo::test::TemporaryFolder folder_{"vexlo-durable"};
    const fs::path log_ = folder_.Path() / "sync.log";
    const vexlo::test::ScopedEnvironment logging_{"VEXLO_FILE_SYNC_LOG", log_.c_str()};
};

TEST_F(SaveDurabilityTest, CameraSavesSyncTheFileThenRenameThenSyncTheFolder) {
    const std::string path = folder_.Write("lab/camera.cfg", vexlo::test::CameraConfigXml({
                                                                 {"Mightex", "SN-1", {{1, {{10, 0, 100}}}}},
                                                             }));
    vexlo::test::LoadedPlugin<CameraApi> plugin(VEXLO_CAMERA_PLUGIN);
    CameraApi* api = plugin.NewApi();
    api->SetConfigPath(path);
    vexlo::test::PrintedBy([&] { ASSERT_EQ(api->Start(), 0); });

    EXPECT_EQ(FaultOf([&] { EXPECT_EQ(api->SaveConfig(), 0); }, path), "");
    const fs::path elsewhere = folder_.Path() / "elsewhere" / "copy.cfg";
    fs::create_directory(elsewhere.parent_path());
    EXPECT_EQ(FaultOf([&] { EXPECT_EQ(api->SaveConfigAs(elsewhere.string()), 0); }, elsewhere), "");
}

// What either plug-in's configuration utilities save, here through a link:
// the file at its end is the one replaced, beside its own folder.
TEST_F(SaveDurabilityTest, LibrarySaveThroughALinkSyncsTheFileAtItsEndAndThatFolder) {
    const std::string end = folder_.Write("real/camera.cfg", "old");
    const fs::path link = folder_.Path() / "camera.cfg";
    fs::create_symlink(end, link);
    boost::property_tree::ptree document;
    document.put("Config.Controllers", "");
    EXPECT_EQ(FaultOf([&] { EXPECT_EQ(GetConfigUtils()->SaveTree(document, link.string()), 0); }, end), "");
    EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
