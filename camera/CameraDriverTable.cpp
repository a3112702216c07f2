/*
 * Finds the constructor for a Module by walking the table in order, and supplies the table of the
 * two vendor drivers.
 */
#include "camera/CameraDriverTable.h"

#include "camera/CaseFolding.h"
#include "camera/drivers/AlphalasCamera.h"
#include "camera/drivers/MightexCamera.h"

const CameraDriverTable::Constructor* CameraDriverTable::For(const std::string& module) const {
    for (const Entry& entry : entries) {
        // The first match wins. The pointer leads into entries, so it holds only while the table
        // stays unchanged.
        if (EqualsIgnoringCase(module, entry.module)) return &entry.construct;
    }
    return nullptr;
}

CameraDriverTable CameraDriverTable::Vendor() {
    return {{
        {"Mightex",
         [](const std::string& connection) -> std::unique_ptr<GenericCamera> {
             return std::make_unique<MightexCamera>(connection);
         }},
        {"Alphalas",
         [](const std::string& connection) -> std::unique_ptr<GenericCamera> {
             return std::make_unique<AlphalasCamera>(connection);
         }},
    }};
}
