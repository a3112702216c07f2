/*
 * Maps a module name to the function that builds its camera: the first entry that is equal but for
 * case wins, and Vendor lists Mightex and Alphalas.
 */
#include "camera/CameraDrivers.h"

#include "camera/CaseFolding.h"
#include "camera/drivers/AlphalasCamera.h"
#include "camera/drivers/MightexCamera.h"

const CameraDrivers::Constructor* CameraDrivers::For(const std::string& module) const {
    for (const Entry& entry : entries) {
        if (EqualsIgnoringCase(module, entry.module)) return &entry.construct;
    }
    // Null means that no entry matched, so callers test the pointer before calling through it.
    return nullptr;
}

CameraDrivers CameraDrivers::Vendor() {
    return {{
        {"Mightex",
         [](std::string connection) -> std::unique_ptr<GenericCamera> {
             return std::make_unique<MightexCamera>(std::move(connection));
         }},
        {"Alphalas",
         [](std::string connection) -> std::unique_ptr<GenericCamera> {
             return std::make_unique<AlphalasCamera>(std::move(connection));
         }},
    }};
}
