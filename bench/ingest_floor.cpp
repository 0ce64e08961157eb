// The floor for reading a relay list into memory: the least a program can do
// that reads a file as the tool's file layer must and holds the whole of it.
// It takes the file's size, makes one block of that size with the tool's
// large-page hint, and reads the file in positioned reads of 4096 bytes,
// one per chunk, as the file layer does. Nothing is decoded.
//
//     ingest_floor direct FILE   each chunk read straight into the block
//     ingest_floor copy FILE     each chunk read into a 4096-byte buffer on
//                                the stack and copied on into the block, as
//                                the receivers of the file layer are handed
//                                it
//
// The tool on a list that prints nothing, against `copy`, is what the file
// layer, the receiver and the decoding add to the work the contract sets.
// Exits 0 once the whole file is read, 1 with a message on standard error on
// any failure, 2 on a wrong command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/memory_hints.hpp"

namespace {

// The size of the file layer's chunks, and of its buffer on the stack.
constexpr std::size_t kChunkSize = 4096;

int Fail(const char* what, const char* path) {
    std::fprintf(stderr, "ingest_floor: %s %s: %s\n", what, path, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if (mode != "direct" && mode != "copy") {
        std::fprintf(stderr, "usage: ingest_floor direct|copy FILE\n");
        return 2;
    }
    const bool copy = mode == "copy";
    const char* const path = argv[2];
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (file < 0 || ::fstat(file, &status) != 0) {
        return Fail("cannot open", path);
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // Left uninitialised, as a vector's reserved room is: the kernel clears
    // each page as it is first written, for the floor as for the tool.
    const std::unique_ptr<char[]> block(new char[size == 0 ? 1 : size]);
    AskForLargePages(block.get(), size);
    alignas(64) char chunk[kChunkSize];
    for (std::size_t position = 0; position < size;) {
        const std::size_t count = std::min(kChunkSize, size - position);
        char* const into = copy ? chunk : block.get() + position;
        const ssize_t read = ::pread(file, into, count, static_cast<off_t>(position));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read <= 0) {
            return Fail(read == 0 ? "file ended early:" : "cannot read", path);
        }
        if (copy) {
            std::memcpy(block.get() + position, chunk, static_cast<std::size_t>(read));
        }
        position += static_cast<std::size_t>(read);
    }
    ::close(file);
    return 0;
}
