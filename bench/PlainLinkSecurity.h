#pragma once

#include <memory>

#include "platform/peer/LinkSecurity.h"

namespace orbisend {

// Links without encryption, for measuring what TLS costs against the link as it was before:
// bytes pass as they are, and each side merely states a made-up fingerprint. Benchmarks only;
// the product has no way to choose it.
std::shared_ptr<const LinkSecurity> makePlainLinkSecurity();

} // namespace orbisend
