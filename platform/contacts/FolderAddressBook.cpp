#include "platform/contacts/FolderAddressBook.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/Log.h"
#include "platform/contacts/ContactThumbnail.h"
#include "platform/contacts/VCard.h"

namespace orbisend {

namespace {

// A contact file larger than this is not a contact: the largest picture a card may hold, base64,
// with ample room for text.
constexpr std::uintmax_t maxContactFileBytes = 64u << 20;

std::mt19937_64& randomSource()
{
    static thread_local std::mt19937_64 random {std::random_device {}()};
    return random;
}

std::string newUID()
{
    const std::uint64_t high = randomSource()();
    const std::uint64_t low = randomSource()();
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
        static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFF),
        static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
        static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// The same UID gives the same identifier, so identifiers survive even a lost index.
RecordID recordIDForUID(std::string_view uid)
{
    std::uint32_t hash = 2166136261u;
    for (const char character : uid) {
        hash ^= static_cast<unsigned char>(character);
        hash *= 16777619u;
    }
    const auto id = static_cast<RecordID>(hash & 0x7FFFFFFFu);
    return id == 0 ? 1 : id;
}

bool isContactFile(const std::string& name)
{
    if (name.empty() || name.front() == '.' || name.size() <= 4)
        return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) { return std::tolower(c); });
    return extension == ".vcf";
}

std::filesystem::path siblingName(const std::filesystem::path& file, std::string_view kind)
{
    return file.parent_path()
        / ("." + file.filename().string() + "." + std::string(kind) + "-"
            + std::to_string(randomSource()() % 1000000000));
}

std::string errnoText() { return std::strerror(errno); }

Status writeTemporary(const std::filesystem::path& path, std::string_view text)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return Error {"cannot create " + path.string() + ": " + errnoText()};
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t result = ::write(descriptor, text.data() + written, text.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            const std::string reason = errnoText();
            ::close(descriptor);
            ::unlink(path.c_str());
            return Error {"cannot write " + path.string() + ": " + reason};
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fsync(descriptor) != 0) {
        const std::string reason = errnoText();
        ::close(descriptor);
        ::unlink(path.c_str());
        return Error {"cannot flush " + path.string() + ": " + reason};
    }
    ::close(descriptor);
    return success();
}

// A second name for the current file, so that it can be put back; a copy where the file system
// has no hard links.
Status keepBackup(const std::filesystem::path& file, const std::filesystem::path& backup)
{
    if (::link(file.c_str(), backup.c_str()) == 0)
        return success();
    std::error_code code;
    std::filesystem::copy_file(file, backup, code);
    if (code)
        return Error {"cannot keep a copy of " + file.string() + ": " + code.message()};
    return success();
}

void syncFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

FolderAddressBook::FolderAddressBook(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    load();
}

void FolderAddressBook::load()
{
    std::error_code code;
    std::filesystem::create_directories(m_folder, code);

    // The index: file names in creation order with their record identifiers.
    std::vector<std::pair<std::string, RecordID>> indexed;
    if (const auto bytes = readFile(m_folder / indexFileName, 64u << 20); bytes) {
        const auto parsed = Json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        const Value::Array* people = parsed ? parsed.value()["people"].asArray() : nullptr;
        if (!people)
            Log::write("contacts index %s not readable; record identifiers come from the files",
                (m_folder / indexFileName).c_str());
        for (const Value& item : people ? *people : Value::Array {}) {
            const std::string* file = item["file"].asString();
            const std::int64_t* id = item["id"].asInteger();
            if (file && id && *id > 0 && *id <= 0x7FFFFFFF)
                indexed.emplace_back(*file, static_cast<RecordID>(*id));
        }
    }

    struct Found {
        std::string name;
        std::filesystem::file_time_type modified;
    };
    std::vector<Found> found;
    for (const auto& item : std::filesystem::directory_iterator(m_folder, code)) {
        const std::string name = item.path().filename().string();
        if (!name.empty() && name.front() == '.'
            && (name.find(".tmp-") != std::string::npos || name.find(".bak-") != std::string::npos)) {
            // Left over from a save that did not finish.
            removeIfExists(item.path());
            continue;
        }
        std::error_code statusCode;
        if (item.is_regular_file(statusCode) && isContactFile(name))
            found.push_back({name, item.last_write_time(statusCode)});
    }
    std::map<std::string, std::filesystem::file_time_type> present;
    for (const Found& file : found)
        present.emplace(file.name, file.modified);

    // Indexed files first, in their order; then files other tools added, oldest first.
    std::vector<std::pair<std::string, RecordID>> order;
    std::set<std::string> placed;
    for (const auto& [name, id] : indexed)
        if (present.contains(name) && placed.insert(name).second)
            order.emplace_back(name, id);
    std::sort(found.begin(), found.end(),
        [](const Found& a, const Found& b) { return std::tie(a.modified, a.name) < std::tie(b.modified, b.name); });
    for (const Found& file : found)
        if (placed.insert(file.name).second)
            order.emplace_back(file.name, 0);

    for (const auto& [name, indexedID] : order) {
        const auto bytes = readFile(m_folder / name, maxContactFileBytes);
        if (!bytes) {
            Log::write("contact file %s not readable: %s", name.c_str(), bytes.error().c_str());
            continue;
        }
        VCardReadResult read = readVCards(*bytes);
        if (read.cards.empty()) {
            Log::write("contact file %s holds no contact", name.c_str());
            continue;
        }
        if (read.cards.size() > 1)
            Log::write("contact file %s holds %zu contacts; the first is used", name.c_str(), read.cards.size());
        Entry entry;
        entry.person = std::move(read.cards.front().person);
        entry.uid = read.cards.front().uid.empty() ? std::filesystem::path(name).stem().string()
                                                   : std::move(read.cards.front().uid);
        entry.fileName = name;
        entry.onDisk = true;
        RecordID id = indexedID;
        if (id == 0 || m_usedRecordIDs.contains(id))
            id = freshRecordID(entry.uid);
        m_usedRecordIDs.insert(id);
        entry.person.recordID = id;
        m_entries.push_back(std::move(entry));
    }

    std::vector<std::pair<std::string, RecordID>> now;
    for (const Entry& entry : m_entries)
        now.emplace_back(entry.fileName, entry.person.recordID);
    if (now != indexed) {
        // Keep the identifiers just given to new files, so the next start gives the same ones.
        if (const Status written = writeFileAtomically(m_folder / indexFileName, indexText()); !written)
            Log::write("contacts index not written: %s", written.error().c_str());
    }
}

RecordID FolderAddressBook::freshRecordID(std::string_view uid)
{
    RecordID id = recordIDForUID(uid);
    while (m_usedRecordIDs.contains(id))
        id = id == 0x7FFFFFFF ? 1 : id + 1;
    return id;
}

std::string FolderAddressBook::indexText() const
{
    Value::Array people;
    people.reserve(m_entries.size());
    for (const Entry& entry : m_entries) {
        Value::Dictionary item;
        item.emplace("file", Value(entry.fileName));
        item.emplace("id", Value(static_cast<std::int64_t>(entry.person.recordID)));
        people.emplace_back(std::move(item));
    }
    Value::Dictionary index;
    index.emplace("version", Value(std::int64_t {1}));
    index.emplace("people", Value(std::move(people)));
    return Json::serialize(Value(std::move(index)));
}

const FolderAddressBook::Entry* FolderAddressBook::find(RecordID id) const
{
    for (const Entry& entry : m_entries)
        if (entry.person.recordID == id)
            return &entry;
    return nullptr;
}

std::vector<Person> FolderAddressBook::allPeople() const
{
    std::lock_guard lock(m_mutex);
    std::vector<Person> people;
    people.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        people.push_back(entry.person);
    return people;
}

std::size_t FolderAddressBook::personCount() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

Result<Person> FolderAddressBook::personWithRecordID(RecordID id) const
{
    std::lock_guard lock(m_mutex);
    if (const Entry* entry = find(id))
        return entry->person;
    return Error {"no person with record " + std::to_string(id)};
}

std::filesystem::path FolderAddressBook::fileOf(RecordID id) const
{
    std::lock_guard lock(m_mutex);
    const Entry* entry = find(id);
    return entry ? m_folder / entry->fileName : std::filesystem::path();
}

Result<RecordID> FolderAddressBook::addPerson(Person person)
{
    if (!person.hasNameOrOrganization())
        return Error {"a person needs a name or an organization"};
    std::lock_guard lock(m_mutex);
    Entry entry;
    // Always a new UID: the same card received twice becomes two people, never one file twice.
    entry.uid = newUID();
    entry.fileName = entry.uid + ".vcf";
    entry.person = std::move(person);
    entry.person.recordID = freshRecordID(entry.uid);
    m_usedRecordIDs.insert(entry.person.recordID);
    m_changed.insert(entry.person.recordID);
    m_indexChanged = true;
    m_entries.push_back(std::move(entry));
    return m_entries.back().person.recordID;
}

Status FolderAddressBook::removePerson(RecordID id)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.person.recordID == id; });
    if (found == m_entries.end())
        return Error {"no person with record " + std::to_string(id)};
    if (found->onDisk)
        m_removedFiles.push_back(found->fileName);
    m_changed.erase(id);
    m_indexChanged = true;
    m_entries.erase(found);
    return success();
}

Status FolderAddressBook::updatePerson(const Person& person)
{
    if (!person.hasNameOrOrganization())
        return Error {"a person needs a name or an organization"};
    std::lock_guard lock(m_mutex);
    for (Entry& entry : m_entries) {
        if (entry.person.recordID == person.recordID) {
            entry.person = person;
            m_changed.insert(person.recordID);
            return success();
        }
    }
    return Error {"no person with record " + std::to_string(person.recordID)};
}

void FolderAddressBook::setFaultHook(FaultHook hook)
{
    std::lock_guard lock(m_mutex);
    m_faultHook = std::move(hook);
}

bool FolderAddressBook::fails(FileOperation operation, const std::filesystem::path& path) const
{
    return m_faultHook && m_faultHook(operation, path);
}

Status FolderAddressBook::save()
{
    std::lock_guard lock(m_mutex);
    if (m_changed.empty() && m_removedFiles.empty() && !m_indexChanged)
        return success();

    struct Replacement {
        std::filesystem::path target;
        std::filesystem::path temporary;
        std::filesystem::path backup;
        bool hadTarget = false;
        bool written = false;
        bool backedUp = false;
        bool applied = false;
    };
    struct Removal {
        std::filesystem::path target;
        std::filesystem::path backup;
        bool backedUp = false;
        bool applied = false;
    };
    std::vector<Replacement> replacements;
    std::vector<std::string> texts;
    for (const Entry& entry : m_entries) {
        if (!m_changed.contains(entry.person.recordID))
            continue;
        replacements.push_back({m_folder / entry.fileName, {}, {}});
        texts.push_back(writeVCard(entry.person, entry.uid));
    }
    replacements.push_back({m_folder / indexFileName, {}, {}});
    texts.push_back(indexText());
    std::vector<Removal> removals;
    for (const std::string& name : m_removedFiles)
        removals.push_back({m_folder / name, {}});

    // Puts the folder back as it was before this save and reports why it stopped.
    const auto rollBack = [&](const std::string& reason) -> Status {
        for (auto removal = removals.rbegin(); removal != removals.rend(); ++removal)
            if (removal->applied)
                ::rename(removal->backup.c_str(), removal->target.c_str());
        for (auto replacement = replacements.rbegin(); replacement != replacements.rend(); ++replacement) {
            if (replacement->applied) {
                if (replacement->backedUp)
                    ::rename(replacement->backup.c_str(), replacement->target.c_str());
                else
                    ::unlink(replacement->target.c_str());
            }
        }
        for (const Replacement& replacement : replacements) {
            if (replacement.written && !replacement.applied)
                ::unlink(replacement.temporary.c_str());
            if (replacement.backedUp && !replacement.applied)
                ::unlink(replacement.backup.c_str());
        }
        for (const Removal& removal : removals)
            if (removal.backedUp && !removal.applied)
                ::unlink(removal.backup.c_str());
        Log::write("address book not saved: %s", reason.c_str());
        return Error {reason};
    };

    std::error_code code;
    std::filesystem::create_directories(m_folder, code);
    // 1. Every new content under a temporary name.
    for (std::size_t index = 0; index < replacements.size(); ++index) {
        Replacement& replacement = replacements[index];
        replacement.temporary = siblingName(replacement.target, "tmp");
        if (fails(FileOperation::Write, replacement.target))
            return rollBack("cannot write " + replacement.target.string() + ": injected failure");
        if (const Status written = writeTemporary(replacement.temporary, texts[index]); !written)
            return rollBack(written.error());
        replacement.written = true;
    }
    // 2. A second name for every file about to be replaced or removed.
    for (Replacement& replacement : replacements) {
        replacement.hadTarget = std::filesystem::exists(replacement.target, code);
        if (!replacement.hadTarget)
            continue;
        replacement.backup = siblingName(replacement.target, "bak");
        if (fails(FileOperation::Backup, replacement.target))
            return rollBack("cannot keep a copy of " + replacement.target.string() + ": injected failure");
        if (const Status kept = keepBackup(replacement.target, replacement.backup); !kept)
            return rollBack(kept.error());
        replacement.backedUp = true;
    }
    for (Removal& removal : removals) {
        if (!std::filesystem::exists(removal.target, code))
            continue;
        removal.backup = siblingName(removal.target, "bak");
        if (fails(FileOperation::Backup, removal.target))
            return rollBack("cannot keep a copy of " + removal.target.string() + ": injected failure");
        if (const Status kept = keepBackup(removal.target, removal.backup); !kept)
            return rollBack(kept.error());
        removal.backedUp = true;
    }
    // 3. Rename into place and remove; any failure undoes what was done.
    for (Replacement& replacement : replacements) {
        if (fails(FileOperation::Replace, replacement.target))
            return rollBack("cannot replace " + replacement.target.string() + ": injected failure");
        if (::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0)
            return rollBack("cannot replace " + replacement.target.string() + ": " + errnoText());
        replacement.applied = true;
    }
    for (Removal& removal : removals) {
        if (!removal.backedUp)
            continue;
        if (fails(FileOperation::Remove, removal.target))
            return rollBack("cannot remove " + removal.target.string() + ": injected failure");
        if (::unlink(removal.target.c_str()) != 0)
            return rollBack("cannot remove " + removal.target.string() + ": " + errnoText());
        removal.applied = true;
    }
    // 4. Done: the old contents are no longer needed.
    for (const Replacement& replacement : replacements)
        if (replacement.backedUp)
            ::unlink(replacement.backup.c_str());
    for (const Removal& removal : removals)
        if (removal.backedUp)
            ::unlink(removal.backup.c_str());
    syncFolder(m_folder);

    for (Entry& entry : m_entries)
        entry.onDisk = true;
    m_changed.clear();
    m_removedFiles.clear();
    m_indexChanged = false;
    return success();
}

Data FolderAddressBook::imageData(RecordID id, bool thumbnail) const
{
    Data full;
    {
        std::lock_guard lock(m_mutex);
        if (const Entry* entry = find(id))
            full = entry->person.imageData;
    }
    return thumbnail ? contactThumbnail(full) : full;
}

} // namespace orbisend
