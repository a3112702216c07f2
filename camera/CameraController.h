#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraDriverTable.h"
#include "camera/SensorChannel.h"

// One Controller entry at run time: the camera its Module names (none when
// it names no driver) and its one sensor channel.
class CameraController {
public:
    // Builds the camera before the channel; a camera that raises while it
    // opens leaves no controller.
    CameraController(std::string module, std::string connection, const CameraDriverTable& drivers);

    const std::string& Module() const { return module_; }
    const std::string& Connection() const { return connection_; }

    std::size_t ChannelCount() const { return channels_.size(); }
    // Raises std::out_of_range past the last channel.
    SensorChannel* Channel(std::size_t index) const { return channels_.at(index).get(); }

private:
    std::string module_;
    std::string connection_;
    std::unique_ptr<GenericCamera> camera_;
    // Declared after the camera so that the channels, which point at it, go first.
    std::vector<std::unique_ptr<SensorChannel>> channels_;
};
