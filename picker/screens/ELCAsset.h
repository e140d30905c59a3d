#pragma once

#include <memory>
#include <string>

#include "common/screens/GridTileView.h"
#include "foundation/RunLoop.h"
#include "picker/screens/PickerServices.h"
#include "platform/photos/PhotoLibrary.h"

namespace orbisend {

class ELCAsset;
class ELCAssetView;

class ELCAssetDelegate {
public:
    virtual ~ELCAssetDelegate() = default;
    // The tile was held: show the photo or play the video.
    virtual void previewMe(ELCAsset& tile) = 0;
};

// One tile of the grid: an asset and whether it is selected, with the touch behaviour (a touch
// toggles the selection and plays the selection sound, a press of a second previews). Made for
// every asset of the group, off the main thread; shown by whichever row view it is bound to, so
// a grid of many thousand assets keeps views only for the rows on screen. Main thread only once
// made.
class ELCAsset : public std::enable_shared_from_this<ELCAsset>, public GridTile {
public:
    // durationText: the video's length as its mark shows it (empty for photos).
    ELCAsset(std::shared_ptr<Asset> asset, std::string durationText, const PickerServices& services);

    const std::shared_ptr<Asset>& asset() const { return m_asset; }
    bool isVideo() const { return m_asset->type() == AssetType::Video; }
    const std::string& durationText() const { return m_durationText; }
    ELCAssetDelegate* delegate() const { return m_delegate; }
    void setDelegate(ELCAssetDelegate* delegate) { m_delegate = delegate; }

    bool selected() const override { return m_selected; }
    void setSelected(bool selected);
    void hide();
    void longPressed();
    // Shows the tile's preview without touching the selection.
    void preview();
    bool isLongPressPending() const { return m_long_press_timer.isValid(); }

    // Space or Return on the focused tile, or a screen reader's toggle: what a tap selects.
    void toggleFromKeyboard();
    // What the view showing the tile hears from the finger.
    void touchesBegan() override;
    void touchesEnded() override;
    void touchesCancelled() override;

    // The view showing the tile now, if any (set by the view as it binds and lets go).
    ELCAssetView* view() const { return m_view; }
    void setView(ELCAssetView* view) { m_view = view; }

    static constexpr double longPressDelay = 1.0;

private:
    std::shared_ptr<Asset> m_asset;
    std::string m_durationText;
    const PickerServices& m_services;
    ELCAssetDelegate* m_delegate = nullptr;
    ELCAssetView* m_view = nullptr;
    bool m_selected = false;
    Timer m_long_press_timer;
};

} // namespace orbisend
