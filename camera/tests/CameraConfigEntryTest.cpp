#include <gtest/gtest.h>

#include <boost/property_tree/exceptions.hpp>
#include <functional>
#include <string>
#include <vector>

#include "camera/CameraConfigEntry.h"
#include "common/ConfigFile.h"
#include "common/testing/TemporaryFolder.h"

namespace {

namespace pt = boost::property_tree;

// A complete controller entry with one sensor and one region.
ConfigTree Entry() {
    // Built from the inside out, because add_child stores a copy: a value put into region after it
    // was added would not reach the entry.
    ConfigTree region;
    region.put("CellId", "4");
    region.put("RegionType", "line");
    region.put("StartIndex", "500");
    region.put("StopIndex", "100");
    ConfigTree regions;
    regions.add_child("Region", region);
    ConfigTree sensor;
    sensor.put("SensorId", "0");
    sensor.put("SensorType", "line");
    sensor.put("ChannelId", "1");
    sensor.add_child("Regions", regions);
    ConfigTree sensors;
    sensors.add_child("Sensor", sensor);
    ConfigTree entry;
    entry.put("Module", "mightex");
    entry.put("Connection", "ab12");
    entry.add_child("Sensors", sensors);
    return entry;
}

// Both return references into the caller's tree, so a put or erase on the result changes the entry
// itself. They take the first child whatever its key; the list must not be empty, as front() needs
// an element.
ConfigTree& SensorOf(ConfigTree& entry) { return entry.get_child("Sensors").front().second; }
ConfigTree& RegionOf(ConfigTree& entry) { return SensorOf(entry).get_child("Regions").front().second; }

TEST(CameraConfigEntryTest, ReadingUpperCasesTextsAndTakesEntriesUnderAnyKey) {
    ConfigTree entry = Entry();
    entry.put("Connection", "ab12-\xb5x");
    entry.add("Module", "Alphalas");  // a second Module is ignored
    ConfigTree& sensor = SensorOf(entry);
    sensor.put("ChannelId", " +7 ");
    sensor.put("SensorId", "-3");
    ConfigTree twin = RegionOf(entry);
    twin.put("RegionType", "Point");
    sensor.get_child("Regions").add_child("Cell", twin);
    ConfigTree empty = sensor;
    empty.get_child("Regions").clear();
    entry.get_child("Sensors").add_child("Anything", empty);

    const auto record = ReadControllerEntry(entry);
    EXPECT_EQ(record->Module, "MIGHTEX");
    EXPECT_EQ(record->Connection, "AB12-\xb5X") << "bytes outside the classic letters stay";
    ASSERT_EQ(record->Sensors.size(), 2u);
    const SensorConfig& first = *record->Sensors[0];
    EXPECT_EQ(first.SensorType, "LINE");
    EXPECT_EQ(first.ChannelId, 7);
    EXPECT_EQ(first.SensorId, -3);
    ASSERT_EQ(first.Regions.size(), 2u);
    EXPECT_EQ(first.Regions[0].RegionType, "LINE");
    EXPECT_EQ(first.Regions[0].CellId, 4);
    EXPECT_EQ(first.Regions[0].StartIndex, 500) << "start above stop is taken as it is";
    EXPECT_EQ(first.Regions[0].StopIndex, 100);
    EXPECT_EQ(first.Regions[1].CellId, 4) << "a repeated CellId is kept, in entry order";
    EXPECT_EQ(first.Regions[1].RegionType, "POINT");
    EXPECT_TRUE(record->Sensors[1]->Regions.empty());

    entry.get_child("Sensors").clear();
    EXPECT_TRUE(ReadControllerEntry(entry)->Sensors.empty());
}

using Fault = std::function<void(ConfigTree&)>;

Fault Erase(const std::function<ConfigTree&(ConfigTree&)>& node, const char* key) {
    return [=](ConfigTree& entry) { node(entry).erase(key); };
}
Fault Set(const std::function<ConfigTree&(ConfigTree&)>& node, const char* key, const char* text) {
    return [=](ConfigTree& entry) { node(entry).put(key, text); };
}
ConfigTree& Top(ConfigTree& entry) { return entry; }

// Where a case has two faults, the expected message belongs to the value read earlier. With
// SensorId "7a" and no SensorType, the conversion error shows that SensorId is read first; the
// other order would report the missing node.
TEST(CameraConfigEntryTest, TheFirstFaultInReadOrderIsReported) {
    const std::string badInt = "conversion of data to type \"int\" failed";
    const struct {
        const char* name;
        std::vector<Fault> faults;
        std::string message;
    } cases[] = {
        {"no Connection nor Module", {Erase(Top, "Module"), Erase(Top, "Connection")}, "No such node (Connection)"},
        {"no Module", {Erase(Top, "Module")}, "No such node (Module)"},
        {"no Sensors", {Set(RegionOf, "CellId", "x"), Erase(Top, "Sensors")}, "No such node (Sensors)"},
        {"SensorId before SensorType", {Set(SensorOf, "SensorId", "7a"), Erase(SensorOf, "SensorType")}, badInt},
        {"SensorType", {Erase(SensorOf, "SensorType"), Erase(SensorOf, "ChannelId")}, "No such node (SensorType)"},
        {"ChannelId", {Set(SensorOf, "ChannelId", "0x10")}, badInt},
        {"ChannelId empty", {Set(SensorOf, "ChannelId", "")}, badInt},
        {"ChannelId too big", {Set(SensorOf, "ChannelId", "2147483648")}, badInt},
        {"Regions", {Erase(SensorOf, "Regions")}, "No such node (Regions)"},
        {"CellId", {Set(RegionOf, "CellId", "x5"), Erase(RegionOf, "RegionType")}, badInt},
        {"RegionType", {Erase(RegionOf, "RegionType"), Erase(RegionOf, "StartIndex")}, "No such node (RegionType)"},
        {"StartIndex", {Erase(RegionOf, "StartIndex"), Set(RegionOf, "StopIndex", "")}, "No such node (StartIndex)"},
        {"StopIndex", {Set(RegionOf, "StopIndex", "1 2")}, badInt},
        {"case of keys", {Erase(RegionOf, "StopIndex"), Set(RegionOf, "stopindex", "3")}, "No such node (StopIndex)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigTree entry = Entry();
        // Faults run in list order. The CellId fault must come before Sensors is erased, because
        // RegionOf has to pass through that node.
        for (const Fault& fault : c.faults) fault(entry);
        try {
            ReadControllerEntry(entry);
            ADD_FAILURE() << "read";
        } catch (const pt::ptree_error& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(CameraConfigEntryTest, WritingKeepsKeyOrderCaseAndEmptyLists) {
    ControllerConfig record;
    record.Module = "Mightex";
    record.Connection = "ab12";
    auto sensor = std::make_unique<SensorConfig>();
    sensor->SensorId = 0;
    sensor->SensorType = "Line";
    sensor->ChannelId = -2;
    sensor->Regions.push_back({"Line", 10, 5, 50});
    record.Sensors.push_back(std::move(sensor));
    record.Sensors.push_back(std::make_unique<SensorConfig>());

    const ConfigTree written = WriteControllerEntry(record);
    auto keys = [](const ConfigTree& node) {
        std::vector<std::string> out;
        for (const auto& child : node) out.push_back(child.first);
        return out;
    };
    EXPECT_EQ(keys(written), (std::vector<std::string>{"Module", "Connection", "Sensors"}));
    EXPECT_EQ(written.get<std::string>("Module"), "Mightex");
    const ConfigTree& sensors = written.get_child("Sensors");
    EXPECT_EQ(keys(sensors), (std::vector<std::string>{"Sensor", "Sensor"}));
    const ConfigTree& first = sensors.front().second;
    EXPECT_EQ(keys(first), (std::vector<std::string>{"SensorId", "SensorType", "ChannelId", "Regions"}));
    EXPECT_EQ(first.get<std::string>("ChannelId"), "-2");
    const ConfigTree& cell = first.get_child("Regions.Region");
    EXPECT_EQ(keys(cell), (std::vector<std::string>{"CellId", "RegionType", "StartIndex", "StopIndex"}));
    EXPECT_EQ(cell.get<std::string>("RegionType"), "Line");
    EXPECT_EQ(cell.get<std::string>("StopIndex"), "50");
    EXPECT_TRUE(sensors.back().second.get_child("Regions").empty());

    ControllerConfig bare;
    EXPECT_TRUE(WriteControllerEntry(bare).get_child("Sensors").empty());
}

TEST(CameraConfigEntryTest, ASavedFileLoadsBackAsTheRecords) {
    const vexlo::test::TemporaryFolder folder("vexlo-camera");
    ConfigFile file;
    file.utils = GetConfigUtils();

    RecordList<ControllerConfig> records;
    records.push_back(ReadControllerEntry(Entry()));
    records.push_back(std::make_unique<ControllerConfig>());
    records.back()->Module = "none";
    const std::string path = (folder.Path() / "camera.cfg").string();
    file.Save(path, records, WriteControllerEntry);
    const auto loaded = file.Load(path, ReadControllerEntry);

    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->Module, "MIGHTEX");
    EXPECT_EQ(loaded[0]->Connection, "AB12");
    ASSERT_EQ(loaded[0]->Sensors.size(), 1u);
    EXPECT_EQ(loaded[0]->Sensors[0]->ChannelId, 1);
    ASSERT_EQ(loaded[0]->Sensors[0]->Regions.size(), 1u);
    const RegionConfig& region = loaded[0]->Sensors[0]->Regions[0];
    EXPECT_EQ(region.CellId, 4);
    EXPECT_EQ(region.StartIndex, 500);
    EXPECT_EQ(region.StopIndex, 100);
    EXPECT_EQ(loaded[1]->Module, "NONE");
    EXPECT_TRUE(loaded[1]->Sensors.empty());
}

}  // namespace
