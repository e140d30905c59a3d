/*
 * Shows the device screen inside a Qt desktop window. A Window view sits inside a WindowHost
 * widget that centres it, scales its points to pixels, and passes close, minimise, key and
 * file-drag events back to the Window. The Window keeps a status bar and a dimming layer above its
 * other subviews. It puts the root view controller's view in the application frame and drives that
 * controller's appearance and rotation calls. A function-local pointer records the key window for
 * mainWindow. The second half makes synthetic taps, wheel turns, keys and file drops through Qt's
 * window system interface, stamped by one shared clock that only grows.
 */
#include "uikit/Window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include "foundation/AsciiText.h"
#include "uikit/ScrollView.h"
#include "uikit/ViewController.h"

namespace orbisend::ui {

// The strip at the top of the screen: carrier, the time of day and the network activity mark.
class StatusBarView final : public View {
public:
    // The timer is parented to the view's widget, so Qt deletes it with the widget. A redraw every
    // 15 seconds means the shown minute trails the real one by at most about 15 s.
    explicit StatusBarView(const Rect& frame)
        : View(frame)
    {
        setUserInteractionEnabled(false);
        // The minute changes while nothing else is drawn.
        auto* clock = new QTimer(widget());
        QObject::connect(clock, &QTimer::timeout, widget(), [this] { setNeedsDisplay(); });
        clock->start(15000);
    }
    // Written by Window::setStatusBarStyle and Window::setNetworkActivityIndicatorVisible, which
    // then ask for a redraw; draw reads both fields on every paint.
    StatusBarStyle style = StatusBarStyle::Default;
    bool networkActivity = false;

    void draw(QPainter& painter, const Rect& rect) override
    {
        // Default gives a light grey bar with black text. Any other style gives white text on
        // black: alpha 170 of 255 for BlackTranslucent, opaque otherwise.
        const bool light = style == StatusBarStyle::Default;
        painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height),
            light ? QColor(205, 210, 218) : QColor(0, 0, 0, style == StatusBarStyle::BlackTranslucent ? 170 : 255));
        painter.setPen(light ? Qt::black : Qt::white);
        QFont font;
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        // The three drawText calls share this box, inset 6 points on each side, and differ only in
        // alignment: carrier at the left, time in the centre, battery at the right.
        const QRectF area(rect.x + 6, rect.y, rect.width - 12, rect.height);
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, networkActivity ? "Linux  \u21C5" : "Linux");
        // "H:mm" gives the hour without a leading zero, so 9:05 rather than 09:05.
        painter.drawText(area, Qt::AlignCenter, QTime::currentTime().toString(QStringLiteral("H:mm")));
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignRight, "100%");
    }
};

// The desktop window around the device screen: the desktop's own window colour where the
// screen's shape leaves room (black bars looked like a broken video), the screen centred, the
// content scale following the size, and the window's keys.
class WindowHost final : public QWidget {
public:
    // Holds a reference only; the Window creates this widget and deletes it in its own destructor.
    explicit WindowHost(Window& window)
        : m_window(window)
    {
        // paintEvent fills the whole rect itself, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Strong focus lets the desktop window take the keyboard, so keys reach keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
        setAcceptDrops(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // The Window refits its point scale to the new size, unless the resize came from applySize
        // itself.
        m_window.hostResized();
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        // Only the minimised flag is forwarded; the Window drops repeats of the same state.
        if (event->type() == QEvent::WindowStateChange)
            m_window.hostMinimizedChanged(isMinimized());
    }
    void closeEvent(QCloseEvent* event) override
    {
        // With a close handler set, the title-bar close button only asks the handler, and the
        // handler decides whether anything closes; without one, the widget closes as usual.
        if (m_window.m_closeHandler) {
            event->ignore();
            m_window.requestClose();
        } else {
            QWidget::closeEvent(event);
        }
    }
    // Tried in order: Ctrl+Q, Ctrl with an ASCII key, Escape and Return, the Back keys, then the
    // front list. The first one that takes the key accepts the event; otherwise QWidget gets it.
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        if (key == Qt::Key_Q && event->modifiers() == Qt::ControlModifier) {
            event->accept();
            m_window.requestClose();
            return;
        }
        // Qt letter codes equal their capital ASCII codes, so Ctrl+S arrives as 0x53, 'S'. Codes
        // at or above 0x7f never reach the control-key table.
        if (event->modifiers() == Qt::ControlModifier && key > 0 && key < 0x7f
            && m_window.performControlKey(static_cast<char>(key))) {
            event->accept();
            return;
        }
        // The keypad modifier is allowed so that the keypad's Enter also acts as Return.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            const KeyEquivalent equivalent = key == Qt::Key_Escape ? KeyEquivalent::Escape
                : key == Qt::Key_Return || key == Qt::Key_Enter    ? KeyEquivalent::Return
                                                                   : KeyEquivalent::None;
            if (equivalent != KeyEquivalent::None && m_window.performKeyEquivalent(equivalent)) {
                event->accept();
                return;
            }
        }
        // Unmodified Backspace or Alt+Left both count as Back.
        const bool back = (key == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier)
            || (key == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
        if (back && m_window.performKeyEquivalent(KeyEquivalent::Back)) {
            event->accept();
            return;
        }
        // Nothing has the keyboard: the list in front takes the arrows, pages and letters.
        if (View* list = frontList(m_window);
            list != nullptr && list->keyPressed(key, event->modifiers(), event->text().toStdString())) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Enter and move only ask whether the files would be taken; only dropEvent passes true, which
    // delivers them.
    void dragEnterEvent(QDragEnterEvent* event) override { offer(*event, false); }
    void dragMoveEvent(QDragMoveEvent* event) override { offer(*event, false); }
    void dropEvent(QDropEvent* event) override { offer(*event, true); }

private:
    // The front scroll view a person reads: shown, on screen and of some size.
    static View* frontList(View& view)
    {
        // A hidden, almost transparent (alpha under 0.01) or non-interactive view hides its whole
        // subtree. Children are tried last to first, so the frontmost nested scroll view wins over
        // an enclosing one.
        if (view.isHidden() || view.alpha() < 0.01 || !view.isUserInteractionEnabled())
            return nullptr;
        const std::vector<View*>& children = view.subviews();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (View* found = frontList(**child))
                return found;
        auto* scroll = dynamic_cast<ScrollView*>(&view);
        // A scroll view under 88 points tall is passed over; for example, a 44-point strip never
        // takes the keys.
        return scroll != nullptr && scroll->frame().height >= 88 && scroll->isVisibleOnScreen() ? scroll : nullptr;
    }

    void offer(QDropEvent& event, bool dropped)
    {
        // Only local files count; a drag that carries only web URLs yields no paths and is
        // refused.
        std::vector<std::string> paths;
        if (event.mimeData() != nullptr)
            for (const QUrl& url : event.mimeData()->urls())
                if (url.isLocalFile())
                    paths.push_back(url.toLocalFile().toStdString());
        // Maps from host pixels into the screen widget's pixels, then divides by the point scale.
        // At scale 2, pixel (200, 100) becomes point (100, 50).
        const QPointF at = m_window.widget()->mapFrom(this, event.position());
        const double scale = pointScale();
        // Ignoring the event makes the desktop show the drag as refused.
        if (paths.empty() || !m_window.offerFiles(paths, {at.x() / scale, at.y() / scale}, dropped)) {
            event.ignore();
            return;
        }
        // A copy action: the files are offered to the app, never moved away from their place.
        event.setDropAction(Qt::CopyAction);
        event.accept();
    }

    Window& m_window;
};

namespace {

// Shared by every Window. The first one constructed becomes key, makeKeyAndVisible takes the place
// over, and a destructor clears it only if it points at that window.
Window*& keyWindow()
{
    static Window* window = nullptr;
    return window;
}

// Dims the screen for brightness below 1; never takes touches.
class DimmingView final : public View {
public:
    DimmingView() { setUserInteractionEnabled(false); }
};

// The front visible enabled control marked with key: the last one drawn, depth first, in front
// of the first modal backdrop (held turns true once one is passed).
Control* frontControlWithKey(View& view, KeyEquivalent key, bool& held)
{
    // Children are searched last to first. Once a view that holds keys from behind has been
    // passed, held stays true and the search stops, so controls behind a modal backdrop never
    // answer a key.
    if (view.isHidden() || view.alpha() < 0.01)
        return nullptr;
    const std::vector<View*>& children = view.subviews();
    for (auto child = children.rbegin(); child != children.rend() && !held; ++child) {
        if (Control* found = frontControlWithKey(**child, key, held))
            return found;
    }
    if (held)
        return nullptr;
    auto* control = dynamic_cast<Control*>(&view);
    // held is set only after this view's own children were searched, so controls drawn on the
    // backdrop still answer; its siblings behind it do not.
    held = view.holdsKeysFromBehind();
    return control != nullptr && control->isEnabled() && control->hasKeyEquivalent(key) ? control : nullptr;
}

} // namespace

Size screenSizeForIdiom(Idiom idiom)
{
    // Portrait sizes in points; an idiom outside the switch gets the phone size.
    switch (idiom) {
    case Idiom::Phone:
        return {320, 480};
    case Idiom::PhoneTall:
        return {320, 568};
    case Idiom::Tablet:
        return {768, 1024};
    }
    return {320, 480};
}

bool parseIdiom(const std::string& text, Idiom& idiom)
{
    // Any other text, including case variants such as "Phone", returns false and leaves idiom
    // unchanged.
    if (text == "phone")
        idiom = Idiom::Phone;
    else if (text == "phone-tall")
        idiom = Idiom::PhoneTall;
    else if (text == "tablet")
        idiom = Idiom::Tablet;
    else
        return false;
    return true;
}

Window::Window(Idiom idiom, InterfaceOrientation orientation)
    : m_idiom(idiom)
    , m_orientation(orientation)
{
    // applySize must run after the status bar and dimmer exist, because it sizes them too. Adding
    // both afterwards lets didAddSubview keep them in front.
    m_isWindow = true;
    setBackgroundColor(Color::blackColor());
    m_host = new WindowHost(*this);
    m_host->setWindowTitle("Orbisend");
    widget()->setParent(m_host);
    widget()->show();
    m_statusBar = new StatusBarView({0, 0, 0, statusBarHeight});
    m_statusBar->setAutoresizingMask(FlexibleWidth);
    m_statusBar->setOwnedExternally(false);
    auto* dimmer = new DimmingView;
    dimmer->setAutoresizingMask(FlexibleSize);
    dimmer->setHidden(true);
    m_dimmer = dimmer;
    applySize();
    addSubview(m_statusBar);
    addSubview(m_dimmer);
    // Only the first window made becomes key here; later windows need makeKeyAndVisible.
    if (keyWindow() == nullptr)
        keyWindow() = this;
}

Window::~Window()
{
    // The root controller is released while the view tree still exists. The screen widget is then
    // detached, so that deleting the host, which would delete its Qt children, spares it.
    if (keyWindow() == this)
        keyWindow() = nullptr;
    m_rootViewController.reset();
    // The screen's widget goes with the view; the desktop window around it goes here.
    widget()->setParent(nullptr);
    delete m_host;
}

void Window::setRightToLeft(bool rightToLeft)
{
    // Sets the application-wide layout direction, so every window changes, not just this one.
    QGuiApplication::setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

bool Window::isRightToLeft() { return layoutIsRightToLeft(); }

Window* Window::mainWindow() { return keyWindow(); }

void Window::makeKeyAndVisible()
{
    keyWindow() = this;
    m_host->show();
}

double Window::scale() const { return pointScale() * widget()->devicePixelRatioF(); }

double Window::contentScale() const { return pointScale(); }

void Window::setContentScale(double scale)
{
    // Zero or negative scales are ignored, leaving the current scale.
    if (scale <= 0)
        return;
    View::setPointScale(scale, this);
    applySize();
}

double Window::fittingContentScale(Idiom idiom, InterfaceOrientation orientation)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return 1.0;
    const QRect area = screen->availableGeometry();
    const Size portrait = screenSizeForIdiom(idiom);
    const Size size = isLandscape(orientation) ? Size {portrait.height, portrait.width} : portrait;
    // Room for the window's frame and title bar, and a little desktop around it.
    const double fits = std::min((area.height() - 80) / size.height, (area.width() - 40) / size.width);
    // A tablet's screen is taller in points than a 1080p desktop in pixels: the quarter step
    // under it (0.75) drew body text at 10.5 pixels. Text stays readable before the window fits.
    return std::max(std::clamp(std::floor(fits * 4) / 4, 0.5, 3.0), smallestReadableScale);
}

// The screen's point size at the content scale, centred in the desktop window; the desktop
// window is made to fit it exactly unless the user gave it another size.
void Window::applySize()
{
    const Size portrait = screenSize();
    const Size size = isLandscape(m_orientation) ? Size {portrait.height, portrait.width} : portrait;
    const double scale = pointScale();
    // Rounded to whole pixels: a 320×480 screen at scale 1.25 becomes 400×600.
    const QSize pixels(
        static_cast<int>(std::lround(size.width * scale)), static_cast<int>(std::lround(size.height * scale)));
    widget()->resize(pixels);
    applyFrame({0, 0, size.width, size.height});
    m_statusBar->applyFrame({0, 0, size.width, statusBarHeight});
    m_dimmer->applyFrame({0, 0, size.width, size.height});
    // The host's minimum is half the screen's point size, taken as pixels.
    m_host->setMinimumSize(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
    if (m_host->size() != pixels) {
        // The flag tells hostResized that this resize is the code's own, so it does not refit the
        // scale.
        m_resizing = true;
        m_host->resize(pixels);
        m_resizing = false;
    }
    // Centres the screen widget in the host; the offsets are zero when the host took exactly the
    // pixel size.
    widget()->move((m_host->width() - pixels.width()) / 2, (m_host->height() - pixels.height()) / 2);
}

void Window::hostResized()
{
    if (m_resizing)
        return;
    const Size size = frame().size();
    // A zero-sized frame would divide by zero in the fit below.
    if (size.width <= 0 || size.height <= 0)
        return;
    // For a 320×480 screen in an 800×900 host, min(2.5, 1.875) gives 1.875. The screen becomes
    // 600×900 with 100 pixels of desktop on each side. Unlike fittingContentScale, this scale is
    // not rounded to quarter steps.
    const double fits = std::min(m_host->width() / size.width, m_host->height() / size.height);
    // The tolerance skips re-scaling for tiny floating-point differences between equal fits.
    if (std::abs(fits - pointScale()) > 1e-3) {
        View::setPointScale(fits, this);
        widget()->resize(
            static_cast<int>(std::lround(size.width * fits)), static_cast<int>(std::lround(size.height * fits)));
    }
    widget()->move((m_host->width() - widget()->width()) / 2, (m_host->height() - widget()->height()) / 2);
}

void Window::hostMinimizedChanged(bool minimized)
{
    // Repeated states are dropped, so the handler hears only real changes.
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    if (m_minimizedHandler)
        m_minimizedHandler(minimized);
}

void Window::setMinimized(bool minimized)
{
    if (m_host == nullptr)
        return;
    // Only the minimised bit changes; maximised or full-screen bits stay as they were.
    m_host->setWindowState(
        minimized ? (m_host->windowState() | Qt::WindowMinimized) : (m_host->windowState() & ~Qt::WindowMinimized));
}

void Window::bringToFront()
{
    if (m_host == nullptr)
        return;
    setMinimized(false);
    m_host->show();
    m_host->raise();
    m_host->activateWindow();
}

bool Window::isActive() const { return m_host != nullptr && !m_minimized && m_host->isActiveWindow(); }

void Window::requestAttention()
{
    if (m_host != nullptr)
        QApplication::alert(m_host);
}

void Window::requestClose()
{
    // Ctrl+Q comes here in both cases. Without a handler the window is hidden, not closed.
    if (m_closeHandler)
        m_closeHandler();
    else
        m_host->hide();
}

void Window::setTitle(const std::string& title) { m_host->setWindowTitle(QString::fromStdString(title)); }

std::string Window::title() const { return m_host->windowTitle().toStdString(); }

Rect Window::desktopFrame() const
{
    const QRect geometry = m_host->geometry();
    return {double(geometry.x()), double(geometry.y()), double(geometry.width()), double(geometry.height())};
}

bool Window::setDesktopFrame(const Rect& frame)
{
    // Rejected, with the geometry unchanged, when the frame is smaller than the host's minimum
    // size.
    if (frame.width < m_host->minimumWidth() || frame.height < m_host->minimumHeight())
        return false;
    const QRect wanted(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
        static_cast<int>(frame.height));
    // A screen that was unplugged since would leave the window where nobody sees it.
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersected(wanted).width() >= 100;
    if (!onScreen)
        return false;
    m_host->setGeometry(wanted);
    return true;
}

Rect Window::desktopArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return {};
    const QRect area = screen->availableGeometry();
    return {double(area.x()), double(area.y()), double(area.width()), double(area.height())};
}

void Window::centerOnDesktop()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = m_host->size();
    // The title bar above the client area stays on screen.
    const int titleRoom = 30;
    m_host->move(area.x() + std::max(0, (area.width() - size.width()) / 2),
        area.y() + std::max(titleRoom, (area.height() - size.height()) / 2));
}

bool Window::performKeyEquivalent(KeyEquivalent key)
{
    if (key == KeyEquivalent::None)
        return false;
    // held starts false on each search, so one key press never sees the previous search's
    // backdrop.
    bool held = false;
    Control* control = frontControlWithKey(*this, key, held);
    if (control == nullptr)
        return false;
    control->activateFromKeyboard();
    return true;
}

Rect Window::applicationFrame() const
{
    // For a 768×1024 tablet with the bar shown, this gives {0, statusBarHeight, 768, 1024 −
    // statusBarHeight}.
    const double top = m_statusBarHidden ? 0 : statusBarHeight;
    return {0, top, frame().width, frame().height - top};
}

void Window::setStatusBarHidden(bool hidden)
{
    m_statusBarHidden = hidden;
    m_statusBar->setHidden(hidden);
}

void Window::setStatusBarStyle(StatusBarStyle style)
{
    m_statusBarStyle = style;
    m_statusBar->style = style;
    m_statusBar->setNeedsDisplay();
}

void Window::setNetworkActivityIndicatorVisible(bool visible)
{
    m_networkActivity = visible;
    m_statusBar->networkActivity = visible;
    m_statusBar->setNeedsDisplay();
}

void Window::setBrightness(double brightness)
{
    // Brightness 0.4 gives a black layer at alpha 0.6 × 0.85 = 0.51; at 1 or above the layer is
    // hidden.
    m_brightness = std::clamp(brightness, 0.0, 1.0);
    // Fully dark would hide everything in screenshots; the darkest the layer goes is 85 %.
    m_dimmer->setBackgroundColor(Color::blackColor().withAlpha((1.0 - m_brightness) * 0.85));
    m_dimmer->setHidden(m_brightness >= 1.0);
}

void Window::setOrientation(InterfaceOrientation orientation, bool animated)
{
    if (orientation == m_orientation)
        return;
    // The root controller can veto the turn, and the orientation then stays unchanged. With no
    // root, the size changes and no rotation calls are made.
    if (m_rootViewController && !m_rootViewController->shouldAutorotateToInterfaceOrientation(orientation))
        return;
    // Phase 0 goes out before the size changes; phases 1 and 2 go out after the root view has its
    // new frame. Animated turns pass a 0.3 s duration, others 0.
    const InterfaceOrientation from = m_orientation;
    const double duration = animated ? 0.3 : 0.0;
    if (m_rootViewController)
        m_rootViewController->sendRotation(0, orientation, from, duration);
    m_orientation = orientation;
    applySize();
    // Only a loaded view is reframed, so a rotation never forces the root's view to load.
    if (m_rootViewController && m_rootViewController->isViewLoaded())
        m_rootViewController->view()->setFrame(applicationFrame());
    if (m_rootViewController)
        m_rootViewController->sendRotation(1, orientation, from, duration);
    if (m_rootViewController)
        m_rootViewController->sendRotation(2, orientation, from, duration);
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    if (m_rootViewController) {
        // The old root hears disappear calls around the removal. release() drops the returned
        // pointer without deleting the view, which stays with its controller.
        m_rootViewController->beginAppearanceTransition(false, false);
        if (m_rootViewController->isViewLoaded())
            m_rootViewController->view()->takeFromSuperview().release();
        m_rootViewController->endAppearanceTransition();
    }
    m_rootViewController = std::move(controller);
    // A null controller leaves the window with no root.
    if (!m_rootViewController)
        return;
    // view() loads the view on first use, so setting a root always loads it.
    View* view = m_rootViewController->view();
    view->setFrame(applicationFrame());
    view->setAutoresizingMask(FlexibleSize);
    // Index 0 keeps the root view behind the status bar and the dimmer.
    insertSubview(view, 0);
    m_rootViewController->beginAppearanceTransition(true, false);
    m_rootViewController->endAppearanceTransition();
}

ViewController* Window::topViewController() const
{
    // Follows the chain of presented controllers: if the root presents A and A presents B, this
    // returns B.
    ViewController* top = m_rootViewController.get();
    while (top != nullptr && top->presentedViewController() != nullptr)
        top = top->presentedViewController();
    return top;
}

void Window::didAddSubview(View*)
{
    // The status bar and the dimming stay above everything else.
    if (m_statusBar != nullptr && subviews().back() != m_dimmer) {
        bringSubviewToFront(m_statusBar);
        bringSubviewToFront(m_dimmer);
    }
}

QImage Window::screenshot() const
{
    // Let pending layouts and posted repaints land first.
    QApplication::sendPostedEvents();
    return widget()->grab().toImage();
}

bool Window::saveScreenshot(const std::string& path) const
{
    // Always writes PNG whatever the path's extension; false when the save fails.
    return screenshot().save(QString::fromStdString(path), "PNG");
}

namespace {

QPoint toPixels(Point point)
{
    // Floors rather than rounds: point 10.5 at scale 1.5 is 15.75 pixels, which becomes 15.
    const double scale = pointScale();
    return {static_cast<int>(std::floor(point.x * scale)), static_cast<int>(std::floor(point.y * scale))};
}

// Made-up input carries its own clock, a second between presses so that two taps in a row never
// read as a double click, and 60 ms between the presses of one.
ulong& inputClock()
{
    static ulong clock = 1000000;
    return clock;
}

} // namespace

QWindow* Window::platformWindow() const
{
    // winId() makes Qt create the native window, so a window never shown still has a handle for
    // synthetic events.
    if (m_host->windowHandle() == nullptr)
        m_host->winId();
    return m_host->windowHandle();
}

// Point to screen-widget pixels, then into host coordinates, because the QWindow belongs to the
// host.
QPointF Window::platformPoint(Point point) const { return QPointF(widget()->mapTo(m_host, toPixels(point))); }

void Window::sendPointer(Point point, QEvent::Type type, Qt::MouseButton button, ulong after)
{
    QWindow* window = platformWindow();
    if (window == nullptr)
        return;
    const QPointF local = platformPoint(point);
    // The held-button set lets a move made while pressed report the left button as down, as a drag
    // would.
    if (type == QEvent::MouseButtonPress)
        m_pointerButtons |= button;
    else if (type == QEvent::MouseButtonRelease)
        m_pointerButtons &= ~button;
    // The clock advances before stamping. Synchronous delivery means the event has been handled
    // when this returns.
    inputClock() += after;
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(window, inputClock(), local,
        window->mapToGlobal(local), m_pointerButtons, type == QEvent::MouseMove ? Qt::NoButton : button, type);
}

void Window::touchDown(Point point) { sendPointer(point, QEvent::MouseButtonPress, Qt::LeftButton, 1000); }

void Window::touchMove(Point point) { sendPointer(point, QEvent::MouseMove, Qt::NoButton, 16); }

void Window::touchUp(Point point) { sendPointer(point, QEvent::MouseButtonRelease, Qt::LeftButton, 16); }

void Window::tap(Point point, int count)
{
    for (int index = 0; index < count; ++index) {
        // Only the first press waits 1000; later ones wait 60. Each press is followed by a release
        // 16 later, so count 2 reads as a double click.
        sendPointer(point, QEvent::MouseButtonPress, Qt::LeftButton, index == 0 ? 1000 : 60);
        touchUp(point);
    }
}

void Window::rightClick(Point point)
{
    sendPointer(point, QEvent::MouseButtonPress, Qt::RightButton, 1000);
    sendPointer(point, QEvent::MouseButtonRelease, Qt::RightButton, 16);
}

void Window::turnWheel(Point point, double dx, double dy, WheelSource source, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = platformWindow();
    if (window == nullptr)
        return;
    const QPointF local = platformPoint(point);
    const double scale = pointScale();
    // A touchpad also sends a pixel delta scaled to device pixels; a mouse wheel sends only the
    // angle delta.
    const QPoint pixels = source == WheelSource::Touchpad
        ? QPoint(static_cast<int>(std::lround(dx * scale)), static_cast<int>(std::lround(dy * scale)))
        : QPoint();
    // 48 points map to one 120-unit notch, so dy = −96 gives −240, two notches.
    const QPoint notches(static_cast<int>(std::lround(dx / 48 * 120)), static_cast<int>(std::lround(dy / 48 * 120)));
    inputClock() += 16;
    QWindowSystemInterface::handleWheelEvent(
        window, inputClock(), local, window->mapToGlobal(local), pixels, notches, modifiers);
    // The wheel event is queued rather than delivered synchronously, so it is flushed here.
    QWindowSystemInterface::flushWindowSystemEvents();
}

void Window::pressKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QWindow* window = platformWindow();
    if (window == nullptr)
        return;
    inputClock() += 16;
    // Press and release carry the same timestamp.
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        window, inputClock(), QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
        window, inputClock(), QEvent::KeyRelease, key, modifiers, text);
}

void Window::tapView(const View& view, int count)
{
    Window* window = view.window();
    if (window == nullptr)
        return;
    // The centre of the view's bounds, converted to window coordinates as tap expects; a view in
    // no window is not tapped.
    const Point middle = view.convertPointTo(view.bounds().center(), nullptr);
    window->tap(middle, count);
}

void Window::setControlKeyHandler(char character, std::function<void()> handler)
{
    // Qt names letter keys by their capital.
    const char key = upperASCII(character);
    if (handler)
        m_controlKeys[key] = std::move(handler);
    else
        m_controlKeys.erase(key);
}

bool Window::performControlKey(char character)
{
    const auto found = m_controlKeys.find(upperASCII(character));
    if (found == m_controlKeys.end())
        return false;
    // A copy: the handler may replace itself.
    const std::function<void()> handler = found->second;
    handler();
    return true;
}

View* Window::hitTest(Point point) const
{
    // childAt finds the deepest Qt widget, and the walk climbs to the nearest view widget. The
    // window's own widget, or nothing under the point, gives null.
    QWidget* target = widget()->childAt(toPixels(point));
    for (QWidget* current = target; current != nullptr; current = current->parentWidget())
        if (auto* viewWidget = dynamic_cast<ViewWidget*>(current))
            return viewWidget->view() == this ? nullptr : viewWidget->view();
    return nullptr;
}

bool Window::offerFiles(const std::vector<std::string>& paths, Point point, bool dropped)
{
    // Offered from the hit view upwards, stopping below the window, each view getting the point in
    // its own coordinates. The first view that accepts wins; otherwise the window's drop handler
    // decides, and without one the answer is false.
    View* target = hitTest(point);
    for (View* view = target; view != nullptr && view != this; view = view->superview())
        if (view->filesDragged(paths, convertPointTo(point, view), dropped))
            return true;
    return m_fileDropHandler && m_fileDropHandler(paths, dropped);
}

bool Window::dropFiles(const std::vector<std::string>& paths, Point point)
{
    QWindow* window = platformWindow();
    if (window == nullptr)
        return false;
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    data.setUrls(urls);
    const QPoint at = platformPoint(point).toPoint();
    // A synthetic drag over the point comes first, then the drop. A refused drag is ended with a
    // null-data drag, so Qt is not left mid-drag.
    const QPlatformDragQtResponse over
        = QWindowSystemInterface::handleDrag(window, &data, at, Qt::CopyAction, Qt::LeftButton, Qt::NoModifier);
    if (!over.isAccepted()) {
        QWindowSystemInterface::handleDrag(window, nullptr, at, Qt::IgnoreAction, Qt::NoButton, Qt::NoModifier);
        return false;
    }
    // True only when the drop itself is accepted.
    return QWindowSystemInterface::handleDrop(window, &data, at, Qt::CopyAction, Qt::NoButton, Qt::NoModifier)
        .isAccepted();
}

} // namespace orbisend::ui
