#include "transfer/PartialStore.h"

#include <algorithm>
#include <set>

#include "foundation/FileWriting.h"
#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Numbers.h"
#include "transfer/ItemIdentity.h"
#include "transfer/RecordLines.h"

namespace orbisend {

namespace {

constexpr std::string_view recordHeader = "orbisend partial 1";
constexpr std::uintmax_t largestRecord = 4096;
constexpr std::string_view storedLogHeader = "orbisend stored 1";
constexpr std::string_view storedLogExtension = ".stored";
// An identity, a size and a time with their spaces and end of line are shorter.
constexpr std::uint64_t longestStoredLine = 128;

std::uint64_t sizeOnDisk(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

bool isThere(const std::filesystem::path& file)
{
    std::error_code error;
    return std::filesystem::exists(file, error) && !error;
}

// The length a saved digest covers, when it reads.
std::optional<std::uint64_t> digestLength(const std::string& digest)
{
    const std::optional<ItemDigest> state = ItemDigest::fromCheckpoint(digest);
    return state ? std::optional(state->length()) : std::nullopt;
}

} // namespace

PartialStore::PartialStore(std::filesystem::path folder, FileSystem& files, std::function<double()> now, Limits limits)
    : m_folder(std::move(folder))
    , m_files(files)
    , m_now(std::move(now))
    , m_limits(limits)
{ }

std::string PartialStore::nameOf(const std::string& peerKey, const std::string& identity) const
{
    // One name per peer and item; the key and identity are hashed so neither needs to be safe
    // as a file name.
    return itemIdentity(peerKey + "/" + identity, 0, 0).substr(0, 40);
}

std::filesystem::path PartialStore::partialFile(const std::string& peerKey, const std::string& identity) const
{
    return bytesFile(nameOf(peerKey, identity));
}

std::optional<PartialStore::Record> PartialStore::readRecord(const std::string& name) const
{
    const Result<Data> data = readFile(recordFile(name), largestRecord);
    if (!data)
        return std::nullopt;
    Record record;
    record.name = name;
    std::optional<std::string> state;
    bool haveSize = false;
    bool haveHeld = false;
    bool haveTime = false;
    const std::string_view text(reinterpret_cast<const char*>(data->data()), data->size());
    const bool known = readRecordLines(text, recordHeader, [&](std::string_view field, std::string_view value) {
        if (field == "peer") {
            record.peerKey = value;
        } else if (field == "item") {
            record.identity = value;
        } else if (field == "size") {
            const std::optional<std::uint64_t> size = parseInteger<std::uint64_t>(value);
            haveSize = size.has_value();
            record.size = size.value_or(0);
        } else if (field == "held") {
            const std::optional<std::uint64_t> held = parseInteger<std::uint64_t>(value);
            haveHeld = held.has_value();
            record.held = held.value_or(0);
        } else if (field == "time") {
            const std::optional<std::int64_t> time = parseInteger<std::int64_t>(value);
            haveTime = time.has_value();
            record.time = static_cast<double>(time.value_or(0));
        } else if (field == "state") {
            state = value;
        } else if (field == "digest") {
            record.digest = value;
        }
    });
    if (!known || record.peerKey.empty() || !isHexDigest(record.identity) || !haveSize || !haveHeld || !haveTime
        || !state || (*state != "partial" && *state != "stored") || record.held > record.size
        || nameOf(record.peerKey, record.identity) != name)
        return std::nullopt;
    record.stored = *state == "stored";
    // A saved digest that does not read or covers more than is held only costs reading the prefix.
    if (const std::optional<std::uint64_t> length = digestLength(record.digest);
        record.stored || !length || *length > record.held)
        record.digest.clear();
    return record;
}

std::string PartialStore::recordText(const Record& record)
{
    return stringWithFormat("%@\npeer %@\nitem %@\nsize %llu\nheld %llu\ntime %lld\nstate %@\n",
               {recordHeader, record.peerKey, record.identity, static_cast<unsigned long long>(record.size),
                   static_cast<unsigned long long>(record.held), static_cast<long long>(record.time),
                   record.stored ? "stored" : "partial"})
        + (record.digest.empty() ? std::string() : "digest " + record.digest + "\n");
}

bool PartialStore::writeRecord(const Record& record)
{
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    if (const Status written = writeFileAtomically(recordFile(record.name), recordText(record)); !written) {
        Log::write("partial record not written: %s", written.error().c_str());
        return false;
    }
    return true;
}

void PartialStore::remove(const std::string& name)
{
    // The record first: a record without its bytes is doubt, bytes without a record are pruned.
    removeIfExists(recordFile(name));
    removeIfExists(bytesFile(name));
}

std::vector<PartialStore::Record> PartialStore::records()
{
    std::vector<Record> found;
    std::vector<std::string> orphans;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(m_folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::filesystem::path path = entries->path();
        const std::string name = path.stem().string();
        if (path.extension() == ".rec") {
            if (std::optional<Record> record = readRecord(name))
                found.push_back(std::move(*record));
            else
                orphans.push_back(name);
        } else if (path.extension() == ".part") {
            if (!isThere(recordFile(name)))
                orphans.push_back(name);
        } else if (path.extension() == storedLogExtension) {
            // A peer's log of stored items: read on its own.
        } else {
            // A record's temporary that a kill left behind.
            removeIfExists(path);
        }
    }
    for (const std::string& name : orphans)
        remove(name);
    return found;
}

std::filesystem::path PartialStore::storedLog(const std::string& peerKey) const
{
    // "stored" is no identity (those are hex), so the name is no item's.
    return m_folder / (nameOf(peerKey, "stored") + std::string(storedLogExtension));
}

std::optional<std::vector<PartialStore::Record>> PartialStore::readStoredLog(const std::filesystem::path& log) const
{
    std::error_code error;
    const std::unique_ptr<InputFile> file = m_files.openFile(log, error);
    if (!file)
        return std::nullopt;
    // The header, then the newest lines only: a list longer than the records kept resends the rest.
    const std::uint64_t size = file->size();
    Data head(std::min<std::uint64_t>(size, largestRecord), 0);
    if (file->read(head, 0) != static_cast<std::int64_t>(head.size()))
        return std::nullopt;
    const std::string_view headText(reinterpret_cast<const char*>(head.data()), head.size());
    const std::string expected = std::string(storedLogHeader) + "\npeer ";
    const std::size_t peerEnd = headText.find('\n', expected.size());
    if (!headText.starts_with(expected) || peerEnd == std::string_view::npos || peerEnd == expected.size())
        return std::nullopt;
    const std::string peerKey(headText.substr(expected.size(), peerEnd - expected.size()));
    if (storedLog(peerKey) != log)
        return std::nullopt;
    const std::uint64_t body = peerEnd + 1;
    const std::uint64_t tail = m_limits.mostRecords * longestStoredLine;
    // Begun within the lines, the read starts a byte early to see whether its first line is whole.
    const bool within = size > body + tail;
    const std::uint64_t start = within ? size - tail - 1 : body;
    Data lines(size - start, 0);
    if (file->read(lines, start) != static_cast<std::int64_t>(lines.size()))
        return std::nullopt;
    std::string_view text(reinterpret_cast<const char*>(lines.data()), lines.size());
    if (within)
        text.remove_prefix(std::min(text.size(), text.find('\n') + 1));
    std::vector<Record> found;
    // Only whole lines of exactly three fields: an append a crash or a full disk cut short is no
    // record, also when the next append continued it.
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
            continue;
        const std::string identity(line.substr(0, first));
        const std::optional<std::uint64_t> itemSize
            = parseInteger<std::uint64_t>(line.substr(first + 1, second - first - 1));
        const std::optional<std::int64_t> time = parseInteger<std::int64_t>(line.substr(second + 1));
        if (!isHexDigest(identity) || !itemSize || !time)
            continue;
        found.push_back(
            {peerKey, identity, *itemSize, *itemSize, static_cast<double>(*time), true, nameOf(peerKey, identity), {}});
    }
    if (found.size() > m_limits.mostRecords)
        found.erase(found.begin(), found.end() - static_cast<std::ptrdiff_t>(m_limits.mostRecords));
    return found;
}

void PartialStore::pruneStoredLogs()
{
    const double now = m_now();
    std::error_code error;
    for (std::filesystem::directory_iterator entries(m_folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (entries->path().extension() != storedLogExtension)
            continue;
        // Appended in time order: the last line is the newest.
        const std::optional<std::vector<Record>> logged = readStoredLog(entries->path());
        if (!logged || logged->empty() || now - logged->back().time > m_limits.maximumAge)
            removeIfExists(entries->path());
    }
}

void PartialStore::prune()
{
    pruneStoredLogs();
    std::vector<Record> all = records();
    const double now = m_now();
    std::erase_if(all, [&](const Record& record) {
        const bool expired = now - record.time > m_limits.maximumAge;
        // A prefix shorter than its record says was not flushed as recorded: nothing of it is sure.
        const bool bytesMissing = !record.stored && sizeOnDisk(bytesFile(record.name)) < record.held;
        if (expired || bytesMissing)
            remove(record.name);
        return expired || bytesMissing;
    });
    // Newest first; the oldest go once the limits are passed.
    std::sort(all.begin(), all.end(), [](const Record& one, const Record& other) { return one.time > other.time; });
    std::uint64_t total = 0;
    std::size_t kept = 0;
    for (Record& record : all) {
        if (kept >= m_limits.mostRecords) {
            remove(record.name);
            continue;
        }
        ++kept;
        if (record.stored)
            continue;
        const std::uint64_t onDisk = sizeOnDisk(bytesFile(record.name));
        if (total >= m_limits.totalBytes) {
            remove(record.name);
            continue;
        }
        const std::uint64_t room = m_limits.totalBytes - total;
        if (onDisk > room && total > 0) {
            remove(record.name);
            continue;
        }
        if (onDisk > room) {
            // The newest prefix alone passes the cap: its start is kept, the record lowered before
            // the bytes go so it never claims more than the disk holds.
            record.held = std::min(record.held, room);
            if (const std::optional<std::uint64_t> length = digestLength(record.digest);
                !length || *length > record.held)
                record.digest.clear();
            if (!writeRecord(record)) {
                remove(record.name);
                continue;
            }
            std::error_code ignored;
            std::filesystem::resize_file(bytesFile(record.name), record.held, ignored);
            total += record.held;
            continue;
        }
        total += onDisk;
    }
}

std::vector<PartialStore::Holding> PartialStore::holdingsOf(const std::string& peerKey)
{
    std::vector<Holding> holdings;
    if (peerKey.empty())
        return holdings;
    prune();
    std::vector<Record> all = records();
    if (std::optional<std::vector<Record>> logged = readStoredLog(storedLog(peerKey))) {
        const double now = m_now();
        for (Record& record : *logged) {
            if (now - record.time <= m_limits.maximumAge)
                all.push_back(std::move(record));
        }
    }
    // Newest first; within a second a stored item's line before a record of its prefix.
    std::sort(all.begin(), all.end(), [](const Record& one, const Record& other) {
        return one.time != other.time ? one.time > other.time : one.stored > other.stored;
    });
    std::set<std::string> told;
    for (const Record& record : all) {
        if (record.peerKey == peerKey && (record.stored || record.held > 0) && told.insert(record.identity).second)
            holdings.push_back({record.identity, record.size, record.held, record.stored, record.digest});
    }
    return holdings;
}

std::optional<PartialStore::Holding> PartialStore::holding(
    const std::string& peerKey, const std::string& identity, std::uint64_t size)
{
    if (peerKey.empty() || !isHexDigest(identity))
        return std::nullopt;
    const std::optional<Record> record = readRecord(nameOf(peerKey, identity));
    if (!record || record->size != size)
        return std::nullopt;
    if (!record->stored && sizeOnDisk(bytesFile(record->name)) < record->held)
        return std::nullopt;
    return Holding {record->identity, record->size, record->held, record->stored, record->digest};
}

std::unique_ptr<OutputFile> PartialStore::open(
    const std::string& peerKey, const std::string& identity, std::uint64_t size, std::uint64_t offset)
{
    if (peerKey.empty() || !isHexDigest(identity) || offset > size)
        return nullptr;
    const std::string name = nameOf(peerKey, identity);
    std::string digest;
    if (offset > 0) {
        const std::optional<Holding> held = holding(peerKey, identity, size);
        if (!held || held->stored || held->held < offset)
            return nullptr;
        // Still true of the kept prefix when it lies within it.
        if (const std::optional<std::uint64_t> length = digestLength(held->digest); length && *length <= offset)
            digest = held->digest;
    }
    std::error_code error;
    if (offset == 0) {
        // Nothing is held yet, so there is nothing to record: the record comes with the first
        // checkpoint or the lost link. An old record goes first, so it never speaks for the new
        // bytes; a crash leaves bytes without a record, which the next prune removes. Most items
        // (photos) end before any checkpoint and never have a partial record at all.
        removeIfExists(recordFile(name));
        std::unique_ptr<OutputFile> file = m_files.createFile(bytesFile(name), CreateMode::ReplaceExisting, error);
        if (!file && error == std::errc::no_such_file_or_directory) {
            // The folder is made on first use, not looked at for every item.
            std::filesystem::create_directories(m_folder, error);
            file = m_files.createFile(bytesFile(name), CreateMode::ReplaceExisting, error);
        }
        if (!file)
            remove(name);
        return file;
    }
    Record record {peerKey, identity, size, offset, m_now(), false, name, digest};
    // The record first says what will surely be there (the kept prefix); then the bytes past it go.
    if (!writeRecord(record))
        return nullptr;
    std::filesystem::resize_file(bytesFile(name), offset, error);
    if (error) {
        remove(name);
        return nullptr;
    }
    std::unique_ptr<OutputFile> file = m_files.createFile(bytesFile(name), CreateMode::Append, error);
    if (!file || file->size() != offset) {
        remove(name);
        return nullptr;
    }
    return file;
}

bool PartialStore::checkpoint(OutputFile& stream, const std::string& peerKey, const std::string& identity,
    std::uint64_t size, const std::string& digest)
{
    if (stream.sync())
        return false;
    Record record {
        peerKey, identity, size, std::min(size, stream.size()), m_now(), false, nameOf(peerKey, identity), {}};
    // The data first, then the record that names a digest of bytes now surely on the disk.
    if (const std::optional<std::uint64_t> length = digestLength(digest); length && *length <= record.held)
        record.digest = digest;
    return writeRecord(record);
}

void PartialStore::markStored(const std::string& peerKey, const std::string& identity, std::uint64_t size)
{
    const std::string name = nameOf(peerKey, identity);
    removeIfExists(bytesFile(name));
    if (!writeRecord({peerKey, identity, size, size, m_now(), true, name, {}}))
        remove(name);
}

void PartialStore::markStored(const std::string& peerKey, std::span<const StoredItem> items)
{
    if (items.empty() || peerKey.empty())
        return;
    const std::filesystem::path log = storedLog(peerKey);
    std::error_code error;
    std::unique_ptr<OutputFile> file = m_files.createFile(log, CreateMode::Append, error);
    if (!file && error == std::errc::no_such_file_or_directory) {
        std::filesystem::create_directories(m_folder, error);
        file = m_files.createFile(log, CreateMode::Append, error);
    }
    std::string text;
    if (file && file->size() == 0)
        text = std::string(storedLogHeader) + "\npeer " + peerKey + "\n";
    const long long time = static_cast<long long>(m_now());
    for (const StoredItem& item : items) {
        if (isHexDigest(item.identity))
            text += item.identity + ' ' + std::to_string(item.size) + ' ' + std::to_string(time) + '\n';
    }
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (!file || file->write(bytes) != bytes.size() || file->close()) {
        // A log that may be cut anywhere is no record: these items come again as copies.
        Log::write("stored items not recorded: %s", (file ? file->error() : error).message().c_str());
        file.reset();
        removeIfExists(log);
    }
    // Not flushed here: each flush of the whole file system waits for everything dirty on a
    // shared disk, and the library already makes one per batch. Its next batch flushes these
    // lines with its items, and the list's end removes the log. A crash before that loses records
    // of items already durable in the library: they come again as copies; nothing is lost.
}

void PartialStore::discard(const std::string& peerKey, const std::string& identity)
{
    remove(nameOf(peerKey, identity));
}

void PartialStore::forgetStored(const std::string& peerKey)
{
    // A stored item's bytes left this folder when it was stored: its record alone goes. A list's
    // are lines of one log; single items and older versions kept one record file each.
    removeIfExists(storedLog(peerKey));
    for (const Record& record : records()) {
        std::error_code ignored;
        if (record.stored && record.peerKey == peerKey)
            std::filesystem::remove(recordFile(record.name), ignored);
    }
}

std::uint64_t PartialStore::heldBytes()
{
    std::uint64_t total = 0;
    for (const Record& record : records()) {
        if (!record.stored)
            total += sizeOnDisk(bytesFile(record.name));
    }
    return total;
}

} // namespace orbisend
