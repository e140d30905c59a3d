#pragma once

#include <filesystem>
#include <memory>

#include "foundation/Result.h"
#include "platform/peer/DeviceIdentity.h"
#include "platform/peer/LinkSecurity.h"

namespace orbisend {

// TLS 1.3 on every link, both ends presenting their device certificates. A peer's certificate is
// taken when it is well formed (Ed25519 or P-256, signed by its own key) and unexpired; whether it
// is the device the user means is for the session (the fingerprint its beacon announced) and the
// user (remembered keys) to say. Records are sealed from large gathered writes.
namespace TlsLinkSecurity {

[[nodiscard]] Result<std::shared_ptr<const LinkSecurity>> make(const DeviceIdentity& identity);
// The identity kept in folder (made at first use), loaded once per process and folder.
[[nodiscard]] Result<std::shared_ptr<const LinkSecurity>> forFolder(const std::filesystem::path& folder);

} // namespace TlsLinkSecurity

} // namespace orbisend
