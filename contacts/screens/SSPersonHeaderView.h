#pragma once

#include <string>

#include "uikit/ImageView.h"
#include "uikit/View.h"

namespace orbisend {

// The detail view's header: the person's picture (or the person or organization placeholder) on
// the left, the name in bold and the organization below it, centred against the picture.
class SSPersonHeaderView final : public ui::View {
public:
    explicit SSPersonHeaderView(const ui::Rect& frame = {0, 0, 320, 84});

    ui::ImageView* imageView() const { return m_imageView; }
    const ui::Image& image() const { return m_image; }
    void setImage(const ui::Image& image);
    const std::string& personName() const { return m_personName; }
    void setPersonName(const std::string& name);
    void setOrganizationName(const std::string& name);
    bool organization() const { return m_organization; }
    void setOrganization(bool organization);
    void setAlignImageToLeft(bool left);

    void layoutSubviews() override;
    void draw(QPainter& painter, const ui::Rect& rect) override;

private:
    void updatePicture();

    ui::ImageView* m_imageView;
    ui::Image m_image;
    std::string m_personName;
    std::string m_organizationName;
    bool m_organization = false;
    bool m_alignImageToLeft = true;
};

} // namespace orbisend
