#pragma once

#include <cstdint>

#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend {

class ELCAsset;
class ThumbnailLoader;

// The 75-point square that shows a tile: its thumbnail, for a video the mark and the length,
// the touch highlight (selectView) and the selection mark (overlayView). Rows reuse it for
// whichever tile comes into view; touches go to the tile it shows.
class ELCAssetView final : public ui::View {
public:
    static constexpr double side = 75;

    explicit ELCAssetView(ThumbnailLoader& thumbnails);
    ~ELCAssetView() override;

    // Shows tile (or nothing); its picture comes from the cache now or from the loader later.
    void bind(ELCAsset* tile);
    ELCAsset* tile() const { return m_tile; }

    // The parts beyond the thumbnail are made when first needed: most tiles of a large grid
    // are photos that are never touched, and each part is a widget to place and draw.
    ui::ImageView* thumbnailView() const { return m_thumbnail; }
    ui::View* selectView();
    ui::ImageView* overlayView();
    ui::ImageView* videoMark();
    ui::Label* durationLabel();
    bool showsVideoMark() const { return m_videoMark != nullptr && !m_videoMark->isHidden(); }

    bool wantsTouches() const override { return m_tile != nullptr; }
    void touchesBegan(const ui::Touch& touch) override;
    void touchesEnded(const ui::Touch& touch) override;
    void touchesCancelled(const ui::Touch& touch) override;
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
    void release();

    ThumbnailLoader& m_thumbnails;
    ELCAsset* m_tile = nullptr;
    std::uint64_t m_ticket = 0;
    ui::ImageView* m_thumbnail;
    ui::ImageView* m_videoMark = nullptr;
    ui::Label* m_duration = nullptr;
    ui::View* m_selectView = nullptr;
    ui::ImageView* m_overlayView = nullptr;
};

} // namespace orbisend
