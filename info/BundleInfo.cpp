/*
 * Returns the version compiled in as ORBISEND_VERSION and the localized "Program" name.
 */
#include "info/BundleInfo.h"

#include "foundation/Localization.h"

namespace orbisend {

std::string BundleInfo::version() { return ORBISEND_VERSION; }

std::string BundleInfo::name() { return localized("Program"); }

} // namespace orbisend
