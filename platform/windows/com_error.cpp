/*
 * Turns a COM error text, a wide BSTR, into a narrow string in the active code page; null, empty
 * or unconvertible text gives an empty string.
 */
#include "platform/com_error.hpp"

std::string ComErrorText(BSTR text) {
    if (text == nullptr) {
        return std::string();
    }
    const int length = static_cast<int>(SysStringLen(text));
    if (length == 0) {
        return std::string();
    }
    // The first call only measures the converted size.
    const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}
