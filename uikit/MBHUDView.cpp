/*
 * Builds and shows timed notices: a fixed-width box sized to its text and mark, centred on the
 * main window and painted dark with a white mark. Every notice between show and its dismissal or
 * destruction sits in one shared list, which visibleNotices copies.
 */
#include "uikit/MBHUDView.h"

#include <QPainter>
#include <QPainterPath>

#include "uikit/Window.h"

namespace orbisend::ui {

namespace {

constexpr double boxWidth = 180;

// A function-local static, so the list exists on first use; it holds non-owning pointers.
std::vector<MBHUDView*>& notices()
{
    static std::vector<MBHUDView*> list;
    return list;
}

} // namespace

MBHUDView* MBHUDView::hudWithBody(const std::string& body, int type, double hidesAfter, bool show)
{
    auto* hud = new MBHUDView(body, type, hidesAfter);
    if (show)
        hud->show();
    return hud;
}

MBHUDView::MBHUDView(const std::string& body, int type, double hidesAfter)
    : m_type(type)
    , m_hidesAfter(hidesAfter)
{
    setUserInteractionEnabled(false);
    m_label = new Label;
    m_label->setText(body);
    m_label->setFont(Font::boldSystemFontOfSize(16));
    m_label->setTextColor(Color::whiteColor());
    m_label->setTextAlignment(TextAlignment::Center);
    m_label->setNumberOfLines(0);
    addSubview(m_label);
    const double markHeight = type == MBAlertViewHUDTypeDefault ? 0 : 44;
    const double textHeight = sizeWithFont(body, m_label->font(), {boxWidth - 24, 400}).height;
    // Example: a one-line checkmark notice with 20-high text needs 20 + 44 + 32 = 96, so the 108
    // floor (180 × 0.6) wins, and the label gets y 60 and height 108 − 32 − 44 = 32.
    applyFrame({0, 0, boxWidth, std::max(boxWidth * 0.6, textHeight + markHeight + 32)});
    m_label->applyFrame({12, 16 + markHeight, boxWidth - 24, frame().height - 32 - markHeight});
}

// Leaving the list here keeps visibleNotices from handing out a destroyed notice.
MBHUDView::~MBHUDView() { std::erase(notices(), this); }

void MBHUDView::show()
{
    Window* window = Window::mainWindow();
    // A second call on a notice already in a window does nothing, so the list never holds it
    // twice.
    if (window == nullptr || superview() != nullptr)
        return;
    const Rect area = window->applicationFrame();
    applyFrame({area.midX() - frame().width / 2, area.midY() - frame().height / 2, frame().width, frame().height});
    setAutoresizingMask(FlexibleMargins);
    window->addSubview(this);
    notices().push_back(this);
    // Without a main run loop, or with hidesAfter of zero or less, no timer starts and the notice
    // stays until dismiss.
    if (RunLoop::hasMain() && m_hidesAfter > 0)
        m_timer = Timer::once(RunLoop::main(), m_hidesAfter, [this] { dismiss(); });
}

void MBHUDView::dismiss()
{
    m_timer.invalidate();
    std::erase(notices(), this);
    removeFromSuperview();
}

std::vector<MBHUDView*> MBHUDView::visibleNotices() { return notices(); }

void MBHUDView::draw(QPainter& painter, const Rect& rect)
{
    QPainterPath box;
    box.addRoundedRect(QRectF(rect.x, rect.y, rect.width, rect.height), 12, 12);
    painter.fillPath(box, QColor(0, 0, 0, 200));
    // Only the marked types get a mark; any type number other than 0, 1 and 3 draws the
    // exclamation mark.
    if (m_type == MBAlertViewHUDTypeDefault || m_type == MBAlertViewHUDTypeActivityIndicator)
        return;
    const QRectF mark(rect.midX() - 18, rect.y + 14, 36, 36);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (m_type == MBAlertViewHUDTypeCheckmark) {
        QPainterPath tick;
        tick.moveTo(mark.left() + 4, mark.center().y());
        tick.lineTo(mark.left() + 14, mark.bottom() - 6);
        tick.lineTo(mark.right() - 2, mark.top() + 4);
        painter.drawPath(tick);
    } else {
        painter.drawLine(QPointF(mark.center().x(), mark.top() + 2), QPointF(mark.center().x(), mark.bottom() - 12));
        painter.drawPoint(QPointF(mark.center().x(), mark.bottom() - 2));
    }
}

} // namespace orbisend::ui
