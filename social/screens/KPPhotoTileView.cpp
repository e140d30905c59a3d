/*
 * A grid cell view that shows one KPPhotoView tile: its thumbnail, a spinner while the picture
 * loads, a selection mark and a highlight. bind() links the view and the tile both ways through
 * tile->setView(). It first unlinks whatever either side was linked to, so each tile is shown by
 * at most one view. refresh() redraws the thumbnail and the spinner from the bound tile, and the
 * destructor unlinks the tile if it still points here.
 */
#include "social/screens/KPPhotoTileView.h"

#include "social/screens/KPPhotoView.h"

namespace orbisend {

KPPhotoTileView::KPPhotoTileView()
    : GridTileView(ui::Color::white(0.5))
{
    m_spinner = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::White);
    m_spinner->setCenter({side / 2, side / 2});
    addSubview(m_spinner);
    // Made now, over the spinner: every social tile is waited on and touched.
    selectView();
    overlayView();
    bind(nullptr);
}

GridTile* KPPhotoTileView::shownTile() const { return m_tile; }

KPPhotoTileView::~KPPhotoTileView()
{
    if (m_tile != nullptr && m_tile->view() == this)
        m_tile->setView(nullptr);
}

void KPPhotoTileView::bind(KPPhotoView* tile)
{
    // Binding the same tile again only redraws it.
    if (tile == m_tile && tile != nullptr) {
        refresh();
        return;
    }
    // The old tile is unlinked only if it still points to this view.
    if (m_tile != nullptr && m_tile->view() == this)
        m_tile->setView(nullptr);
    m_tile = tile;
    setHidden(tile == nullptr);
    if (tile == nullptr) {
        m_spinner->stopAnimating();
        return;
    }
    // A tile shown by another row (while rows change hands) moves here.
    if (tile->view() != nullptr && tile->view() != this)
        tile->view()->bind(nullptr);
    tile->setView(this);
    setAccessibilityLabel(tile->photoInfo().label);
    // The highlight starts hidden, and the mark takes the tile's selection state without
    // animation.
    selectView()->setAlpha(0);
    showSelected(tile->selected(), false);
    refresh();
}

void KPPhotoTileView::refresh()
{
    if (m_tile == nullptr)
        return;
    thumbnailView()->setImage(ui::Image::fromPicture(m_tile->thumbImage()));
    if (m_tile->isLoadingPicture()) {
        m_spinner->setHidden(false);
        m_spinner->startAnimating();
    } else {
        m_spinner->stopAnimating();
        m_spinner->setHidden(true);
    }
}

void KPPhotoTileView::showSelected(bool selected, bool animated)
{
    ui::ImageView* mark = overlayView();
    if (selected)
        mark->setHidden(false);
    // When not animated or not on screen, the mark is set at once.
    if (!animated || !isVisibleOnScreen()) {
        mark->setAlpha(selected ? 1.0 : 0.0);
        mark->setHidden(!selected);
        return;
    }
    // The lifetime pointer lets the completion callback skip a view that has been destroyed.
    const std::weak_ptr<int> alive = lifetime();
    ui::View::animate(
        fadeSeconds, [mark, selected] { mark->setAlpha(selected ? 1.0 : 0.0); },
        [this, mark, alive](bool) {
            // The view may show another tile by now, which set its own mark.
            if (!alive.expired() && m_tile != nullptr && !m_tile->selected())
                mark->setHidden(true);
        });
}

void KPPhotoTileView::showHighlight(bool shown)
{
    ui::View* highlight = selectView();
    ui::View::animate(fadeSeconds, [highlight, shown] { highlight->setAlpha(shown ? 1.0 : 0.0); });
}

} // namespace orbisend
