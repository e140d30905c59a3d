#pragma once

#include <string>

#include "uikit/TableView.h"
#include "uikit/View.h"
#include "uikit/ViewController.h"

namespace orbisend {

// The look every list screen shares: the backdrop picture behind a clear table without lines.
void setBackdrop(ui::TableView& table);

// The list screens' section header: the header picture with text in bold white over it, the
// height and type size of a tablet when isPad.
ui::View* makeSectionHeader(double width, bool isPad, const std::string& text);

// A swipe to the right over view goes back one screen, as the back button would.
void addSwipeBack(ui::ViewController& screen, ui::View& view);

} // namespace orbisend
