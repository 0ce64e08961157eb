/*
 * Stores a path string with small-buffer storage: Assign places texts of up to 127 characters in
 * the inline buffer and longer ones in an owned heap array. The constructor and AssignTrimmed
 * strip trailing separators before calling it.
 */
#include "files/file_path.hpp"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

bool IsSeparator(char character) {
    return character == '\\' || character == '/';
}

}  // namespace

FilePath::FilePath(const char* text) {
    if (text == nullptr) {
        return;
    }
    const std::size_t count = std::strlen(text);
    // Rejecting 2^32 - 1 characters or more keeps count + 1 in Assign from wrapping to 0 in 32
    // bits.
    if (count >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("path too long");
    }
    AssignTrimmed(text, static_cast<std::uint32_t>(count));
}

FilePath::FilePath(const FilePath& other) {
    // The member initializers leave data on the inline buffer, so Assign finds no heap array to
    // free.
    Assign(other.data, other.length);
}

FilePath& FilePath::operator=(const FilePath& other) {
    Assign(other.data, other.length);
    return *this;
}

FilePath::~FilePath() {
    if (OnHeap()) {
        delete[] data;
    }
}

void FilePath::AssignTrimmed(const char* text, std::uint32_t count) {
    if (text == data) {
        return;
    }
    if (text == nullptr) {
        count = 0;
    }
    // For "a/b//", count 5 drops to 3, leaving "a/b".
    while (count > 0 && IsSeparator(text[count - 1])) {
        --count;
    }
    Assign(text, count);
}

// The new characters are in place before the old storage goes, so `text`
// may point into it.
void FilePath::Assign(const char* text, std::uint32_t count) {
    if (count + 1 <= kInlineCapacity) {
        if (count != 0) {
            std::memmove(inlineBuffer, text, count);
        }
        inlineBuffer[count] = '\0';
        if (OnHeap()) {
            delete[] data;
        }
        data = inlineBuffer;
    } else if (OnHeap() && count == length) {
        std::memmove(data, text, count);
    } else {
        char* const fresh = new char[count + 1];
        std::memcpy(fresh, text, count);
        fresh[count] = '\0';
        if (OnHeap()) {
            delete[] data;
        }
        data = fresh;
    }
    length = count;
}
