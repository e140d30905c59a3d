#pragma once

#include <cstdint>

#include "common/screens/GridTileView.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend {

class ELCAsset;
class ThumbnailLoader;

// The square of the library's grid: the grid tile with, for a video, the mark and the length,
// and the thumbnail from the grid's loader. Tab reaches it and the keyboard selects it.
class ELCAssetView final : public GridTileView {
public:
    explicit ELCAssetView(ThumbnailLoader& thumbnails);
    ~ELCAssetView() override;

    // Shows tile (or nothing); its picture comes from the cache now or from the loader later.
    void bind(ELCAsset* tile);
    ELCAsset* tile() const { return m_tile; }

    // The video's parts are made when first needed, as the marks are.
    ui::ImageView* videoMark();
    ui::Label* durationLabel();
    bool showsVideoMark() const { return m_videoMark != nullptr && !m_videoMark->isHidden(); }

    // The right button previews at once, as a held press does, and leaves the selection alone.
    bool secondaryClick(ui::Point at) override;
    // Tab reaches each tile; Space or Return selects it, the menu key previews it.
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers, const std::string& text) override;

    // A check box named by its kind and file, checked when selected.
    ui::AccessibilityRole accessibilityRole() const override;
    std::string accessibilityName() const override;
    ui::AccessibilityState accessibilityState() const override;
    bool accessibilityActivate() override;

private:
    GridTile* shownTile() const override;
    void release();

    ThumbnailLoader& m_thumbnails;
    ELCAsset* m_tile = nullptr;
    std::uint64_t m_ticket = 0;
    ui::ImageView* m_videoMark = nullptr;
    ui::Label* m_duration = nullptr;
};

} // namespace orbisend
