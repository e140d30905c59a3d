#pragma once

#include "uikit/ActivityIndicatorView.h"
#include "uikit/ImageView.h"
#include "uikit/View.h"

namespace orbisend {

class KPPhotoView;

// The 75-point square that shows a social photo tile: its thumbnail, a spinner while the small
// picture is on its way, the touch highlight and the selection mark. Rows reuse it for whichever
// tile comes into view; touches go to the tile it shows.
class KPPhotoTileView final : public ui::View {
public:
    static constexpr double side = 75;
    static constexpr double fadeSeconds = 0.3;

    KPPhotoTileView();
    ~KPPhotoTileView() override;

    void bind(KPPhotoView* tile);
    KPPhotoView* tile() const { return m_tile; }
    // Shows the tile's picture (or the spinner) as it is now.
    void refresh();
    void showSelected(bool selected, bool animated);
    void showHighlight(bool shown);

    ui::ImageView* thumbnailView() const { return m_thumbnail; }
    ui::ImageView* overlayView() const { return m_overlayView; }
    ui::View* selectView() const { return m_selectView; }

    bool wantsTouches() const override { return m_tile != nullptr; }
    void touchesBegan(const ui::Touch& touch) override;
    void touchesEnded(const ui::Touch& touch) override;
    void touchesCancelled(const ui::Touch& touch) override;

private:
    KPPhotoView* m_tile = nullptr;
    ui::ImageView* m_thumbnail;
    ui::ActivityIndicatorView* m_spinner;
    ui::View* m_selectView;
    ui::ImageView* m_overlayView;
};

} // namespace orbisend
