/*
 * Builds the test helpers on Linux from POSIX calls and /proc: sparse files through ftruncate and
 * pwrite, a FIFO and a bound Unix socket inside a TemporaryFolder, and counts of open descriptors
 * and read calls taken from /proc/self. ScratchRegistryKey keeps a private hive folder and, while
 * it lives, points the registry folder environment variable at it, putting the previous value back
 * when it goes. Every failure goes through Fail, which turns the current errno into a
 * std::system_error, so nothing that could change errno may run between the failing call and Fail.
 * The pipe and the socket take fixed names in their folder, so a folder can hold only one of each.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tests/platform/test_support.hpp"

namespace PlatformTest {

namespace {

// Uses errno as it stands at the call, so a caller that runs other calls first, as WriteSparseFile
// does with close, must save and restore it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

void WriteSparseFile(const std::string& path, std::uint64_t size, std::uint64_t offset,
                     const std::vector<std::uint8_t>& bytes) {
    // O_TRUNC empties an existing file, so the ftruncate below leaves a hole over everything
    // except the bytes written.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        Fail("open " + path);
    }
    // ftruncate grows the file to `size` without writing anything, then pwrite places the bytes at
    // `offset`; a short write counts as failure too.
    const bool written = ::ftruncate(descriptor, static_cast<off_t>(size)) == 0 &&
                         ::pwrite(descriptor, bytes.data(), bytes.size(),
                                  static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
    // Saved because close may overwrite errno before Fail reads it.
    const int failure = errno;
    ::close(descriptor);
    if (!written) {
        errno = failure;
        Fail("write " + path);
    }
}

struct ScratchRegistryKey::Backing {
    TemporaryFolder hives;
    std::optional<std::string> replacedFolder;
};

ScratchRegistryKey::ScratchRegistryKey()
    : backing(std::make_unique<Backing>()), path("Software\\SkelvinTests\\" + UniqueName()) {
    // The stand-in believes hives only in a folder no one else may write in.
    std::filesystem::permissions(backing->hives.Path(), std::filesystem::perms::owner_all);
    // An earlier value is kept so that the destructor can put it back.
    if (const char* folder = std::getenv("SKELVIN_REGISTRY_DIR")) {
        backing->replacedFolder = folder;
    }
    if (::setenv("SKELVIN_REGISTRY_DIR", backing->hives.Path().c_str(), 1) != 0) {
        Fail("setenv SKELVIN_REGISTRY_DIR");
    }
}

// Runs before the members are destroyed, so the variable stops naming the hive folder before
// Backing removes that folder.
ScratchRegistryKey::~ScratchRegistryKey() {
    if (backing->replacedFolder) {
        ::setenv("SKELVIN_REGISTRY_DIR", backing->replacedFolder->c_str(), 1);
    } else {
        ::unsetenv("SKELVIN_REGISTRY_DIR");
    }
}

std::string CharacterDevicePath() {
    return "/dev/null";
}

NamedPipe::NamedPipe(const TemporaryFolder& folder) : path(folder.PathOf("fifo")) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        Fail("mkfifo " + path);
    }
}

NamedPipe::~NamedPipe() {
    ::unlink(path.c_str());
}

std::optional<std::string> LocalSocketPath(const TemporaryFolder& folder) {
    const std::string path = folder.PathOf("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminator, hence >=; the memcpy below copies it.
    if (path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        Fail("socket");
    }
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        Fail("bind " + path);
    }
    // Only the socket file matters; it stays after the descriptor goes.
    ::close(descriptor);
    return path;
}

std::optional<std::size_t> OpenHandleCount() {
    std::size_t count = 0;
    // The listing's own descriptor is counted as well, once on every call, so the difference
    // between two counts is unaffected.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

std::optional<std::uint64_t> ReadCallCount() {
    // One open and one read of the kernel's own counts, so that taking the
    // count costs the same every time.
    const int descriptor = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    char text[512] = {};
    const ssize_t length = ::read(descriptor, text, sizeof text - 1);
    ::close(descriptor);
    const char* const field = length > 0 ? std::strstr(text, "syscr: ") : nullptr;
    if (field == nullptr) {
        return std::nullopt;
    }
    // Adding 7 skips the label "syscr: "; strtoull stops at the line break after the number.
    return std::strtoull(field + 7, nullptr, 10);
}

bool IsFileOpen(const std::string& path) {
    // canonical throws when the file is missing; the links in /proc/self/fd hold resolved absolute
    // paths, so both sides compare in the same form.
    const std::filesystem::path target = std::filesystem::canonical(path);
    std::error_code error;
    // If the listing or one link cannot be read, that part just finds nothing; read_symlink clears
    // `error` again on success.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::filesystem::path opened = std::filesystem::read_symlink(entry.path(), error);
        if (!error && opened == target) {
            return true;
        }
    }
    return false;
}

bool OpenFilesAdmitWriters() {
    return true;
}

}  // namespace PlatformTest
