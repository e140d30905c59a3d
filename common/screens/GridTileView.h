#pragma once

#include "uikit/ImageView.h"
#include "uikit/View.h"

namespace orbisend {

// What a tile of a photo grid is to the square that shows it: touches go to it, and it says
// whether it is selected.
class GridTile {
public:
    virtual ~GridTile() = default;
    virtual bool selected() const = 0;
    virtual void touchesBegan() = 0;
    virtual void touchesEnded() = 0;
    virtual void touchesCancelled() = 0;
};

// The 75-point square that shows a tile of a photo grid (the library's or a social album's):
// its thumbnail, the touch highlight (selectView) and the selection mark (overlayView). Rows reuse
// it for whichever tile comes into view; touches go to the tile it shows. The highlight and the
// mark are made when first needed: most tiles of a large grid are never touched.
class GridTileView : public ui::View {
public:
    static constexpr double side = 75;

    // The thumbnail's background shows while there is no picture yet.
    explicit GridTileView(ui::Color thumbnailBackground);

    ui::ImageView* thumbnailView() const { return m_thumbnail; }
    ui::View* selectView();
    ui::ImageView* overlayView();

    bool wantsTouches() const override { return shownTile() != nullptr; }
    void touchesBegan(const ui::Touch& touch) override;
    void touchesEnded(const ui::Touch& touch) override;
    void touchesCancelled(const ui::Touch& touch) override;

protected:
    virtual GridTile* shownTile() const = 0;
    // The highlight off and the mark as the tile is, for a tile that comes into view.
    void resetMarks(bool selected);
    bool hasOverlayView() const { return m_overlayView != nullptr; }

private:
    ui::ImageView* m_thumbnail;
    ui::View* m_selectView = nullptr;
    ui::ImageView* m_overlayView = nullptr;
};

} // namespace orbisend
