#pragma once

#include <string>
#include <unordered_map>

#include "uikit/Button.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/View.h"
#include "uikit/Window.h"

namespace orbisend {

class UserDefaults;
namespace ui {
class YLProgressBar;
}

// The full-screen overlay both transfer roles fill: this device and the peer with their
// pictures and names, a loader, the item's thumbnail, the striped bar with a status line and a
// Cancel button. It knows nothing of transfers; its only output is "CancelNot". Hidden means
// alpha 0 (not drawn, no touches). Layouts exist for the phone, the tall phone and the tablet.
class LWLoadingView final : public ui::View {
public:
    // Reads "eco_regim_key" from defaults (the standard store when none is given). The idiom
    // chooses the phone, tall-phone or tablet layout.
    LWLoadingView(const ui::Rect& frame, ui::Idiom idiom, UserDefaults* defaults = nullptr);
    ~LWLoadingView() override;

    // Background, panel and cancel button for the orientation.
    void fixForOrientation(ui::InterfaceOrientation orientation);
    void startAnimation();
    void stopAnimation();
    void notifyCancel(ui::Control* sender);
    // The status line and the bar for a progress report; see PlinkarAppDelegate::changeProgressBar.
    void changeProgressBar(float progress, const std::string& text);

    ui::YLProgressBar* progressBar() const { return m_progressBar; }
    ui::Label* label() const { return m_label; }
    ui::Button* cancelButton() const { return m_cancelButton; }
    ui::ImageView* device_img() const { return m_device_img; }
    ui::Label* name_device() const { return m_name_device; }
    ui::ImageView* peer_img() const { return m_peer_img; }
    ui::Label* peer_name() const { return m_peer_name; }
    ui::ImageView* thumbView() const { return m_thumbView; }
    bool econom_mode() const { return m_econom_mode; }
    void setEconom_mode(bool economMode) { m_econom_mode = economMode; }

    ui::ImageView* background() const { return m_background; }
    ui::ImageView* frameView() const { return m_frameView; }
    ui::ImageView* loadView() const { return m_loadView; }

    static constexpr int backgroundTag = 1000;
    static constexpr double fadeDuration = 0.3;

private:
    // Keeps the label's x, y and width; its height becomes that of text wrapped in its width, plus 10.
    void resizeLabelFor(const std::string& text);

    ui::Idiom m_idiom;
    // The screen is dimmed by this overlay (econom mode) and its brightness saved.
    bool m_dimmed = false;
    UserDefaults& m_defaults;
    ui::ImageView* m_background = nullptr;
    ui::ImageView* m_frameView = nullptr;
    ui::YLProgressBar* m_progressBar = nullptr;
    ui::Label* m_label = nullptr;
    ui::ImageView* m_device_img = nullptr;
    ui::Label* m_name_device = nullptr;
    ui::ImageView* m_peer_img = nullptr;
    ui::Label* m_peer_name = nullptr;
    ui::Button* m_cancelButton = nullptr;
    ui::ImageView* m_loadView = nullptr;
    ui::ImageView* m_thumbView = nullptr;
    bool m_econom_mode = false;
    // Label heights by text shape: progress arrives every chunk, and the digits never change
    // how the text wraps, so each shape is measured once.
    std::unordered_map<std::string, double> m_measuredHeights;
};

} // namespace orbisend
