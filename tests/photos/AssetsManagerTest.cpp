/*
 * Checks KPAssetsManager's default photo library with a temporary home and a manual main loop. The
 * default is one FolderPhotoLibrary, the same object on each call, rooted at the home's pictures
 * folder made absolute and normalized. An installed library replaces it, and installing nullptr
 * brings the first one back.
 */
#include <gtest/gtest.h>

#include "foundation/Paths.h"
#include "import/KPAssetsManager.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "testing/foundation/ManualRunLoop.h"
#include "testing/platform/photos/InMemoryPhotoLibrary.h"
#include "tests/support/TemporaryFolder.h"

namespace orbisend::testing {
namespace {

TEST(KPAssetsManager, DefaultIsOneFolderLibraryOnTheHomesPicturesUnlessAnotherIsInstalled)
{
    TemporaryFolder home;
    Paths::setHome(home.path());
    ManualRunLoop loop;
    ScopedMainRunLoop installedLoop(loop);

    PhotoLibrary& first = KPAssetsManager::defaultAssetsLibrary();
    EXPECT_EQ(&first, &KPAssetsManager::defaultAssetsLibrary());
    const auto* folder = dynamic_cast<FolderPhotoLibrary*>(&first);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->root(), std::filesystem::absolute(Paths::pictures()).lexically_normal());

    auto installed = std::make_shared<InMemoryPhotoLibrary>(loop);
    KPAssetsManager::setDefaultAssetsLibrary(installed);
    EXPECT_EQ(&KPAssetsManager::defaultAssetsLibrary(), installed.get());
    KPAssetsManager::setDefaultAssetsLibrary(nullptr);
    // The same object as before, not a newly made library.
    EXPECT_EQ(&KPAssetsManager::defaultAssetsLibrary(), &first);
}

} // namespace
} // namespace orbisend::testing
