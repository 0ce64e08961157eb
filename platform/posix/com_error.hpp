// The COM error class, as far as a failure's description needs it on Linux,
// where nothing raises one.
#pragma once

#include <cstdio>
#include <memory>

#include "platform/win32_api.hpp"

using ULONG = DWORD;
using OLECHAR = char16_t;
// UTF-16 text on the heap up to its first null character; null is empty.
// A copy of `length` characters of `text` is null when memory is short.
using BSTR = OLECHAR*;
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);

// Reference counted; each getter gives a new string (or null) for the caller to free.
class IErrorInfo {
  public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
};

// An HRESULT and, optionally, error information of which it holds one
// reference: the caller's, or with addRef one of its own.
class _com_error {
  public:
    explicit _com_error(HRESULT result, IErrorInfo* info = nullptr, bool addRef = false) noexcept
        : result(result), info(info) {
        if (info != nullptr && addRef) {
            info->AddRef();
        }
    }
    _com_error(const _com_error& copy) noexcept : _com_error(copy.result, copy.info.get(), true) {}

    // The error information with a copy's reference, for the caller; null for none.
    IErrorInfo* ErrorInfo() const noexcept { return _com_error(*this).info.release(); }

    // "IDispatch error #n" for 0x80040200 + n, n from 1 to 65023, else "Unknown error 0x%X".
    const char* ErrorMessage() const noexcept {
        const auto code = static_cast<DWORD>(result);
        const bool dispatch = code > 0x80040200u && code <= 0x8004FFFFu;
        std::snprintf(text, sizeof text, dispatch ? "IDispatch error #%u" : "Unknown error 0x%X",
                      dispatch ? code - 0x80040200u : code);
        return text;
    }

  private:
    struct Release {
        void operator()(IErrorInfo* info) const noexcept { info->Release(); }
    };

    HRESULT result;
    std::unique_ptr<IErrorInfo, Release> info;
    mutable char text[32] = {};
};
