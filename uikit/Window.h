#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "uikit/View.h"

namespace orbisend::ui {

class ViewController;

// The device families the window can stand for, with their screens in points (portrait).
enum class Idiom { Phone, PhoneTall, Tablet };
// Numbered as the platform numbers them; 1 and 2 are the portrait ones.
enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };
enum class StatusBarStyle { Default, BlackTranslucent, BlackOpaque };

inline bool isLandscape(InterfaceOrientation orientation)
{
    return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}
inline bool isPortrait(InterfaceOrientation orientation) { return !isLandscape(orientation); }
Size screenSizeForIdiom(Idiom idiom);
// "phone", "phone-tall", "tablet"; false for anything else.
bool parseIdiom(const std::string& text, Idiom& idiom);

class StatusBarView;

// The one device screen: a top-level window of the device's size in points (drawn at the scale
// Qt was started with), a 20-point status bar strip on top, the root view controller below it,
// the screen brightness as a dimming layer, and screenshots to PNG. Touches can be delivered in
// window coordinates (touchDown, tap, ...), which is how tests press what a user would press.
class Window final : public View {
public:
    explicit Window(Idiom idiom = Idiom::Phone, InterfaceOrientation orientation = InterfaceOrientation::Portrait);
    ~Window() override;

    // The key window (the last one made key), or null when there is none.
    static Window* mainWindow();
    void makeKeyAndVisible();

    Idiom idiom() const { return m_idiom; }
    bool isPad() const { return m_idiom == Idiom::Tablet; }
    bool isTallPhone() const { return m_idiom == Idiom::PhoneTall; }
    // The screen's portrait size in points (320 x 480, 320 x 568, 768 x 1024).
    Size screenSize() const { return screenSizeForIdiom(m_idiom); }
    double scale() const;

    InterfaceOrientation orientation() const { return m_orientation; }
    // Turns the screen: resizes the window and tells the view controllers (rotation callbacks).
    void setOrientation(InterfaceOrientation orientation, bool animated = false);
    // The area below the status bar, in window coordinates.
    Rect applicationFrame() const;
    static constexpr double statusBarHeight = 20;
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden);
    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style);
    void setNetworkActivityIndicatorVisible(bool visible);
    bool isNetworkActivityIndicatorVisible() const { return m_networkActivity; }

    // Screen brightness 0..1, shown by dimming the window (1 is undimmed).
    double brightness() const { return m_brightness; }
    void setBrightness(double brightness);

    void setRootViewController(std::shared_ptr<ViewController> controller);
    ViewController* rootViewController() const { return m_rootViewController.get(); }
    // The controller a modal presentation sits over: the top of the presentation chain.
    ViewController* topViewController() const;

    QImage screenshot() const;
    bool saveScreenshot(const std::string& path) const;

    // Touch delivery in window coordinates, the way a finger would press.
    void touchDown(Point point);
    void touchMove(Point point);
    void touchUp(Point point);
    void tap(Point point, int count = 1);
    // Taps the middle of view (in whatever window it is).
    static void tapView(const View& view, int count = 1);
    // The view a touch at point would reach first (hidden, transparent and non-interactive views
    // are passed over); null when it lands on no view.
    View* hitTest(Point point) const;

protected:
    void didAddSubview(View* view) override;

private:
    void applySize();
    QWidget* m_grabber = nullptr;
    Idiom m_idiom;
    InterfaceOrientation m_orientation;
    std::shared_ptr<ViewController> m_rootViewController;
    StatusBarView* m_statusBar = nullptr;
    View* m_dimmer = nullptr;
    double m_brightness = 1.0;
    bool m_statusBarHidden = false;
    StatusBarStyle m_statusBarStyle = StatusBarStyle::Default;
    bool m_networkActivity = false;
};

} // namespace orbisend::ui
