/*
 * Lays out one grid row as a fixed set of tile views, built once for the row's column count and
 * reused as the table recycles the row. setAssets binds each view to the asset in its column, or
 * to nothing, so spare views in a short row hide. layoutSubviews centres each fixed-size view in
 * an equal-width column and mirrors the frames for right-to-left layouts. accessibilityName joins
 * the names of the shown tiles.
 */
#include "picker/screens/ELCAssetCell.h"

#include "picker/screens/ELCAssetView.h"

namespace orbisend {

ELCAssetCell::ELCAssetCell(int tilesPerRow, ThumbnailLoader& thumbnails)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, "Cell")
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // The grid's background shows between the tiles.
    setBackgroundColor(ui::Color::clearColor());
    // The number of views is fixed here and setAssets never adds or removes any, so a cell built
    // for 4 columns cannot show 9.
    for (int column = 0; column < tilesPerRow; ++column) {
        auto* view = new ELCAssetView(thumbnails);
        view->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        addSubview(view);
        m_views.push_back(view);
    }
}

void ELCAssetCell::setAssets(const std::vector<ELCAsset*>& assets)
{
    m_rowAssets = assets;
    // Columns past the end of assets get nullptr, which hides that view: 4 views given 2 assets
    // hide columns 2 and 3.
    for (std::size_t column = 0; column < m_views.size(); ++column)
        m_views[column]->bind(column < assets.size() ? assets[column] : nullptr);
}

void ELCAssetCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    const double columns = static_cast<double>(m_views.size());
    // A 320-wide row with 4 views gives 80-wide columns, so tile 1 starts at 80 + (80 - side) / 2.
    const double column = frame().width / columns;
    for (std::size_t index = 0; index < m_views.size(); ++index) {
        const ui::Rect tile {static_cast<double>(index) * column + (column - ELCAssetView::side) / 2, 2,
            ELCAssetView::side, ELCAssetView::side};
        // Right to left, the first tile of a row stands on the right.
        m_views[index]->applyFrame(ui::layoutIsRightToLeft() ? ui::mirroredFrame(tile, frame().width) : tile);
    }
}

std::string ELCAssetCell::accessibilityName() const
{
    std::string name;
    for (const ELCAssetView* view : m_views) {
        // Hidden views and empty names add nothing, not even a separator, so three filled tiles
        // read "a, b, c".
        const std::string tile = view->isHidden() ? std::string() : view->accessibilityName();
        if (!tile.empty())
            name += (name.empty() ? "" : ", ") + tile;
    }
    return name;
}

} // namespace orbisend
