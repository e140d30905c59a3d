// Replays a fuzz target's corpus without libFuzzer: every file as it is, then deterministic
// mutations of each (bit flips, truncations, duplications), so CTest catches regressions.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Each run hands a fresh buffer to the same target libFuzzer would call, so a corpus file that
// crashed under fuzzing crashes here too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void runOne(const std::vector<std::uint8_t>& bytes)
{
    // An empty input is passed as a null pointer with size zero, the form libFuzzer itself uses
    // for empty data.
    LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

void runMutations(const std::vector<std::uint8_t>& seed, std::mt19937& random)
{
    // Each of the 200 rounds starts again from the unchanged seed, so edits never pile up from one
    // round to the next.
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> bytes = seed;
        // One to eight edits. The loop also stops once a truncation has emptied the buffer,
        // because every edit picks its position with random() % bytes.size().
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int edit = 0; edit < edits && !bytes.empty(); ++edit) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 4) {
            case 0:
                bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1:
                // Keeps only the bytes before at, so at 0 leaves nothing.
                bytes.resize(at);
                break;
            case 2:
                // Copies the first min(at, 64) bytes in front of position at. At 10 the first 10
                // bytes repeat, and at 100 only the first 64 do.
                bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at, 64)));
                break;
            default:
                bytes[at] = static_cast<std::uint8_t>(random());
                break;
            }
        }
        runOne(bytes);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A fixed seed together with sorted file order gives every run the same mutations, so a
    // failure found once repeats.
    std::mt19937 random(12345);
    std::size_t count = 0;
    runOne({});
    for (int index = 1; index < argc; ++index) {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(argv[index])) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[index]))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(argv[index]);
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream stream(file, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), {});
            runOne(bytes);
            runMutations(bytes, random);
            // Counts seed files, not runs; each file yields 201 runs.
            ++count;
        }
    }
    std::printf("replayed %zu seed files with mutations\n", count);
    return 0;
}
