#pragma once
// Which of the client library's providers an attachment may use. A name with a
// server part is the server's business alone: the library is told to use its remote
// provider only, so an attach that fails (the old path probed after a move, a file
// that is away) never falls back on the embedded engine, which would load into this
// process and open its files in the lock folder the server's user owns.

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvane::fib {

// True when the client library reads a server in name: "host:path", "host/port:path",
// "[::1]:path", "inet://host/path", "host:service_mgr". A name without a colon is a
// file of this machine, opened by the embedded engine.
bool NamesAServer(std::string_view name) noexcept;

// The configuration item (isc_dpb_config, isc_spb_config: one byte of code, one of
// length) that keeps an attachment on the remote provider.
std::vector<std::uint8_t> RemoteProviderOnlyItem(std::uint8_t code);

} // namespace morvane::fib
