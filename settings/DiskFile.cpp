#include "DiskFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Errors.h"

#if defined(__unix__) || defined(__APPLE__)
#define PULSINO_POSIX_FILES 1
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace pulsino::disk {

namespace {

constexpr size_t kTemporarySuffixLength = 8;

// A name for a temporary file beside `fileName` that no earlier run is likely to
// have left behind; uniqueness is still checked by an exclusive create.
std::string TemporaryName(const fs::path& fileName)
{
    static std::atomic<uint64_t> counter{0};
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= (counter.fetch_add(1) + 1) * 0x9E3779B97F4A7C15ull;
#ifdef PULSINO_POSIX_FILES
    seed ^= static_cast<uint64_t>(::getpid()) << 32;
#endif
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (size_t i = 0; i < kTemporarySuffixLength; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        suffix += kDigits[(seed >> 33) % 36];
    }
    return "." + fileName.string() + "." + suffix + ".tmp";
}

} // namespace

#ifdef PULSINO_POSIX_FILES

namespace {

// Closes a descriptor and, unless the replacement went through, removes the
// temporary file's name again.
class TTemporaryFile {
public:
    explicit TTemporaryFile(int folder) : FFolder(folder) {}
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile()
    {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
        if (!FName.empty())
            ::unlinkat(FFolder, FName.c_str(), 0);
    }

    int FFolder;
    int FDescriptor = -1;
    std::string FName;  // empty while the file has no name (or after the rename)
};

class TDescriptor {
public:
    explicit TDescriptor(int descriptor) : FDescriptor(descriptor) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor()
    {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
    }
    int Get() const { return FDescriptor; }

private:
    int FDescriptor;
};

void WriteAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw EWriteError();
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Something other than a regular file (a device, a pipe) cannot be replaced by
// renaming; it is written where it is.
void WriteInPlace(const fs::path& path, const fs::path& shownPath, std::string_view bytes)
{
    TDescriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0)
        throw EFCreateError(shownPath.string());
    WriteAll(file.Get(), bytes);
}

// Gives an anonymous file a temporary name; false when the system cannot.
bool NameAnonymousFile(TTemporaryFile& temporary, const fs::path& fileName)
{
    const std::string self = "/proc/self/fd/" + std::to_string(temporary.FDescriptor);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(fileName);
        if (::linkat(AT_FDCWD, self.c_str(), temporary.FFolder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary.FName = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// One attempt at the replacement; false when an anonymous temporary file was
// written but could not be named, so that the caller tries again with a named one.
bool TryReplace(int folder, const fs::path& fileName, const struct stat* old, const fs::path& shownPath,
                std::string_view bytes, bool anonymous)
{
    TTemporaryFile temporary(folder);
#ifdef O_TMPFILE
    if (anonymous)
        temporary.FDescriptor = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (temporary.FDescriptor < 0) {
        anonymous = false;
        for (int attempt = 0; attempt < 100 && temporary.FDescriptor < 0; ++attempt) {
            std::string name = TemporaryName(fileName);
            temporary.FDescriptor =
                ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (temporary.FDescriptor >= 0)
                temporary.FName = std::move(name);
            else if (errno != EEXIST)
                break;
        }
        if (temporary.FDescriptor < 0)
            throw EFCreateError(shownPath.string());
    }
    if (old) {
        // Owner first: a change of owner may clear the set-id bits that the mode restores.
        [[maybe_unused]] const int owned = ::fchown(temporary.FDescriptor, old->st_uid, old->st_gid);
        ::fchmod(temporary.FDescriptor, old->st_mode & 07777);
    }
    WriteAll(temporary.FDescriptor, bytes);
    if (::fsync(temporary.FDescriptor) != 0)
        throw EWriteError();
    if (anonymous && !NameAnonymousFile(temporary, fileName))
        return false;
    const int descriptor = temporary.FDescriptor;
    temporary.FDescriptor = -1;
    if (::close(descriptor) != 0)
        throw EWriteError();
    if (::renameat(folder, temporary.FName.c_str(), folder, fileName.c_str()) != 0)
        throw EFCreateError(shownPath.string());
    temporary.FName.clear();
    ::fsync(folder);  // makes the rename itself durable; nothing to undo if it fails
    return true;
}

// Whether `name` is one that TemporaryName gives for `fileName`.
bool IsTemporaryName(std::string_view name, std::string_view fileName)
{
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() != 1 + fileName.size() + 1 + kTemporarySuffixLength + kEnd.size() || name.front() != '.' ||
        name.substr(1, fileName.size()) != fileName || name[1 + fileName.size()] != '.' ||
        !name.ends_with(kEnd))
        return false;
    const std::string_view suffix = name.substr(2 + fileName.size(), kTemporarySuffixLength);
    return std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// Removes the entries of `folder` that `matches` names, are of `type` (S_IFREG or
// S_IFDIR) and belong to this user: what runs killed mid-save left behind. Links
// and other users' entries stay; the removal itself refuses a folder that is not empty.
void RemoveOwnLeftovers(int folder, const std::function<bool(std::string_view name)>& matches, mode_t type)
{
    const int listing = ::dup(folder);
    if (listing < 0)
        return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    ::rewinddir(entries);
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(entries)) {
        if (!matches(entry->d_name))
            continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && (status.st_mode & S_IFMT) == type &&
            status.st_uid == user)
            ::unlinkat(folder, entry->d_name, type == S_IFDIR ? AT_REMOVEDIR : 0);
    }
    ::closedir(entries);
}

// Removes what earlier saves that were killed between naming their temporary
// file and renaming it left in the folder: regular files of this user with
// exactly the temporary name pattern.
void RemoveStaleTemporaryFiles(int folder, const fs::path& fileName)
{
    const std::string own = fileName.string();
    RemoveOwnLeftovers(folder, [&own](std::string_view name) { return IsTemporaryName(name, own); }, S_IFREG);
}

} // namespace

std::optional<std::string> ReadWholeFile(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status) || fs::is_directory(status))
        return std::nullopt;
    TDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.Get() < 0)
        throw EFOpenError(path.string());
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (count < 0)
            throw EFOpenError(path.string());
        if (count == 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

void ReplaceFile(const fs::path& path, std::string_view bytes, TTemporaryKind kind)
{
    std::error_code error;
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        fs::path resolved = fs::weakly_canonical(path, error);
        if (!error)
            target = resolved;
    }

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode))
            throw EFCreateError(path.string());
        // A file without any write bit is marked read-only; root, whom the
        // probe below lets through, is refused as well.
        if ((old.st_mode & 0222) == 0)
            throw EFCreateError(path.string());
        // A rename would replace a file that the user may not write; refuse it as
        // writing it in place would.
        TDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (probe.Get() < 0)
            throw EFCreateError(path.string());
        if (!S_ISREG(old.st_mode))
            return WriteInPlace(target, path, bytes);
    }

    fs::path folderPath = target.parent_path();
    if (folderPath.empty())
        folderPath = ".";
    TDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        throw EFCreateError(path.string());
    const fs::path fileName = target.filename();
    const struct stat* oldStatus = exists ? &old : nullptr;
    if (!TryReplace(folder.Get(), fileName, oldStatus, path, bytes, kind == TTemporaryKind::tkAnonymous))
        TryReplace(folder.Get(), fileName, oldStatus, path, bytes, false);
    RemoveStaleTemporaryFiles(folder.Get(), fileName);
}

void RemoveLeftoverFolders(const fs::path& folder, const std::function<bool(std::string_view name)>& isLeftover)
{
    const fs::path listed = folder.empty() ? fs::path(".") : folder;
    TDescriptor handle(::open(listed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.Get() >= 0)
        RemoveOwnLeftovers(handle.Get(), isLeftover, S_IFDIR);
}

bool CanCreateFilesIn(const fs::path& folder)
{
    const fs::path checked = folder.empty() ? fs::path(".") : folder;
    return ::faccessat(AT_FDCWD, checked.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CreatePrivateFolders(const fs::path& folder)
{
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = folder; !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        // One that another made meanwhile (EEXIST) is left as it is.
        if (::mkdir(at->c_str(), 0700) == 0)
            ::chmod(at->c_str(), 0700); // the process's umask may have taken rights away
        else if (errno != EEXIST)
            return false;
    }
    return fs::is_directory(folder, error);
}

fs::path HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

#else // the standard library only

std::optional<std::string> ReadWholeFile(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status) || fs::is_directory(status))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw EFOpenError(path.string());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        throw EFOpenError(path.string());
    return text;
}

void ReplaceFile(const fs::path& path, std::string_view bytes, TTemporaryKind)
{
    std::error_code error;
    if (fs::is_directory(path, error))
        throw EFCreateError(path.string());
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (fs::exists(path, error) && (fs::status(path, error).permissions() & kWrite) == fs::perms::none)
        throw EFCreateError(path.string());
    // Without a portable owner check, earlier temporary files are left alone here.
    if (fs::exists(path, error)) {
        std::ofstream probe(path, std::ios::binary | std::ios::in | std::ios::out);
        if (!probe)
            throw EFCreateError(path.string());
    }
    const fs::path temporary = path.parent_path() / TemporaryName(path.filename());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file)
            throw EFCreateError(path.string());
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        file.flush();
        if (!file) {
            file.close();
            fs::remove(temporary, error);
            throw EWriteError();
        }
    }
    if (fs::exists(path, error))
        fs::permissions(temporary, fs::status(path, error).permissions(), error);
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        throw EFCreateError(path.string());
    }
}

void RemoveLeftoverFolders(const fs::path&, const std::function<bool(std::string_view name)>&)
{
    // Without a portable owner check, leftover folders are left alone here.
}

bool CanCreateFilesIn(const fs::path& folder)
{
    std::error_code error;
    const fs::perms rights = fs::status(folder.empty() ? fs::path(".") : folder, error).permissions();
    return !error && (rights & fs::perms::owner_write) != fs::perms::none;
}

bool CreatePrivateFolders(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

fs::path HomeFolder()
{
    for (const char* name : {"HOME", "USERPROFILE"})
        if (const char* home = std::getenv(name); home && *home)
            return home;
    return {};
}

#endif

bool ProbeCreateDirectory(const fs::path& path)
{
    std::error_code error;
    if (!fs::create_directory(path, error))
        return false;
    fs::remove(path, error);
    return true;
}

fs::path ExecutablePath()
{
    std::error_code error;
#if defined(__linux__)
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        return path;
#endif
    return {};
}

} // namespace pulsino::disk
