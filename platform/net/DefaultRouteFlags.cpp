#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/FileDescriptor.h"
#include "platform/net/Reachability.h"

namespace orbisend {

namespace {

// Whether connecting a datagram socket to address finds a route: the kernel picks a route on
// connect and sends no packet. Nothing when no socket of the family can be made.
std::optional<bool> routeTo(int family, const sockaddr* address, socklen_t length)
{
    const FileDescriptor socket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.isOpen())
        return std::nullopt;
    return ::connect(socket.get(), address, length) == 0;
}

} // namespace

std::optional<std::uint32_t> defaultAddressReachabilityFlags()
{
    // Addresses reserved for documentation (RFC 5737, RFC 3849): routed like any outside address.
    sockaddr_in ipv4 {};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(9);
    ::inet_pton(AF_INET, "192.0.2.1", &ipv4.sin_addr);
    sockaddr_in6 ipv6 {};
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(9);
    ::inet_pton(AF_INET6, "2001:db8::1", &ipv6.sin6_addr);
    const std::optional<bool> viaIpv4 = routeTo(AF_INET, reinterpret_cast<const sockaddr*>(&ipv4), sizeof ipv4);
    const std::optional<bool> viaIpv6 = routeTo(AF_INET6, reinterpret_cast<const sockaddr*>(&ipv6), sizeof ipv6);
    if (!viaIpv4 && !viaIpv6)
        return std::nullopt;
    return viaIpv4.value_or(false) || viaIpv6.value_or(false) ? ReachabilityFlag::Reachable : 0u;
}

} // namespace orbisend
