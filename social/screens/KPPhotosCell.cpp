/*
 * Lays out one table row of a fixed number of tile views, created with the cell, and binds each to
 * the tile at its slot whenever the row is reused.
 */
#include "social/screens/KPPhotosCell.h"

#include "foundation/Log.h"
#include "social/screens/KPPhotoTileView.h"

namespace orbisend {

KPPhotosCell::KPPhotosCell(int tilesPerRow, const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    setBackgroundColor(ui::Color::clearColor());
    // The tile views are made once per cell; setPhotos only rebinds them.
    for (int slot = 0; slot < tilesPerRow; ++slot) {
        auto* view = new KPPhotoTileView();
        view->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        addSubview(view);
        m_views.push_back(view);
    }
}

void KPPhotosCell::setPhotos(const std::vector<KPPhotoView*>& photos)
{
    if (photos.empty())
        Log::write("row photos is nil");
    m_rowPhotos = photos;
    // Slots past the row's photos are bound to nullptr: a last row of 2 photos in 4 slots leaves
    // slots 2 and 3 empty.
    for (std::size_t slot = 0; slot < m_views.size(); ++slot)
        m_views[slot]->bind(slot < photos.size() ? photos[slot] : nullptr);
}

void KPPhotosCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    // Each slot is an equal share of the row's width; a tile is centred in it by half the
    // difference between slot and tile side.
    const double slot = frame().width / static_cast<double>(m_views.size());
    for (std::size_t index = 0; index < m_views.size(); ++index)
        m_views[index]->applyFrame({static_cast<double>(index) * slot + (slot - KPPhotoTileView::side) / 2, 2,
            KPPhotoTileView::side, KPPhotoTileView::side});
}

} // namespace orbisend
