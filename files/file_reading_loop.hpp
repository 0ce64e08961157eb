// Walking a file from a position to its end in chunks, and handing a whole
// file to a receiver.
#pragma once

#include <cstdint>

#include "data/bytes.hpp"
#include "data/data_writer.hpp"
#include "files/file_path.hpp"
#include "files/file_reader.hpp"
#include "files/file_reading_path.hpp"

// The size of the buffer on ReadFileInto's stack, and so the most that one
// chunk holds: receivers are promised pieces of at most this size, and a
// file of n bytes takes ceil(n / 4096) reads. Every chunk costs one
// SetFilePointer and one ReadFile.
inline constexpr std::uint32_t kFileChunkSize = 4096;

// Walks a file from a start position to the end it had when the walk
// started, one chunk at a time, through a buffer that the caller owns and
// that must outlive the loop. Each chunk fills as much of the buffer as the
// file gives in one read.
//
// The walk takes the file's size as fixed. A file that grows meanwhile is
// read only up to its old end. A file cut short meanwhile ends the walk with
// EndOfFileError, code 38 (ERROR_HANDLE_EOF), naming the file: the read that
// should have given the next chunk gave nothing.
class FileReadingLoop {
  public:
    // Takes the file's size (twice: once for the walk, once as the reader
    // attaches) and reads the first chunk, if any byte lies
    // between `start` and the end. Throws what FileReader::Attach and
    // reading throw; FileReadingLoopEndOfFileError when `start` lies past
    // the end of the file; EndOfFileError (code 38) when the file gives no
    // byte although some remain; DataOverflow when the buffer is empty.
    FileReadingLoop(Byte* bufferBegin, Byte* bufferEnd, WindowsPlatform::FileReadingPath& file,
                    std::uint64_t start);

    FileReadingLoop(const FileReadingLoop&) = delete;
    FileReadingLoop& operator=(const FileReadingLoop&) = delete;

    // The bytes from the start of the current chunk to the end of the file;
    // zero when the walk is over.
    std::uint64_t Remaining() const { return remaining; }

    // Gives up the current chunk and reads the next one, if bytes remain.
    // Throws as the constructor does; the loop must not be used after a
    // throw.
    void Advance();

  private:
    void Fill();

    Byte* bufferBegin;
    Byte* bufferEnd;
    FileReader reader;

  public:
    // The current chunk, from chunkBegin to chunkEnd inside the caller's
    // buffer; valid until the next Advance, and empty (both null) when the
    // walk is over. For reading: only the loop moves them.
    Byte* chunkBegin = nullptr;
    Byte* chunkEnd = nullptr;

  private:
    std::uint64_t remaining = 0;
};

// Hands every byte of the file at `path` from `start` to its end to
// `receiver`: opens the file, calls Start, Expect with the number of bytes
// from `start` to the end, Receive once per chunk of at most kFileChunkSize
// bytes (read through a buffer of that size on this function's stack), then
// Finish, and closes the file. The file is closed on every way out.
//
// Throws what opening throws (before Start), and what taking the size and
// reading throw (after Start): FileReadingLoopEndOfFileError for a `start`
// past the end, EndOfFileError (code 38) for a file cut short while it is
// read. Anything the receiver throws passes out unchanged. After a throw
// the receiver keeps the chunks it was given and gets no Finish.
void ReadFileInto(const FilePath& path, DataReceiver& receiver, std::uint64_t start);
