// The one rule by which the Linux stand-ins decide where they may write and
// which settings they may believe. On Windows a user's profile folders are
// private by their access lists; here the stand-ins supply that trust
// themselves, as OpenSSH's strict modes do:
// - a folder passes when every folder from '/' down to it is owned by root
//   or the effective user and writable by no one else; a root-owned folder
//   with the sticky bit (such as /tmp) is fine above the last one;
// - to write, the last folder must be the effective user's own; to read, it
//   may also be root's;
// - a symbolic link on the way is followed only where it is root's or the
//   user's and stands in a folder that passed.
// For root this means that nothing another account owns is ever used.
//
// What the stand-ins write is always new: a file created under a temporary
// name with O_CREAT | O_EXCL | O_NOFOLLOW, mode exactly 0600, written whole
// and then renamed onto its name, so a hard or symbolic link at that name is
// replaced, never written through. Folders they make are exactly 0700.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace PosixPlatform {

// An open descriptor, closed with the object.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : descriptor_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    int Get() const { return descriptor_; }
    bool IsOpen() const { return descriptor_ >= 0; }
    int Release();

  private:
    int descriptor_ = -1;
};

enum class FolderUse {
    kRead,   // the last folder may be root's or the effective user's
    kWrite,  // the last folder must be the effective user's
};

// Opens the folder `path` (relative to the current folder unless absolute)
// as an O_PATH descriptor when the rule holds for it. With `create`, each
// missing folder on the way is made, mode exactly 0700, inside a folder
// that passed. On failure the descriptor is closed and errno says why:
// EACCES for a folder the rule refuses (or that cannot be made), ENOENT,
// ENOTDIR, ELOOP after 40 links, ENAMETOOLONG, ENOMEM. Never throws.
Descriptor OpenTrustedFolder(std::string_view path, FolderUse use, bool create = false) noexcept;

// Where the file `path` lies under the rule: its folder, opened by
// OpenTrustedFolder, and its name there. A symbolic link at the name, which
// can only be root's or the user's own, is followed to its target, whose
// folder must pass in turn; `name` is then the target's. A missing file is
// fine: `name` is where it would go. `create` applies to the first folder.
// False with errno as OpenTrustedFolder gives it (EISDIR for a path that
// names no file). Never throws.
bool ResolveTrustedFile(std::string_view path, FolderUse use, bool create, Descriptor& folder,
                        std::string& name) noexcept;

// Creates a new, empty file in `folder` for writing, under a temporary
// name made from `name` ('.', the name cut to fit, '.', six random
// characters):
// O_CREAT | O_EXCL | O_NOFOLLOW, mode exactly 0600 whatever the umask.
// Returns the descriptor and the name in `temporary`, or -1 with errno.
int CreateTemporaryFile(int folder, std::string_view name, std::string& temporary) noexcept;

// Renames the temporary file onto `name` in `folder`. Whatever stands at
// `name` is replaced when it is a file or a symbolic link; a folder or any
// other special file there refuses the rename (EISDIR, EEXIST). On failure
// the temporary file is removed. False with errno. Never throws.
bool ReplaceWithTemporary(int folder, const std::string& temporary,
                          const std::string& name) noexcept;

// Whether `name` in `folder` may be replaced by a new file: it is missing,
// a file or a symbolic link. `existed` tells whether something was there.
bool MayReplace(int folder, const std::string& name, bool& existed) noexcept;

}  // namespace PosixPlatform
