/*
 * Shows one grid tile inside a row. bind attaches the view to an ELCAsset or hides it, and the
 * tile keeps a pointer back, so only one view shows a tile at a time. The thumbnail comes from the
 * loader's cache or through a request ticket that can be cancelled. The video mark and the
 * duration label are made the first time a video is shown. Keyboard, right-click and accessibility
 * actions all pass to the bound tile's toggle or preview.
 */
#include "picker/screens/ELCAssetView.h"

#include "foundation/Localization.h"
#include "picker/screens/ELCAsset.h"
#include "picker/screens/ThumbnailLoader.h"

namespace orbisend {

ELCAssetView::ELCAssetView(ThumbnailLoader& thumbnails)
    : GridTileView(ui::Color::white(0.15))
    , m_thumbnails(thumbnails)
{
    setAcceptsKeyboardFocus(true);
    // A new view starts hidden, with no tile.
    bind(nullptr);
}

GridTile* ELCAssetView::shownTile() const { return m_tile; }

ui::ImageView* ELCAssetView::videoMark()
{
    if (m_videoMark == nullptr) {
        m_videoMark = new ui::ImageView({0, 45, 30, 30});
        m_videoMark->setImage(ui::Image::named("video.png"));
        insertSubviewAbove(m_videoMark, thumbnailView());
    }
    return m_videoMark;
}

ui::Label* ELCAssetView::durationLabel()
{
    if (m_duration == nullptr) {
        m_duration = new ui::Label({30, 57, side - 33, 16});
        m_duration->setFont(ui::Font::boldSystemFontOfSize(11));
        m_duration->setTextColor(ui::Color::whiteColor());
        m_duration->setShadowColor(ui::Color::white(0, 0.8));
        m_duration->setShadowOffset({1, 1});
        m_duration->setTextAlignment(ui::TextAlignment::Right);
        insertSubviewAbove(m_duration, videoMark());
    }
    return m_duration;
}

ELCAssetView::~ELCAssetView() { release(); }

void ELCAssetView::release()
{
    // Cancelling the pending request keeps a late callback from drawing the thumbnail of a tile
    // this view no longer shows.
    if (m_ticket != 0)
        m_thumbnails.cancel(std::exchange(m_ticket, 0));
    // The tile's pointer back is cleared only while it still points here; if another view took the
    // tile, that link stays.
    if (m_tile != nullptr && m_tile->view() == this)
        m_tile->setView(nullptr);
    m_tile = nullptr;
}

void ELCAssetView::bind(ELCAsset* tile)
{
    // Binding the same tile again keeps its pending request and picture; binding nullptr a second
    // time runs release, which then has nothing to undo.
    if (tile == m_tile && tile != nullptr)
        return;
    release();
    m_tile = tile;
    setHidden(tile == nullptr);
    if (tile == nullptr)
        return;
    // A tile shown by another row (while rows change hands) moves here.
    if (tile->view() != nullptr && tile->view() != this)
        tile->view()->bind(nullptr);
    tile->setView(this);
    setAccessibilityLabel(tile->asset()->fileName());
    if (tile->isVideo()) {
        videoMark()->setHidden(false);
        durationLabel()->setHidden(false);
        m_duration->setText(tile->durationText());
    } else if (m_videoMark != nullptr) {
        m_videoMark->setHidden(true);
        m_duration->setHidden(true);
    }
    resetMarks(tile->selected());
    if (std::optional<ui::Image> cached = m_thumbnails.cached(*tile->asset())) {
        thumbnailView()->setImage(*cached);
        return;
    }
    // The old picture is cleared so a reused view never shows the previous tile while it waits.
    thumbnailView()->setImage({});
    m_ticket = m_thumbnails.request(tile->asset(), [this](const ui::Image& image) {
        // The ticket is reset first so a later release does not cancel a request that has already
        // finished.
        m_ticket = 0;
        thumbnailView()->setImage(image);
    });
}

bool ELCAssetView::keyPressed(int key, Qt::KeyboardModifiers modifiers, const std::string& text)
{
    if (m_tile != nullptr && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        m_tile->toggleFromKeyboard();
        return true;
    }
    // The menu key or Shift+F10, the usual keyboard ways to open a context menu, preview the tile.
    if (m_tile != nullptr && (key == Qt::Key_Menu || (key == Qt::Key_F10 && (modifiers & Qt::ShiftModifier) != 0))) {
        m_tile->preview();
        return true;
    }
    return ui::View::keyPressed(key, modifiers, text);
}

ui::AccessibilityRole ELCAssetView::accessibilityRole() const
{
    return m_tile != nullptr ? ui::AccessibilityRole::CheckBox : ui::AccessibilityRole::None;
}

std::string ELCAssetView::accessibilityName() const
{
    if (m_tile == nullptr)
        return {};
    // Reads as, for example, "Video clip.mov, 0:12": the localized kind, the file name, then the
    // duration when there is one.
    std::string name = localized(m_tile->isVideo() ? "Video" : "Photo") + " " + m_tile->asset()->fileName();
    if (!m_tile->durationText().empty())
        name += ", " + m_tile->durationText();
    return name;
}

ui::AccessibilityState ELCAssetView::accessibilityState() const
{
    ui::AccessibilityState state;
    state.checkable = true;
    state.checked = m_tile != nullptr && m_tile->selected();
    return state;
}

bool ELCAssetView::accessibilityActivate()
{
    if (m_tile == nullptr)
        return false;
    m_tile->toggleFromKeyboard();
    return true;
}

bool ELCAssetView::secondaryClick(ui::Point)
{
    if (m_tile == nullptr)
        return false;
    m_tile->preview();
    return true;
}

} // namespace orbisend
