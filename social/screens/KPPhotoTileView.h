#pragma once

#include "common/screens/GridTileView.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/ImageView.h"
#include "uikit/View.h"

namespace orbisend {

class KPPhotoView;

// The square of a social album's grid: the grid tile with a spinner while the small picture is
// on its way, and the selection mark fading in and out.
class KPPhotoTileView final : public GridTileView {
public:
    static constexpr double fadeSeconds = 0.3;

    KPPhotoTileView();
    ~KPPhotoTileView() override;

    void bind(KPPhotoView* tile);
    KPPhotoView* tile() const { return m_tile; }
    // Shows the tile's picture (or the spinner) as it is now.
    void refresh();
    void showSelected(bool selected, bool animated);
    void showHighlight(bool shown);

private:
    GridTile* shownTile() const override;
    KPPhotoView* m_tile = nullptr;
    ui::ActivityIndicatorView* m_spinner;
};

} // namespace orbisend
