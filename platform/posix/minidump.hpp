// The Linux stand-in for the debug help library's MiniDumpWriteDump and the
// process and thread calls that go with it, writing a real minidump that
// standard minidump tools read. Every dump is the normal dump, whatever the
// type asks for (no type is refused, and the header's Flags are
// MiniDumpNormal), and holds these streams:
// - SystemInfoStream: processor architecture AMD64, the number of online
//   processors, platform id 0x8201 (Linux), the kernel's release as the
//   version numbers and the uname text as the CSD version;
// - ThreadListStream: the calling thread alone, with the exception's context
//   and its stack from the context's Rsp up to the end of its frames, at
//   most kMiniDumpStackLimit bytes. For the main thread that end lies below
//   the argument count: the command line and the environment above it are
//   never in a dump, as a Windows dump holds no environment block;
// - ModuleListStream: every ELF object the dynamic loader has loaded, the
//   executable first, with the base, size and path of each and, for one with
//   a GNU build id, a CodeView record 'BpEL' followed by the id's bytes;
// - ExceptionStream: the thread id, the exception record and the context;
// - MiscInfoStream: the process id.
#pragma once

#include <cstddef>

#include "platform/exception_record.hpp"
#include "platform/win32_api.hpp"

// Any number is accepted and gives the normal dump.
enum MINIDUMP_TYPE : DWORD { MiniDumpNormal = 0x00000000 };

struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
};
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

// Not offered: MiniDumpWriteDump refuses user streams and callbacks.
struct MINIDUMP_USER_STREAM_INFORMATION;
using PMINIDUMP_USER_STREAM_INFORMATION = MINIDUMP_USER_STREAM_INFORMATION*;
struct MINIDUMP_CALLBACK_INFORMATION;
using PMINIDUMP_CALLBACK_INFORMATION = MINIDUMP_CALLBACK_INFORMATION*;

// The most stack memory a dump keeps, counted from the stack pointer.
inline constexpr std::size_t kMiniDumpStackLimit = 256 * 1024;

// The pseudo handle of the calling process, (HANDLE)-1; the process id; the
// calling thread's kernel thread id (gettid).
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// Writes a dump of the calling process to hFile at its file pointer, and
// moves the pointer past it; the dump's offsets count from its header.
// Memory that the dump copies is read through the kernel, so an unreadable
// address is a failure, not a fault, and bytes that a sanitizer has poisoned
// read as they are. Returns TRUE when the whole dump was written; otherwise
// FALSE with the last error set and no part of the dump left behind:
// - ERROR_INVALID_HANDLE: hProcess is not GetCurrentProcess(), or hFile no
//   open handle of CreateFileA; ERROR_ACCESS_DENIED: one open for reading;
// - ERROR_INVALID_PARAMETER: ProcessId is not the calling process's, or
//   ExceptionParam, its exception pointers, record or context is null or
//   cannot be read;
// - ERROR_NOT_SUPPORTED: ExceptionParam names another thread than the
//   calling one, or UserStreamParam or CallbackParam is not null;
// - ERROR_FILE_TOO_LARGE: the dump does not fit 32-bit offsets;
// - when writing fails, the file calls' code for it (ERROR_DISK_FULL ...),
//   with the file cut back to where the dump began.
// After any failure, a new file (CreateFileA) that holds nothing is removed
// when its handle is closed, so that no empty dump is left behind.
// Never throws.
BOOL MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                       PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION CallbackParam);
