#include "fib/ClientProviders.h"

namespace morvane::fib {

namespace {
constexpr std::string_view RemoteOnly = "Providers=Remote";
}

bool NamesAServer(std::string_view name) noexcept
{
    // The client takes whatever stands before the first colon as the server, as long
    // as something does (a bracketed IPv6 address holds colons of its own).
    const std::size_t colon = name.find(':');
    return colon != std::string_view::npos && colon > 0;
}

std::vector<std::uint8_t> RemoteProviderOnlyItem(std::uint8_t code)
{
    std::vector<std::uint8_t> item{code, static_cast<std::uint8_t>(RemoteOnly.size())};
    item.insert(item.end(), RemoteOnly.begin(), RemoteOnly.end());
    return item;
}

} // namespace morvane::fib
