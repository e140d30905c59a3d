/*
 * The constructor adds only the thumbnail. selectView and overlayView each create their view on
 * first call and keep the mark above the highlight. resetMarks restores both for a newly shown
 * tile, and each touch goes to whatever tile shownTile reports.
 */
#include "common/screens/GridTileView.h"

namespace orbisend {

namespace {

const ui::Color accent = ui::Color::rgb255(46, 203, 243);

} // namespace

GridTileView::GridTileView(ui::Color thumbnailBackground)
    : ui::View({0, 0, side, side})
{
    m_thumbnail = new ui::ImageView({0, 0, side, side});
    m_thumbnail->setBackgroundColor(thumbnailBackground);
    addSubview(m_thumbnail);
}

ui::View* GridTileView::selectView()
{
    // If the mark already exists, the highlight goes below it; otherwise the mark, added later,
    // lands above it anyway.
    if (m_selectView == nullptr) {
        m_selectView = new ui::View({0, 0, side, side});
        m_selectView->setBackgroundColor(accent.withAlpha(0.3));
        m_selectView->setBorder(3, accent);
        m_selectView->setUserInteractionEnabled(false);
        m_selectView->setAlpha(0);
        // Under the selection mark, over everything else.
        if (m_overlayView != nullptr)
            insertSubviewBelow(m_selectView, m_overlayView);
        else
            addSubview(m_selectView);
    }
    return m_selectView;
}

ui::ImageView* GridTileView::overlayView()
{
    if (m_overlayView == nullptr) {
        m_overlayView = new ui::ImageView({0, 0, side, side});
        m_overlayView->setImage(ui::Image::named("selected"));
        m_overlayView->setUserInteractionEnabled(false);
        m_overlayView->setHidden(true);
        addSubview(m_overlayView);
    }
    return m_overlayView;
}

void GridTileView::resetMarks(bool selected)
{
    if (m_selectView != nullptr)
        m_selectView->setAlpha(0);
    // The mark is created only for a selected tile, so an unselected tile in a square that never
    // had a mark makes none. When the mark exists, its alpha returns to 1 and its visibility
    // follows selected.
    if (selected || m_overlayView != nullptr) {
        overlayView()->setAlpha(1);
        m_overlayView->setHidden(!selected);
    }
}

void GridTileView::touchesBegan(const ui::Touch&)
{
    if (GridTile* tile = shownTile())
        tile->touchesBegan();
}

void GridTileView::touchesEnded(const ui::Touch&)
{
    if (GridTile* tile = shownTile())
        tile->touchesEnded();
}

void GridTileView::touchesCancelled(const ui::Touch&)
{
    if (GridTile* tile = shownTile())
        tile->touchesCancelled();
}

} // namespace orbisend
