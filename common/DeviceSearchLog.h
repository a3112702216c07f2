// Implemented in platform/VexloDeviceCommon/; a free function, so that a driver can say what it looked for.
#pragma once

#include <string>

// Says, when VEXLO_LOG asks for failures ("info" or "debug"), why a driver
// has no device for its configuration entry, once per entry, on standard
// error: "vexlo info: Mightex camera 13-1208-042: none of the 0 cameras
// 1204:0808 on the bus has this serial". The device is named by its kind and
// Connection, as the entry names it; the transports' own lines of the search
// come under "debug".
void LogDeviceNotFound(const std::string& kind, const std::string& connection, const std::string& reason);
