/*
 * Turns short nested structs into configuration documents by joining strings: each level of
 * structs becomes a loop that opens an element, adds its children and closes it. Both builders
 * form leaf elements through one helper, and nothing is parsed or checked on the way. Values go in
 * unescaped, so a `<` or `&` in one reaches the document as markup.
 */
#pragma once

#include <string>
#include <vector>

// The text of "camera.cfg" and "stepper.cfg" from configurations in brief.
namespace vexlo::test {

struct RegionSpec {
    int cellId;
    int start;
    int stop;
    std::string type = "LINE";
};

// The id comes last with a default so that brief lists can leave it out: {2, {{1, 0, 99}}} is
// channel 2 with id 0 and one LINE region, cell 1, from 0 to 99.
struct SensorSpec {
    int channelId;
    std::vector<RegionSpec> regions;
    int sensorId = 0;
};

struct ControllerSpec {
    std::string module;
    std::string connection;
    std::vector<SensorSpec> sensors;
};

// Values as text, so that a test can write what is no number too.
struct DriverSpec {
    std::string motorId;
    std::string motorType;
    std::string driverId;
};

struct StepperControllerSpec {
    std::string module;
    std::string connection;
    std::vector<DriverSpec> drivers;
};

// Element("CellId", "3") gives <CellId>3</CellId>. The key is made a std::string first because two
// character pointers cannot be joined with +.
inline std::string Element(const char* key, const std::string& value) {
    return "<" + std::string(key) + ">" + value + "</" + key + ">";
}

inline std::string CameraConfigXml(const std::vector<ControllerSpec>& controllers) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Config>\n  <Controllers>\n";
    for (const auto& c : controllers) {
        // Sensors is opened here and closed after the inner loop, so a controller without sensors
        // still gets an empty Sensors element.
        xml += "    <Controller>" + Element("Module", c.module) + Element("Connection", c.connection) + "<Sensors>\n";
        for (const auto& s : c.sensors) {
            // SensorType is the same for every sensor; only the region's type can be varied by a
            // test.
            xml += "      <Sensor>" + Element("SensorId", std::to_string(s.sensorId)) + Element("SensorType", "Line") +
                   Element("ChannelId", std::to_string(s.channelId)) + "<Regions>\n";
            for (const auto& r : s.regions) {
                xml += "        <Region>" + Element("CellId", std::to_string(r.cellId)) +
                       Element("RegionType", r.type) + Element("StartIndex", std::to_string(r.start)) +
                       Element("StopIndex", std::to_string(r.stop)) + "</Region>\n";
            }
            xml += "      </Regions></Sensor>\n";
        }
        xml += "    </Sensors></Controller>\n";
    }
    return xml + "  </Controllers>\n</Config>\n";
}

// Unlike the camera document this one has no XML declaration and no blanks between elements.
inline std::string StepperConfigXml(const std::vector<StepperControllerSpec>& controllers) {
    std::string xml = "<Config><Controllers>";
    for (const auto& c : controllers) {
        xml += "<Controller>" + Element("Module", c.module) + Element("Connection", c.connection) + "<Drivers>";
        for (const auto& d : c.drivers) {
            xml += "<Driver>" + Element("MotorId", d.motorId) + Element("MotorType", d.motorType) +
                   Element("DriverId", d.driverId) + "</Driver>";
        }
        xml += "</Drivers></Controller>";
    }
    return xml + "</Controllers></Config>";
}

}  // namespace vexlo::test
