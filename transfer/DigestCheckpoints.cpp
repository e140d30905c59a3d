/*
 * Keeps the digest records as text files in one folder: a header line, then peer, item, size and
 * creation time, then one mark line per saved state. add writes the header once per record and
 * appends mark lines, remembering in m_current and m_currentMark which file it is extending so a
 * resumed item's marks are not written twice. nearest, remove, removePeer and prune read the files
 * back, and prune deletes any file in the folder that does not parse as a record.
 */
#include "transfer/DigestCheckpoints.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Format.h"
#include "foundation/Log.h"
#include "foundation/Numbers.h"
#include "transfer/RecordLines.h"

namespace orbisend {

namespace {

constexpr std::string_view recordHeader = "orbisend digests 1";

} // namespace

DigestCheckpoints::DigestCheckpoints(std::filesystem::path folder, std::function<double()> now, Limits limits)
    : m_folder(std::move(folder))
    , m_now(std::move(now))
    , m_limits(limits)
{ }

// The first 40 hex digits of the SHA-256 of peer, a slash and identity; size and time are fixed at
// zero, so only the two strings count.
std::filesystem::path DigestCheckpoints::fileOf(const std::string& peerKey, const std::string& identity) const
{
    // Hashed, so neither the key nor the identity needs to be safe as a file name.
    return m_folder / (itemIdentity(peerKey + "/" + identity, 0, 0).substr(0, 40) + ".sums");
}

std::optional<DigestCheckpoints::Record> DigestCheckpoints::read(const std::filesystem::path& file) const
{
    const Result<Data> data = readFile(file, m_limits.largestRecord);
    if (!data)
        return std::nullopt;
    const std::string text(data->begin(), data->end());
    // Only whole lines: the last one may have been cut by a kill while it was appended.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos)
        return std::nullopt;
    Record record;
    bool haveSize = false;
    bool haveTime = false;
    const bool known = readRecordLines(
        std::string_view(text).substr(0, end + 1), recordHeader, [&](std::string_view field, std::string_view value) {
            if (field == "peer") {
                record.peerKey = value;
            } else if (field == "item") {
                record.identity = value;
            } else if (field == "size") {
                const std::optional<std::uint64_t> size = parseInteger<std::uint64_t>(value);
                haveSize = size.has_value();
                record.size = size.value_or(0);
            } else if (field == "time") {
                const std::optional<std::int64_t> time = parseInteger<std::int64_t>(value);
                haveTime = time.has_value();
                record.time = static_cast<double>(time.value_or(0));
            } else if (field == "mark") {
                // A mark longer than the size read so far is dropped, so the size line must come
                // before the marks, as add writes it.
                if (std::optional<ItemDigest> mark = ItemDigest::fromCheckpoint(value);
                    mark && mark->length() <= record.size)
                    record.marks.push_back(std::move(*mark));
            }
        });
    // A file whose name is not the one its own peer and item hash to is rejected, so a copied or
    // renamed record is never used for another item.
    if (!known || record.peerKey.empty() || !isHexDigest(record.identity) || !haveSize || !haveTime
        || fileOf(record.peerKey, record.identity) != file)
        return std::nullopt;
    return record;
}

void DigestCheckpoints::add(
    const std::string& peerKey, const std::string& identity, std::uint64_t size, const std::string& state)
{
    const std::optional<ItemDigest> mark = ItemDigest::fromCheckpoint(state);
    // Invalid keys, and states past the item's end, are ignored without any error.
    if (peerKey.empty() || !isHexDigest(identity) || !mark || mark->length() > size)
        return;
    const std::filesystem::path file = fileOf(peerKey, identity);
    // Switching records forgets the previous last mark; it is rebuilt from the file when that file
    // already describes the same peer, item and size.
    if (file != m_current) {
        m_current.clear();
        m_currentMark = 0;
        const std::optional<Record> record = read(file);
        if (record && record->peerKey == peerKey && record->identity == identity && record->size == size) {
            for (const ItemDigest& held : record->marks)
                m_currentMark = std::max(m_currentMark, held.length());
        } else {
            // Otherwise the file is started over with an atomic write of the header alone, which
            // drops any record of another size; prune runs first to leave room for it.
            prune();
            std::error_code error;
            std::filesystem::create_directories(m_folder, error);
            const std::string header = stringWithFormat("%@\npeer %@\nitem %@\nsize %llu\ntime %lld\n",
                {recordHeader, peerKey, identity, static_cast<unsigned long long>(size),
                    static_cast<long long>(m_now())});
            if (const Status written = writeFileAtomically(file, header); !written) {
                Log::write("digest record not written: %s", written.error().c_str());
                return;
            }
        }
        m_current = file;
    }
    // A resumed item passes its earlier marks again: they are there already.
    if (mark->length() <= m_currentMark)
        return;
    std::error_code error;
    // The mark line is the state plus six bytes, so 8 leaves some slack; a record near
    // largestRecord takes no more marks, and a failed size read also skips the append.
    if (std::filesystem::file_size(file, error) + state.size() + 8 > m_limits.largestRecord || error)
        return;
    // Appended, not synced: a record lost with the machine only costs reading the prefix again.
    const std::string line = "mark " + state + "\n";
    // Opened for each append and closed at once, so no descriptor is held between calls.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (descriptor < 0)
        return;
    const ssize_t written = ::write(descriptor, line.data(), line.size());
    ::close(descriptor);
    // Only a complete write advances m_currentMark.
    if (written == static_cast<ssize_t>(line.size()))
        m_currentMark = mark->length();
}

std::optional<ItemDigest> DigestCheckpoints::nearest(
    const std::string& peerKey, const std::string& identity, std::uint64_t size, std::uint64_t offset) const
{
    if (peerKey.empty() || !isHexDigest(identity) || offset > size)
        return std::nullopt;
    std::optional<Record> record = read(fileOf(peerKey, identity));
    if (!record || record->peerKey != peerKey || record->identity != identity || record->size != size)
        return std::nullopt;
    std::optional<ItemDigest> best;
    for (ItemDigest& mark : record->marks) {
        // Example: with marks at 16 MiB and 32 MiB, offset 40 MiB gives the 32 MiB state and
        // offset 10 MiB gives nothing.
        if (mark.length() <= offset && (!best || mark.length() > best->length()))
            best = std::move(mark);
    }
    return best;
}

void DigestCheckpoints::remove(const std::string& peerKey, const std::string& identity)
{
    const std::filesystem::path file = fileOf(peerKey, identity);
    // Clearing m_current makes the next add read or recreate the file instead of appending to a
    // deleted one.
    if (file == m_current)
        m_current.clear();
    removeIfExists(file);
}

void DigestCheckpoints::removePeer(const std::string& peerKey)
{
    std::error_code error;
    std::vector<std::filesystem::path> gone;
    // File names are hashed, so each file must be read to learn its peer; removal waits until the
    // scan ends, so the directory is not changed while it is iterated.
    for (std::filesystem::directory_iterator entries(m_folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::optional<Record> record = read(entries->path());
        if (record && record->peerKey == peerKey)
            gone.push_back(entries->path());
    }
    for (const std::filesystem::path& file : gone) {
        if (file == m_current)
            m_current.clear();
        removeIfExists(file);
    }
}

void DigestCheckpoints::prune()
{
    std::vector<std::pair<double, std::filesystem::path>> kept;
    std::vector<std::filesystem::path> gone;
    const double now = m_now();
    std::error_code error;
    for (std::filesystem::directory_iterator entries(m_folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const std::optional<Record> record = read(entries->path());
        // Files that do not read as records count as expired and are removed as well.
        if (!record || now - record->time > m_limits.maximumAge)
            gone.push_back(entries->path());
        else
            kept.emplace_back(record->time, entries->path());
    }
    // The newest stay; this prune runs before a record is added, so one place is left for it.
    std::sort(kept.begin(), kept.end(), [](const auto& one, const auto& other) { return one.first > other.first; });
    // Example: with mostRecords 32 the 31 newest are kept; with 0 every record goes.
    for (std::size_t index = m_limits.mostRecords > 0 ? m_limits.mostRecords - 1 : 0; index < kept.size(); ++index)
        gone.push_back(kept[index].second);
    for (const std::filesystem::path& file : gone) {
        if (file == m_current)
            m_current.clear();
        removeIfExists(file);
    }
}

} // namespace orbisend
