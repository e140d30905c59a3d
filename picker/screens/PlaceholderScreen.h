#pragma once

#include <string>

#include "uikit/ViewController.h"

namespace orbisend {

// A screen that stands where a selection screen will go: its title and a short text on the
// picker's background. The source list pushes it for the address book and the information
// screen until those exist.
class PlaceholderScreen final : public ui::ViewController {
public:
    PlaceholderScreen(std::string title, std::string text);
    void viewDidLoad() override;
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace orbisend
