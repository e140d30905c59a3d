#pragma once

#include <string>

#include "foundation/RunLoop.h"
#include "uikit/Label.h"
#include "uikit/View.h"

namespace orbisend::ui {

// The kinds of timed notice, numbered as callers pass them.
enum MBAlertViewHUDType {
    MBAlertViewHUDTypeDefault = 0,
    MBAlertViewHUDTypeCheckmark = 1,
    MBAlertViewHUDTypeExclamationMark = 2,
    MBAlertViewHUDTypeActivityIndicator = 3
};

// The timed notice: a dark box with a body text (and a mark for its kind) in the middle of the
// main window that removes itself after the given seconds. Takes no touches.
class MBHUDView : public View {
public:
    // Makes the notice; with show, puts it on the main window at once.
    static MBHUDView* hudWithBody(const std::string& body, int type, double hidesAfter, bool show);

    void show();
    void dismiss();
    const std::string& body() const { return m_label->text(); }
    int type() const { return m_type; }
    double hidesAfter() const { return m_hidesAfter; }
    Label* bodyLabel() const { return m_label; }
    // Every timed notice on screen now.
    static std::vector<MBHUDView*> visibleNotices();
    ~MBHUDView() override;

    void draw(QPainter& painter, const Rect& rect) override;

private:
    MBHUDView(const std::string& body, int type, double hidesAfter);
    Label* m_label;
    int m_type;
    double m_hidesAfter;
    Timer m_timer;
};

} // namespace orbisend::ui
