/*
 * Wraps a QLineEdit child widget as a Control: the line edit does the typing, while the field
 * tracks whether editing is under way, vets each user edit through its delegate and turns Qt
 * signals into control events. Focus-in and focus-out seen by an event filter begin and end
 * editing, and becomeFirstResponder and resignFirstResponder do the same directly; m_editing keeps
 * each transition from being reported twice. m_lastText holds the last accepted text so a refused
 * edit can be put back. Sizes are in points and multiplied by pointScale for the widget, so font
 * and geometry are redone when the scale changes.
 */
#include "uikit/TextField.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace orbisend::ui {

namespace {

// Reports focus changes of the line edit as editing beginning and ending.
class FocusWatcher final : public QObject {
public:
    FocusWatcher(QObject* parent, std::function<void(bool)> changed)
        : QObject(parent)
        , m_changed(std::move(changed))
    { }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_changed(true);
        else if (event->type() == QEvent::FocusOut)
            m_changed(false);
        // Returning false lets the focus events still reach the line edit.
        return false;
    }

private:
    std::function<void(bool)> m_changed;
};

} // namespace

TextField::TextField(const Rect& frame)
    : Control(frame)
{
    // Parented to the field's widget, so Qt deletes the line edit with it.
    m_edit = new QLineEdit(widget());
    m_edit->setFrame(false);
    // No field takes the keyboard until it is tapped, as on the phone.
    m_edit->setFocusPolicy(Qt::ClickFocus);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A transparent background lets the border and fill from draw show through.
    m_edit->setStyleSheet("QLineEdit { background: transparent; color: black; }");
    m_edit->show();
    setFont(Font::systemFontOfSize(17));
    // The watcher is parented to the line edit and so lives as long as it; the m_editing checks
    // skip focus changes that begin or end nothing new.
    m_edit->installEventFilter(new FocusWatcher(m_edit, [this](bool focused) {
        if (focused && !m_editing)
            beginEditing();
        else if (!focused && m_editing)
            endEditing();
    }));
    // textEdited fires only for user edits, not setText, so putting m_lastText back here does not
    // re-enter; a refused edit sends no EditingChanged.
    QObject::connect(m_edit, &QLineEdit::textEdited, m_edit, [this](const QString& text) {
        const std::string proposed = text.toStdString();
        if (m_delegate != nullptr && !m_delegate->shouldChangeText(*this, proposed)) {
            m_edit->setText(QString::fromStdString(m_lastText));
            return;
        }
        m_lastText = proposed;
        sendActionsForControlEvents(EditingChanged);
    });
    QObject::connect(m_edit, &QLineEdit::returnPressed, m_edit, [this] { pressReturnKey(); });
    layoutSubviews();
}

std::string TextField::text() const { return m_edit->text().toStdString(); }

void TextField::setText(const std::string& text)
{
    // Recorded as accepted so a later refused edit reverts to this text.
    m_lastText = text;
    m_edit->setText(QString::fromStdString(text));
    showStartOfText();
}

void TextField::showStartOfText()
{
    // The line edit keeps its cursor, at the end after setText, in view: a long text would show
    // its tail ("...age with Orbisend"). A field nobody is typing in reads from its start.
    if (!m_editing)
        m_edit->setCursorPosition(0);
}

std::string TextField::placeholder() const { return m_edit->placeholderText().toStdString(); }

void TextField::setPlaceholder(const std::string& placeholder)
{
    m_edit->setPlaceholderText(QString::fromStdString(placeholder));
    // The accessible name follows the placeholder, since accessibilityName falls back to it.
    nameLineEdit();
}

void TextField::setFont(const Font& font)
{
    m_font = font;
    QFont shown = font.toQFont();
    // Pixel size is points times scale, rounded and at least 1: 17 points at scale 2 gives 34
    // pixels.
    shown.setPixelSize(std::max(1, static_cast<int>(std::lround(font.size * pointScale()))));
    m_edit->setFont(shown);
}

void TextField::pointScaleChanged()
{
    setFont(m_font);
    layoutSubviews();
}

void TextField::setTextColor(const Color& color)
{
    // Replaces the whole style sheet, so it repeats the transparent background.
    m_edit->setStyleSheet(QString("QLineEdit { background: transparent; color: %1; }").arg(color.toQColor().name()));
}

void TextField::setTextAlignment(TextAlignment alignment)
{
    // Centre alignment centres on both axes; left and right keep the text vertically centred.
    m_edit->setAlignment(alignment == TextAlignment::Center ? Qt::AlignCenter
            : alignment == TextAlignment::Right             ? (Qt::AlignRight | Qt::AlignVCenter)
                                                            : (Qt::AlignLeft | Qt::AlignVCenter));
}

void TextField::setBorderStyle(TextBorderStyle style)
{
    m_borderStyle = style;
    layoutSubviews();
    setNeedsDisplay();
}

void TextField::setClearButtonMode(ClearButtonMode mode)
{
    m_clearButtonMode = mode;
    // Any mode other than Never turns on the line edit's own clear button.
    m_edit->setClearButtonEnabled(mode != ClearButtonMode::Never);
}

bool TextField::isSecureTextEntry() const { return m_edit->echoMode() == QLineEdit::Password; }

void TextField::setSecureTextEntry(bool secure)
{
    m_edit->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
}

bool TextField::becomeFirstResponder()
{
    m_edit->setFocus(Qt::OtherFocusReason);
    // Offscreen or unshown windows give no focus events; editing begins all the same.
    if (!m_editing)
        beginEditing();
    return true;
}

bool TextField::resignFirstResponder()
{
    if (m_editing)
        endEditing();
    return true;
}

void TextField::beginEditing()
{
    m_editing = true;
    if (m_delegate != nullptr)
        m_delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
}

// Also when the focus has gone already; ended first, so losing the focus ends nothing twice.
void TextField::endEditing()
{
    m_editing = false;
    m_edit->clearFocus();
    // Runs after m_editing is cleared, so the cursor moves back to the start of the text.
    showStartOfText();
    if (m_delegate != nullptr)
        m_delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
}

void TextField::pressReturnKey()
{
    if (m_delegate != nullptr && !m_delegate->textFieldShouldReturn(*this))
        return;
    // This only sends the event; editing itself stays under way unless something responds by
    // resigning.
    sendActionsForControlEvents(EditingDidEndOnExit);
}

void TextField::layoutSubviews()
{
    // Any border adds a 7-point inset on both sides: a 200-point field at scale 2 puts the line
    // edit at x 14 with width 372 pixels.
    const double inset = m_borderStyle == TextBorderStyle::None ? 0 : 7;
    const double scale = pointScale();
    m_edit->setGeometry(static_cast<int>(inset * scale), 0,
        static_cast<int>(std::max(0.0, frame().width - 2 * inset) * scale), static_cast<int>(frame().height * scale));
}

void TextField::draw(QPainter& painter, const Rect& rect)
{
    // Half-point insets put 1-pixel strokes on pixel centres.
    const QRectF area(rect.x + 0.5, rect.y + 0.5, rect.width - 1, rect.height - 1);
    switch (m_borderStyle) {
    case TextBorderStyle::None:
        break;
    case TextBorderStyle::Line:
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(area);
        break;
    case TextBorderStyle::Bezel:
        painter.fillRect(area, Qt::white);
        painter.setPen(QPen(QColor(120, 120, 120), 1));
        painter.drawRect(area);
        break;
    case TextBorderStyle::RoundedRect: {
        QPainterPath path;
        path.addRoundedRect(area, 7, 7);
        painter.fillPath(path, Qt::white);
        painter.strokePath(path, QPen(QColor(160, 160, 160), 1));
        break;
    }
    }
}

std::string TextField::accessibilityName() const
{
    if (!accessibilityLabel().empty())
        return accessibilityLabel();
    const std::string shownPlaceholder = placeholder();
    // Without a label the placeholder names the field, and without one the enclosing row's name
    // does.
    return shownPlaceholder.empty() ? enclosingRowName() : shownPlaceholder;
}

// Keeps the line edit's Qt accessible name in step with the label.
void TextField::accessibilityLabelChanged() { nameLineEdit(); }

void TextField::nameLineEdit() { m_edit->setAccessibleName(QString::fromStdString(accessibilityName())); }

} // namespace orbisend::ui
