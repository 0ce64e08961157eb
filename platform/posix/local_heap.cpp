#include <cstdint>
#include <cstdlib>

#include "platform/posix/errno_mapping.hpp"
#include "platform/posix/win32_api.hpp"

namespace {

// Each block starts with this, so that LocalFree refuses other memory as the
// real local heap does; its size keeps blocks aligned for any type.
struct alignas(std::max_align_t) BlockHeader {
    std::uint64_t signature;
};

constexpr std::uint64_t kLiveBlock = 0x6B636F6C42766C53u;

}  // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    // Fixed memory alone, always zero-filled as LMEM_ZEROINIT asks.
    const bool fixed = (uFlags & ~LMEM_ZEROINIT) == LMEM_FIXED;
    auto* const header = static_cast<BlockHeader*>(
        fixed && uBytes < SIZE_MAX / 2 ? std::calloc(1, sizeof(BlockHeader) + uBytes) : nullptr);
    if (header == nullptr) {
        PosixPlatform::SetLastErrorCode(fixed ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    header->signature = kLiveBlock;
    return header + 1;
}

HLOCAL LocalFree(HLOCAL hMem) {
    BlockHeader* const header = hMem != nullptr ? static_cast<BlockHeader*>(hMem) - 1 : nullptr;
    if (header != nullptr && header->signature != kLiveBlock) {
        PosixPlatform::SetLastErrorCode(ERROR_INVALID_HANDLE);
        return hMem;
    }
    std::free(header);
    return nullptr;
}
