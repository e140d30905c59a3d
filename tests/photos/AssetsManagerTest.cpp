#include <gtest/gtest.h>

#include "foundation/ManualRunLoop.h"
#include "import/KPAssetsManager.h"
#include "platform/photos/InMemoryPhotoLibrary.h"

namespace orbisend::testing {
namespace {

TEST(KPAssetsManager, HandsOutTheInstalledLibraryUntilItIsRemoved)
{
    ManualRunLoop loop;
    auto installed = std::make_shared<InMemoryPhotoLibrary>(loop);
    KPAssetsManager::setDefaultAssetsLibrary(installed);
    EXPECT_EQ(&KPAssetsManager::defaultAssetsLibrary(), installed.get());
    EXPECT_EQ(&KPAssetsManager::defaultAssetsLibrary(), &KPAssetsManager::defaultAssetsLibrary());
    KPAssetsManager::setDefaultAssetsLibrary(nullptr);
    EXPECT_NE(&KPAssetsManager::defaultAssetsLibrary(), installed.get());
}

} // namespace
} // namespace orbisend::testing
