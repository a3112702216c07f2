/*
 * Turns the JSON description of a simulated instrument into an InstrumentDescription, or throws a
 * DescriptionError that names the place of the first problem found. ReadInstrumentDescription
 * reads and parses the file, wraps the document in a Node and hands the scene and the devices to
 * the reader that fits. A Node pairs a JSON value with its key path, and its accessors check type
 * and range before they return a value. What the file leaves out keeps the default already in the
 * description's structs. The readers append devices as they go, which lets some of them compare a
 * device with those before it.
 */
#include "platform/DeviceModels/InstrumentDescription.h"

#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/VexloDeviceCommon/files/ConfigFileRead.h"
#include "platform/VexloDeviceCommon/transports/FtdiLineSettings.h"

namespace vexlo::models {

namespace {

using Json = nlohmann::json;

// One value of the description with the key that leads to it, so that every
// complaint can say where it is.
class Node {
public:
    // The file name and the JSON value are held by reference: a Node is valid while the path and
    // the parsed document in ReadInstrumentDescription live and the document stays unchanged.
    Node(const std::string& file, const Json& value, std::string key)
        : file_(file), value_(value), key_(std::move(key)) {}

    // Does not return, so code after a failed check can rely on the value. A first device without
    // its name is reported as "devices[0].name" is missing.
    [[noreturn]] void Fail(const std::string& what) const {
        throw DescriptionError("Instrument description " + file_ + ": \"" + key_ + "\" " + what);
    }

    const std::string& Key() const { return key_; }

    // Every key of an object must be one of these, so that a misspelt key
    // does not pass silently.
    void Expect(std::initializer_list<const char*> keys) const {
        // The type comes first, as a list or a number has no keys to go through. A key bauds in
        // the second device is then reported as "devices[1].bauds" is not a key of devices[1].
        RequireType(value_.is_object(), "an object");
        for (const auto& [name, value] : value_.items()) {
            bool known = false;
            for (const char* key : keys) known = known || name == key;
            if (!known) Child(name).Fail("is not a key of " + (key_.empty() ? std::string("the description") : key_));
        }
    }

    // contains answers false for a value that is no object, so a device given as a plain number is
    // reported as lacking its kind.
    bool Has(const char* name) const { return value_.contains(name); }
    Node operator[](const char* name) const {
        // Checked before Child, since the JSON library's const operator[] must not be given an
        // absent key. The temporary Node puts the missing key's path in the message.
        if (!Has(name)) Node(file_, value_, Join(name)).Fail("is missing");
        return Child(name);
    }

    std::string Text() const {
        RequireType(value_.is_string(), "a string");
        return value_.get<std::string>();
    }
    bool Flag() const {
        RequireType(value_.is_boolean(), "true or false");
        return value_.get<bool>();
    }
    double Number(double min, double max) const {
        RequireType(value_.is_number(), "a number");
        const double number = value_.get<double>();
        // Written as a negated test so that NaN, which fails both comparisons, would be refused
        // too.
        if (!(number >= min && number <= max)) {
            Fail("is " + value_.dump() + ", outside " + Format(min) + " to " + Format(max));
        }
        return number;
    }
    long long Integer(long long min, long long max) const {
        // A number written as 2.0 is floating-point to the library and is refused here.
        RequireType(value_.is_number_integer(), "a whole number");
        // The library stores non-negative whole numbers as unsigned. 18446744073709551615 read as
        // long long would turn into -1 and could pass a range that goes below zero; the unsigned
        // comparison catches it first.
        const bool huge =
            value_.is_number_unsigned() && value_.get<unsigned long long>() > static_cast<unsigned long long>(max);
        const long long number = huge ? max : value_.get<long long>();
        if (huge || number < min || number > max) {
            Fail("is " + value_.dump() + ", outside " + std::to_string(min) + " to " + std::to_string(max));
        }
        return number;
    }
    std::vector<Node> Items() const {
        RequireType(value_.is_array(), "a list");
        std::vector<Node> items;
        for (std::size_t i = 0; i < value_.size(); ++i) {
            // The index becomes part of the key, as in devices[0].serialBytes[3]. An empty list
            // gives an empty vector, not an error.
            items.emplace_back(file_, value_[i], key_ + "[" + std::to_string(i) + "]");
        }
        return items;
    }

    // Leaves target as it was when the key is absent, which is how defaults survive. A key with
    // the value null is present, so it goes to read and fails there on its type.
    template <class T, class Read>
    void Optional(const char* name, T& target, Read read) const {
        if (Has(name)) target = read(Child(name));
    }

private:
    Node Child(const std::string& name) const { return Node(file_, value_[name], Join(name)); }
    // The root has an empty key, so its children are named without a leading dot: devices, not
    // .devices.
    std::string Join(const std::string& name) const { return key_.empty() ? name : key_ + "." + name; }

    void RequireType(bool matches, const char* wanted) const {
        if (!matches) Fail("must be " + std::string(wanted) + ", not " + std::string(value_.type_name()));
    }
    static std::string Format(double value) {
        std::ostringstream text;
        // A stream writes 1e-9 as 1e-09, where std::to_string would show 0.000000.
        text << value;
        return text.str();
    }

    const std::string& file_;
    const Json& value_;
    std::string key_;
};

// The largest int, because several values read with this limit are cast to int.
constexpr long long kMaxCount = std::numeric_limits<int>::max();

LinkFaults ReadLinkFaults(const Node& faults) {
    LinkFaults link;
    faults.Optional("unplugAfterExchanges", link.unplugAfter, [](const Node& n) { return n.Integer(0, kMaxCount); });
    const auto numbers = [](const Node& list) {
        std::vector<long long> values;
        // From 1, as DeviceModel::Pass numbers writes and reads from 1 and a 0 would match none of
        // them.
        for (const Node& item : list.Items()) values.push_back(item.Integer(1, kMaxCount));
        return values;
    };
    faults.Optional("failingWrites", link.failingWrites, numbers);
    faults.Optional("failingReads", link.failingReads, numbers);
    return link;
}

const auto kCount = [](const Node& n) { return n.Integer(0, kMaxCount); };

// Has goes ahead of the indexing, which would throw on a missing key. The readers ask this last,
// so a device marked absent is still checked in full before it is left out.
bool Absent(const Node& device) {
    return device.Has("faults") && device["faults"].Has("absent") && device["faults"]["absent"].Flag();
}

void ReadMightex(const Node& device, InstrumentDescription& description) {
    device.Expect({"kind", "serialNumber", "name", "faults"});
    InstrumentDescription::Mightex camera{device["serialNumber"].Text(), "LSC-3648M", {}, {}};
    device.Optional("name", camera.name, [](const Node& n) {
        std::string name = n.Text();
        // size() counts bytes, so an accented letter in UTF-8 takes two or more of the characters.
        if (name.size() > MightexProtocol::kNameChars) {
            n.Fail("is longer than the " + std::to_string(MightexProtocol::kNameChars) +
                   " characters the camera has for its name");
        }
        return name;
    });
    if (camera.serialNumber.size() > MightexProtocol::kSerialChars) {
        device["serialNumber"].Fail("is longer than the " + std::to_string(MightexProtocol::kSerialChars) +
                                    " characters the camera has for its serial number");
    }
    if (device.Has("faults")) {
        const Node faults = device["faults"];
        faults.Expect({"absent", "unplugAfterExchanges", "failingWrites", "failingReads", "rotateBlocks",
                       "rotatedTransfers", "framesUntilStop"});
        camera.link = ReadLinkFaults(faults);
        faults.Optional("rotateBlocks", camera.faults.rotateBlocks,
                        [](const Node& n) { return static_cast<int>(n.Integer(1, MightexProtocol::kShifts - 1)); });
        // The order matters: a rotation given without a count applies to one transfer, and a
        // rotatedTransfers in the file then replaces that 1, even with 0.
        camera.faults.rotatedTransfers = camera.faults.rotateBlocks != 0 ? 1 : 0;
        faults.Optional("rotatedTransfers", camera.faults.rotatedTransfers,
                        [](const Node& n) { return static_cast<int>(n.Integer(0, kMaxCount)); });
        faults.Optional("framesUntilStop", camera.faults.framesUntilStop, kCount);
    }
    if (!Absent(device)) description.mightex.push_back(std::move(camera));
}

void ReadAlphalas(const Node& device, InstrumentDescription& description) {
    device.Expect({"kind", "deviceText", "serialBytes", "baud", "faults"});
    InstrumentDescription::Alphalas camera;
    camera.deviceText = device["deviceText"].Text();
    device.Optional("baud", camera.baud, [](const Node& n) {
        return std::optional<int>(static_cast<int>(n.Integer(platform::kLowestFtdiBaud, platform::kHighestFtdiBaud)));
    });
    const auto bytes = device["serialBytes"].Items();
    // Settled before the loop, which indexes serialBytes by position in the list and would run
    // past its end on a ninth byte.
    if (bytes.size() != camera.serialBytes.size()) device["serialBytes"].Fail("must list 8 bytes");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        camera.serialBytes[i] = static_cast<std::uint8_t>(bytes[i].Integer(0, 255));
    }
    if (device.Has("faults")) {
        const Node faults = device["faults"];
        faults.Expect({"absent", "unplugAfterExchanges", "failingWrites", "failingReads", "acknowledgeExposure",
                       "answerSerialQuery", "framesUntilStop"});
        camera.link = ReadLinkFaults(faults);
        const auto flag = [](const Node& n) { return n.Flag(); };
        faults.Optional("acknowledgeExposure", camera.faults.acknowledgeExposure, flag);
        faults.Optional("answerSerialQuery", camera.faults.answerSerialQuery, flag);
        faults.Optional("framesUntilStop", camera.faults.framesUntilStop, kCount);
    }
    // A connection finds the camera by its device text, so two cannot share one. A camera marked
    // absent is not in this list and does not block a later one with the same text.
    for (const auto& other : description.alphalas) {
        if (other.deviceText == camera.deviceText) device["deviceText"].Fail("is the device text of another camera");
    }
    if (!Absent(device)) description.alphalas.push_back(std::move(camera));
}

void ReadQuintor(const Node& device, InstrumentDescription& description) {
    device.Expect({"kind", "name", "acceleration", "faults"});
    InstrumentDescription::Quintor controller;
    controller.name = device["name"].Text();
    device.Optional("acceleration", controller.acceleration, [](const Node& n) { return n.Number(1.0, 1e9); });
    if (device.Has("faults")) {
        const Node faults = device["faults"];
        faults.Expect({"absent", "unplugAfterExchanges", "failingWrites", "failingReads", "notUnderstood",
                       "staleReports", "silent", "chatty"});
        controller.link = ReadLinkFaults(faults);
        const auto flag = [](const Node& n) { return n.Flag(); };
        faults.Optional("notUnderstood", controller.faults.notUnderstood, flag);
        faults.Optional("silent", controller.faults.silent, flag);
        faults.Optional("chatty", controller.faults.chatty, flag);
        faults.Optional("staleReports", controller.faults.staleReports,
                        [](const Node& n) { return static_cast<int>(n.Integer(0, 1000)); });
    }
    for (const auto& other : description.quintor) {
        if (other.name == controller.name) device["name"].Fail("is the name of another controller");
    }
    if (!Absent(device)) description.quintor.push_back(std::move(controller));
}

void ReadPhidgets(const Node& device, InstrumentDescription& description) {
    device.Expect({"kind", "serialNumber", "motors", "positionMin", "positionMax", "position", "velocityMax",
                   "accelerationMin", "accelerationMax", "currentLimit", "faults"});
    InstrumentDescription::Phidgets board;
    board.serialNumber = static_cast<int>(device["serialNumber"].Integer(0, std::numeric_limits<int>::max()));
    board.motors = static_cast<int>(device["motors"].Integer(1, 16));
    constexpr long long kPositionLimit = 1LL << 62;
    const auto position = [](const Node& n) { return n.Integer(-kPositionLimit, kPositionLimit); };
    device.Optional("positionMin", board.positionMin, position);
    device.Optional("positionMax", board.positionMax, position);
    // Equal ends are refused too. The complaint goes to positionMax when the file gives it and to
    // positionMin otherwise, as indexing a key the file lacks would report that key as missing.
    if (board.positionMin >= board.positionMax) {
        device.Has("positionMax") ? device["positionMax"].Fail("must be above positionMin")
                                  : device["positionMin"].Fail("must be below positionMax");
    }
    // The board's range must be a distance a signed 64-bit position can span.
    long long span = 0;
    // With both ends at their limits the distance is 2^62 + 2^62 = 2^63, one more than a signed
    // 64-bit value holds. The builtin reports this without the undefined behaviour of a plain
    // subtraction.
    if (__builtin_sub_overflow(board.positionMax, board.positionMin, &span)) {
        device["positionMax"].Fail("is more than " + std::to_string(std::numeric_limits<long long>::max()) +
                                   " above positionMin");
    }
    if (device.Has("position")) {
        // Has to follow both ends, given or default, as they are the limits for this value.
        board.position = device["position"].Integer(board.positionMin, board.positionMax);
    }
    const auto positive = [](const Node& n) { return n.Number(1e-9, 1e12); };
    device.Optional("velocityMax", board.velocityMax, positive);
    device.Optional("accelerationMin", board.accelerationMin, positive);
    device.Optional("accelerationMax", board.accelerationMax, positive);
    // Compares the final values, defaults included. Unlike the position ends, these two may be
    // equal.
    if (board.accelerationMin > board.accelerationMax)
        device["accelerationMax"].Fail("must not be below accelerationMin");
    device.Optional("currentLimit", board.currentLimit, [](const Node& n) { return n.Number(0.0, 100.0); });
    if (device.Has("faults")) {
        const Node faults = device["faults"];
        faults.Expect({"absent", "attachAfterMs", "detachAfterMs"});
        const auto ms = [](const Node& n) { return std::optional<long long>(n.Integer(0, 86400000)); };
        faults.Optional("attachAfterMs", board.attachAfterMs, ms);
        faults.Optional("detachAfterMs", board.detachAfterMs, ms);
        // Giving attachAfterMs, even as 0, makes the board start detached; detachAfterMs alone
        // leaves it attached at first.
        board.attached = !board.attachAfterMs.has_value();
    }
    for (const auto& other : description.phidgets) {
        if (other.serialNumber == board.serialNumber)
            device["serialNumber"].Fail("is the serial number of another board");
    }
    if (!Absent(device)) description.phidgets.push_back(board);
}

// Fills line in place, so what the scene does not mention keeps the values LineScene starts with.
void ReadScene(const Node& scene, LineScene& line) {
    scene.Expect({"lamp", "darkOffset", "noise", "cells"});
    if (scene.Has("lamp")) {
        const Node lamp = scene["lamp"];
        lamp.Expect({"countsPerMs", "edgeFalloff"});
        lamp.Optional("countsPerMs", line.countsPerMs, [](const Node& n) { return n.Number(0.0, 1e7); });
        lamp.Optional("edgeFalloff", line.edgeFalloff, [](const Node& n) { return n.Number(0.0, 1.0); });
    }
    scene.Optional("darkOffset", line.darkOffset, [](const Node& n) { return n.Number(0.0, LineScene::kMaxCount); });
    if (scene.Has("noise")) {
        const Node noise = scene["noise"];
        noise.Expect({"amplitude", "seed"});
        noise.Optional("amplitude", line.noiseAmplitude,
                       [](const Node& n) { return static_cast<int>(n.Integer(0, LineScene::kMaxCount)); });
        noise.Optional("seed", line.noiseSeed,
                       [](const Node& n) { return static_cast<std::uint32_t>(n.Integer(0, 0xFFFFFFFFLL)); });
    }
    if (scene.Has("cells")) {
        // The Node for cells is gone once Items has returned, but its items refer to the file name
        // and the document, not to that Node, so they stay valid through the loop.
        for (const Node& cell : scene["cells"].Items()) {
            cell.Expect({"first", "last", "transmission"});
            LineScene::Cell dip{};
            dip.first = static_cast<int>(cell["first"].Integer(0, LineScene::kPixels - 1));
            dip.last = static_cast<int>(cell["last"].Integer(0, LineScene::kPixels - 1));
            // first and last may name the same pixel, which gives a cell one pixel wide.
            if (dip.last < dip.first) cell["last"].Fail("is before first");
            dip.transmission = cell["transmission"].Number(0.0, 1.0);
            line.cells.push_back(dip);
        }
    }
}

}  // namespace

// Stops at the first problem and returns nothing of what was read before it. devices is required,
// though its list may be empty; timeScale and scene may be left out.
InstrumentDescription ReadInstrumentDescription(const std::string& path) {
    std::string text;
    try {
        // As a configuration file is read: a FIFO or a device is refused, not waited on.
        text =
            platform::ReadRegularFile(path, "Instrument description " + path + " (VEXLO_SIMULATION) cannot be read: ");
    } catch (const std::runtime_error& error) {
        // Rethrown as a DescriptionError so that callers meet an unreadable file, bad syntax and
        // wrong content as one type.
        throw DescriptionError(error.what());
    }
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& error) {
        // Syntax errors, and numbers too large for a double (1e400).
        throw DescriptionError("Instrument description " + path + " is not valid JSON: " + error.what());
    }
    InstrumentDescription description;
    description.path = path;
    const Node root(path, document, "");
    root.Expect({"timeScale", "scene", "devices"});
    root.Optional("timeScale", description.timeScale, [](const Node& n) { return n.Number(1e-6, 1e6); });
    if (root.Has("scene")) ReadScene(root["scene"], description.scene);
    for (const Node& device : root["devices"].Items()) {
        // Read before the check for unknown keys, because the kind decides which keys the device
        // may have.
        const std::string kind = device["kind"].Text();
        if (kind == "Mightex") {
            ReadMightex(device, description);
        } else if (kind == "Alphalas") {
            ReadAlphalas(device, description);
        } else if (kind == "Quintor") {
            ReadQuintor(device, description);
        } else if (kind == "Phidgets") {
            ReadPhidgets(device, description);
        } else {
            device["kind"].Fail("is \"" + kind + "\", not one of Mightex, Alphalas, Quintor and Phidgets");
        }
    }
    return description;
}

}  // namespace vexlo::models
