// Modes of what the Linux stand-ins create, for their tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace PlatformTest {

// Sets the process's umask for the life of the object.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous;
};

// The permission bits of `path` itself (a link's own, not its target's).
inline mode_t ModeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

}  // namespace PlatformTest
