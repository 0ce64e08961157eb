// Writes a relay list, one DNS reply message in wire format (RFC 1035
// section 4, SRV data from RFC 2782), from its description.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "data/bytes.hpp"
#include "tools/make_relay_list/relay_list_description.hpp"

struct RelayListOptions {
    // Off writes every name in full, whatever the description says; on
    // leaves it to the description's "compression" line.
    bool compressNames = true;
};

// The message for `description`, entries in the order described.
//
// The header's counts are those of the entries unless the description
// overrides them. When compression is on (in the options and in the
// description), each question name, owner name and name inside RDATA (SRV,
// CNAME, NS and PTR targets) ends in a pointer to the longest run of its
// final labels already written earlier in the message, provided that run
// starts below offset 0x4000 (RFC 1035 section 4.1.4). Labels match only
// when their bytes are equal, case included, so reading the message back
// gives exactly the names described. The root name is never compressed: its
// one byte is shorter than a pointer.
//
// Throws DataOverflow, and returns nothing, when the description breaks a
// limit that ParseRelayListDescription guarantees (a label over 63 bytes, a
// section over 65535 entries, RDATA over 65535 bytes).
ByteVector EncodeRelayList(const RelayListDescription& description,
                           const RelayListOptions& options = {});

class NameWriter;

// EncodeRelayList one entry at a time, for a caller that does not hold the
// whole description: questions first, then records in section order, then
// Finish with the header lines (the entries in the description given to
// Finish are not looked at). Time and memory in proportion to the message.
class RelayListEncoder {
  public:
    // `compressNames` as the options and the description would decide it.
    explicit RelayListEncoder(bool compressNames);
    ~RelayListEncoder();
    RelayListEncoder(const RelayListEncoder&) = delete;
    RelayListEncoder& operator=(const RelayListEncoder&) = delete;

    void Add(const DescribedQuestion& question);
    void Add(const DescribedRecord& record);
    // A name has been written as a pointer so far.
    bool PointerWritten() const;
    // The message so far, its header still zero, but for the bytes dropped.
    ConstData Written() const { return ConstData::Over(message); }
    // For a caller that only compares what is written: forgets the bytes so
    // far, which then count in Dropped(). Finish cannot follow.
    void DropWritten();
    std::size_t Dropped() const { return dropped; }
    // The header for the entries added so far.
    ByteVector Header(const RelayListDescription& header) const;
    // The message; the encoder is spent.
    ByteVector Finish(const RelayListDescription& header);

  private:
    ByteVector message;
    std::size_t dropped = 0;
    std::unique_ptr<NameWriter> names;
    std::size_t counts[kCountFields] = {};

    friend class RelayListMatch;
};

// A description written entry by entry and compared with `list` as it goes,
// holding only the last entry's bytes: whether EncodeRelayList would give
// exactly `list`, without the whole description or message in memory.
class RelayListMatch {
  public:
    // `list` must outlive the match.
    RelayListMatch(ConstData list, bool compressNames) : list(list), encoder(compressNames) {}

    // Adds the entry; false once what is written is no longer `list`.
    bool Add(const DescribedQuestion& question);
    bool Add(const DescribedRecord& record);
    // Adds the record where it writes what `list` holds next, and returns
    // true; else false, and the match is as it was before.
    bool TryAdd(const DescribedRecord& record);
    bool PointerWritten() const { return encoder.PointerWritten(); }
    // Every entry is `list`'s, and so is the header of `header`.
    bool GivesTheList(const RelayListDescription& header) const;

  private:
    bool Compare();

    ConstData list;
    RelayListEncoder encoder;
    bool same = true;
};

// ParseRelayListDescription, then EncodeRelayList.
// Throws RelayListDescriptionError for the first wrong line of `text`.
ByteVector WriteRelayList(std::string_view text, const RelayListOptions& options = {});
