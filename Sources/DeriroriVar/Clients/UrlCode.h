#pragma once
#include "Support/HttpClient.h"

#include <optional>

// The platform's URL-loading error codes, which the reply texts are keyed on
// (ChatPlain::transportLine), for the outcomes of the desk's HTTP client.
namespace UrlCode {
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int connectionLost = -1005;
inline constexpr int tooManyRedirects = -1007;
inline constexpr int tooLarge = -1103;
inline constexpr int untrustedCertificate = -1202;

// Timeout and IdleTimeout -> -1001, Stopped -> -999, Certificate -> -1202, Network -> -1005;
// nullopt for None.
[[nodiscard]] std::optional<int> of(HttpClient::Error error);
}
