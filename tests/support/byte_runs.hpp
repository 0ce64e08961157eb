// Messages for tests put together from runs of bytes, each run written
// beside the comments on its fields.
#pragma once

#include <initializer_list>

#include "data/bytes.hpp"

inline ByteVector Concatenate(std::initializer_list<ByteVector> parts) {
    ByteVector bytes;
    for (const ByteVector& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}
