#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uikit/Control.h"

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
class WindowHost;

enum class WheelSource { Touchpad, Notches };

// The one device screen: the device's size in points inside a desktop window, drawn at a content
// scale that follows the desktop window's size (the screen keeps its shape, centred, with black
// around it), a 20-point status bar strip with the time on top, the root view controller below
// it, the screen brightness as a dimming layer, and screenshots to PNG. Touches can be delivered
// in window coordinates (touchDown, tap, ...), which is how tests press what a user would press.
class Window final : public View {
public:
    explicit Window(Idiom idiom = Idiom::Phone, InterfaceOrientation orientation = InterfaceOrientation::Portrait);
    ~Window() override;

    // The key window (the last one made key), or null when there is none.
    static Window* mainWindow();
    // Whether the application's language runs right to left: bars, cells and the views that lay
    // out their own sub-views mirror then. Set before the first screen is built.
    static void setRightToLeft(bool rightToLeft);
    static bool isRightToLeft();
    void makeKeyAndVisible();

    Idiom idiom() const { return m_idiom; }
    bool isPad() const { return m_idiom == Idiom::Tablet; }
    bool isTallPhone() const { return m_idiom == Idiom::PhoneTall; }
    // The screen's portrait size in points (320 x 480, 320 x 568, 768 x 1024).
    Size screenSize() const { return screenSizeForIdiom(m_idiom); }
    // Device pixels per point: the content scale times the display's own pixel ratio.
    double scale() const;
    // Points to desktop pixels; setting it resizes the desktop window to fit the screen at it.
    double contentScale() const;
    void setContentScale(double scale);
    // The largest scale (in quarter steps, 0.5 to 3) at which the screen fits the desktop's
    // free area with room to spare, but never below smallestReadableScale.
    static double fittingContentScale(Idiom idiom, InterfaceOrientation orientation);
    // Body text (14 points) is 11 pixels high at least: 0.8, a twentieth above 11/14.
    static constexpr double smallestReadableScale = 0.8;

    // The desktop window: its title, where it is and its size in desktop pixels.
    void setTitle(const std::string& title);
    std::string title() const;
    Rect desktopFrame() const;
    // Places the desktop window; a frame off every screen or of no size is ignored (false).
    bool setDesktopFrame(const Rect& frame);
    void centerOnDesktop();
    // The free area of the screen the window opens on, in desktop pixels.
    static Rect desktopArea();
    // Asked when the user closes the desktop window or presses Ctrl+Q; without one the window
    // just hides.
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    // Told when the desktop window is minimised (true) and brought back (false): the desktop's
    // going to the background and coming back.
    void setMinimizedHandler(std::function<void(bool minimized)> handler) { m_minimizedHandler = std::move(handler); }
    bool isMinimized() const { return m_minimized; }
    // Minimises or restores the desktop window, as the window manager would.
    void setMinimized(bool minimized);
    // Shows the desktop window restored, on top and active: the user asked for it from elsewhere.
    void bringToFront();
    // Whether the desktop gives this window the keyboard now; never while minimized.
    bool isActive() const;
    // Asks the desktop to draw the user's eye to the window (its urgency hint) until it is active.
    void requestAttention();

    // What Ctrl with character (a letter or a sign: ',' for Ctrl+,) does, as a desktop
    // program's menu shortcut would; an empty handler removes it.
    void setControlKeyHandler(char character, std::function<void()> handler);
    // Runs the handler for Ctrl with character; false when there is none.
    bool performControlKey(char character);

    // Files dragged onto the window from a file manager (their paths) go to the views under the
    // pointer first (View::filesDragged), then here; true takes them. A refusal shows the desktop's
    // no-drop pointer.
    using FileDropHandler = std::function<bool(const std::vector<std::string>& paths, bool dropped)>;
    void setFileDropHandler(FileDropHandler handler) { m_fileDropHandler = std::move(handler); }
    // Drags files over point and lets them go there, through the window system layer as a file
    // manager's drag arrives; true when the window took them.
    bool dropFiles(const std::vector<std::string>& paths, Point point);
    // Who hears a drag at point, as the window's drop handling decides it (the views, then the
    // handler); used by the desktop window's drag events.
    bool offerFiles(const std::vector<std::string>& paths, Point point, bool dropped);

    // Presses the front visible button marked with key; false when there is none.
    bool performKeyEquivalent(KeyEquivalent key);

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

    // Input in window coordinates, handed to the window system layer as the desktop's pointer
    // and keyboard would hand it: Qt then picks the widget, grabs and propagates as for a person.
    void touchDown(Point point);
    void touchMove(Point point);
    void touchUp(Point point);
    void tap(Point point, int count = 1);
    // A right-button click.
    void rightClick(Point point);
    // A scroll by dx, dy points as View::scrollWheel takes them (positive turns the wheel away
    // from the user): from a touchpad, in pixels, or from a mouse wheel, in notches of 48 points.
    void turnWheel(Point point, double dx, double dy, WheelSource source = WheelSource::Touchpad,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A key pressed and let go; text is what it types.
    void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
    // The desktop window's platform window, made if it was never shown.
    QWindow* platformWindow() const;
    // A point of the screen in the desktop window's pixels, from its top left corner.
    QPointF platformPoint(Point point) const;
    // Taps the middle of view (in whatever window it is).
    static void tapView(const View& view, int count = 1);
    // The view a touch at point would reach first (hidden, transparent and non-interactive views
    // are passed over); null when it lands on no view.
    View* hitTest(Point point) const;

protected:
    void didAddSubview(View* view) override;

private:
    friend class WindowHost;
    void applySize();
    void hostResized();
    void requestClose();
    void hostMinimizedChanged(bool minimized);
    WindowHost* m_host = nullptr;
    bool m_resizing = false;
    std::function<void()> m_closeHandler;
    std::function<void(bool)> m_minimizedHandler;
    bool m_minimized = false;
    std::map<char, std::function<void()>> m_controlKeys;
    FileDropHandler m_fileDropHandler;
    void sendPointer(Point point, QEvent::Type type, Qt::MouseButton button, ulong after);
    Qt::MouseButtons m_pointerButtons;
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
