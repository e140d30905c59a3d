#pragma once

#include <vector>

#include "uikit/TableViewCell.h"

namespace orbisend {

class KPPhotoView;
class KPPhotoTileView;

// One row of the social photo grid: up to four tiles on a phone, nine on a tablet, each
// 75-point tile centred in an equal slot, 2 points from the top. The row keeps one tile view
// per slot and shows whichever tiles it is given.
class KPPhotosCell final : public ui::TableViewCell {
public:
    KPPhotosCell(int tilesPerRow, const std::string& reuseIdentifier);

    void setPhotos(const std::vector<KPPhotoView*>& photos);
    const std::vector<KPPhotoTileView*>& tileViews() const { return m_views; }

    void layoutSubviews() override;

private:
    std::vector<KPPhotoView*> m_rowPhotos;
    std::vector<KPPhotoTileView*> m_views;
};

} // namespace orbisend
