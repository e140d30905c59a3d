/*
 * Builds, lays out and draws one table row. The constructor creates a content view holding an
 * image view and two labels and styles them by cell style; layoutSubviews places them by style
 * after reserving room at the trailing end for an accessory view or a drawn accessory mark.
 * Selection and highlight share one "lit" test (selected or highlighted, unless the selection
 * style is None), which drives the labels' highlight, the selected background view's visibility
 * and the gradient that draw paints. Setters that change geometry rerun layoutSubviews themselves,
 * and those that change only looks call setNeedsDisplay. For accessibility the row is named by its
 * visible texts or its first named control, and activation finds the enclosing TableView and
 * selects the row there as a tap would.
 */
#include "uikit/TableViewCell.h"

#include <QPainter>

#include "uikit/TableView.h"

namespace orbisend::ui {

TableViewCell::TableViewCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : View({0, 0, 320, 44})
    , m_style(style)
    , m_reuseIdentifier(reuseIdentifier)
{
    setBackgroundColor(Color::whiteColor());
    // The content view starts at the cell's 320x44 and resizes with it; layoutSubviews then
    // narrows it to leave room for an accessory.
    m_contentView = new View({0, 0, 320, 44});
    m_contentView->setAutoresizingMask(FlexibleSize);
    m_contentView->setUserInteractionEnabled(true);
    m_imageView = new ImageView;
    m_textLabel = new Label;
    // Value2 uses a small 12-point bold caption beside a 15-point bold detail; every other style
    // uses a 17-point bold text label.
    m_textLabel->setFont(Font::boldSystemFontOfSize(style == TableViewCellStyle::Value2 ? 12 : 17));
    m_detailTextLabel = new Label;
    switch (style) {
    case TableViewCellStyle::Default:
        break;
    case TableViewCellStyle::Value1:
        m_detailTextLabel->setFont(Font::systemFontOfSize(17));
        m_detailTextLabel->setTextColor(Color::rgb(0.22, 0.33, 0.53));
        m_detailTextLabel->setTextAlignment(TextAlignment::Right);
        break;
    case TableViewCellStyle::Value2:
        m_textLabel->setTextColor(Color::rgb(0.32, 0.4, 0.57));
        m_textLabel->setTextAlignment(TextAlignment::Right);
        m_detailTextLabel->setFont(Font::boldSystemFontOfSize(15));
        break;
    case TableViewCellStyle::Subtitle:
        m_detailTextLabel->setFont(Font::systemFontOfSize(14));
        m_detailTextLabel->setTextColor(Color::grayColor());
        break;
    }
    addSubview(m_contentView);
    m_contentView->addSubview(m_imageView);
    m_contentView->addSubview(m_textLabel);
    m_contentView->addSubview(m_detailTextLabel);
    // The detail label exists in every style, so detailTextLabel never returns null, but the
    // Default style keeps it hidden.
    m_detailTextLabel->setHidden(style == TableViewCellStyle::Default);
    // Gives the labels frames at once, before any later layout pass runs.
    layoutSubviews();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    m_accessoryType = type;
    // The accessory type changes the width layoutSubviews reserves (22 points for a drawn mark),
    // and draw paints the mark, so both are redone.
    layoutSubviews();
    setNeedsDisplay();
}

void TableViewCell::setAccessoryView(View* view)
{
    if (m_accessoryView != nullptr)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = view;
    if (view != nullptr)
        addSubview(view);
    // An accessory view takes its own width plus 8 points from the right, instead of the 22 points
    // a drawn mark reserves.
    layoutSubviews();
}

void TableViewCell::setBackgroundView(View* view)
{
    if (m_backgroundView != nullptr)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = view;
    if (view != nullptr) {
        view->setAutoresizingMask(FlexibleSize);
        view->applyFrame(bounds());
        // Index 0 puts the background below the content view added in the constructor.
        insertSubview(view, 0);
    }
}

void TableViewCell::setSelectedBackgroundView(View* view)
{
    if (m_selectedBackgroundView != nullptr)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = view;
    if (view != nullptr) {
        view->setAutoresizingMask(FlexibleSize);
        view->applyFrame(bounds());
        // Goes just above the plain background (index 1), or at the bottom when there is none, so
        // both stay under the content.
        insertSubview(view, m_backgroundView != nullptr ? 1 : 0);
    }
    // Shows or hides the new view at once to match the current selected or highlighted state.
    updateSelectionLook();
}

void TableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    updateSelectionLook();
}

void TableViewCell::setKeyboardFocused(bool focused)
{
    // Skips the redraw when the state does not change.
    if (focused == m_keyboardFocused)
        return;
    m_keyboardFocused = focused;
    setNeedsDisplay();
}

void TableViewCell::updateSelectionLook()
{
    const bool lit = (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    m_textLabel->setHighlighted(lit);
    m_detailTextLabel->setHighlighted(lit);
    if (m_selectedBackgroundView != nullptr)
        m_selectedBackgroundView->setHidden(!lit);
    setNeedsDisplay();
}

void TableViewCell::setSeparatorColor(const Color& color)
{
    if (m_separatorColor == color)
        return;
    m_separatorColor = color;
    setNeedsDisplay();
}

// Resets only selection, highlight and alpha; texts, image and accessory keep what the previous
// row set, so the data source must set them again.
void TableViewCell::prepareForReuse()
{
    setSelected(false);
    setHighlighted(false);
    setAlpha(1.0);
}

void TableViewCell::layoutSubviews()
{
    // Works from the current frame size. Example: a 320-wide cell with a DisclosureIndicator and
    // no accessory view gets right = 310 - 22 = 288 and a content view 298 wide.
    const Rect bounds {0, 0, frame().width, frame().height};
    double right = bounds.width - 10;
    if (m_accessoryView != nullptr) {
        const Size size = m_accessoryView->frame().size();
        m_accessoryView->applyFrame({right - size.width, (bounds.height - size.height) / 2, size.width, size.height});
        right -= size.width + 8;
    } else if (m_accessoryType != TableViewCellAccessoryType::None) {
        right -= 22;
    }
    m_contentView->applyFrame({0, 0, right + 10, bounds.height});
    double left = 10;
    if (!m_imageView->image().isNull()) {
        const Size size = m_imageView->image().size();
        const double side = std::min(size.height, bounds.height);
        // Fits the image to at most the row height, keeping its aspect: an 80x88 image in a
        // 44-high row gets side 44 and width 80 * 44 / 88 = 40; a zero height falls back to a
        // square.
        const double width = size.height > 0 ? size.width * side / size.height : side;
        m_imageView->applyFrame({left, (bounds.height - side) / 2, width, side});
        left += width + 10;
    } else {
        // A zero-size image frame leaves left at 10, so the text starts at the margin.
        m_imageView->applyFrame({left, 0, 0, 0});
    }
    const double width = std::max(0.0, right - left);
    const double lineText = m_textLabel->font().lineHeight();
    switch (m_style) {
    case TableViewCellStyle::Default:
        m_textLabel->applyFrame({left, 0, width, bounds.height});
        break;
    case TableViewCellStyle::Value1:
        // Without a detail the text has the row to itself, as a switch's or a field's label.
        m_textLabel->applyFrame({left, 0, m_detailTextLabel->text().empty() ? width : width * 0.6, bounds.height});
        // Text takes the first 60% and the detail the last 60% of the width, so they overlap in
        // the middle; with width 280 the detail starts 112 in and is 168 wide.
        m_detailTextLabel->applyFrame({left + width * 0.4, 0, width * 0.6, bounds.height});
        break;
    case TableViewCellStyle::Value2:
        // A fixed 67-point caption, then the detail 73 points in, leaving a 6-point gap.
        m_textLabel->applyFrame({left, 0, 67, bounds.height});
        m_detailTextLabel->applyFrame({left + 73, 0, std::max(0.0, width - 73), bounds.height});
        break;
    case TableViewCellStyle::Subtitle: {
        const double lineDetail = m_detailTextLabel->font().lineHeight();
        // Centres both lines as one block: a 44-high row with line heights 21 and 17 puts the text
        // at y 3 and the detail at y 24.
        const double top = (bounds.height - lineText - lineDetail) / 2;
        m_textLabel->applyFrame({left, top, width, lineText});
        m_detailTextLabel->applyFrame({left, top + lineText, width, lineDetail});
        break;
    }
    }
    // Labels are mirrored within the content view's width, then the content view and accessory
    // within the cell's, so in right-to-left layouts the accessory sits at the left edge.
    if (layoutIsRightToLeft()) {
        const double contentWidth = m_contentView->frame().width;
        for (View* view :
            {static_cast<View*>(m_imageView), static_cast<View*>(m_textLabel), static_cast<View*>(m_detailTextLabel)})
            view->applyFrame(mirroredFrame(view->frame(), contentWidth));
        m_contentView->applyFrame(mirroredFrame(m_contentView->frame(), bounds.width));
        if (m_accessoryView != nullptr)
            m_accessoryView->applyFrame(mirroredFrame(m_accessoryView->frame(), bounds.width));
    }
}

void TableViewCell::draw(QPainter& painter, const Rect& rect)
{
    const bool lit = (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    // A selected background view, when set, supplies the selected look instead of the gradient.
    if (lit && m_selectedBackgroundView == nullptr) {
        QLinearGradient gradient(0, rect.y, 0, rect.maxY());
        if (m_selectionStyle == TableViewCellSelectionStyle::Blue) {
            gradient.setColorAt(0, QColor(5, 140, 245));
            gradient.setColorAt(1, QColor(1, 93, 230));
        } else {
            gradient.setColorAt(0, QColor(170, 170, 170));
            gradient.setColorAt(1, QColor(130, 130, 130));
        }
        painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height), gradient);
    }
    if (m_keyboardFocused) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(46, 203, 243), 2));
        // The focus ring is inset 2 points so its 2-point pen stays inside the row.
        painter.drawRoundedRect(QRectF(rect.x + 2, rect.y + 2, rect.width - 4, rect.height - 4), 4, 4);
    }
    const QColor mark = lit ? Qt::white : QColor(50, 79, 133);
    // The marks stand at the row's trailing end, and point the way the language reads.
    const bool mirrored = layoutIsRightToLeft();
    painter.save();
    if (mirrored) {
        // Translating by x + maxX and flipping horizontally mirrors the row about its own centre,
        // so the mark drawn 22 points before maxX lands 22 points after x.
        painter.translate(rect.x + rect.maxX(), 0);
        painter.scale(-1, 1);
    }
    // The marks occupy the last 22 points, the same space layoutSubviews reserves for them.
    const double x = rect.maxX() - 22;
    const double y = rect.midY();
    switch (m_accessoryType) {
    case TableViewCellAccessoryType::None:
        break;
    case TableViewCellAccessoryType::DisclosureIndicator:
        painter.setPen(QPen(lit ? Qt::white : QColor(128, 128, 128), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawPolyline(QPolygonF({QPointF(x + 4, y - 5), QPointF(x + 9, y), QPointF(x + 4, y + 5)}));
        break;
    case TableViewCellAccessoryType::Checkmark:
        painter.setPen(QPen(mark, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(x, y), QPointF(x + 5, y + 6), QPointF(x + 14, y - 7)}));
        break;
    case TableViewCellAccessoryType::DetailDisclosureButton:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(36, 112, 216));
        painter.drawEllipse(QPointF(x + 7, y), 11, 11);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawPolyline(QPolygonF({QPointF(x + 4, y - 5), QPointF(x + 9, y), QPointF(x + 4, y + 5)}));
        break;
    }
    // Restored before the separator, which spans the full width and needs no mirroring.
    painter.restore();
    // A clear separator colour draws no line; the half-point offset keeps the 1-point line on the
    // row's last pixel row.
    if (!m_separatorColor.isClear()) {
        painter.setPen(QPen(m_separatorColor.toQColor(), 1));
        painter.drawLine(QPointF(rect.x, rect.maxY() - 0.5), QPointF(rect.maxX(), rect.maxY() - 0.5));
    }
}

namespace {

// Joins the names of visible Text-role descendants with ", " (for example "Alice, Online"),
// descending only through views with no role, so text inside controls is not counted.
void collectTexts(const View& view, std::string& name)
{
    for (const View* subview : view.subviews()) {
        if (subview->isHidden())
            continue;
        if (subview->accessibilityRole() == AccessibilityRole::Text) {
            const std::string text = subview->accessibilityName();
            if (!text.empty())
                name += (name.empty() ? "" : ", ") + text;
        } else if (subview->accessibilityRole() == AccessibilityRole::None) {
            collectTexts(*subview, name);
        }
    }
}

// Depth-first search for the first visible control (any role but None, Text or Image) with a
// non-empty name, descending only through views with no role.
std::string firstControlName(const View& view)
{
    for (const View* subview : view.subviews()) {
        if (subview->isHidden())
            continue;
        const AccessibilityRole role = subview->accessibilityRole();
        if (role == AccessibilityRole::None) {
            if (std::string name = firstControlName(*subview); !name.empty())
                return name;
        } else if (role != AccessibilityRole::Text && role != AccessibilityRole::Image) {
            if (std::string name = subview->accessibilityName(); !name.empty())
                return name;
        }
    }
    return {};
}

} // namespace

std::string TableViewCell::accessibilityName() const
{
    // An explicit accessibility label always wins over collected texts.
    if (!accessibilityLabel().empty())
        return accessibilityLabel();
    std::string name;
    collectTexts(*this, name);
    // A row that shows no text but a field or a switch is named by it; a control without a name
    // of its own asks the row back, which then has none to give.
    static thread_local bool asking = false;
    if (name.empty() && !asking) {
        asking = true;
        name = firstControlName(*this);
        // The flag is cleared after the lookup, so later calls may ask the control again.
        asking = false;
    }
    return name;
}

AccessibilityState TableViewCell::accessibilityState() const
{
    AccessibilityState state;
    state.selected = m_selected;
    // Only a Checkmark accessory makes the row checkable, and then it is always reported as
    // checked; selection is reported separately.
    if (m_accessoryType == TableViewCellAccessoryType::Checkmark) {
        state.checkable = true;
        state.checked = true;
    }
    return state;
}

bool TableViewCell::accessibilityActivate()
{
    // Climbs to the nearest TableView ancestor; returns false when there is none or that table
    // gives no index path for this cell.
    for (View* view = superview(); view != nullptr; view = view->superview()) {
        if (auto* table = dynamic_cast<TableView*>(view)) {
            const std::optional<IndexPath> row = table->indexPathForCell(*this);
            if (!row)
                return false;
            table->selectRowAsUser(*row);
            return true;
        }
    }
    return false;
}

} // namespace orbisend::ui
