/*
 * Keeps an address book as a folder of vCard files, one person per file, plus a JSON index of file
 * names and record identifiers in creation order. Loading reconciles the index with the disk and
 * derives identifiers from card UIDs where the index has none. Edits change only memory and record
 * what save() must do: m_changed for cards to write, m_removedFiles for files to delete,
 * m_indexChanged for the index. save() goes through temporaries, backups and renames, undoing them
 * on any failure. Public methods take m_mutex; find and freshRecordID expect it held.
 */
#include "platform/contacts/FolderAddressBook.h"

#include <algorithm>
#include <map>
#include <random>

#include "foundation/AsciiText.h"
#include "foundation/FileWriting.h"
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
    // One generator per thread, seeded once, so UID generation needs no lock.
    static thread_local std::mt19937_64 random {std::random_device {}()};
    return random;
}

std::string newUID()
{
    const std::uint64_t high = randomSource()();
    const std::uint64_t low = randomSource()();
    char text[37];
    // 128 random bits laid out as a random (version 4) UUID: 8-4-4-4-12 hex digits, the third
    // group starting with 4 and the fourth with the variant bits 10; the 36 characters and the
    // terminator fill text[37].
    std::snprintf(text, sizeof text, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(high >> 32),
        static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFF),
        static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3FFF)),
        static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

// Letters, digits, '-', '_', '.' and '@', not starting with a dot: a UID that names its own file.
bool isSafeFileStem(std::string_view stem)
{
    // Up to 100 characters; '../x' and '.hidden' are rejected, 'card_7.v2' is accepted, so such a
    // UID cannot point outside the folder as a file name.
    return !stem.empty() && stem.size() <= 100 && stem.front() != '.'
        && std::all_of(stem.begin(), stem.end(), [](char character) {
               return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
                   || (character >= '0' && character <= '9') || character == '-' || character == '_' || character == '.'
                   || character == '@';
           });
}

// The same UID gives the same identifier, so identifiers survive even a lost index.
RecordID recordIDForUID(std::string_view uid)
{
    // FNV-1a over the UID's bytes, masked to 31 bits to stay positive, with 0 moved to 1; an empty
    // UID gives 2166136261 & 0x7FFFFFFF = 18652613.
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
    // Needs a character before the extension and no leading dot: 'a.VCF' counts, '.vcf' and
    // 'x.vcf.tmp' do not.
    if (name.empty() || name.front() == '.' || name.size() <= 4)
        return false;
    return equalsIgnoringCase(std::string_view(name).substr(name.size() - 4), ".vcf");
}

} // namespace

FolderAddressBook::FolderAddressBook(std::filesystem::path folder, FileSystem& files)
    : m_folder(std::move(folder))
    , m_files(files)
{
    // Runs before the object is shared, so load takes no lock.
    load();
}

void FolderAddressBook::load()
{
    std::error_code code;
    // Errors are ignored here: a folder that cannot be made yields no files below and an empty
    // book.
    std::filesystem::create_directories(m_folder, code);

    // The index: file names in creation order with their record identifiers.
    std::vector<std::pair<std::string, RecordID>> indexed;
    // A missing or unreadable index leaves indexed empty, so every file is treated as new.
    if (const auto bytes = readFile(m_folder / indexFileName, 64u << 20); bytes) {
        const auto parsed = Json::parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        const Value::Array* people = parsed ? parsed.value()["people"].asArray() : nullptr;
        if (!people)
            Log::write("contacts index %s not readable; record identifiers come from the files",
                (m_folder / indexFileName).c_str());
        for (const Value& item : people ? *people : Value::Array {}) {
            const std::string* file = item["file"].asString();
            const std::int64_t* id = item["id"].asInteger();
            // Items without a file name, or with an identifier outside 1 to 0x7FFFFFFF, are
            // dropped.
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
        if (isTemporaryName(name)) {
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
    // Indexed names no longer on disk are dropped, and a name listed twice is placed once, at its
    // first position.
    for (const auto& [name, id] : indexed)
        if (present.contains(name) && placed.insert(name).second)
            order.emplace_back(name, id);
    // Ties in modification time are broken by name, so the order is the same on every start.
    std::sort(found.begin(), found.end(),
        [](const Found& a, const Found& b) { return std::tie(a.modified, a.name) < std::tie(b.modified, b.name); });
    for (const Found& file : found)
        if (placed.insert(file.name).second)
            order.emplace_back(file.name, 0);

    for (const auto& [name, indexedID] : order) {
        // A file that cannot be read or holds no card is skipped but left on disk; it drops out of
        // the rewritten index and is met again as an unindexed file on the next start.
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
        // A card without a UID takes its file's stem: '4c2f.vcf' gives '4c2f'.
        entry.uid = read.cards.front().uid.empty() ? std::filesystem::path(name).stem().string()
                                                   : std::move(read.cards.front().uid);
        entry.person.uid = entry.uid;
        entry.fileName = name;
        entry.onDisk = true;
        RecordID id = indexedID;
        // A missing or already-taken identifier is replaced by one derived from the UID, so it
        // depends on the UID rather than on the index.
        if (id == 0 || m_usedRecordIDs.contains(id))
            id = freshRecordID(entry.uid);
        m_usedRecordIDs.insert(id);
        entry.person.recordID = id;
        m_entries.push_back(std::move(entry));
    }

    std::vector<std::pair<std::string, RecordID>> now;
    for (const Entry& entry : m_entries)
        now.emplace_back(entry.fileName, entry.person.recordID);
    // The index is rewritten only when the loaded list differs from it in content or order.
    if (now != indexed) {
        // Keep the identifiers just given to new files, so the next start gives the same ones.
        if (const Status written = writeFileAtomically(m_files, m_folder / indexFileName, indexText()); !written)
            Log::write("contacts index not written: %s", written.error().c_str());
    }
}

RecordID FolderAddressBook::freshRecordID(std::string_view uid)
{
    RecordID id = recordIDForUID(uid);
    // Probes upward from the hashed value, wrapping from 0x7FFFFFFF to 1: with 5 and 6 taken, a
    // UID hashing to 5 gets 7.
    while (m_usedRecordIDs.contains(id))
        id = id == 0x7FFFFFFF ? 1 : id + 1;
    return id;
}

// Entries go out in m_entries order, which load and addPerson keep as creation order.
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
    // Copies every person, pictures included, while the lock is held.
    std::vector<Person> people;
    people.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        people.push_back(entry.person);
    return people;
}

void FolderAddressBook::forEachPerson(const std::function<void(const Person&)>& visit) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& entry : m_entries)
        visit(entry.person);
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
    // Checked before taking the lock, since it reads only the argument.
    if (!person.hasNameOrOrganization())
        return Error {"a person needs a name or an organization"};
    std::lock_guard lock(m_mutex);
    Entry entry;
    // A card keeps its UID while nobody in the book has it, so that the same card met again is
    // known; a UID already here, or one that makes no safe file name, gives way to a new one.
    const bool uidFree = !person.uid.empty() && person.uid.size() <= 200
        && std::none_of(m_entries.begin(), m_entries.end(), [&](const Entry& held) { return held.uid == person.uid; });
    entry.uid = uidFree ? person.uid : newUID();
    std::error_code existsError;
    // The file name must also not clash with another entry's file, a file still waiting for
    // deletion, or any file already in the folder, such as one load skipped; otherwise the file
    // gets a new UUID name while the person keeps entry.uid.
    const bool safeName = isSafeFileStem(entry.uid)
        && std::none_of(
            m_entries.begin(), m_entries.end(), [&](const Entry& held) { return held.fileName == entry.uid + ".vcf"; })
        && std::find(m_removedFiles.begin(), m_removedFiles.end(), entry.uid + ".vcf") == m_removedFiles.end()
        && !std::filesystem::exists(m_folder / (entry.uid + ".vcf"), existsError);
    entry.fileName = (safeName ? entry.uid : newUID()) + ".vcf";
    entry.person = std::move(person);
    entry.person.uid = entry.uid;
    // The identifier stays reserved in m_usedRecordIDs even after removal, so it is not handed out
    // again until the next load.
    entry.person.recordID = freshRecordID(entry.uid);
    m_usedRecordIDs.insert(entry.person.recordID);
    // Nothing touches the disk yet: the card and the index are written by save().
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
    // Only a file that exists from load or an earlier save is queued for deletion; a person never
    // saved just disappears.
    if (found->onDisk)
        m_removedFiles.push_back(found->fileName);
    // Dropping the record from m_changed keeps save() from writing the removed person's card.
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
            // The stored UID wins over the one passed in, so the file name and the card's UID stay
            // the same; the index is untouched because file and identifier do not change.
            entry.person.uid = entry.uid;
            m_changed.insert(person.recordID);
            return success();
        }
    }
    return Error {"no person with record " + std::to_string(person.recordID)};
}

Status FolderAddressBook::save()
{
    std::lock_guard lock(m_mutex);
    // Nothing pending: no disk access at all.
    if (m_changed.empty() && m_removedFiles.empty() && !m_indexChanged)
        return success();

    struct Replacement {
        std::filesystem::path target;
        std::filesystem::path temporary;
        std::filesystem::path backup;
        // Set once the temporary has been renamed over the target; for a Removal, once the target
        // is deleted.
        bool applied = false;
    };
    struct Removal {
        std::filesystem::path target;
        std::filesystem::path backup;
        bool applied = false;
    };
    std::vector<Replacement> replacements;
    std::vector<std::string> texts;
    for (const Entry& entry : m_entries) {
        if (!m_changed.contains(entry.person.recordID))
            continue;
        // Changed cards first, each text at the same index as its replacement; the index file
        // always comes last, so it is replaced only after every card is in place.
        replacements.push_back({m_folder / entry.fileName});
        texts.push_back(writeVCard(entry.person, entry.uid));
    }
    replacements.push_back({m_folder / indexFileName});
    texts.push_back(indexText());
    std::vector<Removal> removals;
    for (const std::string& name : m_removedFiles)
        removals.push_back({m_folder / name});

    // Failures while putting things back are logged: the one that stopped the save is reported,
    // and a later start clears any temporary or backup name left.
    const auto logIfFailed = [&](std::error_code error, const char* what, const std::filesystem::path& path) {
        if (error)
            Log::write("address book: cannot %s %s: %s", what, path.c_str(), error.message().c_str());
    };
    // Puts the folder back as it was before this save and reports why it stopped.
    const auto rollBack = [&](const std::string& reason) -> Status {
        // The index is always a replacement and replacements are applied before any removal, so an
        // applied removal implies changedFolder is true.
        const bool changedFolder = std::any_of(replacements.begin(), replacements.end(),
            [](const Replacement& replacement) { return replacement.applied; });
        // Undo runs in reverse: removed files come back from their backups, then applied
        // replacements get their old content back or, for a new file with no backup, are deleted.
        for (auto removal = removals.rbegin(); removal != removals.rend(); ++removal)
            if (removal->applied)
                logIfFailed(m_files.rename(removal->backup, removal->target, RenameMode::ReplaceExisting), "restore",
                    removal->target);
        for (auto replacement = replacements.rbegin(); replacement != replacements.rend(); ++replacement) {
            if (!replacement->applied)
                continue;
            if (!replacement->backup.empty())
                logIfFailed(m_files.rename(replacement->backup, replacement->target, RenameMode::ReplaceExisting),
                    "restore", replacement->target);
            else
                logIfFailed(m_files.remove(replacement->target), "remove", replacement->target);
        }
        // A temporary already renamed into place no longer exists, so only those of unapplied
        // replacements are deleted, along with the backups of files never touched.
        for (const Replacement& replacement : replacements) {
            if (!replacement.temporary.empty() && !replacement.applied)
                logIfFailed(m_files.remove(replacement.temporary), "remove", replacement.temporary);
            if (!replacement.backup.empty() && !replacement.applied)
                logIfFailed(m_files.remove(replacement.backup), "remove", replacement.backup);
        }
        for (const Removal& removal : removals)
            if (!removal.backup.empty() && !removal.applied)
                logIfFailed(m_files.remove(removal.backup), "remove", removal.backup);
        if (changedFolder)
            logIfFailed(m_files.sync(m_folder), "flush", m_folder);
        Log::write("address book not saved: %s", reason.c_str());
        return Error {reason};
    };
    const auto failure = [](const char* what, const std::filesystem::path& path, std::error_code error) {
        return std::string("cannot ") + what + " " + path.string() + ": " + error.message();
    };

    std::error_code code;
    std::filesystem::create_directories(m_folder, code);
    // 1. Every new content under a temporary name, on the disk.
    for (std::size_t index = 0; index < replacements.size(); ++index) {
        Replacement& replacement = replacements[index];
        // A failure part way through this step only deletes the temporaries already written; no
        // target has been touched yet.
        auto written = writeTemporaryFile(m_files, replacement.target,
            std::span(reinterpret_cast<const std::uint8_t*>(texts[index].data()), texts[index].size()));
        if (!written)
            return rollBack(written.error());
        replacement.temporary = std::move(*written);
    }
    // 2. A second name for every file about to be replaced or removed.
    for (Replacement& replacement : replacements) {
        // A new person's file does not exist yet and gets no backup, which tells rollBack to
        // delete it instead of restoring it.
        if (!std::filesystem::exists(replacement.target, code))
            continue;
        auto kept = keepOldContents(m_files, replacement.target);
        if (!kept)
            return rollBack(kept.error());
        replacement.backup = std::move(*kept);
    }
    for (Removal& removal : removals) {
        // A file already gone gets no backup and is skipped when removals are applied.
        if (!std::filesystem::exists(removal.target, code))
            continue;
        auto kept = keepOldContents(m_files, removal.target);
        if (!kept)
            return rollBack(kept.error());
        removal.backup = std::move(*kept);
    }
    // 3. Rename into place and remove, then make the folder's new names last; any failure
    // undoes what was done.
    for (Replacement& replacement : replacements) {
        if (const std::error_code error
            = m_files.rename(replacement.temporary, replacement.target, RenameMode::ReplaceExisting))
            return rollBack(failure("replace", replacement.target, error));
        replacement.applied = true;
    }
    for (Removal& removal : removals) {
        if (removal.backup.empty())
            continue;
        if (const std::error_code error = m_files.remove(removal.target))
            return rollBack(failure("remove", removal.target, error));
        removal.applied = true;
    }
    // Flushes the folder so the renames and removals last; a failure here still undoes the whole
    // save.
    if (const std::error_code error = m_files.sync(m_folder))
        return rollBack(failure("flush", m_folder, error));
    // 4. Done: the old contents are no longer needed.
    for (const Replacement& replacement : replacements)
        if (!replacement.backup.empty())
            logIfFailed(m_files.remove(replacement.backup), "remove", replacement.backup);
    for (const Removal& removal : removals)
        if (!removal.backup.empty())
            logIfFailed(m_files.remove(removal.backup), "remove", removal.backup);

    // Every person now has a file, so a later removal queues it for deletion.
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
        // Only the copy is taken under the lock; the thumbnail is decoded and encoded after it is
        // released, and an unknown identifier or a person without a picture gives empty data.
        if (const Entry* entry = find(id))
            full = entry->person.imageData;
    }
    return thumbnail ? contactThumbnail(full) : full;
}

} // namespace orbisend
