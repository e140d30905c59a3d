/*
 * Sets up the postal address row so its detail label wraps at word boundaries over any number of
 * lines.
 */
#include "contacts/screens/SSPersonAddressTableViewCell.h"

namespace orbisend {

SSPersonAddressTableViewCell::SSPersonAddressTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Value2, reuseIdentifier)
{
    detailTextLabel()->setNumberOfLines(0);
    detailTextLabel()->setLineBreakMode(ui::LineBreakMode::WordWrap);
}

} // namespace orbisend
