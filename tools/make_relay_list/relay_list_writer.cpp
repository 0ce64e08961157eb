#include "tools/make_relay_list/relay_list_writer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "dns/wire_format.hpp"
#include "errors/exceptions.hpp"
#include "tools/make_relay_list/relay_list_wire.hpp"

namespace {

constexpr std::size_t kMax16 = std::numeric_limits<std::uint16_t>::max();

void AppendBigEndian16(ByteVector& bytes, std::size_t value) {
    if (value > kMax16) {
        throw DataOverflow();
    }
    bytes.push_back(static_cast<Byte>(value >> DNSWire::kBitsPerByte));
    bytes.push_back(static_cast<Byte>(value));
}

void AppendBigEndian32(ByteVector& bytes, std::uint32_t value) {
    AppendBigEndian16(bytes, value >> (2 * DNSWire::kBitsPerByte));
    AppendBigEndian16(bytes, value & kMax16);
}

void PutBigEndian16(ByteVector& bytes, std::size_t offset, std::size_t value) {
    if (value > kMax16) {
        throw DataOverflow();
    }
    bytes[offset] = static_cast<Byte>(value >> DNSWire::kBitsPerByte);
    bytes[offset + 1] = static_cast<Byte>(value);
}

}  // namespace

// Writes names at the end of the message and remembers where each run of
// final labels was written, so later names can point back at it. A run is
// known by a number given to its first label and the number of the run after
// it, so finding and remembering the runs of a name take time in proportion
// to its length.
class NameWriter {
  public:
    // `dropped`: how many bytes of the message lie before message[0].
    NameWriter(ByteVector& message, const std::size_t& dropped, bool compress)
        : message(message), dropped(dropped), compress(compress) {}

    void Write(const NameLabels& name) {
        for (const std::string& label : name) {
            if (label.empty() || label.size() > DNSWire::kMaxLabelLength) {
                throw DataOverflow();
            }
        }
        // runs[i]: the number of the run of labels i onwards.
        std::vector<std::size_t> runs(name.size() + 1, kRootRun);
        std::size_t pointed = name.size();
        std::size_t target = 0;
        if (compress) {
            for (std::size_t first = name.size(); first-- > 0;) {
                runs[first] = RunNumber(runs[first + 1], name[first]);
            }
            // Longest run first: the first label from which the rest of the
            // name is already in the message.
            for (std::size_t first = 0; first < name.size(); ++first) {
                const auto found = written.find(runs[first]);
                if (found != written.end()) {
                    pointed = first;
                    target = found->second;
                    break;
                }
            }
        }
        for (std::size_t index = 0; index < pointed; ++index) {
            // A pointer holds 14 bits of offset; a run written further on
            // cannot be pointed at.
            const std::size_t offset = dropped + message.size();
            if (compress && offset <= DNSWire::kPointerOffsetMask &&
                written.emplace(runs[index], offset).second && trial) {
                remembered.push_back(runs[index]);
            }
            const std::string& label = name[index];
            message.push_back(static_cast<Byte>(label.size()));
            message.insert(message.end(), label.begin(), label.end());
        }
        if (pointed < name.size()) {
            AppendBigEndian16(
                message, (std::size_t{DNSWire::kPointerKind} << DNSWire::kBitsPerByte) | target);
            pointerWritten = true;
        } else {
            message.push_back(DNSWire::kRootLabelLength);
        }
    }

    bool PointerWritten() const { return pointerWritten; }

    // Names written from here on can be taken back with Undo until Keep.
    void BeginTrial() {
        trial = true;
        remembered.clear();
        pointerBefore = pointerWritten;
    }
    void Keep() { trial = false; }
    // Forgets the runs the names of the trial wrote; the caller takes their
    // bytes back. Run numbers stay given: they name labels, not places.
    void Undo() {
        for (const std::size_t run : remembered) {
            written.erase(run);
        }
        pointerWritten = pointerBefore;
        trial = false;
    }

  private:
    static constexpr std::size_t kRootRun = 0;

    // The same number for the same labels, whichever name they end.
    std::size_t RunNumber(std::size_t rest, const std::string& label) {
        return numbers.try_emplace({rest, label}, numbers.size() + 1).first->second;
    }

    ByteVector& message;
    const std::size_t& dropped;
    bool compress;
    bool pointerWritten = false;
    bool trial = false;
    bool pointerBefore = false;
    std::vector<std::size_t> remembered;  // runs the trial's names wrote
    struct RunHash {
        std::size_t operator()(const std::pair<std::size_t, std::string>& run) const {
            return std::hash<std::string>()(run.second) * 31 + run.first;
        }
    };
    // (rest, label) -> run number
    std::unordered_map<std::pair<std::size_t, std::string>, std::size_t, RunHash> numbers;
    std::unordered_map<std::size_t, std::size_t> written;  // run number -> where it starts
};

namespace {

std::uint16_t FlagsWord(const DescribedHeader& header) {
    unsigned flags = (unsigned{header.qr} << DNSWire::kReplyBit) |
                     ((header.opcode & DNSWire::kOpcodeMask) << DNSWire::kOpcodeShift) |
                     (unsigned{header.aa} << DNSWire::kAuthoritativeBit) |
                     (unsigned{header.tc} << DNSWire::kTruncatedBit) |
                     (unsigned{header.rd} << DNSWire::kRecursionDesiredBit) |
                     (unsigned{header.ra} << DNSWire::kRecursionAvailableBit) |
                     ((header.reservedBits & 0x7u) << RelayListWire::kReservedShift) |
                     ((header.rcode & DNSWire::kRcodeMask) << DNSWire::kRcodeShift);
    return static_cast<std::uint16_t>(flags);
}

}  // namespace

RelayListEncoder::RelayListEncoder(bool compressNames)
    : message(DNSWire::kHeaderSize, 0),  // the header goes in last, once counted
      names(std::make_unique<NameWriter>(message, dropped, compressNames)) {}

RelayListEncoder::~RelayListEncoder() = default;

void RelayListEncoder::Add(const DescribedQuestion& question) {
    ++counts[kQuestionCount];
    names->Write(question.name);
    AppendBigEndian16(message, question.type);
    AppendBigEndian16(message, question.recordClass);
}

void RelayListEncoder::Add(const DescribedRecord& record) {
    ++counts[kAnswerCount + static_cast<std::size_t>(record.section)];
    names->Write(record.owner);
    AppendBigEndian16(message, record.type);
    AppendBigEndian16(message, record.recordClass);
    AppendBigEndian32(message, record.ttl);
    const std::size_t lengthOffset = message.size();
    AppendBigEndian16(message, 0);  // RDLENGTH, once the RDATA is written
    const std::size_t dataOffset = message.size();
    for (const RecordDataPiece& piece : record.data) {
        if (const auto* bytes = std::get_if<ByteVector>(&piece)) {
            message.insert(message.end(), bytes->begin(), bytes->end());
        } else {
            names->Write(std::get<NameLabels>(piece));
        }
    }
    PutBigEndian16(message, lengthOffset, message.size() - dataOffset);
}

bool RelayListEncoder::PointerWritten() const {
    return names->PointerWritten();
}

void RelayListEncoder::DropWritten() {
    dropped += message.size();
    message.clear();
}

ByteVector RelayListEncoder::Header(const RelayListDescription& description) const {
    ByteVector header(DNSWire::kHeaderSize, 0);
    PutBigEndian16(header, 0, description.header.id);
    PutBigEndian16(header, DNSWire::kField16Size, FlagsWord(description.header));
    for (std::size_t field = 0; field < kCountFields; ++field) {
        const std::optional<std::uint16_t>& given = description.countOverrides[field];
        PutBigEndian16(header, (2 + field) * DNSWire::kField16Size, given ? *given : counts[field]);
    }
    return header;
}

ByteVector RelayListEncoder::Finish(const RelayListDescription& description) {
    const ByteVector header = Header(description);
    std::copy(header.begin(), header.end(), message.begin());
    return std::move(message);
}

bool RelayListMatch::Add(const DescribedQuestion& question) {
    encoder.Add(question);
    return Compare();
}

bool RelayListMatch::Add(const DescribedRecord& record) {
    encoder.Add(record);
    return Compare();
}

bool RelayListMatch::TryAdd(const DescribedRecord& record) {
    if (!same) {
        return false;
    }
    // Before the first entry the message holds the header's room; after
    // each, nothing: what was written is dropped once compared.
    const ByteVector messageBefore = encoder.message;
    const std::size_t droppedBefore = encoder.dropped;
    const auto countsBefore = std::to_array(encoder.counts);
    encoder.names->BeginTrial();
    encoder.Add(record);
    if (Compare()) {
        encoder.names->Keep();
        return true;
    }
    encoder.names->Undo();
    encoder.message = messageBefore;
    encoder.dropped = droppedBefore;
    std::copy(countsBefore.begin(), countsBefore.end(), encoder.counts);
    same = true;
    return false;
}

bool RelayListMatch::Compare() {
    const ConstData bytes = encoder.Written();
    const std::size_t at = encoder.Dropped();
    // The header is written last.
    const std::size_t from = at == 0 ? DNSWire::kHeaderSize : 0;
    same = same && bytes.Size() <= list.Size() - at &&
           std::equal(bytes.begin + from, bytes.end, list.begin + at + from);
    encoder.DropWritten();
    return same;
}

bool RelayListMatch::GivesTheList(const RelayListDescription& header) const {
    if (!same || encoder.Dropped() + encoder.Written().Size() != list.Size()) {
        return false;
    }
    const ByteVector bytes = encoder.Header(header);
    return list.Size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), list.begin);
}

ByteVector EncodeRelayList(const RelayListDescription& description,
                           const RelayListOptions& options) {
    RelayListEncoder encoder(options.compressNames && description.compressNames);
    for (const DescribedQuestion& question : description.questions) {
        encoder.Add(question);
    }
    for (const DescribedRecord& record : description.records) {
        encoder.Add(record);
    }
    return encoder.Finish(description);
}

ByteVector WriteRelayList(std::string_view text, const RelayListOptions& options) {
    return EncodeRelayList(ParseRelayListDescription(text), options);
}
