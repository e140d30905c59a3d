#pragma once

#include "uikit/TableViewCell.h"

namespace orbisend {

// A postal address row: the label on the left, the address on as many lines as it needs.
class SSPersonAddressTableViewCell final : public ui::TableViewCell {
public:
    static constexpr const char* reuseIdentifier = "addressValueCellIdentifier";
    SSPersonAddressTableViewCell();
};

} // namespace orbisend
