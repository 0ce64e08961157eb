/*
 * Tests how an exception being handled is captured into a CaughtException holder, how the registry
 * of capture functions behaves, and how the critical section that guards it behaves. CaptureThrown
 * throws through a thrower and calls a capture function inside a catch-all, so the holder outlives
 * the original object. The tests then rethrow from the holder and compare class, text and whether
 * text pointers are shared. A capture function that does not recognise the exception must rethrow
 * the very object being handled. The registry tests depend on the start-up registration below and
 * time other threads with Worker, which never blocks the test on a stuck thread. Off Windows, the
 * critical-section tests also check mutual exclusion and that misuse ends the process.
 */
#include "errors/caught_exception.hpp"
#include "tests/support/case_name.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "errors/exceptions.hpp"
#include "errors/windows_error.hpp"
#include "platform/win32_api.hpp"

namespace {

using TestCaseNames::PrintTo;

// As in the program, the capture functions are registered before main.
[[maybe_unused]] const bool exceptionCapturersRegistered =
    (RegisterExceptionCapturersAtStartUp(), true);

// How long a thread that must wait is watched, and how long one that may go
// ahead is given. Only a fault can make the first one pass early.
constexpr std::chrono::milliseconds kWhileWaiting{200};
constexpr std::chrono::milliseconds kUntilFinished{20000};

// Runs `work` on a thread of its own. A thread that never finishes (a lock
// that is never freed) is left behind rather than joined, so that the test
// reports the fault instead of hanging.
class Worker {
  public:
    // The promise moves into the thread and only the future stays here; set_value runs after
    // `work` returns, so a ready future means the work finished.
    explicit Worker(std::function<void()> work) {
        std::promise<void> done;
        finished = done.get_future();
        // `mutable` is needed because set_value is a non-const member and lambda captures are
        // const by default.
        thread = std::thread([work = std::move(work), done = std::move(done)]() mutable {
            work();
            done.set_value();
        });
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Destroying a joinable std::thread calls std::terminate, and joining one stuck on a lock
    // would hang, so a zero-length poll chooses between joining and detaching.
    ~Worker() {
        if (FinishesWithin(std::chrono::milliseconds(0))) {
            thread.join();
        } else {
            thread.detach();
        }
    }

    // Returns true only if the work finished within `limit`; a limit of zero just polls.
    bool FinishesWithin(std::chrono::milliseconds limit) {
        return finished.wait_for(limit) == std::future_status::ready;
    }

  private:
    std::future<void> finished;
    std::thread thread;
};

// Captures with `capture` while the exception that `thrower` throws is being
// handled; the original is gone when this returns.
std::unique_ptr<CaughtException> CaptureThrown(void (*thrower)(), ExceptionCapturer capture) {
    try {
        thrower();
    } catch (...) {
        // Called inside the handler, so the capture function sees the thrown object as the current
        // exception.
        return capture();
    }
    // Reached only if the thrower returns normally; the nullptr makes the caller's ASSERT_NE stop
    // the test.
    ADD_FAILURE() << "nothing was thrown";
    return nullptr;
}

// --- Capturing standard exceptions -----------------------------------------

struct StandardCase {
    const char* name;
    void (*thrower)();
    const char* expected;
};

class CaptureStdExceptionTest : public testing::TestWithParam<StandardCase> {};

TEST_P(CaptureStdExceptionTest, KeepsTheTextAndRethrowsACopiedStdException) {
    const StandardCase& item = GetParam();
    const std::unique_ptr<CaughtException> holder =
        CaptureThrown(item.thrower, CaptureStdException);
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->What(), item.expected);
    // Two rounds show that Rethrow does not use up the held exception; the final check confirms
    // the held text survives both.
    for (int round = 0; round < 2; ++round) {
        try {
            holder->Rethrow();
        } catch (const DebuggableException& rethrown) {
            // typeid on a polymorphic reference gives the dynamic type, so this demands exactly
            // CopiedStdException and rejects any class derived from it.
            EXPECT_EQ(typeid(rethrown), typeid(CopiedStdException));
            EXPECT_STREQ(rethrown.what(), item.expected);
            // Pointer comparison, not content: the thrown copy must carry its own buffer.
            EXPECT_NE(rethrown.what(), holder->What()) << "the thrown copy shares the held text";
        } catch (...) {
            ADD_FAILURE() << "rethrown as another class";
        }
    }
    EXPECT_STREQ(holder->What(), item.expected);
}

// Whatever the thrown class, the captured text is its what(); a CopiedStdException is captured
// into another CopiedStdException, and a Windows::Error keeps only its text here, unlike with
// CaptureWindowsError.
INSTANTIATE_TEST_SUITE_P(
    Classes, CaptureStdExceptionTest,
    testing::Values(
        StandardCase{"StandardLibraryError", [] { throw std::runtime_error("disk on fire"); },
                     "disk on fire"},
        StandardCase{"MemoryExhaustion", [] { throw std::bad_alloc(); }, "bad allocation"},
        StandardCase{"DataLessFamilyMember", [] { throw BadDNSRecord(); }, "class BadDNSRecord"},
        StandardCase{"TextOfItsOwn", [] { throw ExceptionPL("relay list damaged"); },
                     "relay list damaged"},
        StandardCase{"EmptyText", [] { throw ExceptionPL(""); }, ""},
        StandardCase{"CopiedAgain", [] { throw CopiedStdException(std::logic_error("twice")); },
                     "twice"},
        StandardCase{"WindowsErrorAsText", [] { throw Windows::Error(4294967295u); },
                     "Windows Error: 4294967295: unknown error 0xffffffff"}),
    TestCaseNames::CaseName<StandardCase>);

TEST(CaptureStdExceptionTest, RethrownMemoryExhaustionIsNoLongerABadAlloc) {
    const std::unique_ptr<CaughtException> holder =
        CaptureThrown([] { throw std::bad_alloc(); }, CaptureStdException);
    ASSERT_NE(holder, nullptr);
    // The std::bad_alloc handler comes first, so a rethrown object that were both classes would be
    // reported rather than caught by the second handler.
    try {
        holder->Rethrow();
    } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "caught as std::bad_alloc";
    } catch (const DebuggableException& rethrown) {
        EXPECT_STREQ(rethrown.what(), "bad allocation");
    }
}

// --- Capturing Windows errors ------------------------------------------------

// Stands for a module handle; never handed to the system.
const int someModule = 0;

// Code and module survive the capture; the module is compared by address only.
TEST(CaptureWindowsErrorTest, RethrowsTheSameCodeAndModule) {
    const std::unique_ptr<CaughtException> holder =
        CaptureThrown([] { throw Windows::Error(2, &someModule); }, CaptureWindowsError);
    ASSERT_NE(holder, nullptr);
    try {
        holder->Rethrow();
    } catch (const Windows::Error& rethrown) {
        EXPECT_EQ(typeid(rethrown), typeid(Windows::Error));
        EXPECT_EQ(rethrown.Code(), 2u);
        EXPECT_EQ(rethrown.Module(), &someModule);
    }
}

// Three buffers are involved: the original's, the holder's and the rethrown copy's, and no two may
// share a pointer.
TEST(CaptureWindowsErrorTest, EveryCopyBuildsItsOwnText) {
    std::unique_ptr<CaughtException> holder;
    try {
        throw Windows::Error(2);
    } catch (const Windows::Error& original) {
        // The pointer is recorded before capture so it can be compared while the original still
        // exists.
        const char* const originalText = original.what();
        holder = CaptureWindowsError();
        ASSERT_NE(holder, nullptr);
        EXPECT_NE(holder->What(), originalText);
    }
    // The original is gone; the held copy's text is its own.
    const std::string expected = WindowsErrorText(2);
    EXPECT_EQ(holder->What(), expected);
    // EXPECT_EQ on two const char* compares pointers, so this checks that repeated What() calls
    // return the same buffer.
    EXPECT_EQ(holder->What(), holder->What()) << "the held text is built once";
    try {
        holder->Rethrow();
    } catch (const Windows::Error& rethrown) {
        EXPECT_EQ(rethrown.what(), expected);
        // Pointer comparison again, whereas the line above compares content against a std::string.
        EXPECT_NE(rethrown.what(), holder->What());
    }
}

// --- Exceptions that a capture function does not take ---------------------

struct PassingCase {
    const char* name;
    ExceptionCapturer capture;
    void (*thrower)();
};

class UncapturedExceptionTest : public testing::TestWithParam<PassingCase> {};

// A capture function that does not take the exception must throw rather than return; exception_ptr
// equality means the very object being handled was rethrown, not a copy.
TEST_P(UncapturedExceptionTest, PassesThroughUnchanged) {
    const PassingCase& item = GetParam();
    try {
        item.thrower();
    } catch (...) {
        const std::exception_ptr handled = std::current_exception();
        try {
            const std::unique_ptr<CaughtException> holder = item.capture();
            ADD_FAILURE() << "captured: " << holder->What();
        } catch (...) {
            EXPECT_EQ(std::current_exception(), handled) << "not the object being handled";
        }
        // Still being handled by this handler.
        EXPECT_EQ(std::current_exception(), handled);
    }
}

// CaptureWindowsError passes over anything that is not a Windows::Error, and CaptureStdException
// passes over BadDNSReply and a plain int.
INSTANTIATE_TEST_SUITE_P(
    Classes, UncapturedExceptionTest,
    testing::Values(PassingCase{"FamilyMemberPastWindowsErrors", CaptureWindowsError,
                                [] { throw NoMoreData(); }},
                    PassingCase{"StandardErrorPastWindowsErrors", CaptureWindowsError,
                                [] { throw std::runtime_error("not a code"); }},
                    PassingCase{"ReplyWithoutBase", CaptureStdException,
                                [] { throw BadDNSReply(); }},
                    PassingCase{"Integer", CaptureStdException, [] { throw 42; }}),
    TestCaseNames::CaseName<PassingCase>);

// --- The registry -------------------------------------------------------------

const std::vector<ExceptionCapturer> kStartUpCapturers{CaptureStdException, CaptureWindowsError};

TEST(ExceptionCapturerRegistryTest, HoldsBothCaptureFunctionsAfterStartUp) {
    // Vector equality also checks order: the standard capture comes before the Windows one.
    EXPECT_EQ(RegisteredExceptionCapturers(), kStartUpCapturers);
}

struct RegistrationCase {
    const char* name;
    void (*registerAgain)();
};

class RepeatedRegistrationTest : public testing::TestWithParam<RegistrationCase> {};

// Every case runs after the start-up registration, so a repeated registration of a present
// function must neither add a duplicate nor reorder.
TEST_P(RepeatedRegistrationTest, LeavesTheCapturersUnchanged) {
    GetParam().registerAgain();
    EXPECT_EQ(RegisteredExceptionCapturers(), kStartUpCapturers);
}

INSTANTIATE_TEST_SUITE_P(
    Registrations, RepeatedRegistrationTest,
    testing::Values(
        RegistrationCase{"First", [] { RegisterExceptionCapturer(CaptureStdException); }},
        RegistrationCase{"Second", [] { RegisterExceptionCapturer(CaptureWindowsError); }},
        RegistrationCase{"StartUp", RegisterExceptionCapturersAtStartUp}),
    TestCaseNames::CaseName<RegistrationCase>);

// Another thread's registration must wait until `release` has run, and then
// go ahead.
void ExpectOtherThreadsWaitFor(const std::function<void()>& release) {
    Worker other([] { RegisterExceptionCapturer(CaptureStdException); });
    // The other thread should still be blocked after kWhileWaiting; if it finishes early, the lock
    // did not hold.
    EXPECT_FALSE(other.FinishesWithin(kWhileWaiting)) << "went ahead while the lock was held";
    release();
    // If the release fails, the Worker destructor detaches the stuck thread so the test reports a
    // failure instead of hanging.
    EXPECT_TRUE(other.FinishesWithin(kUntilFinished)) << "still waiting after the release";
}

TEST(ExceptionCapturerRegistryTest, AccessKeepsOtherThreadsOut) {
    // Held in an optional so the release lambda can end the access in the middle of the test.
    std::optional<ExceptionCapturerRegistryAccess> access(AccessExceptionCapturerRegistry());
    // The owning thread itself is not kept out.
    EXPECT_EQ(RegisteredExceptionCapturers(), kStartUpCapturers);
    ExpectOtherThreadsWaitFor([&] { access.reset(); });
}

TEST(ExceptionCapturerRegistryTest, TheLockMovesWithTheAccess) {
    // Heap allocation lets the test destroy each access at a chosen moment.
    auto first =
        std::make_unique<ExceptionCapturerRegistryAccess>(AccessExceptionCapturerRegistry());
    auto second = std::make_unique<ExceptionCapturerRegistryAccess>(std::move(*first));
    // Destroying the moved-from access must not free the lock; only the reset of `second` may.
    first.reset();
    ExpectOtherThreadsWaitFor([&] { second.reset(); });
}

TEST(ExceptionCapturerRegistryTest, AnExceptionLeavesTheLock) {
    try {
        const ExceptionCapturerRegistryAccess access = AccessExceptionCapturerRegistry();
        throw NoMoreData();
    } catch (const NoMoreData&) {
    }
    // The access was destroyed while the exception unwound its scope, so a registration on another
    // thread must complete.
    Worker other([] { RegisterExceptionCapturer(CaptureWindowsError); });
    EXPECT_TRUE(other.FinishesWithin(kUntilFinished)) << "the lock was not left";
}

// --- The critical section ---------------------------------------------------

class CriticalSectionTest : public testing::Test {
  protected:
    // Each test gets a freshly initialised section, deleted after it, so each test must leave the
    // section unowned before TearDown.
    void SetUp() override { InitializeCriticalSection(&section); }
    void TearDown() override { DeleteCriticalSection(&section); }

    CRITICAL_SECTION section;
};

TEST_F(CriticalSectionTest, TheOwnerEntersAgainAndOthersWaitForItsLastLeave) {
    // Three entries by the same thread must not block it; the section counts them.
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);

    Worker other([&] {
        EnterCriticalSection(&section);
        LeaveCriticalSection(&section);
    });
    // After two of three leaves the owner still holds one entry, so the other thread must go on
    // waiting.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_FALSE(other.FinishesWithin(kWhileWaiting)) << "entered before the last leave";
    // The third leave frees the section.
    LeaveCriticalSection(&section);
    // The other thread's own entry and leave show the section free again.
    EXPECT_TRUE(other.FinishesWithin(kUntilFinished));
}

#ifndef _WIN32
// The stand-in's own races are what this looks for; on Windows the section
// is the system's.
TEST_F(CriticalSectionTest, KeepsThreadsOutOfEachOther) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 1000;
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                EnterCriticalSection(&section);
                // `inside` goes above zero only if a second thread is inside at the same time.
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                // Read, yield, then write back widens the window in which an unguarded update
                // would be lost; with 4 threads of 1000 rounds the counter must reach exactly
                // 4000.
                const int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                inside.fetch_sub(1);
                LeaveCriticalSection(&section);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, kThreads * kRounds);
}

// On Windows these misuses leave the section in an undefined state; the
// stand-in ends the process instead.
struct MisuseCase {
    const char* name;
    void (*misuse)();
    const char* message;
};

class CriticalSectionMisuseTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(CriticalSectionMisuseTest, EndsTheProcess) {
    // The threadsafe style re-executes the test binary for the death, which is needed once other
    // threads have been started; the message is matched as a regular expression against standard
    // error.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetParam().misuse(), GetParam().message);
}

// Shared by the three cases where a thread leaves a section it does not own.
constexpr const char kNotOwner[] =
    "LeaveCriticalSection: the calling thread does not own the critical section";

INSTANTIATE_TEST_SUITE_P(
    Misuses, CriticalSectionMisuseTest,
    testing::Values(MisuseCase{"LeaveWithoutEnter",
                               [] {
                                   CRITICAL_SECTION section;
                                   InitializeCriticalSection(&section);
                                   LeaveCriticalSection(&section);
                               },
                               kNotOwner},
                    MisuseCase{"LeaveMoreThanEntered",
                               [] {
                                   CRITICAL_SECTION section;
                                   InitializeCriticalSection(&section);
                                   EnterCriticalSection(&section);
                                   LeaveCriticalSection(&section);
                                   LeaveCriticalSection(&section);
                               },
                               kNotOwner},
                    MisuseCase{"LeaveByAnotherThread",
                               [] {
                                   CRITICAL_SECTION section;
                                   InitializeCriticalSection(&section);
                                   EnterCriticalSection(&section);
                                   // The new thread leaves a section owned by the thread that
                                   // entered it.
                                   std::thread([&] { LeaveCriticalSection(&section); }).join();
                               },
                               kNotOwner},
                    MisuseCase{"DeleteWhileOwned",
                               [] {
                                   CRITICAL_SECTION section;
                                   InitializeCriticalSection(&section);
                                   EnterCriticalSection(&section);
                                   DeleteCriticalSection(&section);
                               },
                               "DeleteCriticalSection: a thread owns the critical section"},
                    MisuseCase{"EnterAfterDelete",
                               [] {
                                   CRITICAL_SECTION section;
                                   InitializeCriticalSection(&section);
                                   DeleteCriticalSection(&section);
                                   EnterCriticalSection(&section);
                               },
                               "EnterCriticalSection: the critical section is not initialised"},
                    MisuseCase{"NeverInitialised",
                               [] {
                                   // Value-initialised but never passed to
                                   // InitializeCriticalSection, so its contents are zero.
                                   CRITICAL_SECTION section{};
                                   EnterCriticalSection(&section);
                               },
                               "EnterCriticalSection: the critical section is not initialised"}),
    TestCaseNames::CaseName<MisuseCase>);
#endif

}  // namespace
