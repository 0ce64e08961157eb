/*
 * Linux allocation and release of automation strings, and their conversion to narrow text, where a
 * null string converts as empty.
 */
#include <algorithm>
#include <new>

#include "platform/com_error.hpp"
#include "platform/posix/text_codec.hpp"

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    const BSTR copy = new (std::nothrow) OLECHAR[std::size_t{length} + 1]();
    // When allocation fails nothing is copied and null is returned.
    std::copy_n(text, copy != nullptr ? length : 0, copy);
    return copy;
}

void SysFreeString(BSTR text) {
    delete[] text;
}

std::string ComErrorText(BSTR text) {
    std::string narrow;
    PosixPlatform::AppendUtf8(text != nullptr ? text : u"", narrow, U'?');
    return narrow;
}
