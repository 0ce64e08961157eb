#include "tools/make_relay_list/relay_list_describer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dns/message.hpp"
#include "dns/name.hpp"
#include "dns/wire_format.hpp"
#include "errors/exceptions.hpp"
#include "tools/make_relay_list/relay_list_description.hpp"
#include "tools/make_relay_list/relay_list_faults.hpp"
#include "tools/make_relay_list/relay_list_forms.hpp"
#include "tools/make_relay_list/relay_list_skelvin_run.hpp"
#include "tools/make_relay_list/relay_list_text.hpp"
#include "tools/make_relay_list/relay_list_wire.hpp"
#include "tools/make_relay_list/relay_list_writer.hpp"

using namespace DescriptionForms;

namespace {

constexpr std::size_t kMaxDumpedBytes = 256;
constexpr std::size_t kMaxRecordData = 0xFFFF;         // RDLENGTH
constexpr std::size_t kMaxRecordsPerSection = 0xFFFF;  // a header count
constexpr const char kEndOfFile[] = "the end of the file";
constexpr const char kEndOfData[] = "the end of the record's data";

std::string Capitalized(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

void AppendNameInFull(ByteVector& bytes, const NameLabels& name) {
    for (const std::string& label : name) {
        bytes.push_back(static_cast<Byte>(label.size()));
        bytes.insert(bytes.end(), label.begin(), label.end());
    }
    bytes.push_back(DNSWire::kRootLabelLength);
}

// A name read from the message with the product's name cursor.
struct NameRead {
    NameLabels labels;        // all of them, or those before the problem
    bool compressed = false;  // its own wire form ends in a pointer
    bool tooLong = false;     // followed to its end, but over 255 bytes
    std::string problem;      // why `labels` is not the name; empty when it is
};

struct Failure {
    std::string item;  // "answer record 3"
    const Byte* itemStart = nullptr;
    RelayListFault fault;
};

class Describer {
  public:
    explicit Describer(ConstData message) : message(message) {}

    RelayListDescribed Run() {
        ReadItems();
        std::string text;
        if (headerRead) {
            SetCounts();
            // Off also where compressing would write no pointer, so that the
            // list written back is described with the same line again.
            description.compressNames = anyPointer && forms->PointerWritten();
            if (!failure) {
                KeepTheSameBytes();
            }
            for (const std::string& line : HeaderLines(description)) {
                text += line + "\n";
            }
        }
        for (const std::string& line : body) {
            text += line + "\n";
        }
        // A blank line between the description and what Skelvin makes of it.
        if (!text.empty()) {
            text += "\n";
        }
        if (failure) {
            const std::size_t start = static_cast<std::size_t>(failure->itemStart - message.begin);
            std::string where = Capitalized(failure->item);
            if (start != failure->fault.byte) {
                where += " (from byte " + std::to_string(start) + ")";
            }
            text += "# " + where + " is broken at byte " + std::to_string(failure->fault.byte) +
                    ": " + failure->fault.reason + ".\n";
            for (const std::string& line :
                 HexDumpLines(message, failure->itemStart, kMaxDumpedBytes)) {
                text += line + "\n";
            }
        }
        const std::string* failedItem = failure ? &failure->item : nullptr;
        for (const std::string& line :
             SkelvinLines(message, headerRead ? &header : nullptr, failedItem)) {
            text += line + "\n";
        }
        return RelayListDescribed{std::move(text), !failure.has_value()};
    }

  private:
    // A list whose data hold compression pointers that the description's
    // forms write otherwise (a name in full, a pointer elsewhere): when the
    // forms do not give the list's own bytes back but the data as they are
    // do, the description gives them as they are, pointers included, so that
    // a list written by MakeRelayList comes back byte for byte.
    void KeepTheSameBytes() {
        // A list written back that took every record in its own form is the
        // description as it stands.
        const std::size_t chosen = description.compressNames ? kOn : kOff;
        if (dataAsTheyAre.empty() ||
            (dataUsedAsTheyAre[chosen].empty() && GivesTheList(asTheyAre[chosen]))) {
            return;
        }
        for (const bool compress : {true, false}) {
            if (!GivesTheList(asTheyAre[compress ? kOn : kOff])) {
                continue;
            }
            description.compressNames = compress;
            std::vector<std::string> lines;
            std::size_t line = 0;
            for (const std::size_t used : dataUsedAsTheyAre[compress ? kOn : kOff]) {
                const DataAsTheyAre& data = dataAsTheyAre[used];
                lines.insert(lines.end(), body.begin() + line, body.begin() + data.bodyLine);
                lines.push_back(data.line);
                lines.push_back(data.note);
                line = data.bodyLine + 1 + data.notes;
            }
            lines.insert(lines.end(), body.begin() + line, body.end());
            body = std::move(lines);
            return;
        }
    }

    static constexpr std::size_t kOn = 0;
    static constexpr std::size_t kOff = 1;

    // Each entry as it is read goes to the lists written back; one that is
    // no longer the list's own is dropped, but for `forms`, kept to the end
    // to tell whether the forms compress anything.
    template <typename Entry>
    static void Add(std::unique_ptr<RelayListMatch>& match, const Entry& entry, bool keep) {
        if (match && !match->Add(entry) && !keep) {
            match.reset();
        }
    }

    template <typename Entry>
    void WriteBack(const Entry& entry) {
        Add(forms, entry, true);
        Add(asTheyAre[kOn], entry, false);
        Add(asTheyAre[kOff], entry, false);
    }

    // A record whose data dataAsTheyAre's last entry gives as they are: in
    // the lists written back with them, given as they are only where the
    // record's own form does not give the list's bytes.
    void WriteBackWithDataAsTheyAre(const DescribedRecord& record, const DescribedRecord& asItIs) {
        Add(forms, record, true);
        for (const std::size_t compress : {kOn, kOff}) {
            std::unique_ptr<RelayListMatch>& match = asTheyAre[compress];
            if (match && !match->TryAdd(record)) {
                dataUsedAsTheyAre[compress].push_back(dataAsTheyAre.size() - 1);
                Add(match, asItIs, false);
            }
        }
    }

    bool GivesTheList(const std::unique_ptr<RelayListMatch>& match) const {
        return match && match->GivesTheList(description);
    }

    void Fail(std::string item, const Byte* itemStart, RelayListFault fault) {
        failure = Failure{std::move(item), itemStart, std::move(fault)};
    }

    void ReadItems() {
        ConstData position;
        try {
            position = ReadDNSMessageHeader(message, header);
        } catch (const BadDNSMessageHeader&) {
            Fail("the header", message.begin,
                 RelayListFault{message.Size(), "the file ends after " +
                                                    std::to_string(message.Size()) +
                                                    " of the header's 12 bytes"});
            return;
        }
        headerRead = true;
        DescribedHeader& described = description.header;
        described.id = header.id;
        described.qr = header.qr;
        described.opcode = header.opcode;
        described.aa = header.aa;
        described.tc = header.tc;
        described.rd = header.rd;
        described.ra = header.ra;
        described.rcode = header.rcode;
        // The decoder drops the reserved bits; the description keeps them.
        described.reservedBits = static_cast<std::uint8_t>(
            (message.begin[DNSWire::kField16Size + 1] >> RelayListWire::kReservedShift) & 0x7u);

        for (unsigned index = 1; index <= header.questionCount; ++index) {
            if (!ReadQuestion(position, "question " + std::to_string(index))) {
                return;
            }
        }
        const std::array<std::uint16_t, kRecordSections> counts = {
            header.answerCount, header.authorityCount, header.additionalCount};
        for (std::size_t section = 0; section < kRecordSections; ++section) {
            const SectionWord& word = Sections()[section];
            for (unsigned index = 1; index <= counts[section]; ++index) {
                const std::string item = word.word + (" record " + std::to_string(index));
                if (!ReadRecord(position, word.section, item, true)) {
                    return;
                }
            }
        }
        ReadUncountedBytes(position, counts);
    }

    bool ReadQuestion(ConstData& position, const std::string& item) {
        const Byte* start = position.begin;
        DNSQuestion question;
        try {
            position = ReadDNSQuestion(position, question);
        } catch (const BadDNSCompressedName&) {
            Fail(item, start, CompressedNameFault(message, position, kEndOfFile));
            return false;
        } catch (const BadDNSQuestion&) {
            const std::size_t left = static_cast<std::size_t>(message.end - question.name.end);
            Fail(item, start,
                 RelayListFault{Offset(question.name.end),
                                "its type and class take 4 bytes after its name, and the file "
                                "ends after " +
                                    std::to_string(left)});
            return false;
        }
        std::vector<std::string> notes;
        DescribedQuestion described;
        described.name = NameInForm(question.name.begin, item, "name", notes);
        described.type = question.type;
        described.recordClass = question.recordClass;
        body.push_back(QuestionLine(described));
        body.insert(body.end(), notes.begin(), notes.end());
        WriteBack(described);
        ++describedCounts[kQuestionCount];
        return true;
    }

    // Reads one record as Skelvin does, SRV data of class IN and the names
    // Skelvin follows in them included, and describes it. A record past the
    // counts (`counted` false) is described only when the format holds it
    // exactly, and never fails the list.
    bool ReadRecord(ConstData& position, RelayListSection section, const std::string& item,
                    bool counted) {
        const Byte* start = position.begin;
        DNSRecord record;
        ConstData rest;
        try {
            rest = ReadDNSRecord(position, record);
        } catch (const BadDNSCompressedName&) {
            if (counted) {
                Fail(item, start, CompressedNameFault(message, position, kEndOfFile));
            }
            return false;
        } catch (const BadDNSRecord&) {
            if (counted) {
                Fail(item, start, RecordFault(record.name.end));
            }
            return false;
        }
        if (counted && record.type == DNSWire::kTypeSRV &&
            record.recordClass == DNSWire::kClassIN && !ServiceDataDecodes(record, item, start)) {
            return false;
        }
        std::vector<std::string> notes;
        DescribedRecord described;
        described.section = section;
        described.owner = NameInForm(record.name.begin, item, "owner name", notes);
        described.type = record.type;
        described.recordClass = record.recordClass;
        described.ttl = record.ttl;
        pointerInForm = false;
        DescribeData(record, described, item, notes);
        if (!counted && !notes.empty()) {
            return false;
        }
        position = rest;
        if (pointerInForm) {
            DescribedRecord asItIs = described;
            asItIs.numericData = true;
            asItIs.data = {ByteVector(record.rdata.begin, record.rdata.end)};
            dataAsTheyAre.push_back(
                {body.size(), notes.size(), RecordLine(asItIs), CopiedInHexNote(item)});
            WriteBackWithDataAsTheyAre(described, asItIs);
        } else {
            WriteBack(described);
        }
        body.push_back(RecordLine(described));
        body.insert(body.end(), notes.begin(), notes.end());
        ++describedCounts[kAnswerCount + static_cast<std::size_t>(section)];
        return true;
    }

    // BadDNSRecord: too few bytes for the fixed fields, or RDLENGTH past the
    // end of the file.
    RelayListFault RecordFault(const Byte* afterName) const {
        const std::size_t left = static_cast<std::size_t>(message.end - afterName);
        if (left < DNSWire::kRecordFixedSize) {
            return {Offset(afterName),
                    "its type, class, TTL and data length take 10 bytes after "
                    "its owner name, and the file ends after " +
                        std::to_string(left)};
        }
        const Byte* lengthField = afterName + DNSWire::kRecordFixedSize - DNSWire::kField16Size;
        const std::size_t length =
            (std::size_t{lengthField[0]} << DNSWire::kBitsPerByte) | lengthField[1];
        const std::size_t available = left - DNSWire::kRecordFixedSize;
        return {Offset(lengthField), "its data length of " + std::to_string(length) +
                                         " bytes runs " + std::to_string(length - available) +
                                         " bytes past the end of the file"};
    }

    // What Skelvin decodes of an SRV record of class IN before printing its
    // relay: the data, the owner name's first labels and the whole target.
    bool ServiceDataDecodes(const DNSRecord& record, const std::string& item, const Byte* start) {
        DNSServiceRecordData service;
        try {
            ReadDNSServiceRecordData(record.rdata, service);
        } catch (const BadDNSServiceRecordData&) {
            Fail(item, start,
                 {Offset(record.rdata.begin),
                  "its SRV data are " + std::to_string(record.rdata.Size()) +
                      " bytes long; priority, weight and port take 6, and a target name follows"});
            return false;
        } catch (const BadDNSCompressedName&) {
            const ConstData target(record.rdata.begin + DNSWire::kServiceRecordFixedSize,
                                   record.rdata.end);
            RelayListFault fault = CompressedNameFault(message, target, kEndOfData);
            fault.reason = "in its target name, " + fault.reason;
            Fail(item, start, std::move(fault));
            return false;
        }
        try {
            const DNSName owner(record.name, message);
            if (!owner.IsRoot()) {
                owner.Next();
            }
        } catch (const BadDNSName&) {
            RelayListFault fault = NameFault(message, record.name.begin);
            fault.reason = "in its owner name, " + fault.reason;
            Fail(item, start, std::move(fault));
            return false;
        }
        try {
            DNSNameToText(DNSName(service.target, message));
        } catch (const BadDNSName&) {
            RelayListFault fault = NameFault(message, service.target.begin);
            fault.reason = "in its target name, " + fault.reason;
            Fail(item, start, std::move(fault));
            return false;
        }
        return true;
    }

    // The name's labels as the product's cursor follows them; where it
    // cannot follow them all, or they make more than 255 bytes, the problem.
    NameRead ReadName(const Byte* begin) const {
        NameRead name;
        name.compressed = EndsInPointer(begin, message.end);
        try {
            DNSName cursor(ConstData(begin, message.end), message);
            while (!cursor.IsRoot() && name.labels.size() < DNSWire::kMaxLabelsPerName) {
                const ConstData label = cursor.Label();
                name.labels.emplace_back(reinterpret_cast<const char*>(label.begin), label.Size());
                cursor = cursor.Next();
            }
            if (!cursor.IsRoot()) {
                throw BadDNSName();
            }
        } catch (const BadDNSName&) {
            const RelayListFault fault = NameFault(message, begin);
            name.problem = "at byte " + std::to_string(fault.byte) + ", " + fault.reason;
            return name;
        }
        const std::size_t size = NameWireSize(name.labels);
        if (size > RelayListWire::kMaxNameWireSize) {
            name.tooLong = true;
            name.problem = "it is " + std::to_string(size) +
                           " bytes long in wire form, and a name holds at most 255";
        }
        return name;
    }

    // A question or owner name for its line. A name the format cannot hold
    // is written as the labels that could be read, as many as 255 bytes
    // hold, and a note says so.
    NameLabels NameInForm(const Byte* begin, const std::string& item, const char* role,
                          std::vector<std::string>& notes) {
        NameRead name = ReadName(begin);
        if (name.problem.empty()) {
            anyPointer = anyPointer || name.compressed;
            return std::move(name.labels);
        }
        for (std::size_t size = NameWireSize(name.labels); size > RelayListWire::kMaxNameWireSize;
             name.labels.pop_back()) {
            size -= DNSWire::kLengthByteSize + name.labels.back().size();
        }
        notes.push_back("# " + Capitalized(item) + ": its " + role +
                        " cannot be written as it is: " + name.problem + ".");
        notes.push_back("# It is written as " + NameText(name.labels) +
                        ", the part of it that could be read; Skelvin reads no more of it.");
        return std::move(name.labels);
    }

    // The data in the type's own form where the format holds them exactly;
    // otherwise in hex, names inside them written in full where the list
    // points at them, so that the data mean the same wherever they land.
    void DescribeData(const DNSRecord& record, DescribedRecord& described, const std::string& item,
                      std::vector<std::string>& notes) {
        const ConstData rdata = record.rdata;
        ByteVector raw(rdata.begin, rdata.end);
        bool pointerCopied = false;
        if (record.type == DNSWire::kTypeSRV) {
            DNSServiceRecordData service;
            try {
                const ConstData after = ReadDNSServiceRecordData(rdata, service);
                NameRead target = ReadName(service.target.begin);
                pointerCopied = target.compressed;
                const ByteVector fixed(rdata.begin, service.target.begin);
                if (target.problem.empty() && after.Size() == 0) {
                    anyPointer = anyPointer || target.compressed;
                    described.data = {fixed, std::move(target.labels)};
                    pointerInForm = target.compressed;
                    return;
                }
                if ((target.problem.empty() || target.tooLong) && target.compressed) {
                    ByteVector bytes = fixed;
                    AppendNameInFull(bytes, target.labels);
                    bytes.insert(bytes.end(), after.begin, after.end);
                    // Written out, the target may not fit the 65535 bytes
                    // of data; the bytes are then copied as they are.
                    if (bytes.size() > kMaxRecordData) {
                        throw DataOverflow();
                    }
                    described.numericData = true;
                    described.data = {std::move(bytes)};
                    pointerInForm = true;
                    notes.push_back("# " + Capitalized(item) +
                                    ": its data are given in hex, with the target name that "
                                    "the list reaches through a compression pointer written "
                                    "in full.");
                    return;
                }
            } catch (const DebuggableException&) {
            }
        } else if (record.type == RelayListWire::kTypeCNAME ||
                   record.type == RelayListWire::kTypeNS ||
                   record.type == RelayListWire::kTypePTR) {
            try {
                ConstData wire;
                const ConstData after = ReadDNSCompressedName(rdata, wire);
                NameRead target = ReadName(wire.begin);
                pointerCopied = target.compressed;
                if (target.problem.empty() && after.Size() == 0) {
                    anyPointer = anyPointer || target.compressed;
                    described.data = {std::move(target.labels)};
                    pointerInForm = target.compressed;
                    return;
                }
            } catch (const DebuggableException&) {
            }
        }
        described.data = {std::move(raw)};
        if (pointerCopied) {
            notes.push_back(CopiedInHexNote(item));
        }
    }

    static std::string CopiedInHexNote(const std::string& item) {
        return "# " + Capitalized(item) +
               ": its data are copied in hex as they are, compression pointer included; in a "
               "list written from this description it may point elsewhere.";
    }

    // Bytes after the last counted record: whole records that the format
    // holds are described as records past the counts (the counts line keeps
    // the header's numbers); whatever is left is shown in hex.
    void ReadUncountedBytes(ConstData position,
                            const std::array<std::uint16_t, kRecordSections>& counts) {
        std::size_t lastSection = 0;
        for (std::size_t section = 0; section < kRecordSections; ++section) {
            if (counts[section] != 0) {
                lastSection = section;
            }
        }
        const SectionWord& word = Sections()[lastSection];
        bool first = true;
        // A section holds at most 65535 records, in a description too.
        for (std::size_t index = counts[lastSection] + 1;
             position.Size() != 0 && index <= kMaxRecordsPerSection; ++index) {
            const std::size_t before = body.size();
            const std::string item = word.word + (" record " + std::to_string(index));
            if (first) {
                body.push_back(
                    "# The records below lie after the last one the header counts; "
                    "Skelvin never reads them.");
            }
            if (!ReadRecord(position, word.section, item, false)) {
                if (first) {
                    body.resize(before);
                }
                break;
            }
            first = false;
        }
        if (position.Size() != 0) {
            body.push_back(
                "# What follows the last record belongs to no record; Skelvin never "
                "reads it, and a description has no line for it.");
            for (std::string& line : HexDumpLines(message, position.begin, kMaxDumpedBytes)) {
                body.push_back(std::move(line));
            }
        }
    }

    void SetCounts() {
        const std::uint16_t counts[kCountFields] = {header.questionCount, header.answerCount,
                                                    header.authorityCount, header.additionalCount};
        for (std::size_t field = 0; field < kCountFields; ++field) {
            if (counts[field] != describedCounts[field]) {
                description.countOverrides[field] = counts[field];
            }
        }
    }

    std::size_t Offset(const Byte* position) const {
        return static_cast<std::size_t>(position - message.begin);
    }

    ConstData message;
    DNSMessageHeader header;
    bool headerRead = false;
    RelayListDescription description;
    std::vector<std::string> body;  // entry lines and their notes
    bool anyPointer = false;        // in a name the description writes as a name
    // The record being described holds a pointer that its form writes
    // otherwise.
    bool pointerInForm = false;
    struct DataAsTheyAre {
        std::size_t bodyLine;  // the record's line in `body`
        std::size_t notes;     // and the notes that follow it
        std::string line;      // the line and note with the data as they are
        std::string note;
    };
    std::vector<DataAsTheyAre> dataAsTheyAre;
    // Those that each list written back with them gives as they are.
    std::vector<std::size_t> dataUsedAsTheyAre[2];
    // The description written back as it is read: in its forms with names
    // compressed, and, names compressed or not, with each record of
    // dataAsTheyAre in its form where that gives the list's bytes, else with
    // its data as they are.
    std::unique_ptr<RelayListMatch> forms = std::make_unique<RelayListMatch>(message, true);
    std::unique_ptr<RelayListMatch> asTheyAre[2] = {
        std::make_unique<RelayListMatch>(message, true),
        std::make_unique<RelayListMatch>(message, false)};
    std::size_t describedCounts[kCountFields] = {};
    std::optional<Failure> failure;
};

}  // namespace

RelayListDescribed DescribeRelayList(ConstData message) {
    return Describer(message).Run();
}
