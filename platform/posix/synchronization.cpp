#include "platform/posix/synchronization.hpp"

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// A recursive mutex refuses an unlock by a thread that does not own it and
// a destruction while it is locked, which is how misuse shows.
struct Section {
    pthread_mutex_t mutex;
    std::uint64_t signature;
};
static_assert(sizeof(Section) <= sizeof(CRITICAL_SECTION::state) &&
              alignof(Section) <= alignof(CRITICAL_SECTION));

constexpr std::uint64_t kLiveSection = 0x6E6F697463655376u;

void EndUnless(bool fine, const char* call, const char* misuse) {
    if (!fine) {
        std::fprintf(stderr, "%s: %s\n", call, misuse);
        std::abort();
    }
}

// A live section; ends the process for any other memory.
Section& Live(LPCRITICAL_SECTION section, const char* call) {
    auto& state = *std::launder(reinterpret_cast<Section*>(section->state));
    EndUnless(state.signature == kLiveSection, call, "the critical section is not initialised");
    return state;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    new (lpCriticalSection->state) Section{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP, kLiveSection};
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    ::pthread_mutex_lock(&Live(lpCriticalSection, "EnterCriticalSection").mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    EndUnless(::pthread_mutex_unlock(&Live(lpCriticalSection, "LeaveCriticalSection").mutex) == 0,
              "LeaveCriticalSection", "the calling thread does not own the critical section");
}

void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    Section& state = Live(lpCriticalSection, "DeleteCriticalSection");
    EndUnless(::pthread_mutex_destroy(&state.mutex) == 0, "DeleteCriticalSection",
              "a thread owns the critical section");
    state.signature = 0;
}
