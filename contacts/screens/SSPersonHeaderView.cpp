/*
 * Draws the detail header from an image view of fixed 64-point size and a name and organization
 * painted in draw() rather than held in labels. Each setter stores its value and then asks for a
 * new picture, layout or paint. updatePicture chooses between the picture and a placeholder.
 */
#include "contacts/screens/SSPersonHeaderView.h"

#include <cmath>

#include "uikit/Label.h"

namespace orbisend {

namespace {

const ui::Font nameFont = ui::Font::boldSystemFontOfSize(18);
const ui::Font organizationFont = ui::Font::systemFontOfSize(14);

} // namespace

SSPersonHeaderView::SSPersonHeaderView(const ui::Rect& frame)
    : ui::View(frame)
    , m_imageView(new ui::ImageView(ui::Rect {10, 15, 64, 64}))
{
    setBackgroundColor(ui::Color::groupTableViewBackgroundColor());
    setAutoresizingMask(ui::FlexibleWidth);
    m_imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
    m_imageView->setCornerRadius(3);
    addSubview(m_imageView);
    updatePicture();
}

void SSPersonHeaderView::setImage(const ui::Image& image)
{
    m_image = image;
    updatePicture();
}

void SSPersonHeaderView::setPersonName(const std::string& name)
{
    m_personName = name;
    setNeedsDisplay();
}

void SSPersonHeaderView::setOrganizationName(const std::string& name)
{
    m_organizationName = name;
    setNeedsDisplay();
}

void SSPersonHeaderView::setOrganization(bool organization)
{
    m_organization = organization;
    updatePicture();
}

void SSPersonHeaderView::setAlignImageToLeft(bool left)
{
    m_alignImageToLeft = left;
    setNeedsLayout();
    setNeedsDisplay();
}

void SSPersonHeaderView::updatePicture()
{
    if (!m_image.isNull()) {
        m_imageView->setImage(m_image);
        m_imageView->setBorder(1, ui::Color::blackColor().withAlpha(0.5));
    } else {
        // With no picture, the placeholder follows m_organization, which is why setOrganization
        // refreshes the picture; the border is dropped here.
        m_imageView->setImage(ui::Image::named(m_organization ? "ABPictureOrganization" : "ABPicturePerson"));
        m_imageView->setBorder(0, ui::Color::clearColor());
    }
    setNeedsDisplay();
}

// The image moves 9 points right when not aligned to the left, and draw shifts the text by the
// same 9 points.
void SSPersonHeaderView::layoutSubviews() { m_imageView->setFrame({m_alignImageToLeft ? 10.0 : 19.0, 15, 64, 64}); }

void SSPersonHeaderView::draw(QPainter& painter, const ui::Rect&)
{
    // The text gets the width minus 105 points for the picture and margins; an empty string takes
    // no height, so a lone name is centred alone.
    const double width = frame().width - 105;
    const ui::Size nameSize
        = m_personName.empty() ? ui::Size {} : ui::sizeWithFont(m_personName, nameFont, {width, 200});
    const ui::Size organizationSize = m_organizationName.empty()
        ? ui::Size {}
        : ui::sizeWithFont(m_organizationName, organizationFont, {width, 200});
    const double textHeight = nameSize.height + organizationSize.height;
    // Centres the text block on the 64-point picture: a 22-point name and a 17-point organization
    // give top = round(12.5) + 16 = 29.
    const double top = std::round((64 - textHeight) / 2) + 16;
    const double x = m_alignImageToLeft ? 87 : 96;
    ui::drawText(painter, m_personName, nameFont, ui::Color::blackColor(), {x, top, width, nameSize.height},
        ui::TextAlignment::Left, 0, ui::LineBreakMode::WordWrap);
    ui::drawText(painter, m_organizationName, organizationFont, ui::Color::darkGrayColor(),
        {x, top + nameSize.height, width, organizationSize.height}, ui::TextAlignment::Left, 0,
        ui::LineBreakMode::WordWrap);
}

} // namespace orbisend
