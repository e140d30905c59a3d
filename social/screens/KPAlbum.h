#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/NotificationCenter.h"
#include "social/FBGraphObjects.h"
#include "uikit/Image.h"

namespace orbisend {

class KPAlbumsController;

// One social album as its row shows it: name, photo count and cover. Made, it starts or finds
// the cover's download into the cache file named after the album (under "Album/NAME"), and
// loads the cover when it arrives; a finished cover whose file is gone is fetched again into
// the same file. Offline albums have no graph object. Main thread only.
class KPAlbum {
public:
    // initWithName:imageURL:
    KPAlbum(std::string name, std::string imageURL, NotificationCenter& center);
    ~KPAlbum();
    KPAlbum(const KPAlbum&) = delete;
    KPAlbum& operator=(const KPAlbum&) = delete;

    void finishDownloading(const std::string& url, const std::string& filePath);

    const ui::Image& image() const { return m_image; }
    KPAlbumsController* parent() const { return m_parent; }
    void setParent(KPAlbumsController* parent) { m_parent = parent; }
    const std::string& name() const { return m_name; }
    int index() const { return m_index; }
    void setIndex(int index) { m_index = index; }
    std::int64_t count() const { return m_count; }
    void setCount(std::int64_t count) { m_count = count; }
    const std::string& imageURL() const { return m_imageURL; }
    // Whether the cover is still on its way (its spinner shows).
    bool isLoadingCover() const { return m_loadingCover; }
    const std::optional<FBGraphAlbum>& userInfo() const { return m_userInfo; }
    void setUserInfo(FBGraphAlbum album) { m_userInfo = std::move(album); }

private:
    void showCover(const std::string& filePath);

    ui::Image m_image;
    KPAlbumsController* m_parent = nullptr;
    std::string m_name;
    int m_index = 0;
    std::int64_t m_count = 0;
    std::string m_imageURL;
    bool m_loadingCover = false;
    std::optional<FBGraphAlbum> m_userInfo;
    ScopedObserver m_observer;
};

} // namespace orbisend
