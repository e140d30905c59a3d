/*
 * Declares the push button, a Control that owns a title label and an image view and keeps five
 * appearance maps keyed by control state masks. Each per-state getter falls back through lookUp to
 * the normal state, and the current getters apply that to state(). Two flags choose the press
 * effects that draw adds.
 */
#pragma once

#include <map>
#include <optional>
#include <string>

#include "uikit/Control.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"

namespace orbisend::ui {

// The last four types draw a circle with a mark and default to 22 by 22 when given an empty frame.
enum class ButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd };

// A push button: per state a title, title colour, title shadow colour, image and background image
// (the normal state's values stand in for unset ones). Custom buttons draw only what they are
// given; rounded-rect buttons draw a white rounded panel with a blue title.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom, const Rect& frame = {});
    // The button is made with new and returned as a raw pointer.
    static Button* buttonWithType(ButtonType type) { return new Button(type); }

    ButtonType buttonType() const { return m_type; }

    void setTitle(const std::string& title, unsigned state = StateNormal);
    std::string title(unsigned state = StateNormal) const;
    void setTitleColor(const Color& color, unsigned state = StateNormal);
    Color titleColor(unsigned state = StateNormal) const;
    void setTitleShadowColor(const Color& color, unsigned state = StateNormal);
    Color titleShadowColor(unsigned state = StateNormal) const;
    void setImage(const Image& image, unsigned state = StateNormal);
    Image image(unsigned state = StateNormal) const;
    void setBackgroundImage(const Image& image, unsigned state = StateNormal);
    Image backgroundImage(unsigned state = StateNormal) const;

    std::string currentTitle() const { return title(state()); }
    Image currentImage() const { return image(state()); }
    Image currentBackgroundImage() const { return backgroundImage(state()); }

    // Text or images set directly on these subviews are replaced at the next refresh, when a
    // setter runs or the state changes.
    Label* titleLabel() const { return m_titleLabel; }
    ImageView* imageView() const { return m_imageView; }
    EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    void setContentEdgeInsets(const EdgeInsets& insets);
    // Off by default; when on, a white glow covers the button while it is pressed.
    bool showsTouchWhenHighlighted() const { return m_showsTouch; }
    void setShowsTouchWhenHighlighted(bool shows) { m_showsTouch = shows; }
    // On by default; it darkens a Custom button that has an image and no background while it is
    // pressed.
    bool adjustsImageWhenHighlighted() const { return m_adjustsImage; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { m_adjustsImage = adjusts; }

    std::string accessibilityName() const override;

    void layoutSubviews() override;
    // The size argument is not used.
    Size sizeThatFits(Size size) const override;
    void draw(QPainter& painter, const Rect& rect) override;

protected:
    void stateChanged() override;

private:
    template <typename T> static std::optional<T> lookUp(const std::map<unsigned, T>& values, unsigned state);
    void refresh();

    ButtonType m_type;
    // Each map holds entries only for the masks that were set; lookUp supplies the fallbacks.
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, Color> m_titleColors;
    std::map<unsigned, Color> m_shadowColors;
    std::map<unsigned, Image> m_images;
    std::map<unsigned, Image> m_backgrounds;
    // Both are created in the constructor and held for the button's life, so they are never null.
    Label* m_titleLabel;
    ImageView* m_imageView;
    EdgeInsets m_contentInsets;
    bool m_showsTouch = false;
    bool m_adjustsImage = true;
};

} // namespace orbisend::ui
