// Thumbnails of camera-sized JPEGs, ours against vipsthumbnail on the same files in the same run,
// and how fast the first screen of a large group has its thumbnails when they are cached.
// Prints each ratio at the end. Files are made under the temporary folder and removed after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "foundation/NotificationCenter.h"
#include "platform/media/Image.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "testing/foundation/ManualRunLoop.h"

namespace {

using namespace orbisend;

// Each thumbnail iteration handles this many camera-sized files, and vipsthumbnail gets the same
// files, so the two items-per-second figures compare directly.
constexpr int cameraPhotos = 12;
// The square edge in pixels for both tools: ours crops to this square, and vipsthumbnail gets the
// same box with a centre crop.
constexpr int thumbnailSide = 150;

// The folder is created once, on the first call, under a random name in the temporary folder, and
// every file of the run goes inside it. main removes it at the end, so nothing may call this after
// that.
std::filesystem::path workFolder()
{
    static const std::filesystem::path folder = [] {
        std::random_device random;
        auto path = std::filesystem::temp_directory_path() / ("orbisend-bench-" + std::to_string(random()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void writeBytes(const std::filesystem::path& file, const Data& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A photo-like picture: smooth light with fine noise, so the JPEG is as large as a camera's.
Image cameraPicture(int width, int height, unsigned seed)
{
    Image image;
    image.width = width;
    image.height = height;
    // The size is multiplied in std::size_t. For 4000 by 3000 that is 48,000,000 bytes.
    image.rgba.resize(std::size_t(width) * height * 4);
    std::minstd_rand noise(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.rgba.data() + (std::size_t(y) * width + x) * 4;
            // Grain from 0 to 23 is added to every channel. At x = 2000 of 4000, red is 100 plus
            // grain, so neighbouring pixels differ and the JPEG stays large.
            const int grain = int(noise() % 24);
            pixel[0] = std::uint8_t(std::min(255, x * 200 / width + grain));
            pixel[1] = std::uint8_t(std::min(255, y * 200 / height + grain));
            // Blue forms a checkerboard of 40-pixel squares. Adding the seed flips its parity
            // between odd and even photos, so consecutive files differ.
            pixel[2] = std::uint8_t(std::min(255, ((x / 40 + y / 40 + int(seed)) % 2) * 120 + grain));
            pixel[3] = 255;
        }
    }
    return image;
}

const std::vector<std::filesystem::path>& cameraFiles()
{
    // The twelve 4000 by 3000 JPEGs, encoded at quality 92, are made once per process and shared
    // by our benchmark and both vips benchmarks.
    static const std::vector<std::filesystem::path> files = [] {
        std::vector<std::filesystem::path> made;
        for (int index = 0; index < cameraPhotos; ++index) {
            const auto file = workFolder() / "camera" / ("photo" + std::to_string(index) + ".jpg");
            writeBytes(file, encodeJPEG(cameraPicture(4000, 3000, unsigned(index)), 92));
            made.push_back(file);
        }
        return made;
    }();
    return files;
}

void OrbisendThumbnails(benchmark::State& state)
{
    // These calls come before the timed loop, so encoding the camera files and creating the output
    // folder are never counted in an iteration.
    const auto& files = cameraFiles();
    const auto output = workFolder() / "ours";
    std::filesystem::create_directories(output);
    for (auto _ : state) {
        for (const auto& file : files) {
            const auto decoded = decodeImageFileForSize(file.string(), thumbnailSide);
            if (!decoded) {
                // A decode failure ends this benchmark with the error's text instead of timing a
                // partial run.
                state.SkipWithError(decoded.error().c_str());
                return;
            }
            // Written out like vipsthumbnail does, so both pay for the encode and the file.
            writeBytes(output / file.filename(), encodeJPEG(squareThumbnail(*decoded, thumbnailSide), 75));
        }
    }
    // Items count photos, not iterations: 5 iterations over 12 files report 60 items.
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}

void vipsThumbnails(benchmark::State& state, int concurrency)
{
    // When the tool is missing, or its check exits non-zero, the benchmark is skipped rather than
    // reported as failed.
    if (std::system("vipsthumbnail --version > /dev/null 2>&1") != 0) {
        state.SkipWithError("vipsthumbnail is not installed (package libvips-tools)");
        return;
    }
    const auto& files = cameraFiles();
    const auto output = workFolder() / "vips";
    std::filesystem::create_directories(output);
    // The command is built once, outside the timed loop. Each iteration starts one process over
    // all twelve files, so process start-up is part of vipsthumbnail's time.
    std::string command = "vipsthumbnail --size=" + std::to_string(thumbnailSide) + "x" + std::to_string(thumbnailSide)
        + " --smartcrop=centre";
    // With 0 the option is left out and vips uses its own default thread count;
    // VipsThumbnailsOneThread passes 1.
    if (concurrency > 0)
        command += " --vips-concurrency=" + std::to_string(concurrency);
    // In vips's output pattern, %s is each input's base name and [Q=75] sets the same JPEG quality
    // that our encode uses.
    command += " -o " + (output / "%s.jpg[Q=75]").string();
    for (const auto& file : files)
        command += " " + file.string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(files.size()));
}

void VipsThumbnails(benchmark::State& state) { vipsThumbnails(state, 0); }
void VipsThumbnailsOneThread(benchmark::State& state) { vipsThumbnails(state, 1); }

// The library of a prepared group, without a watch on its folder.
FolderPhotoLibrary::Options libraryOptions(const std::filesystem::path& root, bool prepareThumbnails)
{
    FolderPhotoLibrary::Options options;
    options.root = root / "Pictures";
    options.thumbnailFolder = root / "Thumbnails";
    options.watchForChanges = false;
    options.prepareThumbnails = prepareThumbnails;
    return options;
}

// A group of count photos whose thumbnails were made before, as after the first launch.
std::filesystem::path preparedGroup(int count)
{
    // Groups are cached by count, so FirstScreenOfThumbnails/10000 and WholeEnumeration/10000
    // share one prepared folder, and 1000 gets its own.
    static std::map<int, std::filesystem::path> made;
    if (const auto found = made.find(count); found != made.end())
        return found->second;
    const auto root = workFolder() / ("group" + std::to_string(count));
    // Every file in the group holds the same 320 by 240 encoded bytes.
    const Data photo = encodeJPEG(cameraPicture(320, 240, 7), 85);
    for (int index = 0; index < count; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.JPG", index);
        writeBytes(root / "Pictures" / name, photo);
    }
    ManualRunLoop loop;
    NotificationCenter center;
    // Here prepareThumbnails is true. Listing the groups and then waiting for background work
    // leaves the thumbnail folder filled before any timed iteration reads it.
    FolderPhotoLibrary library(loop, libraryOptions(root, true), center);
    (void)library.groups();
    library.waitForBackgroundWork();
    made.emplace(count, root);
    return root;
}

// A fresh library (as at start-up) on the group: enumerate it and read the first screen's 61
// thumbnails, or with firstScreen false enumerate it whole without thumbnails.
void enumerate(benchmark::State& state, bool firstScreen)
{
    const int count = int(state.range(0));
    const auto root = preparedGroup(count);
    for (auto _ : state) {
        ManualRunLoop loop;
        NotificationCenter center;
        // A new library per iteration, with preparation off, pays the whole enumeration each time
        // and starts no thumbnail work of its own.
        FolderPhotoLibrary library(loop, libraryOptions(root, false), center);
        // front() needs the library to list at least one group.
        const auto group = library.groups().front();
        const auto assets = group->assets();
        if (firstScreen) {
            // The bound on assets.size() keeps the read in range when a group has fewer than 61
            // photos.
            for (std::size_t index = 0; index < 61 && index < assets.size(); ++index)
                benchmark::DoNotOptimize(assets[index]->thumbnail());
        }
        benchmark::DoNotOptimize(assets.size());
    }
    // Items are photos enumerated: count per iteration.
    state.SetItemsProcessed(state.iterations() * count);
}

void FirstScreenOfThumbnails(benchmark::State& state) { enumerate(state, true); }
void WholeEnumeration(benchmark::State& state) { enumerate(state, false); }

// MinTime and UseRealTime become part of each run's name, for example "min_time:2.000/real_time",
// and main looks results up by exactly those names.
BENCHMARK(OrbisendThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(VipsThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(VipsThumbnailsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(FirstScreenOfThumbnails)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WholeEnumeration)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's real time per iteration so that main can print the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                // The adjusted times are in the unit set at registration, milliseconds here, so
                // dividing by 1000 gives seconds. Runs that had an error or no iterations are left
                // out, so their lookups below return nothing.
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1000.0;
                cpuSeconds[run.benchmark_name()] = run.GetAdjustedCPUTime() / 1000.0;
            }
        }
        // The runs are still passed to the console reporter, so the usual table prints as well.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    // On a busy machine the process's own processor time says more than the wall clock.
    std::map<std::string, double> cpuSeconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A missing name gives 0, and each summary below prints only when its times are positive.
    auto time = [&](const std::string& name) {
        const auto found = reporter.seconds.find(name);
        return found == reporter.seconds.end() ? 0.0 : found->second;
    };
    const double ours = time("OrbisendThumbnails/min_time:2.000/real_time");
    const double vips = time("VipsThumbnails/min_time:2.000/real_time");
    const double vipsOne = time("VipsThumbnailsOneThread/min_time:2.000/real_time");
    if (ours > 0 && vips > 0)
        std::printf("thumbnail throughput, ours / vipsthumbnail: %.2f (one vips thread: %.2f)\n", vips / ours,
            vipsOne > 0 ? vipsOne / ours : 0.0);
    const double firstScreen = time("FirstScreenOfThumbnails/10000/real_time");
    if (firstScreen > 0) {
        std::printf(
            "first 61 cached thumbnails of a 10,000-photo group: %.3f s, processor time %.3f s (budget 0.2 s)\n",
            firstScreen, reporter.cpuSeconds["FirstScreenOfThumbnails/10000/real_time"]);
    }
    const double small = time("WholeEnumeration/1000/real_time");
    const double large = time("WholeEnumeration/10000/real_time");
    if (small > 0 && large > 0)
        std::printf("enumeration of 10,000 / 1,000 photos: %.1f (linear is 10)\n", large / small);

    std::error_code ignored;
    // This call creates the folder if no benchmark ran, then removes it together with the camera
    // files and every prepared group.
    std::filesystem::remove_all(workFolder(), ignored);
    return 0;
}
