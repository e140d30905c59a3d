#include "social/screens/KPPhotoTileView.h"

#include "social/screens/KPPhotoView.h"

namespace orbisend {

namespace {

const ui::Color accent = ui::Color::rgb255(46, 203, 243);

} // namespace

KPPhotoTileView::KPPhotoTileView()
    : ui::View({0, 0, side, side})
{
    m_thumbnail = new ui::ImageView({0, 0, side, side});
    m_thumbnail->setBackgroundColor(ui::Color::white(0.5));
    addSubview(m_thumbnail);
    m_spinner = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::White);
    m_spinner->setCenter({side / 2, side / 2});
    addSubview(m_spinner);
    m_selectView = new ui::View({0, 0, side, side});
    m_selectView->setBackgroundColor(accent.withAlpha(0.3));
    m_selectView->setBorder(3, accent);
    m_selectView->setUserInteractionEnabled(false);
    m_selectView->setAlpha(0);
    addSubview(m_selectView);
    m_overlayView = new ui::ImageView({0, 0, side, side});
    m_overlayView->setImage(ui::Image::named("selected"));
    m_overlayView->setUserInteractionEnabled(false);
    m_overlayView->setHidden(true);
    addSubview(m_overlayView);
    bind(nullptr);
}

KPPhotoTileView::~KPPhotoTileView()
{
    if (m_tile != nullptr && m_tile->view() == this)
        m_tile->setView(nullptr);
}

void KPPhotoTileView::bind(KPPhotoView* tile)
{
    if (tile == m_tile && tile != nullptr) {
        refresh();
        return;
    }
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
    m_selectView->setAlpha(0);
    showSelected(tile->selected(), false);
    refresh();
}

void KPPhotoTileView::refresh()
{
    if (m_tile == nullptr)
        return;
    m_thumbnail->setImage(ui::Image::fromPicture(m_tile->thumbImage()));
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
    if (selected)
        m_overlayView->setHidden(false);
    if (!animated || !isVisibleOnScreen()) {
        m_overlayView->setAlpha(selected ? 1.0 : 0.0);
        m_overlayView->setHidden(!selected);
        return;
    }
    ui::ImageView* mark = m_overlayView;
    const std::weak_ptr<int> alive = lifetime();
    ui::View::animate(
        fadeSeconds, [mark, selected] { mark->setAlpha(selected ? 1.0 : 0.0); },
        [this, alive](bool) {
            // The view may show another tile by now, which set its own mark.
            if (!alive.expired() && m_tile != nullptr && !m_tile->selected())
                m_overlayView->setHidden(true);
        });
}

void KPPhotoTileView::showHighlight(bool shown)
{
    ui::View* highlight = m_selectView;
    ui::View::animate(fadeSeconds, [highlight, shown] { highlight->setAlpha(shown ? 1.0 : 0.0); });
}

void KPPhotoTileView::touchesBegan(const ui::Touch&)
{
    if (m_tile != nullptr)
        m_tile->touchesBegan();
}

void KPPhotoTileView::touchesEnded(const ui::Touch&)
{
    if (m_tile != nullptr)
        m_tile->touchesEnded();
}

void KPPhotoTileView::touchesCancelled(const ui::Touch&)
{
    if (m_tile != nullptr)
        m_tile->touchesCancelled();
}

} // namespace orbisend
