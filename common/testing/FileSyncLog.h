#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::test {

// The calls that make a save durable, as the library VexloFileSyncLog notes
// them in a process that links it (a test) or preloads it (a program a test
// runs): in the file that VEXLO_FILE_SYNC_LOG names, one line per open of a
// regular file for writing ("write" and the identity of the file), per fsync
// or fdatasync ("sync" and the identity of the file or folder) and per rename
// ("rename", the identity of what was renamed, that of the folder it went
// into, and its new name). An identity is "device:inode", so a file is
// followed from its opening through any temporary name to its rename; as a
// deleted file's inode is soon another's, a file's life starts at its open.
struct SyncCall {
    std::string call;
    std::string file;
    std::string folder;
    std::string name;
};

// The calls noted in log, in order.
std::vector<SyncCall> ReadFileSyncLog(const std::filesystem::path& log);

// Empty when the last rename onto target (a regular file, no link) renamed a
// file that was synced after it was last opened for writing, and was
// followed by a sync of target's folder: so that neither the data nor the
// rename can be lost once the save returned. Otherwise what went another way.
std::string DurabilityFault(const std::vector<SyncCall>& calls, const std::filesystem::path& target);

}  // namespace vexlo::test
