#pragma once

#include <span>
#include <string>

namespace vexlo::platform {

// Replaces the file at path with content, the pieces one after another, so that a reader sees either the old
// file or the whole new one, and a save interrupted at any point (even by
// SIGKILL) leaves no partial file behind.
//
// A symbolic link at path (followed to its end, also when that end does not
// exist yet) stays as it is; the file it names is written, with the new text
// prepared in that file's folder. A target that exists and is not a regular
// file (folder, FIFO, device node, socket) is refused and left untouched. The
// new file keeps the permission bits of the file it replaces; a new file gets
// 0666 less the umask. The process umask is never changed.
//
// Failures raise std::runtime_error with a message that names path.
void WriteFileAtomically(const std::string& path, std::span<const std::string> content);

}  // namespace vexlo::platform
