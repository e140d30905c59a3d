#include "uikit/Window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "uikit/ViewController.h"

namespace orbisend::ui {

// The strip at the top of the screen: carrier, time and the network activity mark.
class StatusBarView final : public View {
public:
    explicit StatusBarView(const Rect& frame)
        : View(frame)
    {
        setUserInteractionEnabled(false);
    }
    StatusBarStyle style = StatusBarStyle::Default;
    bool networkActivity = false;

    void draw(QPainter& painter, const Rect& rect) override
    {
        const bool light = style == StatusBarStyle::Default;
        painter.fillRect(QRectF(rect.x, rect.y, rect.width, rect.height),
            light ? QColor(205, 210, 218) : QColor(0, 0, 0, style == StatusBarStyle::BlackTranslucent ? 170 : 255));
        painter.setPen(light ? Qt::black : Qt::white);
        QFont font;
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        const QRectF area(rect.x + 6, rect.y, rect.width - 12, rect.height);
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, networkActivity ? "Linux  \u21C5" : "Linux");
        painter.drawText(area, Qt::AlignCenter, "9:41");
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignRight, "100%");
    }
};

namespace {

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

} // namespace

Size screenSizeForIdiom(Idiom idiom)
{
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
    m_isWindow = true;
    setBackgroundColor(Color::blackColor());
    widget()->setWindowTitle("Orbisend");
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
    if (keyWindow() == nullptr)
        keyWindow() = this;
}

Window::~Window()
{
    if (keyWindow() == this)
        keyWindow() = nullptr;
    m_rootViewController.reset();
}

Window* Window::mainWindow() { return keyWindow(); }

void Window::makeKeyAndVisible()
{
    keyWindow() = this;
    widget()->show();
}

double Window::scale() const { return widget()->devicePixelRatioF(); }

void Window::applySize()
{
    const Size portrait = screenSize();
    const Size size = isLandscape(m_orientation) ? Size {portrait.height, portrait.width} : portrait;
    widget()->setFixedSize(static_cast<int>(size.width), static_cast<int>(size.height));
    applyFrame({0, 0, size.width, size.height});
    m_statusBar->applyFrame({0, 0, size.width, statusBarHeight});
    m_dimmer->applyFrame({0, 0, size.width, size.height});
}

Rect Window::applicationFrame() const
{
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
    m_brightness = std::clamp(brightness, 0.0, 1.0);
    // Fully dark would hide everything in screenshots; the darkest the layer goes is 85 %.
    m_dimmer->setBackgroundColor(Color::blackColor().withAlpha((1.0 - m_brightness) * 0.85));
    m_dimmer->setHidden(m_brightness >= 1.0);
}

void Window::setOrientation(InterfaceOrientation orientation, bool animated)
{
    if (orientation == m_orientation)
        return;
    if (m_rootViewController && !m_rootViewController->shouldAutorotateToInterfaceOrientation(orientation))
        return;
    const InterfaceOrientation from = m_orientation;
    const double duration = animated ? 0.3 : 0.0;
    if (m_rootViewController)
        m_rootViewController->sendRotation(0, orientation, from, duration);
    m_orientation = orientation;
    applySize();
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
        m_rootViewController->beginAppearanceTransition(false, false);
        if (m_rootViewController->isViewLoaded())
            m_rootViewController->view()->takeFromSuperview().release();
        m_rootViewController->endAppearanceTransition();
    }
    m_rootViewController = std::move(controller);
    if (!m_rootViewController)
        return;
    View* view = m_rootViewController->view();
    view->setFrame(applicationFrame());
    view->setAutoresizingMask(FlexibleSize);
    insertSubview(view, 0);
    m_rootViewController->beginAppearanceTransition(true, false);
    m_rootViewController->endAppearanceTransition();
}

ViewController* Window::topViewController() const
{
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
    return screenshot().save(QString::fromStdString(path), "PNG");
}

namespace {

QWidget*& lastPressReceiver()
{
    static QWidget* receiver = nullptr;
    return receiver;
}

void sendMouse(QWidget* receiver, QEvent::Type type, QPoint windowPoint, QWidget* top)
{
    const QPointF local = receiver->mapFrom(top, windowPoint);
    const QPointF global = top->mapToGlobal(windowPoint);
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(receiver, &event);
}

QWidget* deepestAt(QWidget* top, QPoint point)
{
    QWidget* child = top->childAt(point);
    return child != nullptr ? child : top;
}

} // namespace

void Window::touchDown(Point point)
{
    const QPoint position(static_cast<int>(point.x), static_cast<int>(point.y));
    QWidget* target = deepestAt(widget(), position);
    // Qt passes an ignored press on to the parents; the view that took it is remembered by
    // walking up from the target to the first view that wants touches.
    m_grabber = target;
    for (QWidget* current = target; current != nullptr; current = current->parentWidget()) {
        auto* viewWidget = dynamic_cast<ViewWidget*>(current);
        if (viewWidget == nullptr || (viewWidget->view() != nullptr && viewWidget->view()->wantsTouches())) {
            m_grabber = current;
            break;
        }
        if (current == widget())
            break;
    }
    lastPressReceiver() = m_grabber;
    sendMouse(target, QEvent::MouseButtonPress, position, widget());
}

void Window::touchMove(Point point)
{
    if (m_grabber == nullptr)
        return;
    sendMouse(m_grabber, QEvent::MouseMove, QPoint(static_cast<int>(point.x), static_cast<int>(point.y)), widget());
}

void Window::touchUp(Point point)
{
    if (m_grabber == nullptr)
        return;
    QWidget* grabber = m_grabber;
    m_grabber = nullptr;
    sendMouse(
        grabber, QEvent::MouseButtonRelease, QPoint(static_cast<int>(point.x), static_cast<int>(point.y)), widget());
}

void Window::tap(Point point, int count)
{
    for (int index = 0; index < count; ++index) {
        if (index == 0) {
            touchDown(point);
        } else {
            const QPoint position(static_cast<int>(point.x), static_cast<int>(point.y));
            QWidget* target = deepestAt(widget(), position);
            m_grabber = target;
            sendMouse(target, QEvent::MouseButtonDblClick, position, widget());
            // the grabber is the one found for the first press
            m_grabber = lastPressReceiver();
        }
        touchUp(point);
    }
}

void Window::tapView(const View& view, int count)
{
    Window* window = view.window();
    if (window == nullptr)
        return;
    const Point middle = view.convertPointTo(view.bounds().center(), nullptr);
    window->tap(middle, count);
}

View* Window::hitTest(Point point) const
{
    QWidget* target = widget()->childAt(QPoint(static_cast<int>(point.x), static_cast<int>(point.y)));
    for (QWidget* current = target; current != nullptr; current = current->parentWidget())
        if (auto* viewWidget = dynamic_cast<ViewWidget*>(current))
            return viewWidget->view() == this ? nullptr : viewWidget->view();
    return nullptr;
}

} // namespace orbisend::ui
