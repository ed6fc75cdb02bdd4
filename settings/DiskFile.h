#pragma once
// The few file-system services the settings file needs, behind one small seam:
// POSIX calls on Linux and macOS, the standard library elsewhere.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pulsino::disk {

// The whole content of the file at `path`; nullopt when nothing is there or the
// path names a folder. Throws EFOpenError when the file exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// How ReplaceFile makes its temporary file: where the system allows it, an
// anonymous file that a crash cannot leave behind, given a name only once it is
// complete; else a named one from the start.
enum class TTemporaryKind { tkAnonymous, tkNamed };

// Replaces the file at `path` by `bytes` so that a reader sees either the old or
// the new content, never a part: the bytes go to a temporary file in the same
// folder, are synced, and the temporary file is renamed over `path`. An existing
// file keeps its permissions; a symbolic link keeps pointing at its target, which
// is the file replaced. Temporary files of the same name pattern that killed
// saves left beside it are removed (this user's regular files only). Throws
// EFCreateError when the file cannot be created or replaced (a file without any
// write permission bit, whoever runs the program; a folder of that name) and
// EWriteError when a write stops short; either way the old file is left as it
// was, with no temporary file.
void ReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                 TTemporaryKind kind = TTemporaryKind::tkAnonymous);

// Creates the folder `path` and removes it again; false when it cannot be created
// (or already exists, so that nobody else's folder is removed).
bool ProbeCreateDirectory(const std::filesystem::path& path);

// Removes the folders in `folder` whose names `isLeftover` accepts, where each
// is empty, not a link, and owned by the present user; anything else stays. Does
// nothing where the system cannot tell a folder's owner.
void RemoveLeftoverFolders(const std::filesystem::path& folder,
                           const std::function<bool(std::string_view name)>& isLeftover);

// Whether the present user may create files in `folder` (the rights to write and
// to search it, on a file system that is not read-only). "" stands for ".".
bool CanCreateFilesIn(const std::filesystem::path& folder);

// Makes `folder` and every missing folder above it, each new one for its owner
// alone (mode 0700); folders that exist are left as they are. False when one
// cannot be made.
bool CreatePrivateFolders(const std::filesystem::path& folder);

// The present user's home folder: $HOME, else the one the user database gives;
// empty when neither tells.
std::filesystem::path HomeFolder();

// Full path of the running executable; empty when the system does not tell.
std::filesystem::path ExecutablePath();

} // namespace pulsino::disk
