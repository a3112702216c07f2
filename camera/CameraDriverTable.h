#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/drivers/GenericCamera.h"

// The table from Module to the constructor of the camera driver it names,
// given the Connection value. Tests put cameras of their own in place of the
// vendors'.
struct CameraDriverTable {
    using Constructor = std::function<std::unique_ptr<GenericCamera>(std::string connection)>;

    struct Entry {
        std::string module;     // compared without regard to case
        Constructor construct;  // may raise while it opens the camera
    };

    std::vector<Entry> entries;

    // The constructor the Module names; null for a Module that names no driver.
    const Constructor* For(const std::string& module) const;

    // "Mightex" and "Alphalas".
    static CameraDriverTable Vendor();
};
