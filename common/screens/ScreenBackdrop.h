#pragma once

#include "uikit/TableView.h"
#include "uikit/View.h"
#include "uikit/ViewController.h"

namespace orbisend {

// The look every list screen shares: the backdrop picture behind a clear table without lines.
void setBackdrop(ui::TableView& table);

// A swipe to the right over view goes back one screen, as the back button would.
void addSwipeBack(ui::ViewController& screen, ui::View& view);

} // namespace orbisend
