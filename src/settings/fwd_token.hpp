// The management token of POST /fwd: the kiosk keeps only its SHA-256, so neither the settings
// store nor a copy of it gives the token away.
#pragma once

#include <string>
#include <string_view>

namespace zk {

// kioskSettings FwdTokenSHA256: the lowercase hex SHA-256 of the token; empty closes /fwd.
inline constexpr const char* kFwdTokenSHA256 = "FwdTokenSHA256";

// A new token: 256 random bits as 64 lowercase hex digits.
std::string NewFwdToken();

// The lowercase hex SHA-256 of a token, as the setting holds it.
std::string FwdTokenDigest(std::string_view token);

// Whether a token is configured at all.
bool FwdTokenConfigured();

// Whether the presented token is the configured one, compared in constant time. Always false
// while no token is configured.
bool FwdTokenAccepted(std::string_view presented);

}  // namespace zk
