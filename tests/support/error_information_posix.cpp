/*
 * Gives tests a COM-style IErrorInfo object that holds a description and a source, each of which
 * may be absent, and hands out a fresh BSTR copy of either on request. MakeErrorInformation
 * returns one already holding a single reference, and the Release that drops the count to zero
 * deletes it.
 */
#include "tests/support/error_information.hpp"

namespace {

class StoredErrorInformation final : public IErrorInfo {
  public:
    // Separate presence flags keep a null argument apart from an empty text, so the getters can
    // tell "no value" from "empty value".
    StoredErrorInformation(const OleText* description, const OleText* source)
        : hasDescription(description != nullptr),
          hasSource(source != nullptr),
          description(description != nullptr ? *description : OleText()),
          source(source != nullptr ? *source : OleText()) {}

    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        const ULONG left = --references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT GetDescription(BSTR* text) override { return Give(hasDescription, description, text); }
    HRESULT GetSource(BSTR* text) override { return Give(hasSource, source, text); }

  private:
    // A null output pointer is refused with E_INVALIDARG. Otherwise the call succeeds: an absent
    // value sets *text to null, and a present one, even an empty one, gets a newly allocated copy
    // that the caller owns.
    static HRESULT Give(bool present, const OleText& value, BSTR* text) {
        if (text == nullptr) {
            return E_INVALIDARG;
        }
        *text =
            present ? SysAllocStringLen(value.data(), static_cast<UINT>(value.size())) : nullptr;
        return S_OK;
    }

    // Starts at one, so the pointer MakeErrorInformation returns already counts as a reference and
    // needs no AddRef.
    ULONG references = 1;
    bool hasDescription;
    bool hasSource;
    OleText description;
    OleText source;
};

}  // namespace

IErrorInfo* MakeErrorInformation(const OleText* description, const OleText* source) {
    return new StoredErrorInformation(description, source);
}
