#pragma once

#include <vector>

#include "uikit/TableViewCell.h"

namespace orbisend {

class ELCAsset;
class ELCAssetView;
class ThumbnailLoader;

// One row of the grid: the tiles of its row, side by side, each centred in its column. The row
// keeps one tile view per column and shows whichever tiles it is given.
class ELCAssetCell final : public ui::TableViewCell {
public:
    ELCAssetCell(int tilesPerRow, ThumbnailLoader& thumbnails);

    void setAssets(const std::vector<ELCAsset*>& assets);
    const std::vector<ELCAsset*>& rowAssets() const { return m_rowAssets; }
    const std::vector<ELCAssetView*>& tileViews() const { return m_views; }

    void layoutSubviews() override;
    // The row reads as the tiles it holds; each tile is a check box of its own.
    std::string accessibilityName() const override;

private:
    std::vector<ELCAsset*> m_rowAssets;
    std::vector<ELCAssetView*> m_views;
};

} // namespace orbisend
