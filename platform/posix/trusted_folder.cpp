/*
 * Opens folders and resolves files by walking a path one component at a time from '/', checking
 * the owner and mode of each folder passed. Walk keeps a stack of open folder descriptors, follows
 * links itself under a count, applies MayPassThrough to each folder on the way and MayUseLast to
 * the one it ends on. ResolveTrustedFile builds on the walk to give a file's folder and name.
 * CreateTemporaryFile and ReplaceWithTemporary write a file next to that name and rename it into
 * place. The public calls are noexcept and report failure through errno, with an empty Descriptor,
 * -1 or false.
 */
#include "platform/posix/trusted_folder.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <new>
#include <vector>

namespace PosixPlatform {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// How much of a file's name its temporary name keeps: room for the dot
// before it and the seven characters after it within the longest name.
constexpr std::size_t kMaxTemporaryStem = NAME_MAX - 8;

// Someone other than the owner may write.
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

bool IsOwnedByTrustedAccount(const struct stat& status) {
    // Only root or the effective user counts; any other owner fails.
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

// A folder on the way to the last one: root's or the user's, and writable
// by no one else unless it is root's and sticky, where no one can remove or
// rename what others put in it.
bool MayPassThrough(const struct stat& status) {
    // For example, a root-owned folder with mode 1777, like /tmp, passes, while a group-writable
    // folder owned by the user does not.
    return S_ISDIR(status.st_mode) && IsOwnedByTrustedAccount(status) &&
           ((status.st_mode & kWritableByOthers) == 0 ||
            (status.st_uid == 0 && (status.st_mode & S_ISVTX) != 0));
}

bool MayUseLast(const struct stat& status, FolderUse use) {
    // For writing, the last folder must be the effective user's own, so a root-owned folder fails
    // unless the user is root. For reading, root's folders are accepted too. In both cases no one
    // else may write there.
    const bool owner =
        use == FolderUse::kWrite ? status.st_uid == ::geteuid() : IsOwnedByTrustedAccount(status);
    return S_ISDIR(status.st_mode) && owner && (status.st_mode & kWritableByOthers) == 0;
}

// Puts the parts of `path` in front of `parts`, in order.
void PrependParts(std::string_view path, std::deque<std::string>& parts) {
    std::vector<std::string> found;
    // Empty parts from repeated or trailing slashes are dropped, so "/a//b/" gives "a" and "b".
    // They are gathered first and inserted together so that their order is kept.
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        if (end > begin) {
            found.emplace_back(path.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

int OpenFolderAt(int folder, const char* name) {
    // O_PATH needs no read permission on the folder. O_NOFOLLOW keeps the call from following a
    // link put in place after the fstatat.
    return ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string ReadLinkAt(int folder, const std::string& name) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    // A full buffer may hold a cut-off target, so it is refused with ENAMETOOLONG. The empty
    // result tells the caller to look at errno.
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        errno = length < 0 ? errno : ENAMETOOLONG;
        return {};
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// The walk itself; throws std::bad_alloc.
Descriptor Walk(std::string_view path, FolderUse use, bool create) {
    std::deque<std::string> parts;
    PrependParts(path, parts);
    // A relative path has the current folder's parts put in front of it, so every walk starts at
    // '/'.
    if (!path.starts_with('/')) {
        char current[PATH_MAX];
        if (::getcwd(current, sizeof current) == nullptr) {
            return Descriptor{};
        }
        PrependParts(current, parts);
    }
    // Every folder from '/' to where the walk stands, each one passed.
    std::vector<Descriptor> folders;
    // The back of this stack is the folder the walk stands in. Each earlier entry lets ".." step
    // back to a folder that has already been checked.
    folders.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!folders.back().IsOpen() || ::fstat(folders.back().Get(), &status) != 0) {
        return Descriptor{};
    }
    if (!MayPassThrough(status)) {
        errno = EACCES;
        return Descriptor{};
    }
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        const int here = folders.back().Get();
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // ".." never rises above '/'.
            if (folders.size() > 1) {
                folders.pop_back();
            }
            continue;
        }
        // AT_SYMLINK_NOFOLLOW lets a link be seen as a link, so that its owner is checked before
        // the walk follows it.
        if (::fstatat(here, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !create) {
                return Descriptor{};
            }
            // Only this process, root or the user could have made it since:
            // the folder it goes in passed.
            if (::mkdirat(here, part.c_str(), 0700) != 0 && errno != EEXIST) {
                return Descriptor{};
            }
            if (::fchmodat(here, part.c_str(), 0700, 0) != 0 ||
                ::fstatat(here, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                return Descriptor{};
            }
        }
        if (S_ISLNK(status.st_mode)) {
            // In a sticky folder anyone may have made it.
            if (!IsOwnedByTrustedAccount(status)) {
                errno = EACCES;
                return Descriptor{};
            }
            // The count covers the whole walk, like the kernel's limit for one path.
            if (++links > kMaxLinks) {
                errno = ELOOP;
                return Descriptor{};
            }
            const std::string target = ReadLinkAt(here, part);
            if (target.empty()) {
                return Descriptor{};
            }
            // An absolute target restarts the walk at '/'. A relative target's parts are resolved
            // from the folder that holds the link.
            if (target.starts_with('/')) {
                folders.resize(1);
            }
            PrependParts(target, parts);
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            errno = ENOTDIR;
            return Descriptor{};
        }
        Descriptor next(OpenFolderAt(here, part.c_str()));
        // The fstat is taken on the opened descriptor, so the folder that is checked is the one
        // kept open.
        if (!next.IsOpen() || ::fstat(next.Get(), &status) != 0) {
            return Descriptor{};
        }
        if (!MayPassThrough(status)) {
            errno = EACCES;
            return Descriptor{};
        }
        folders.push_back(std::move(next));
    }
    // The last folder is checked even when no part moved the walk. For example, "/" for writing
    // fails for any user but root.
    if (::fstat(folders.back().Get(), &status) != 0) {
        return Descriptor{};
    }
    if (!MayUseLast(status, use)) {
        errno = EACCES;
        return Descriptor{};
    }
    // The descriptors of the other folders close when the vector is destroyed.
    return std::move(folders.back());
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        // `old` takes the previous descriptor and closes it on leaving the block, only after the
        // other's descriptor has been taken over. A self-assignment changes nothing.
        Descriptor old(descriptor_);
        descriptor_ = other.Release();
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

int Descriptor::Release() {
    // After this the caller owns the descriptor, and the object's destructor closes nothing.
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

Descriptor OpenTrustedFolder(std::string_view path, FolderUse use, bool create) noexcept {
    // An empty path fails with ENOENT instead of being walked as the current folder.
    if (path.empty()) {
        errno = ENOENT;
        return Descriptor{};
    }
    try {
        return Walk(path, use, create);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return Descriptor{};
    }
}

bool ResolveTrustedFile(std::string_view path, FolderUse use, bool create, Descriptor& folder,
                        std::string& name) noexcept {
    try {
        std::string current(path);
        // Each round splits the path at its last '/', walks to the folder, and either stops at the
        // name or follows a link owned by root or the user. For example, "/h/u/cfg" linked to
        // "sub/cfg" becomes "/h/u/sub/cfg" on the next round.
        for (int links = 0;; ++links) {
            const std::size_t slash = current.rfind('/');
            const std::string folderPath = slash == std::string::npos ? "."
                                           : slash == 0               ? "/"
                                                                      : current.substr(0, slash);
            name = current.substr(slash == std::string::npos ? 0 : slash + 1);
            // A path ending in '/' gives an empty name and fails with EISDIR.
            if (name.empty() || name == "." || name == "..") {
                errno = EISDIR;
                return false;
            }
            // Missing folders are made only in the first round, so a link's target never gets
            // folders made for it.
            folder = OpenTrustedFolder(folderPath, use, create && links == 0);
            if (!folder.IsOpen()) {
                return false;
            }
            struct stat status {};
            if (::fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    // A name that does not exist yet is a success, leaving the caller to create
                    // it.
                    return true;
                }
                return false;
            }
            if (!S_ISLNK(status.st_mode)) {
                return true;
            }
            if (!IsOwnedByTrustedAccount(status)) {
                errno = EACCES;
                return false;
            }
            // After kMaxLinks links the next one fails with ELOOP.
            if (links == kMaxLinks) {
                errno = ELOOP;
                return false;
            }
            const std::string target = ReadLinkAt(folder.Get(), name);
            if (target.empty()) {
                return false;
            }
            // Appended piece by piece: GCC 12 warns falsely about
            // concatenations in optimised builds.
            if (target.starts_with('/')) {
                current = target;
            } else {
                current = folderPath;
                current.append("/").append(target);
            }
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
}

int CreateTemporaryFile(int folder, std::string_view name, std::string& temporary) noexcept {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    try {
        // Each attempt picks six new letters. Any existing entry with the name, link or not, fails
        // the O_EXCL open with EEXIST, and after 100 such failures the call gives up with EEXIST.
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned char random[6] = {};
            if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
                return -1;
            }
            // Cut short, so that the longest name still has a temporary
            // one. Written into a buffer: GCC 12 warns falsely about string
            // concatenations in optimised builds.
            char suffix[sizeof random + 1] = {};
            for (std::size_t i = 0; i < sizeof random; ++i) {
                suffix[i] = kLetters[random[i] % (sizeof kLetters - 1)];
            }
            char buffer[NAME_MAX + 1];
            // For example, "settings.reg" gives ".settings.reg.aB3xQ9". The longest stem plus the
            // two dots and six letters comes to exactly NAME_MAX.
            std::snprintf(buffer, sizeof buffer, ".%.*s.%s",
                          static_cast<int>(std::min(name.size(), kMaxTemporaryStem)), name.data(),
                          suffix);
            temporary = buffer;
            const int descriptor =
                ::openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
            if (descriptor >= 0) {
                // The umask may have taken bits away; the mode is exact.
                if (::fchmod(descriptor, 0600) != 0) {
                    // If the mode cannot be made exact, the file is removed again and the fchmod
                    // error is the one reported.
                    const int failure = errno;
                    ::close(descriptor);
                    ::unlinkat(folder, temporary.c_str(), 0);
                    errno = failure;
                    return -1;
                }
                return descriptor;
            }
            if (errno != EEXIST) {
                return -1;
            }
        }
        errno = EEXIST;
        return -1;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}

bool MayReplace(int folder, const std::string& name, bool& existed) noexcept {
    struct stat status {};
    existed = ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed) {
        return errno == ENOENT;
    }
    // renameat replaces a link itself, not its target. A folder gives EISDIR, and any other kind
    // of entry gives EEXIST.
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) {
        return true;
    }
    errno = S_ISDIR(status.st_mode) ? EISDIR : EEXIST;
    return false;
}

bool ReplaceWithTemporary(int folder, const std::string& temporary,
                          const std::string& name) noexcept {
    bool existed = false;
    if (MayReplace(folder, name, existed) &&
        ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0) {
        return true;
    }
    // On any failure the temporary file is removed and the first error is kept in errno.
    const int failure = errno;
    ::unlinkat(folder, temporary.c_str(), 0);
    errno = failure;
    return false;
}

}  // namespace PosixPlatform
